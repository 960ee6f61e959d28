// The region allocator: size classes with a free list each and a bump top, all of its
// bookkeeping in the region's first bytes and in a header before every block. Box2D's two
// allocation hooks are defined here as well, so every world's memory is the region's.
#include "framework/TestMemory.h"

#include <box2d/b2_settings.h>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#else
#define RUNNING_ON_VALGRIND 0
#define VALGRIND_MAKE_MEM_DEFINED(address, size) ((void)0)
#endif

namespace
{
#if defined(__SANITIZE_ADDRESS__)
constexpr bool k_poisons = true;
#else
constexpr bool k_poisons = false;
#endif

constexpr uint64_t k_regionMagic = 0x544553544d454d31ull; // "TESTMEM1"
constexpr uint32_t k_liveBlock = 0x4c495645u;
constexpr uint32_t k_freeBlock = 0x46524545u;
constexpr size_t k_alignment = 16;
constexpr size_t k_processCapacity = size_t(4) << 30;
// zstd's fastest level with entropy coding: a third smaller than LZ4 on a driven demo's memory.
constexpr int k_compressionLevel = 1;

// Up to 128 bytes a class every 16 bytes; above, four classes to each doubling, so a block
// wastes at most a fifth of itself. The largest class is far beyond any reservation.
constexpr int k_smallClasses = 8;
constexpr int k_smallLimit = 128;
constexpr int k_largestPower = 46;
constexpr int k_classCount = k_smallClasses + 4 * (k_largestPower - 7);

// Before every block's usable bytes.
struct BlockHeader
{
    uint32_t sizeClass;
    uint32_t state;
    uint64_t nextFree; // offset of the next free block of the class, 0 ending the list
};
static_assert(sizeof(BlockHeader) == k_alignment, "usable bytes stay aligned");

size_t RoundUp(size_t n, size_t to)
{
    return (n + to - 1) / to * to;
}

size_t ClassSize(int c)
{
    if (c < k_smallClasses)
        return size_t(c + 1) * 16;
    const int power = 7 + (c - k_smallClasses) / 4;
    const size_t quarter = size_t(1) << (power - 2);
    return (size_t(1) << power) + size_t((c - k_smallClasses) % 4 + 1) * quarter;
}

// The smallest class whose blocks hold `blockSize` bytes, or k_classCount.
int ClassOf(size_t blockSize)
{
    if (blockSize <= size_t(k_smallLimit))
        return int(RoundUp(blockSize, 16) / 16) - 1;
    int power = 63 - __builtin_clzll(blockSize - 1); // 2^power < blockSize <= 2^(power+1)
    if (power > k_largestPower)
        return k_classCount;
    const size_t quarter = size_t(1) << (power - 2);
    const size_t steps = (blockSize - (size_t(1) << power) + quarter - 1) / quarter; // 1..4
    const int c = k_smallClasses + 4 * (power - 7) + int(steps) - 1;
    return c < k_classCount ? c : k_classCount;
}

[[noreturn]] void BadBlock(const void* block, const char* what)
{
    std::fprintf(stderr, "test memory: %p %s\n", block, what);
    std::abort();
}

// The region's first bytes.
struct Header
{
    uint64_t magic;
    uint64_t top; // offset past the highest block
    uint64_t liveBlocks;
    uint64_t freeHeads[k_classCount]; // offset of each class's first free block, 0 for none
};

constexpr size_t k_firstBlock = (sizeof(Header) + k_alignment - 1) / k_alignment * k_alignment;

Header* HeaderOf(char* base)
{
    return reinterpret_cast<Header*>(base);
}

const Header* HeaderOf(const char* base)
{
    return reinterpret_cast<const Header*>(base);
}
} // namespace

TestMemory::TestMemory(size_t capacity)
{
    void* base =
        mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED || capacity < k_firstBlock)
    {
        if (base != MAP_FAILED)
            munmap(base, capacity);
        return;
    }
    m_base = static_cast<char*>(base);
    m_capacity = capacity;
    Header* h = HeaderOf(m_base);
    h->magic = k_regionMagic;
    h->top = k_firstBlock;
}

TestMemory::~TestMemory()
{
    ZSTD_freeCCtx(m_compressor);
    ZSTD_freeDCtx(m_decompressor);
    for (void* block : m_heapBlocks)
        std::free(block);
    if (m_base)
    {
        ASAN_UNPOISON_MEMORY_REGION(m_base, HeaderOf(m_base)->top);
        munmap(m_base, m_capacity);
    }
}

