// Base of every test: owns the physics world and gives each test contact-point capture, the
// step statistics and profile, overlay text, mouse dragging and the bomb.
#pragma once

#include "framework/DebugDraw.h"
#include "framework/Settings.h"
#include "framework/StateHash.h"
#include "framework/TestMemory.h"
#include "framework/TestSection.h"

#include <box2d/box2d.h>
#include <cstdio>
#include <string>
#include <vector>

class Test;

using TestCreateFcn = Test* (*)();

struct TestEntry
{
    const char* name;
    TestCreateFcn create;
};

// The registry, ended by an entry whose create is null.
extern TestEntry g_testEntries[];

// A choice the person watching a replay makes for the picture alone (the demo's camera, say),
// kept outside the run: the session forgets every one when it starts anew or leaves the replay.
// Meant for objects at namespace scope, declared once each.
class WatcherChoice
{
public:
    explicit WatcherChoice(void (*forget)());
};
void ForgetWatcherChoices();

// The entry's test, made as test code (TestHeap.h): what its constructor keeps of the ordinary
// heap is noted.
Test* MakeTest(const TestEntry& entry);

constexpr int32 k_maxContactPoints = 2048;

struct ContactPoint
{
    b2Fixture* fixtureA;
    b2Fixture* fixtureB;
    b2Vec2 normal;
    b2Vec2 position;
    b2PointState state;
    float normalImpulse;
    float tangentImpulse;
};

// Clears the test's mouse joint when the world takes it down with its body; every other
// implicitly destroyed joint is reported to the test.
class DestructionListener : public b2DestructionListener
{
public:
    void SayGoodbye(b2Joint* joint) override;
    void SayGoodbye(b2Fixture* fixture) override;

    Test* m_test = nullptr;
};

// Finds the first dynamic fixture that contains a point.
class QueryCallback : public b2QueryCallback
{
public:
    explicit QueryCallback(const b2Vec2& point) : m_point(point) {}
    bool ReportFixture(b2Fixture* fixture) override;

    b2Vec2 m_point;
    b2Fixture* m_fixture = nullptr;
};

// A test, its world and everything either owns live in the process's TestMemory, so a keyframe
// of that memory holds the whole test.
class Test : public b2ContactListener
{
public:
    Test();
    virtual ~Test();

    static void* operator new(size_t size) { return TestMemory::Process().AllocateOrThrow(size); }
    static void operator delete(void* p) { TestMemory::Process().Free(p); }

    void BeginContact(b2Contact*) override {}
    void EndContact(b2Contact*) override {}
    void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override;
    void PostSolve(b2Contact*, const b2ContactImpulse*) override {}

    // One frame: Advance, then Draw.
    virtual void Step(Settings* settings);
    // Everything a frame changes and nothing it draws: no GL call, so a run can be simulated
    // again without a window.
    virtual void Advance(Settings* settings);
    // The picture of the frame last advanced.
    virtual void Draw(const Settings& settings);
    // Feeds the state a frame leaves behind: every body in list order, the world's counts,
    // the mouse joint and the bomb being aimed; tests add their own.
    virtual void AddStateTo(StateHash& hash) const;
    // What a body is, as a name that stays the body's while others come and go, optionally
    // followed by what it is now in parentheses: "ground" (the mouse joint's anchor), "bomb",
    // else "body N", N its place in creation order among the bodies alive (oldest 0); tests
    // name their own.
    virtual void DescribeBody(const b2Body* body, char* text, size_t size) const;
    // The state AddStateTo feeds beyond the bodies, as text, one fact a line: the mouse joint
    // and the bomb being aimed; tests add their own.
    virtual void DumpState(FILE* out) const;
    // One line a body, oldest first: "body", its description (once: "body 25", not "body body
    // 25"), its type in words, position, angle, linear and angular velocity, and whether it is
    // awake.
    void DumpBodies(FILE* out) const;
    // What must hold after every frame, whatever the input was: empty while it holds, else what
    // broke. The base: every body is finite, and the world's one bomb is the test's. Tests add
    // their own, worked out afresh from the world rather than through the code they check.
    virtual std::string CheckInvariants() const;
    virtual void Keyboard(unsigned char) {}
    virtual void KeyboardUp(unsigned char) {}
    // A key pressed while a replay plays: true when the test takes it as the watcher's choice
    // for the picture (a WatcherChoice), which nothing of the run reads; every other key of a
    // replay is dropped.
    virtual bool WatcherKeyboard(unsigned char) { return false; }
    virtual void MouseDown(const b2Vec2& p);
    virtual void MouseUp(const b2Vec2& p);
    virtual void JointDestroyed(b2Joint*) {}
    // The test's own panel section, described anew every frame after the panel's controls;
    // the base has none.
    virtual void DescribeSection(TestSection*) {}
    // A note the panel shows under its controls while the test returns one: something about
    // the test's state that the picture alone does not explain.
    virtual const char* PanelNote() const { return nullptr; }
    // The longest note PanelNote may give, whether it gives one now or not: the panel keeps its
    // room, so what lies below does not move when the note comes and goes.
    virtual const char* LongestPanelNote() const { return nullptr; }
    // Points the view where the test's own camera wants it now (the demo's: on the car while it
    // follows the car); the demo's Advance does it before every step, and a replay shown at its
    // first frame, before any step, does it too.
    virtual void AimCamera(Settings*) const {}

    void DrawTitle(const char* title);
    void ShiftMouseDown(const b2Vec2& p);
    void MouseMove(const b2Vec2& p);
    void SpawnBomb(const b2Vec2& p);
    void CompleteBombSpawn(const b2Vec2& p);
    void LaunchBomb();
    // Where the keyboard's bomb starts and how fast it flies: one draw of the generator.
    static void PickRandomBomb(b2Vec2* position, b2Vec2* velocity);
    void LaunchBomb(const b2Vec2& position, const b2Vec2& velocity);
    void ShiftOrigin(const b2Vec2& newOrigin);

    b2Body* m_groundBody;
    ContactPoint m_points[k_maxContactPoints];
    int32 m_pointCount;
    // Manifold points of this step beyond the first k_maxContactPoints: not kept, so not drawn;
    // the statistics say how many.
    int32 m_pointsDropped;
    DestructionListener m_destructionListener;
    DebugDraw m_debugDraw;
    int32 m_textLine;
    // Owned: made in the test's memory by the constructor, taken down by the destructor.
    b2World* m_world;
    b2Body* m_bomb;
    b2MouseJoint* m_mouseJoint;
    b2Vec2 m_bombSpawnPoint;
    bool m_bombSpawning;
    b2Vec2 m_mouseWorld;
    int32 m_stepCount;
    b2Profile m_maxProfile;
    b2Profile m_totalProfile;

protected:
    // One overlay line at the text cursor, which then moves down a row.
    void DrawTextLine(const char* format, ...) __attribute__((format(printf, 2, 3)));

    static constexpr int32 k_textLineHeight = 25;

private:
    void DrawStatistics();
    void AccumulateProfile();
    void DrawProfile();
    void DrawMouseAndBombMarkers();
    void DrawContactPoints(const Settings& settings);
};
