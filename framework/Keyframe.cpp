// Keyframes: the test memory's image, the generator's state and the kept globals' bytes.
#include "framework/Keyframe.h"

#include <cstring>

namespace
{
struct Global
{
    void* address;
    size_t size;
};

// The list is a function-local static, so it is built on first use. Kept globals register from
// constructors at namespace scope in other files, whose order of initialisation the language
// leaves open.
std::vector<Global>& KeptGlobals()
{
    static std::vector<Global> globals;
    return globals;
}

size_t KeptBytes()
{
    size_t bytes = 0;
    for (const Global& g : KeptGlobals())
        bytes += g.size;
    return bytes;
}
} // namespace

KeptGlobal::KeptGlobal(void* address, size_t size)
{
    KeptGlobals().push_back({address, size});
}

bool CaptureKeyframe(Test* test, TestKeyframe* keyframe, ImageKind kind)
{
    TestMemory& memory = TestMemory::Process();
    if (!memory.Contains(test))
        return false;
    MemoryImage image;
    if (!memory.Capture(&image, kind))
        return false;
    keyframe->memory = std::move(image);
    keyframe->random = CaptureRandomState();
    keyframe->globals.clear();
    for (const Global& g : KeptGlobals())
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(g.address);
        keyframe->globals.insert(keyframe->globals.end(), bytes, bytes + g.size);
    }
    keyframe->test = test;
    return true;
}

Test* RestoreKeyframe(const TestKeyframe& keyframe)
{
    // The size is compared first because Restore overwrites the live memory: a mismatch must
    // return before anything has changed.
    if (keyframe.globals.size() != KeptBytes() || !TestMemory::Process().Restore(keyframe.memory))
        return nullptr;
    RestoreRandomState(keyframe.random);
    const unsigned char* bytes = keyframe.globals.data();
    // The bytes lie end to end in registration order with no sizes beside them. Globals of 4 and 1
    // bytes read back from offsets 0 and 4, so this loop must walk the list as CaptureKeyframe
    // does.
    for (const Global& g : KeptGlobals())
    {
        std::memcpy(g.address, bytes, g.size);
        bytes += g.size;
    }
    return keyframe.test;
}