TestMemory& TestMemory::Process()
{
    // Never destroyed: a world deleted by a static destructor still frees into it. Not on the
    // heap either: it is made in test code's first run, and a heap block made there is looked
    // for in every keyframe until one shows that the test does not hold it (TestHeap.h).
    alignas(TestMemory) static unsigned char place[sizeof(TestMemory)];
    static TestMemory* region = new (place) TestMemory(k_processCapacity);
    return *region;
}

void* TestMemory::AllocateFromHeap(size_t size)
{
    // No heap gives more (the C library refuses it); nearer SIZE_MAX the rounding up below
    // would wrap past zero and hand out a block of a few bytes.
    if (size > size_t(PTRDIFF_MAX))
        return nullptr;
    void* block = std::aligned_alloc(k_alignment, RoundUp(size == 0 ? 1 : size, k_alignment));
    if (block)
        m_heapBlocks.insert(block);
    return block;
}

void* TestMemory::Allocate(size_t size)
{
    if (!m_base || size > m_capacity)
        return AllocateFromHeap(size);
    const int c = ClassOf(RoundUp(size, k_alignment) + sizeof(BlockHeader));
    if (c >= k_classCount)
        return AllocateFromHeap(size);

    Header* h = HeaderOf(m_base);
    const size_t blockSize = ClassSize(c);
    BlockHeader* block;
    if (h->freeHeads[c] != 0)
    {
        block = reinterpret_cast<BlockHeader*>(m_base + h->freeHeads[c]);
        h->freeHeads[c] = block->nextFree;
    }
    else
    {
        if (blockSize > m_capacity - h->top)
            return AllocateFromHeap(size);
        block = reinterpret_cast<BlockHeader*>(m_base + h->top);
        // Above the top is poisoned once a restore has lowered it.
        ASAN_UNPOISON_MEMORY_REGION(block, blockSize);
        h->top += blockSize;
        block->sizeClass = uint32_t(c);
    }
    block->state = k_liveBlock;
    block->nextFree = 0;
    ++h->liveBlocks;
    void* usable = block + 1;
    ASAN_UNPOISON_MEMORY_REGION(usable, blockSize - sizeof(BlockHeader));
    return usable;
}

