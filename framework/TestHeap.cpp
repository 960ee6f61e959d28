// The global operator new and delete, each on the one it replaces, noting what test code takes.
// Outside test code a block costs one thread-local test more than the operator alone, and so
// does a delete while test code holds no block.
#include "framework/TestHeap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <new>
#include <unordered_map>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#else
#define RUNNING_ON_VALGRIND 0
#define VALGRIND_MAKE_MEM_DEFINED(address, size) ((void)0)
#endif

namespace
{
// The notes' own memory comes from malloc, so that noting a block asks nothing of the operator
// new that notes it.
template <typename T> struct MallocAllocator
{
    using value_type = T;

    MallocAllocator() = default;
    template <typename U> MallocAllocator(const MallocAllocator<U>&) {}

    T* allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_array_new_length();
        if (void* p = std::malloc(n * sizeof(T)))
            return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, size_t) { std::free(p); }

    template <typename U> bool operator==(const MallocAllocator<U>&) const { return true; }
    template <typename U> bool operator!=(const MallocAllocator<U>&) const { return false; }
};

using BlockSizes = std::unordered_map<void*, size_t, std::hash<void*>, std::equal_to<void*>,
                                      MallocAllocator<std::pair<void* const, size_t>>>;

// Test code's scopes open on this thread, and whether it ever ran test code: only that thread
// touches the notes.
thread_local int t_scopes = 0;
thread_local bool t_runsTestCode = false;

// Never destroyed: what static destructors free at exit still looks here.
BlockSizes& Noted()
{
    static BlockSizes* noted = []
    {
        void* place = std::malloc(sizeof(BlockSizes));
        if (!place)
            std::abort();
        return new (place) BlockSizes();
    }();
    return *noted;
}

