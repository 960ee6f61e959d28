// A keyframe of a test: its memory, the generator and the globals its steps read, taken after a
// frame and put back later to go on from that frame exactly as the run went on from it.
#pragma once

#include "framework/Random.h"
#include "framework/TestMemory.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Test;

// Declares a mutable global outside the test's memory that a step reads (a demo's switch that a
// restart leaves as it is, say), under a name of its own: every keyframe keeps it, and a session
// starts from its value and names it in its file ("NAME VALUE" in the header). Meant for objects
// at namespace scope, declared once each, after the global's constant initialiser: the value it
// has then is the one a session file without its line means.
class KeptGlobal
{
  public:
    KeptGlobal(const char* name, bool* flag);
    KeptGlobal(const char* name, int32_t* value);
};

// A kept global as a session sees it: its name, the range its value takes and the value it was
// declared with.
struct KeptGlobalInfo
{
    std::string name;
    int64_t least = 0;
    int64_t most = 0;
    int64_t initial = 0;
};
// Every kept global, in the order declared; the values below come in the same order.
const std::vector<KeptGlobalInfo>& KeptGlobalsDeclared();
std::vector<int64_t> KeptGlobalValues();
std::vector<int64_t> KeptGlobalInitialValues();
// Sets every kept global; a list of another length, or a value out of its global's range,
// changes nothing and returns false.
bool SetKeptGlobalValues(const std::vector<int64_t>& values);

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
