// The test memory and keyframes: the allocator's reuse, images put back, Box2D's allocations
// inside the region, the generator's state, and a long driven run of the demo whose keyframes,
// restored in any order and stepped on, give the recorded hash after every frame.
#include "framework/Keyframe.h"
#include "framework/Random.h"
#include "framework/StateHash.h"
#include "tests/PhysicsDrivenParticles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator, asked whether a value is the start of one of its live blocks (GCC
// ships no header that declares it).
extern "C" int __sanitizer_get_ownership(const volatile void* p);
#endif

namespace
{
constexpr size_t k_smallRegion = size_t(1) << 20;

// A byte pattern of its own for each block, so an overlap or a lost write shows.
void Fill(void* block, size_t size, unsigned tag)
{
    unsigned char* bytes = static_cast<unsigned char*>(block);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(tag * 131u + i * 7u);
}

bool Holds(const void* block, size_t size, unsigned tag)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(block);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != static_cast<unsigned char>(tag * 131u + i * 7u))
            return false;
    return true;
}

// Sizes that Box2D, the containers and the tests ask for, and the edges around classes.
const size_t k_sizes[] = {1,   8,   15,  16,  17,   24,   40,   56,    100,   112,   113,   128,
                          129, 200, 256, 257, 1000, 2048, 4000, 16384, 16385, 40000, 103000};

struct Block
{
    void* address;
    size_t size;
    unsigned tag;
};

TEST(TestMemory, BlocksAreAlignedWritableAndApartWhateverTheirSizes)
{
    TestMemory memory(k_smallRegion);
    ASSERT_TRUE(memory.Reserved());
    std::vector<Block> blocks;
    for (int round = 0; round < 3; ++round)
    {
        for (size_t size : k_sizes)
        {
            void* p = memory.Allocate(size);
            ASSERT_NE(p, nullptr) << size;
            EXPECT_TRUE(memory.Contains(p)) << size;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
            const unsigned tag = unsigned(blocks.size());
            Fill(p, size, tag);
            blocks.push_back({p, size, tag});
        }
        // Every other block goes, and the next round takes what was freed.
        for (size_t i = blocks.size(); i-- > 0;)
            if (i % 2 == 1)
            {
                memory.Free(blocks[i].address);
                blocks.erase(blocks.begin() + long(i));
            }
    }
    for (const Block& b : blocks)
        EXPECT_TRUE(Holds(b.address, b.size, b.tag)) << "block of " << b.size << " bytes was overwritten";
    EXPECT_EQ(memory.LiveBlocks(), blocks.size());
}

TEST(TestMemory, AFreedBlockIsHandedOutAgainForTheSameSize)
{
    TestMemory memory(k_smallRegion);
    for (size_t size : k_sizes)
    {
        void* p = memory.Allocate(size);
        const size_t extent = memory.Extent();
        memory.Free(p);
        EXPECT_EQ(memory.Allocate(size), p) << size;
        EXPECT_EQ(memory.Extent(), extent) << size;
    }
}

TEST(TestMemory, TheExtentStaysWhereItWasOverRoundsOfTheSameAllocations)
{
    TestMemory memory(size_t(64) << 20);
    auto round = [&memory]()
    {
        std::vector<void*> live;
        for (int i = 0; i < 20; ++i)
            for (size_t size : k_sizes)
                if ((i + int(size)) % 3 != 0)
                    live.push_back(memory.Allocate(size));
        // Freed in an order of their own, not the reverse of allocation.
        ASSERT_EQ(memory.HeapBlocks(), 0u);
        std::mt19937 shuffle(unsigned(live.size()));
        std::shuffle(live.begin(), live.end(), shuffle);
        for (void* p : live)
            memory.Free(p);
    };
    round();
    const size_t extent = memory.Extent();
    for (int i = 0; i < 200; ++i)
        round();
    EXPECT_EQ(memory.Extent(), extent);
    EXPECT_EQ(memory.LiveBlocks(), 0u);
}

