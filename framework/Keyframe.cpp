// Keyframes: the test memory's image, the generator's state and the kept globals' bytes.
#include "framework/Keyframe.h"

#include "framework/TestHeap.h"

#include <cstring>

namespace
{
struct Global
{
    void* address;
    size_t size;
};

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

// Looked for only while test code holds heap blocks not looked for before: a test that keeps
// its containers in its memory takes none but what statics keep, once.
bool HoldsTestCodeHeapMemory(const TestMemory& memory)
{
    const TestCodeHeapBlocks blocks;
    if (blocks.Empty())
        return false;
    bool held = false;
    memory.ForEachBlock([&](void* block, size_t size, bool live)
                        { held = held || (live && blocks.PointedAtFrom(block, size)); });
    for (const Global& g : KeptGlobals())
        held = held || blocks.PointedAtFrom(g.address, g.size);
    if (!held)
        blocks.Forget();
    return held;
}
} // namespace

KeptGlobal::KeptGlobal(void* address, size_t size)
{
    KeptGlobals().push_back({address, size});
}

KeyframeCapture CaptureKeyframe(Test* test, TestKeyframe* keyframe, ImageKind kind)
{
    TestMemory& memory = TestMemory::Process();
    if (!memory.Contains(test) || !memory.CanCapture())
        return KeyframeCapture::NotWhole;
    if (HoldsTestCodeHeapMemory(memory))
        return KeyframeCapture::HoldsHeapMemory;
    MemoryImage image;
    if (!memory.Capture(&image, kind))
        return KeyframeCapture::NotWhole;
    keyframe->memory = std::move(image);
    keyframe->random = CaptureRandomState();
    keyframe->globals.clear();
    for (const Global& g : KeptGlobals())
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(g.address);
        keyframe->globals.insert(keyframe->globals.end(), bytes, bytes + g.size);
    }
    keyframe->test = test;
    return KeyframeCapture::Taken;
}

Test* RestoreKeyframe(const TestKeyframe& keyframe)
{
    if (keyframe.globals.size() != KeptBytes() || !TestMemory::Process().Restore(keyframe.memory))
        return nullptr;
    RestoreRandomState(keyframe.random);
    const unsigned char* bytes = keyframe.globals.data();
    for (const Global& g : KeptGlobals())
    {
        std::memcpy(g.address, bytes, g.size);
        bytes += g.size;
    }
    return keyframe.test;
}
