// What a test's code takes from the ordinary heap. A keyframe puts the test memory back as it
// was, and with it every pointer the test holds; a container of the ordinary heap (a plain
// std::vector member, say, where RegionVector belongs) would then point at memory freed or
// reused since, and its test would go on from a state no hash tells apart. The process's global
// operator new is this file's, on the one it replaces: while a test's code runs, every block it
// hands out is noted until it is given back, so that a keyframe can refuse a test memory that
// points into one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// While one lives, the thread runs a test's code: its constructor, its steps, its input. One
// thread runs test code, as one uses the test memory.
class TestCodeScope
{
  public:
    TestCodeScope();
    ~TestCodeScope();
    TestCodeScope(const TestCodeScope&) = delete;
    TestCodeScope& operator=(const TestCodeScope&) = delete;
};

// The blocks test code took from the heap and still holds, at the moment it is made.
class TestCodeHeapBlocks
{
  public:
    TestCodeHeapBlocks();

    bool Empty() const { return m_blocks.empty() && !m_lostTrack; }
    // Whether a word of these bytes, at a pointer's alignment, points into one of the blocks;
    // always, once a block could not be noted for want of memory.
    bool PointedAtFrom(const void* bytes, size_t size) const;
    // Stops noting these blocks: nothing of the test points at them (what a static made in test
    // code's first run holds, say), and they are not looked for again. A container of the test
    // points at its block from the moment it takes it, so it is never let go of so.
    void Forget() const;

  private:
    std::vector<std::pair<uintptr_t, uintptr_t>> m_blocks; // [start, end), by start
    uintptr_t m_lowest = UINTPTR_MAX;
    uintptr_t m_highest = 0;
    bool m_lostTrack = false;
};