TEST(TestMemory, RestoringAnImageBringsBackTheBytesTheBlocksAndTheAllocator)
{
    for (const ImageKind kind : {ImageKind::Compressed, ImageKind::Raw})
    {
        SCOPED_TRACE(kind == ImageKind::Raw ? "raw" : "compressed");
        TestMemory memory(k_smallRegion);
        void* a = memory.Allocate(300);
        void* b = memory.Allocate(5000);
        Fill(a, 300, 1);
        Fill(b, 5000, 2);
        MemoryImage image;
        ASSERT_TRUE(memory.Capture(&image, kind));
        EXPECT_EQ(image.extent, memory.Extent());
        if (kind == ImageKind::Raw)
            EXPECT_EQ(image.bytes.size(), image.extent);
        else
            EXPECT_LT(image.bytes.size(), image.extent);
        const size_t live = memory.LiveBlocks();

        // What the run does after the keyframe: a block freed, others made, bytes changed.
        void* next = memory.Allocate(64);
        memory.Free(a);
        for (int i = 0; i < 100; ++i)
            Fill(memory.Allocate(4000), 4000, 3);
        Fill(b, 5000, 4);

        ASSERT_TRUE(memory.Restore(image));
        EXPECT_EQ(memory.Extent(), image.extent);
        EXPECT_EQ(memory.LiveBlocks(), live);
        EXPECT_TRUE(Holds(a, 300, 1));
        EXPECT_TRUE(Holds(b, 5000, 2));
        // The allocator goes on as it did after the capture.
        EXPECT_EQ(memory.Allocate(64), next);
        memory.Free(a);
        memory.Free(b);
    }
}

TEST(TestMemory, ADamagedImageIsRefusedAndTheRegionLeftAsItIs)
{
    TestMemory memory(k_smallRegion);
    void* a = memory.Allocate(1000);
    Fill(a, 1000, 5);
    MemoryImage good;
    ASSERT_TRUE(memory.Capture(&good));
    Fill(a, 1000, 6);

    struct Damage
    {
        const char* name;
        void (*apply)(MemoryImage&);
    };
    const Damage damages[] = {
        {"cut short", [](MemoryImage& i) { i.bytes.resize(i.bytes.size() / 2); }},
        {"a flipped byte", [](MemoryImage& i) { i.bytes[i.bytes.size() / 2] ^= 0x5a; }},
        {"another extent", [](MemoryImage& i) { i.extent += 16; }},
        {"empty", [](MemoryImage& i) { i = MemoryImage{}; }},
    };
    for (const Damage& d : damages)
    {
        MemoryImage image = good;
        d.apply(image);
        EXPECT_FALSE(memory.Restore(image)) << d.name;
        EXPECT_TRUE(Holds(a, 1000, 6)) << d.name;
    }
    // A raw image holds no checksum: what it can tell is its size and a region's start.
    MemoryImage raw;
    Fill(a, 1000, 5);
    ASSERT_TRUE(memory.Capture(&raw, ImageKind::Raw));
    Fill(a, 1000, 6);
    const Damage rawDamages[] = {
        {"raw, cut short", [](MemoryImage& i) { i.bytes.resize(i.bytes.size() / 2); }},
        {"raw, another extent", [](MemoryImage& i) { i.extent += 16; }},
        {"raw, not a region's start", [](MemoryImage& i) { i.bytes[0] ^= 0x5a; }},
    };
    for (const Damage& d : rawDamages)
    {
        MemoryImage image = raw;
        d.apply(image);
        EXPECT_FALSE(memory.Restore(image)) << d.name;
        EXPECT_TRUE(Holds(a, 1000, 6)) << d.name;
    }
    EXPECT_TRUE(memory.Restore(raw));
    EXPECT_TRUE(Holds(a, 1000, 5));
    Fill(a, 1000, 6);
    EXPECT_TRUE(memory.Restore(good));
    EXPECT_TRUE(Holds(a, 1000, 5));
}

TEST(TestMemory, AFullRegionLendsFromTheHeapAndRefusesImagesWhileThatLives)
{
    TestMemory memory(64 * 1024);
    void* inside = memory.Allocate(1000);
    ASSERT_TRUE(memory.Contains(inside));
    void* outside = memory.Allocate(100 * 1024);
    ASSERT_NE(outside, nullptr);
    EXPECT_FALSE(memory.Contains(outside));
    Fill(outside, 100 * 1024, 7);
    EXPECT_EQ(memory.HeapBlocks(), 1u);
    MemoryImage image;
    EXPECT_FALSE(memory.CanCapture());
    EXPECT_FALSE(memory.Capture(&image));
    EXPECT_EQ(image.extent, 0u);

    memory.Free(outside);
    EXPECT_EQ(memory.HeapBlocks(), 0u);
    EXPECT_TRUE(memory.Capture(&image));
}

