// Keyframes: the test memory's image, the generator's state and the kept globals' bytes.
#include "framework/Keyframe.h"

#include "framework/TestHeap.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace
{
// One kept global as raw storage. Keyframes copy size bytes at address, and the size alone tells
// ValueOf and SetValue whether those bytes are a bool or an int32_t.
struct Global
{
    void* address;
    size_t size;
    KeptGlobalInfo info;
};

// The list is a function-local static, built on first use, so a KeptGlobal in another source file
// can register during static initialisation whatever order the files are initialised in.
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
    // Blocks that are no longer live are passed over, since a stale pointer left in one is not
    // something the test still holds.
    memory.ForEachBlock([&](void* block, size_t size, bool live)
                        { held = held || (live && blocks.PointedAtFrom(block, size)); });
    for (const Global& g : KeptGlobals())
        held = held || blocks.PointedAtFrom(g.address, g.size);
    if (!held)
        blocks.Forget();
    return held;
}

// Holds the infos once more without the addresses, so KeptGlobalsDeclared can return a plain
// reference. Declare appends to both lists, which keeps their order the same.
std::vector<KeptGlobalInfo>& Declared()
{
    static std::vector<KeptGlobalInfo> declared;
    return declared;
}

void Declare(const char* name, void* address, size_t size, int64_t least, int64_t most, int64_t initial)
{
    const KeptGlobalInfo info{name, least, most, initial};
    KeptGlobals().push_back({address, size, info});
    Declared().push_back(info);
}

int64_t ValueOf(const Global& g)
{
    if (g.size == sizeof(bool))
        return *static_cast<const bool*>(g.address) ? 1 : 0;
    return *static_cast<const int32_t*>(g.address);
}

void SetValue(const Global& g, int64_t value)
{
    if (g.size == sizeof(bool))
        *static_cast<bool*>(g.address) = value != 0;
    else
        *static_cast<int32_t*>(g.address) = int32_t(value);
}
} // namespace

KeptGlobal::KeptGlobal(const char* name, bool* flag)
{
    Declare(name, flag, sizeof(bool), 0, 1, *flag ? 1 : 0);
}

KeptGlobal::KeptGlobal(const char* name, int32_t* value)
{
    static_assert(sizeof(int32_t) != sizeof(bool), "a kept global's size tells its type");
    Declare(name, value, sizeof(int32_t), INT32_MIN, INT32_MAX, *value);
}

const std::vector<KeptGlobalInfo>& KeptGlobalsDeclared()
{
    return Declared();
}

std::vector<int64_t> KeptGlobalValues()
{
    std::vector<int64_t> values;
    for (const Global& g : KeptGlobals())
        values.push_back(ValueOf(g));
    return values;
}

std::vector<int64_t> KeptGlobalInitialValues()
{
    std::vector<int64_t> values;
    for (const Global& g : KeptGlobals())
        values.push_back(g.info.initial);
    return values;
}

bool SetKeptGlobalValues(const std::vector<int64_t>& values)
{
    const std::vector<Global>& globals = KeptGlobals();
    if (values.size() != globals.size())
        return false;
    // Every value is checked before the first is written, so a bad value late in the list leaves
    // the earlier globals untouched. A flag's range is 0 to 1, so 2 is refused.
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] < globals[i].info.least || values[i] > globals[i].info.most)
            return false;
    for (size_t i = 0; i < values.size(); ++i)
        SetValue(globals[i], values[i]);
    return true;
}

KeyframeCapture CaptureKeyframe(Test* test, TestKeyframe* keyframe, ImageKind kind)
{
    TestMemory& memory = TestMemory::Process();
    if (!memory.Contains(test) || !memory.CanCapture())
        return KeyframeCapture::NotWhole;
    if (HoldsTestCodeHeapMemory(memory))
        return KeyframeCapture::HoldsHeapMemory;
    // The capture goes into a local image, so a failure here leaves the caller's keyframe as it
    // was.
    MemoryImage image;
    if (!memory.Capture(&image, kind))
        return KeyframeCapture::NotWhole;
    keyframe->memory = std::move(image);
    keyframe->random = CaptureRandomState();
    keyframe->globals.clear();
    // The bytes are packed in registration order with no names or padding: a bool followed by an
    // int32_t takes 1 + 4 = 5 bytes. RestoreKeyframe walks the same list to unpack them.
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
    // The length is compared first, so on a mismatch the memory is not restored and nothing has
    // changed. After this line nothing can fail.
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