void* TestMemory::AllocateOrThrow(size_t size)
{
    void* block = Allocate(size);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void TestMemory::Free(void* usable)
{
    if (!usable)
        return;
    if (!Contains(usable))
    {
        if (m_heapBlocks.erase(usable) == 0)
            BadBlock(usable, "is no block of the test memory");
        std::free(usable);
        return;
    }
    const size_t offset = size_t(static_cast<char*>(usable) - m_base);
    Header* h = HeaderOf(m_base);
    if (offset < k_firstBlock + sizeof(BlockHeader) || offset >= h->top || offset % k_alignment != 0)
        BadBlock(usable, "is no block of the test memory");
    BlockHeader* block = static_cast<BlockHeader*>(usable) - 1;
    if (block->state != k_liveBlock)
        BadBlock(usable, block->state == k_freeBlock ? "is freed twice" : "is no block of the test memory");
    const int c = int(block->sizeClass);
    // What a free block held is dead; zeros compress to nothing in every image.
    std::memset(usable, 0, ClassSize(c) - sizeof(BlockHeader));
    block->state = k_freeBlock;
    block->nextFree = h->freeHeads[c];
    h->freeHeads[c] = uint64_t(reinterpret_cast<char*>(block) - m_base);
    --h->liveBlocks;
    ASAN_POISON_MEMORY_REGION(usable, ClassSize(c) - sizeof(BlockHeader));
}

bool TestMemory::Contains(const void* address) const
{
    const char* p = static_cast<const char*>(address);
    return m_base && p >= m_base && p < m_base + m_capacity;
}

size_t TestMemory::Extent() const
{
    return m_base ? size_t(HeaderOf(m_base)->top) : 0;
}

size_t TestMemory::LiveBlocks() const
{
    return m_base ? size_t(HeaderOf(m_base)->liveBlocks) : 0;
}

void TestMemory::ForEachBlock(const std::function<void(void*, size_t, bool)>& visit) const
{
    if (!m_base)
        return;
    const size_t top = HeaderOf(m_base)->top;
    for (size_t offset = k_firstBlock; offset < top;)
    {
        BlockHeader* block = reinterpret_cast<BlockHeader*>(m_base + offset);
        const size_t size = ClassSize(int(block->sizeClass));
        visit(block + 1, size - sizeof(BlockHeader), block->state == k_liveBlock);
        offset += size;
    }
}

bool TestMemory::Capture(MemoryImage* image, ImageKind kind) const
{
    if (!CanCapture())
        return false;
    if (kind == ImageKind::Raw)
    {
        const size_t extent = Extent();
        // The free blocks are copied too: they hold the allocator's free lists.
        ASAN_UNPOISON_MEMORY_REGION(m_base, extent);
        image->bytes.assign(m_base, m_base + extent);
        PoisonFreeBlocks(extent, extent);
        image->extent = extent;
        image->kind = kind;
        return true;
    }
    if (!m_compressor)
    {
        m_compressor = ZSTD_createCCtx();
        // The checksum makes a damaged image fail to decompress instead of restoring other bytes.
        if (m_compressor && (ZSTD_isError(ZSTD_CCtx_setParameter(m_compressor, ZSTD_c_compressionLevel,
                                                                 k_compressionLevel)) ||
                             ZSTD_isError(ZSTD_CCtx_setParameter(m_compressor, ZSTD_c_checksumFlag, 1))))
        {
            ZSTD_freeCCtx(m_compressor);
            m_compressor = nullptr;
        }
    }
    const size_t extent = Extent();
    const size_t bound = ZSTD_compressBound(extent);
    if (!m_compressor || ZSTD_isError(bound))
        return false;
    if (m_scratch.size() < bound)
        m_scratch.resize(bound);
    // zstd copies through the C library's memcpy, which the sanitizer checks: the free blocks
    // are readable while it runs.
    ASAN_UNPOISON_MEMORY_REGION(m_base, extent);
    // Under valgrind the image is made from a copy whose every byte counts as written: padding
    // no one wrote is kept as it is, and zstd's match tables would carry its undefinedness into
    // the image's size and everything that follows from it.
    const char* bytes = m_base;
    std::vector<char> written;
    if (RUNNING_ON_VALGRIND)
    {
        written.assign(m_base, m_base + extent);
        VALGRIND_MAKE_MEM_DEFINED(written.data(), extent);
        bytes = written.data();
    }
    const size_t size = ZSTD_compress2(m_compressor, m_scratch.data(), bound, bytes, extent);
    PoisonFreeBlocks(extent, extent);
    if (ZSTD_isError(size))
        return false;
    image->bytes.assign(m_scratch.data(), m_scratch.data() + size);
    image->extent = extent;
    image->kind = kind;
    return true;
}

void TestMemory::PoisonFreeBlocks(size_t from, size_t to) const
{
    if (!k_poisons)
        return;
    ForEachBlock(
        [](void* block, size_t size, bool live)
        {
            if (!live)
                ASAN_POISON_MEMORY_REGION(block, size);
        });
    if (to > from)
        ASAN_POISON_MEMORY_REGION(m_base + from, to - from);
}

const char* TestMemory::RawBytes(const MemoryImage& image)
{
    return image.bytes.size() == image.extent ? image.bytes.data() : nullptr;
}

// Decompressed aside first, so a damaged image leaves the region as it is.
const char* TestMemory::Decompressed(const MemoryImage& image)
{
    if (!m_decompressor)
        m_decompressor = ZSTD_createDCtx();
    if (!m_decompressor)
        return nullptr;
    if (m_scratch.size() < image.extent)
        m_scratch.resize(image.extent);
    const size_t size = ZSTD_decompressDCtx(m_decompressor, m_scratch.data(), image.extent,
                                            image.bytes.data(), image.bytes.size());
    return ZSTD_isError(size) || size != image.extent ? nullptr : m_scratch.data();
}

bool TestMemory::Restore(const MemoryImage& image)
{
    if (!m_base || image.extent < k_firstBlock || image.extent > m_capacity)
        return false;
    const char* bytes = image.kind == ImageKind::Raw ? RawBytes(image) : Decompressed(image);
    if (!bytes || HeaderOf(bytes)->magic != k_regionMagic)
        return false;

    const size_t oldTop = Extent();
    ASAN_UNPOISON_MEMORY_REGION(m_base, oldTop > image.extent ? oldTop : image.extent);
    std::memcpy(m_base, bytes, image.extent);
    // Blocks of the discarded state that the region had no room for: nothing restored holds them.
    for (void* block : m_heapBlocks)
        std::free(block);
    m_heapBlocks.clear();
    PoisonFreeBlocks(image.extent, oldTop);
    return true;
}

// Box2D's allocation hooks. Defining them here takes the place of the library's own (its calls
// to them go through the dynamic symbol table), so everything a world allocates is the region's.
void* b2Alloc_Default(int32 size)
{
    return TestMemory::Process().Allocate(size_t(size));
}

void b2Free_Default(void* mem)
{
    TestMemory::Process().Free(mem);
}