// Sizes no heap can give, whose rounding up to a block would wrap past zero, are refused as the
// API says: null from Allocate, std::bad_alloc from what throws; a container's count whose
// bytes overflow is refused the same way, before anything is handed out.
TEST(TestMemory, ASizeNoMemoryCanHoldIsRefusedAndNothingIsHandedOut)
{
    const size_t sizes[] = {SIZE_MAX, SIZE_MAX - 8, SIZE_MAX - 15, size_t(PTRDIFF_MAX) + 1};
    for (const bool reserved : {true, false})
    {
        // Without a reservation every block comes from the heap.
        TestMemory memory(reserved ? k_smallRegion : SIZE_MAX);
        ASSERT_EQ(memory.Reserved(), reserved);
        for (size_t size : sizes)
        {
            SCOPED_TRACE(size);
            EXPECT_EQ(memory.Allocate(size), nullptr);
            EXPECT_THROW(memory.AllocateOrThrow(size), std::bad_alloc);
            EXPECT_EQ(memory.HeapBlocks(), 0u);
        }
    }

    const size_t liveBefore = TestMemory::Process().LiveBlocks();
    const size_t heapBefore = TestMemory::Process().HeapBlocks();
    RegionAllocator<uint64_t> words;
    for (size_t count : {SIZE_MAX / sizeof(uint64_t) + 1, SIZE_MAX / sizeof(uint64_t) + 3, SIZE_MAX})
        EXPECT_THROW(words.allocate(count), std::bad_alloc) << count;
    struct Wide
    {
        char bytes[48];
    };
    EXPECT_THROW(RegionAllocator<Wide>().allocate(SIZE_MAX / sizeof(Wide) + 1), std::bad_alloc);
    EXPECT_EQ(TestMemory::Process().LiveBlocks(), liveBefore);
    EXPECT_EQ(TestMemory::Process().HeapBlocks(), heapBefore);
}

TEST(TestMemoryDeathTest, FreeingTwiceOrFreeingWhatItNeverGaveAborts)
{
    TestMemory memory(k_smallRegion);
    void* p = memory.Allocate(100);
    memory.Free(p);
    EXPECT_DEATH(memory.Free(p), "freed twice");
    int onTheStack = 0;
    EXPECT_DEATH(memory.Free(&onTheStack), "is no block of the test memory");
    void* q = memory.Allocate(100);
    EXPECT_DEATH(memory.Free(static_cast<char*>(q) + 16), "is no block of the test memory");
    // Inside the reservation, above every block.
    EXPECT_DEATH(memory.Free(static_cast<char*>(q) + 64 * 1024), "is no block of the test memory");
}

#if defined(__SANITIZE_ADDRESS__)
TEST(TestMemoryDeathTest, UseOfAFreedBlockIsReportedAlsoAfterARestore)
{
    TestMemory memory(k_smallRegion);
    volatile char* p = static_cast<char*>(memory.Allocate(100));
    memory.Free(const_cast<char*>(p));
    EXPECT_DEATH(p[3] = 1, "use-after-poison");

    // Free in the image, live when it is put back: free again.
    MemoryImage image;
    ASSERT_TRUE(memory.Capture(&image));
    ASSERT_EQ(memory.Allocate(100), p);
    p[3] = 1;
    ASSERT_TRUE(memory.Restore(image));
    EXPECT_DEATH(p[3] = 2, "use-after-poison");
}
#endif

