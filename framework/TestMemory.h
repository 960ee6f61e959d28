// The memory a test and its world own: one block of address space reserved once per process,
// with a deterministic allocator inside it whose bookkeeping lives in the block too. A copy of
// the used part, put back later, brings back the test, its world, their containers and the
// allocator itself, at the very addresses they had.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

// How an image keeps its bytes: compressed with zstd and checksummed, to be kept long; or as
// they are, for a state put back a moment later, at the cost of a copy alone.
enum class ImageKind
{
    Compressed,
    Raw,
};

// The used part of a region at one moment: the bytes from its start to the top of its highest
// block, in the image's kind. Only the region that made it can take it back.
struct MemoryImage
{
    std::vector<char> bytes;
    size_t extent = 0;
    ImageKind kind = ImageKind::Compressed;
};

// One thread uses it: the test, its world and the frame loop share the event-loop thread.
class TestMemory
{
  public:
    // Reserves `capacity` bytes of address space; pages are committed only when touched. When
    // the reservation fails, every block comes from the ordinary heap and nothing is captured.
    explicit TestMemory(size_t capacity);
    ~TestMemory();
    TestMemory(const TestMemory&) = delete;
    TestMemory& operator=(const TestMemory&) = delete;

    // The process's region: Box2D's allocations, tests and their containers live here. It is
    // reserved on first use and never given back, so objects destroyed at exit can still free.
    static TestMemory& Process();

    // A block of at least `size` bytes, aligned to 16, or null when even the heap has none (no
    // heap gives more than PTRDIFF_MAX). Blocks come from the free list of their size class,
    // then from the top; when the region is full, from the ordinary heap.
    void* Allocate(size_t size);
    // Allocate, or std::bad_alloc.
    void* AllocateOrThrow(size_t size);
    // Takes back a block of this region or one it had to take from the heap; null is ignored.
    // A pointer that is no live block of either aborts the process with a message.
    void Free(void* block);
    bool Contains(const void* address) const;

    bool Reserved() const { return m_base != nullptr; }
    // Bytes from the region's start to the top of its highest block: what an image copies.
    size_t Extent() const;
    size_t Capacity() const { return m_capacity; }
    size_t LiveBlocks() const;
    // Blocks handed out from the heap because the region was full, still alive. While there is
    // one, a copy of the region would hold a pointer that its restore could not make good.
    size_t HeapBlocks() const { return m_heapBlocks.size(); }

    // Whether an image taken now would be complete: the region exists and no live block of
    // its users is on the heap.
    bool CanCapture() const { return Reserved() && m_heapBlocks.empty(); }
    // False, with `image` untouched, when it cannot.
    bool Capture(MemoryImage* image, ImageKind kind = ImageKind::Compressed) const;
    // Puts an image of this region back: every block, the free lists and the top are as they
    // were when it was taken, and whatever was allocated since is gone. False, changing
    // nothing, when the image cannot be decompressed to its extent (a raw one: when it does not
    // hold its extent or does not start as a region does; its bytes are not checksummed).
    bool Restore(const MemoryImage& image);

    // Every block from the start to the top, in address order, live or free.
    void ForEachBlock(const std::function<void(void* block, size_t size, bool live)>& visit) const;

  private:
    void* AllocateFromHeap(size_t size);
    // The image's bytes as the region had them, or null when it cannot give them.
    static const char* RawBytes(const MemoryImage& image);
    const char* Decompressed(const MemoryImage& image);
    void PoisonFreeBlocks(size_t from, size_t to) const;

    char* m_base = nullptr;
    size_t m_capacity = 0;
    // Outside the region on purpose: these blocks are not in any image.
    std::unordered_set<void*> m_heapBlocks;
    // Where an image is compressed, or decompressed before it replaces the region.
    mutable std::vector<char> m_scratch;
    mutable ZSTD_CCtx_s* m_compressor = nullptr;
    ZSTD_DCtx_s* m_decompressor = nullptr;
};

// The standard allocator interface over the process's region, for the containers a test owns.
template <typename T> struct RegionAllocator
{
    using value_type = T;
    static_assert(alignof(T) <= 16, "region blocks are aligned to 16");

    RegionAllocator() = default;
    template <typename U> RegionAllocator(const RegionAllocator<U>&) {}

    // A count whose bytes do not fit a size_t is refused before anything is asked for.
    T* allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(TestMemory::Process().AllocateOrThrow(n * sizeof(T)));
    }
    void deallocate(T* p, size_t) { TestMemory::Process().Free(p); }

    template <typename U> bool operator==(const RegionAllocator<U>&) const { return true; }
    template <typename U> bool operator!=(const RegionAllocator<U>&) const { return false; }
};

template <typename T> using RegionVector = std::vector<T, RegionAllocator<T>>;
template <typename T> using RegionSet = std::set<T, std::less<T>, RegionAllocator<T>>;
template <typename T>
using RegionUnorderedSet = std::unordered_set<T, std::hash<T>, std::equal_to<T>, RegionAllocator<T>>;

// An object of the process's region, and its end.
template <typename T, typename... Args> T* NewInTestMemory(Args&&... args)
{
    void* block = TestMemory::Process().AllocateOrThrow(sizeof(T));
    return new (block) T(std::forward<Args>(args)...);
}

template <typename T> void DeleteInTestMemory(T* object)
{
    if (!object)
        return;
    object->~T();
    TestMemory::Process().Free(object);
}