bool Note(void* block, size_t size) noexcept
{
    try
    {
        Noted().emplace(block, size);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

// A block test code takes is noted; one that cannot be (no memory for the note) is said to be
// held, whatever the test does, as a block that cannot be looked for might be.
thread_local bool t_lostTrack = false;

void* Noting(void* block, size_t size) noexcept
{
    if (block && t_scopes > 0 && !Note(block, size))
        t_lostTrack = true;
    return block;
}

void Forgetting(void* block) noexcept
{
    if (block && t_runsTestCode && !Noted().empty())
        Noted().erase(block);
}

// The operator that these replace, the next one in the process: the C++ runtime's, or the
// sanitizer's, which then checks every pairing of new and delete as it would without these.
template <typename Function> Function Next(const char* name)
{
    void* next = dlsym(RTLD_NEXT, name);
    if (!next)
    {
        std::fprintf(stderr, "test heap: no %s after this one\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(next);
}
} // namespace

TestCodeScope::TestCodeScope()
{
    ++t_scopes;
    t_runsTestCode = true;
}

TestCodeScope::~TestCodeScope()
{
    --t_scopes;
}

TestCodeHeapBlocks::TestCodeHeapBlocks() : m_lostTrack(t_lostTrack)
{
    if (!t_runsTestCode)
        return;
    m_blocks.reserve(Noted().size());
    for (const auto& [block, size] : Noted())
        m_blocks.emplace_back(reinterpret_cast<uintptr_t>(block), reinterpret_cast<uintptr_t>(block) + size);
    std::sort(m_blocks.begin(), m_blocks.end());
    for (const auto& [start, end] : m_blocks)
    {
        m_lowest = std::min(m_lowest, start);
        m_highest = std::max(m_highest, end);
    }
}

void TestCodeHeapBlocks::Forget() const
{
    for (const auto& block : m_blocks)
        Noted().erase(reinterpret_cast<void*>(block.first));
}

bool TestCodeHeapBlocks::PointedAtFrom(const void* bytes, size_t size) const
{
    if (m_lostTrack)
        return true;
    if (m_blocks.empty())
        return false;
    // Words at a pointer's alignment in memory. Under valgrind they are read from a copy whose
    // every byte counts as written: padding no one wrote is no pointer, and comparing it is no
    // error.
    const size_t skip =
        (alignof(void*) - reinterpret_cast<uintptr_t>(bytes) % alignof(void*)) % alignof(void*);
    const char* words = static_cast<const char*>(bytes);
    std::vector<char> written;
    if (RUNNING_ON_VALGRIND)
    {
        written.assign(words, words + size);
        VALGRIND_MAKE_MEM_DEFINED(written.data(), size);
        words = written.data();
    }
    for (size_t at = skip; at + sizeof(uintptr_t) <= size; at += sizeof(uintptr_t))
    {
        uintptr_t word;
        std::memcpy(&word, words + at, sizeof(word));
        if (word < m_lowest || word >= m_highest)
            continue;
        // The last block starting at or before the word.
        const auto after =
            std::upper_bound(m_blocks.begin(), m_blocks.end(), std::make_pair(word, UINTPTR_MAX));
        if (after != m_blocks.begin() && word < std::prev(after)->second)
            return true;
    }
    return false;
}

// Every replaceable form of the global operator new and delete, each on the next one of its
// own form.
void* operator new(size_t size)
{
    static const auto next = Next<void* (*)(size_t)>("_Znwm");
    return Noting(next(size), size);
}
void* operator new[](size_t size)
{
    static const auto next = Next<void* (*)(size_t)>("_Znam");
    return Noting(next(size), size);
}
void* operator new(size_t size, const std::nothrow_t& nothrow) noexcept
{
    static const auto next = Next<void* (*)(size_t, const std::nothrow_t&)>("_ZnwmRKSt9nothrow_t");
    return Noting(next(size, nothrow), size);
}
void* operator new[](size_t size, const std::nothrow_t& nothrow) noexcept
{
    static const auto next = Next<void* (*)(size_t, const std::nothrow_t&)>("_ZnamRKSt9nothrow_t");
    return Noting(next(size, nothrow), size);
}
void* operator new(size_t size, std::align_val_t alignment)
{
    static const auto next = Next<void* (*)(size_t, std::align_val_t)>("_ZnwmSt11align_val_t");
    return Noting(next(size, alignment), size);
}
void* operator new[](size_t size, std::align_val_t alignment)
{
    static const auto next = Next<void* (*)(size_t, std::align_val_t)>("_ZnamSt11align_val_t");
    return Noting(next(size, alignment), size);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t& nothrow) noexcept
{
    static const auto next = Next<void* (*)(size_t, std::align_val_t, const std::nothrow_t&)>(
        "_ZnwmSt11align_val_tRKSt9nothrow_t");
    return Noting(next(size, alignment, nothrow), size);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t& nothrow) noexcept
{
    static const auto next = Next<void* (*)(size_t, std::align_val_t, const std::nothrow_t&)>(
        "_ZnamSt11align_val_tRKSt9nothrow_t");
    return Noting(next(size, alignment, nothrow), size);
}

void operator delete(void* block) noexcept
{
    static const auto next = Next<void (*)(void*)>("_ZdlPv");
    Forgetting(block);
    next(block);
}
void operator delete[](void* block) noexcept
{
    static const auto next = Next<void (*)(void*)>("_ZdaPv");
    Forgetting(block);
    next(block);
}
void operator delete(void* block, size_t size) noexcept
{
    static const auto next = Next<void (*)(void*, size_t)>("_ZdlPvm");
    Forgetting(block);
    next(block, size);
}
void operator delete[](void* block, size_t size) noexcept
{
    static const auto next = Next<void (*)(void*, size_t)>("_ZdaPvm");
    Forgetting(block);
    next(block, size);
}
void operator delete(void* block, const std::nothrow_t& nothrow) noexcept
{
    static const auto next = Next<void (*)(void*, const std::nothrow_t&)>("_ZdlPvRKSt9nothrow_t");
    Forgetting(block);
    next(block, nothrow);
}
void operator delete[](void* block, const std::nothrow_t& nothrow) noexcept
{
    static const auto next = Next<void (*)(void*, const std::nothrow_t&)>("_ZdaPvRKSt9nothrow_t");
    Forgetting(block);
    next(block, nothrow);
}
void operator delete(void* block, std::align_val_t alignment) noexcept
{
    static const auto next = Next<void (*)(void*, std::align_val_t)>("_ZdlPvSt11align_val_t");
    Forgetting(block);
    next(block, alignment);
}
void operator delete[](void* block, std::align_val_t alignment) noexcept
{
    static const auto next = Next<void (*)(void*, std::align_val_t)>("_ZdaPvSt11align_val_t");
    Forgetting(block);
    next(block, alignment);
}
void operator delete(void* block, size_t size, std::align_val_t alignment) noexcept
{
    static const auto next = Next<void (*)(void*, size_t, std::align_val_t)>("_ZdlPvmSt11align_val_t");
    Forgetting(block);
    next(block, size, alignment);
}
void operator delete[](void* block, size_t size, std::align_val_t alignment) noexcept
{
    static const auto next = Next<void (*)(void*, size_t, std::align_val_t)>("_ZdaPvmSt11align_val_t");
    Forgetting(block);
    next(block, size, alignment);
}
void operator delete(void* block, std::align_val_t alignment, const std::nothrow_t& nothrow) noexcept
{
    static const auto next =
        Next<void (*)(void*, std::align_val_t, const std::nothrow_t&)>("_ZdlPvSt11align_val_tRKSt9nothrow_t");
    Forgetting(block);
    next(block, alignment, nothrow);
}
void operator delete[](void* block, std::align_val_t alignment, const std::nothrow_t& nothrow) noexcept
{
    static const auto next =
        Next<void (*)(void*, std::align_val_t, const std::nothrow_t&)>("_ZdaPvSt11align_val_tRKSt9nothrow_t");
    Forgetting(block);
    next(block, alignment, nothrow);
}