TEST(Box2dMemory, EverythingAWorldAllocatesInItsStepsIsInTheTestMemory)
{
    TestMemory& memory = TestMemory::Process();
    const size_t blocksAtStart = memory.LiveBlocks();
    b2World* world = NewInTestMemory<b2World>(b2Vec2(0.0f, -10.0f));
    b2BodyDef groundDef;
    b2Body* ground = world->CreateBody(&groundDef);
    b2EdgeShape floor;
    floor.SetTwoSided(b2Vec2(-100.0f, 0.0f), b2Vec2(100.0f, 0.0f));
    ground->CreateFixture(&floor, 0.0f);
    b2CircleShape ball;
    ball.m_radius = 0.5f;
    for (int i = 0; i < 300; ++i)
    {
        b2BodyDef bd;
        bd.type = b2_dynamicBody;
        bd.position.Set(-75.0f + 0.5f * float(i), 0.5f + float(i % 3));
        world->CreateBody(&bd)->CreateFixture(&ball, 1.0f);
    }
    ASSERT_EQ(world->GetContactCount(), 0);

    // Contacts, their chunks and the solver's arrays are all allocated inside the library.
    const size_t blocksBefore = memory.LiveBlocks();
    for (int i = 0; i < 30; ++i)
        world->Step(1.0f / 60.0f, 8, 3);
    ASSERT_GT(world->GetContactCount(), 100);
    EXPECT_GT(memory.LiveBlocks(), blocksBefore);

    int outside = 0;
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext())
    {
        outside += memory.Contains(b) ? 0 : 1;
        for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext())
            outside += memory.Contains(f) && memory.Contains(f->GetShape()) ? 0 : 1;
    }
    for (b2Contact* c = world->GetContactList(); c; c = c->GetNext())
        outside += memory.Contains(c) ? 0 : 1;
    EXPECT_EQ(outside, 0);

    // And the library frees through the region too.
    DeleteInTestMemory(world);
    EXPECT_EQ(memory.LiveBlocks(), blocksAtStart);
}

TEST(Random, DrawsWhatTheCLibrarysRandDrawsAfterTheSameSeed)
{
    for (unsigned seed : {0u, 1u, 2u, 7u, 42u, 1234u, 4000000000u})
    {
        SeedRandom(seed);
        srand(seed);
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(DrawRandom(), rand()) << "seed " << seed << ", draw " << i;
        EXPECT_EQ(CurrentRandomPosition().seed, seed);
        EXPECT_EQ(CurrentRandomPosition().draws, 1000u);
    }
    SeedRandom(1);
}

TEST(Random, ItsStateGoesBackWithoutDrawingAgainAndRandIsNotPartOfIt)
{
    SeedRandom(99);
    for (int i = 0; i < 5000; ++i)
        (void)DrawRandom();
    const RandomState kept = CaptureRandomState();
    std::vector<int> next;
    for (int i = 0; i < 100; ++i)
        next.push_back(DrawRandom());

    RestoreRandomState(kept);
    EXPECT_EQ(CurrentRandomPosition().seed, 99u);
    EXPECT_EQ(CurrentRandomPosition().draws, 5000u);
    // Somebody else's numbers do not move the generator.
    srand(3);
    (void)rand();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(DrawRandom(), next[size_t(i)]) << "draw " << i;
    SeedRandom(1);
}

using Demo = zandrel_PhysicsDrivenParticles;

// The hash a session records after every frame: the test's state and the generator's position.
uint64_t StateOf(const Test& test)
{
    StateHash hash;
    test.AddStateTo(hash);
    const RandomPosition random = CurrentRandomPosition();
    hash.Add(uint64_t(random.seed));
    hash.Add(random.draws);
    return hash.Value();
}

// A press or release `at` a frame of the drive's cycle.
struct KeyInput
{
    long at;
    unsigned char key;
    bool down;
};

// Against the left wall, right over the concrete onto the dirt with four-wheel drive on, the
// wheels spun on the dirt, a brake, the camera off, left and right held together, back left and
// the camera on again, and a last run right.
const KeyInput k_keys[] = {
    {1, 'a', true},     {150, 'a', false},  {160, 'd', true},   {330, '4', true},   {331, '4', false},
    {700, 'd', false},  {710, 'a', true},   {830, 'a', false},  {840, 's', true},   {870, 's', false},
    {880, 'f', true},   {881, 'f', false},  {890, 'd', true},   {1000, 'a', true},  {1030, 'a', false},
    {1100, 'd', false}, {1110, 'a', true},  {1300, 'a', false}, {1310, 'f', true},  {1311, 'f', false},
    {1320, 'd', true},  {1440, 'd', false}, {1440, '4', true},  {1441, '4', false},
};

constexpr long k_cycle = 1500;
constexpr long k_restartAt = 1450;

