// A keyframe of a test: its memory, the generator and the globals its steps read, taken after a
// frame and put back later to go on from that frame exactly as the run went on from it.
#pragma once

#include "framework/Random.h"
#include "framework/TestMemory.h"

#include <cstddef>
#include <vector>

class Test;

// Declares a mutable global outside the test's memory that a step reads (a demo's switch, say):
// every keyframe keeps its bytes. Meant for objects at namespace scope, declared once each.
class KeptGlobal
{
  public:
    KeptGlobal(void* address, size_t size);
};

struct TestKeyframe
{
    MemoryImage memory;
    RandomState random;
    std::vector<unsigned char> globals;
    // Where the test lies in its memory; it is that test again once the keyframe is restored.
    Test* test = nullptr;
};

enum class KeyframeCapture
{
    Taken,
    // The test's memory cannot be captured whole (TestMemory::CanCapture), or the test is not
    // in it.
    NotWhole,
    // Something in the test's memory, or in a kept global, points into a block the test's code
    // took from the ordinary heap (TestHeap.h): put back, it would point at memory freed or
    // reused since.
    HoldsHeapMemory,
};

// Anything but Taken leaves the keyframe as it was.
KeyframeCapture CaptureKeyframe(Test* test, TestKeyframe* keyframe, ImageKind kind = ImageKind::Compressed);

// Puts the test's memory, the generator and the kept globals back as they were, and returns the
// keyframe's test, which replaces whatever test was running (that one is gone with the memory it
// had). Null, changing nothing, when the keyframe cannot be restored.
Test* RestoreKeyframe(const TestKeyframe& keyframe);