// What one drive went through, so that a schedule which stops reaching something shows.
struct Coverage
{
    bool mouseJoint = false;
    bool bomb = false;
    bool slingshot = false;
    bool restart = false;
    bool pause = false;
    bool followOff = false;
    bool kinds[3] = {};
};

// The demo driven in-process, each frame's input a function of the frame and the test's state
// alone, so that a test put back at a frame goes on with the very inputs of the recorded run.
class KeyframedDrive : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SeedRandom(1);
        g_followCar = true;
        test = Demo::Create();
    }

    void TearDown() override
    {
        delete test;
        g_followCar = true;
        SeedRandom(1);
    }

    Demo& TheDemo() const { return *static_cast<Demo*>(test); }

    void ApplyInputs(long f)
    {
        const long c = f % k_cycle;
        for (const KeyInput& k : k_keys)
            if (k.at == c)
                k.down ? test->Keyboard(k.key) : test->KeyboardUp(k.key);

        const b2Vec2 car = TheDemo().m_carBody->GetWorldCenter();
        if (c % 173 == 17)
            test->LaunchBomb();
        if (c == 450)
            test->ShiftMouseDown(car + b2Vec2(0.0f, 8.0f));
        if (c == 470)
        {
            test->MouseUp(car + b2Vec2(-1.0f, 6.0f));
            covered.slingshot = covered.slingshot || test->m_bomb != nullptr;
        }
        if (c == 800)
            test->MouseDown(car);
        if (c > 800 && c < 860)
            test->MouseMove(car + b2Vec2(0.5f, 1.5f));
        if (c == 860)
            test->MouseUp(car);
        if (c == k_restartAt)
        {
            delete test;
            test = Demo::Create();
            covered.restart = true;
        }

        // A pause in the second cycle, with single steps in it.
        settings = Settings();
        if (f / k_cycle == 1 && c >= 1100 && c < 1160)
        {
            settings.pause = 1;
            settings.singleStep = c % 10 == 5 ? 1 : 0;
            covered.pause = true;
        }
    }

    void Frame(long f)
    {
        ApplyInputs(f);
        test->Advance(&settings);
        covered.mouseJoint = covered.mouseJoint || test->m_mouseJoint != nullptr;
        covered.bomb = covered.bomb || test->m_bomb != nullptr;
        covered.followOff = covered.followOff || !g_followCar;
        covered.kinds[0] = covered.kinds[0] || !TheDemo().m_sparkParticles.empty();
        covered.kinds[1] = covered.kinds[1] || !TheDemo().m_smokeParticles.empty();
        covered.kinds[2] = covered.kinds[2] || !TheDemo().m_dirtParticles.empty();
    }

    void ExpectCovered(bool restartAndPause) const
    {
        EXPECT_TRUE(covered.mouseJoint);
        EXPECT_TRUE(covered.bomb);
        EXPECT_TRUE(covered.slingshot);
        EXPECT_TRUE(covered.followOff);
        EXPECT_TRUE(covered.kinds[0]) << "sparks";
        EXPECT_TRUE(covered.kinds[1]) << "smoke";
        EXPECT_TRUE(covered.kinds[2]) << "dirt";
        if (restartAndPause)
        {
            EXPECT_TRUE(covered.restart);
            EXPECT_TRUE(covered.pause);
        }
    }

    ::Test* test = nullptr;
    Settings settings;
    Coverage covered;
};

TEST_F(KeyframedDrive, EveryFrameSteppedOnFromARestoredKeyframeHasTheRecordedHash)
{
    constexpr long k_frames = 6000;
    constexpr long k_interval = 50;
    std::vector<uint64_t> recorded(k_frames + 1);
    std::map<long, TestKeyframe> keyframes;
    recorded[0] = StateOf(*test);
    ASSERT_EQ(CaptureKeyframe(test, &keyframes[0]), KeyframeCapture::Taken);
    for (long f = 1; f <= k_frames; ++f)
    {
        Frame(f);
        recorded[size_t(f)] = StateOf(*test);
        if (f % k_interval == 0)
        {
            ASSERT_EQ(CaptureKeyframe(test, &keyframes[f]), KeyframeCapture::Taken) << "frame " << f;
        }
    }
    ExpectCovered(true);

    std::vector<long> order;
    for (const auto& k : keyframes)
        order.push_back(k.first);
    std::mt19937 shuffle(22);
    std::shuffle(order.begin(), order.end(), shuffle);
    for (long at : order)
    {
        test = RestoreKeyframe(keyframes[at]);
        ASSERT_NE(test, nullptr) << "keyframe of frame " << at;
        ASSERT_EQ(StateOf(*test), recorded[size_t(at)]) << "restored frame " << at;
        for (long f = at + 1; f <= std::min(at + k_interval, k_frames); ++f)
        {
            Frame(f);
            ASSERT_EQ(StateOf(*test), recorded[size_t(f)])
                << "frame " << f << ", stepped on from the keyframe of frame " << at;
        }
    }
}

TEST_F(KeyframedDrive, RestoringAfterARestartPutsTheOldTestBack)
{
    for (long f = 1; f <= 1000; ++f)
        Frame(f);
    TestKeyframe keyframe;
    ASSERT_EQ(CaptureKeyframe(test, &keyframe), KeyframeCapture::Taken);
    const ::Test* before = test;
    const uint64_t atKeyframe = StateOf(*test);
    const bool followAtKeyframe = g_followCar;
    std::vector<uint64_t> goingOn;
    for (long f = 1001; f <= 1300; ++f)
    {
        Frame(f);
        goingOn.push_back(StateOf(*test));
    }

    // A restart, a run of the new test with the generator and the camera switch elsewhere.
    delete test;
    test = Demo::Create();
    SeedRandom(5);
    g_followCar = !followAtKeyframe;
    for (long f = 1; f <= 400; ++f)
        Frame(f);
    ASSERT_NE(StateOf(*test), atKeyframe);

    test = RestoreKeyframe(keyframe);
    ASSERT_EQ(test, before);
    EXPECT_EQ(g_followCar, followAtKeyframe);
    ASSERT_EQ(StateOf(*test), atKeyframe);
    for (long f = 1001; f <= 1300; ++f)
    {
        Frame(f);
        ASSERT_EQ(StateOf(*test), goingOn[size_t(f - 1001)]) << "frame " << f;
    }
}

TEST_F(KeyframedDrive, RestartsReuseTheTestMemory)
{
    TestMemory& memory = TestMemory::Process();
    size_t extent = 0;
    for (int restart = 0; restart < 12; ++restart)
    {
        // The same drive every time: the same seed, the camera on.
        delete test;
        SeedRandom(1);
        g_followCar = true;
        test = Demo::Create();
        for (long f = 1; f < k_restartAt; ++f)
            Frame(f);
        if (restart == 0)
            extent = memory.Extent();
        else
            EXPECT_EQ(memory.Extent(), extent) << "after restart " << restart;
    }
    ExpectCovered(false);
}

#if defined(__SANITIZE_ADDRESS__)
// Words of the region's live blocks that are the start of a live block of the ordinary heap: a
// container or record left there would dangle once an older image is put back.
std::vector<size_t> HeapPointersInTheTestMemory()
{
    std::vector<size_t> found;
    const char* base = nullptr;
    TestMemory::Process().ForEachBlock(
        [&](void* block, size_t size, bool live)
        {
            if (!base)
                base = static_cast<const char*>(block);
            if (!live)
                return;
            const void* const* words = static_cast<const void* const*>(block);
            for (size_t i = 0; i < size / sizeof(void*); ++i)
                if (__sanitizer_get_ownership(words[i]))
                    found.push_back(size_t(reinterpret_cast<const char*>(&words[i]) - base));
        });
    return found;
}

TEST_F(KeyframedDrive, NothingInTheTestMemoryPointsIntoTheOrdinaryHeap)
{
    for (long f = 1; f <= k_cycle + 900; ++f)
        Frame(f);
    ExpectCovered(false);
    EXPECT_TRUE(covered.restart);
    EXPECT_EQ(HeapPointersInTheTestMemory(), std::vector<size_t>{});

    // The scan finds such a pointer when there is one.
    int* onTheHeap = new int(1);
    void** holder = static_cast<void**>(TestMemory::Process().Allocate(sizeof(void*)));
    *holder = onTheHeap;
    EXPECT_EQ(HeapPointersInTheTestMemory().size(), 1u);
    TestMemory::Process().Free(holder);
    delete onTheHeap;
}
#endif
} // namespace
