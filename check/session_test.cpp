// Sessions of the whole shell: a scripted run recorded and checked again in a new process,
// changed records caught, seeking in a replay, and stepping back in a paused live run.
#include "app/Events.h"
#include "app/Session.h"
#include "app/SessionFile.h"
#include "app/Shell.h"
#include "check/support/GlWindow.h"
#include "tests/PhysicsDrivenParticles.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
constexpr int k_width = 1280;
constexpr int k_height = 720;
constexpr int64_t k_scriptFrames = 4000;
// The follow camera keeps the car in the middle of the world viewport.
constexpr int k_carX = (k_width - 200) / 2;
constexpr int k_carY = k_height / 2;

// What a person does, frame by frame: driving, 4wd, a drag of the car, a slingshot and
// keyboard bombs, panel values, the view, an origin shift, a restart, then pause and steps.
struct ScriptStep
{
    int64_t frame; // the input comes just before this frame
    void (*act)();
};

void Press(unsigned char key)
{
    OnKeyboard(key, 0, 0);
}
void Release(unsigned char key)
{
    OnKeyboardUp(key, 0, 0);
}

const ScriptStep k_script[] = {
    {10, [] { Press('d'); }},
    {400, [] { Release('d'); }},
    {420, [] { Press('4'); }},
    {430, [] { Press('a'); }},
    {800, [] { Release('a'); }},
    {820, [] { Press('s'); }},
    {850, [] { Release('s'); }},
    {900, [] { RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, k_carX, k_carY, 0); }},
    {961, [] { RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, k_carX + 60, k_carY - 60, 0); }},
    {1000, [] { RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 300, 200, GLUT_ACTIVE_SHIFT); }},
    {1005, [] { OnMotion(330, 240); }},
    {1010, [] { RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, 350, 260, 0); }},
    {1100, [] { Press(' '); }},
    // What the panel's spinners and check boxes write.
    {1200, [] { TheShell().settings.velocityIterations = 12; }},
    {1250, [] { TheShell().settingsHz = 50.0f; }},
    {1300, [] { Press(' '); }},
    {1450, [] { Press(' '); }},
    {1520, [] { Press('d'); }},
    {1700, [] { TheShell().settings.enableWarmStarting = 0; }},
    {1800, [] { TheShell().settings.enableWarmStarting = 1; }},
    {1800, [] { TheShell().settingsHz = 60.0f; }},
    {1900, [] { Release('d'); }},
    {2100, [] { RouteSpecial(GLUT_KEY_LEFT, 0, 0, GLUT_ACTIVE_CTRL); }},
    {2150, [] { Press('z'); }},
    {2160, [] { RouteSpecial(GLUT_KEY_UP, 0, 0, 0); }},
    {2200, [] { Press('f'); }},
    {2400, [] { Press('f'); }},
    {2600, [] { Press('r'); }},
    {2650, [] { Press('d'); }},
    {3000, [] { Release('d'); }},
    {3000, [] { Press('p'); }},
    {3050, [] { SingleStep(0); }},
    {3060, [] { SingleStep(0); }},
    {3100, [] { Press('p'); }},
    {3100, [] { Press(' '); }},
};

// The drag of the car follows the pointer on every frame between its press and release.
void ScriptedInput(int64_t f)
{
    if (f > 900 && f < 961)
        OnMotion(k_carX + int(f - 900), k_carY - int(f - 900));
    for (const ScriptStep& step : k_script)
    {
        if (step.frame == f)
            step.act();
    }
}

// Runs the script on from the frame the shell stands at up to `last`.
void RunScriptTo(int64_t last)
{
    while (CurrentFrame() < last)
    {
        ScriptedInput(CurrentFrame() + 1);
        SimulationLoop();
    }
}

std::string TempPath(const char* name)
{
    return std::string(testing::TempDir()) + "session_test_" + std::to_string(getpid()) + "_" + name;
}

std::vector<std::string> TestNames()
{
    return {g_testEntries[0].name};
}

struct CheckRun
{
    int status = -1;
    std::string out;
};

// `harness --replay FILE --check` in a process of its own, without a display.
CheckRun CheckInNewProcess(const std::string& path)
{
    const std::string command = "env -u DISPLAY " HARNESS_BINARY " --replay '" + path + "' --check 2>&1";
    CheckRun run;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[512];
    while (pipe && fgets(buffer, sizeof(buffer), pipe))
        run.out += buffer;
    const int status = pipe ? pclose(pipe) : -1;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

void FreshShell(const RandomPosition& random)
{
    check::GlWindow(k_width, k_height);
    ShellState& s = TheShell();
    ResetSession();
    delete s.test;
    s.test = nullptr;
    s.settings = Settings();
    s.settingsHz = 60.0f;
    s.viewZoom = 0.25f;
    g_followCar = true;
    ResetEventRouting();
    RestoreRandomPosition(random);
    CreateFirstTest();
    OnReshape(k_width, k_height);
}

class SessionTest : public testing::Test
{
  protected:
    void SetUp() override { FreshShell(RandomPosition{7, 3}); }
    void TearDown() override
    {
        ResetSession();
        g_followCar = true;
    }

    // The scripted run, recorded once for the whole suite.
    static const Session& Scripted()
    {
        static Session session;
        static bool made = false;
        if (!made)
        {
            RunScriptTo(k_scriptFrames);
            session = CurrentSession();
            made = true;
        }
        return session;
    }

    static std::string Write(const Session& session, const char* name)
    {
        const std::string path = TempPath(name);
        std::string error;
        EXPECT_TRUE(WriteSessionFile(path, session, TestNames(), &error)) << error;
        return path;
    }
};

TEST_F(SessionTest, ScriptedRunIsJournalledWithEveryKindOfInput)
{
    const Session& session = Scripted();
    ASSERT_EQ(session.FrameCount(), k_scriptFrames);
    std::set<RecordKind> kinds;
    for (const InputRecord& r : session.records)
        kinds.insert(r.kind);
    for (RecordKind k :
         {RecordKind::Key, RecordKind::KeyUp, RecordKind::MouseDown, RecordKind::ShiftMouseDown,
          RecordKind::MouseUp, RecordKind::MouseMove, RecordKind::Bomb, RecordKind::OriginShift,
          RecordKind::Restart, RecordKind::Setting, RecordKind::View})
        EXPECT_TRUE(kinds.count(k)) << "no record of kind " << int(k);
    // The drag took the car: a mouse joint was made, so the hash saw it.
    const auto bomb = std::find_if(session.records.begin(), session.records.end(),
                                   [](const InputRecord& r) { return r.kind == RecordKind::Bomb; });
    ASSERT_NE(bomb, session.records.end());
    EXPECT_EQ(bomb->code, 1) << "the keyboard's bomb takes one draw";
    EXPECT_FLOAT_EQ(bomb->point.y, 30.0f);
}

// ---------------------------------------------------------------------------------------------
// What the state hash covers: each field it takes in, changed alone by the least step its type
// has, changes the hash, and put back, the hash is the same again. A field left out would
// show nowhere else: sessions recorded without it replay to their own hashes just as well.

using Demo = zandrel_PhysicsDrivenParticles;
using Undo = std::function<void()>;

float Next(float value)
{
    return std::nextafter(value, INFINITY);
}

// The world's bodies in list order; with `moving`, only those that can move (a static body
// keeps no velocity).
std::vector<b2Body*> Bodies(const Demo& demo, bool moving)
{
    std::vector<b2Body*> bodies;
    for (b2Body* b = demo.m_world->GetBodyList(); b; b = b->GetNext())
        if (!moving || b->GetType() != b2_staticBody)
            bodies.push_back(b);
    return bodies;
}

Undo Moved(b2Body* body, const b2Vec2& position, float angle)
{
    const b2Vec2 p = body->GetPosition();
    const float a = body->GetAngle();
    body->SetTransform(position, angle);
    return [body, p, a] { body->SetTransform(p, a); };
}

Undo Sped(b2Body* body, const b2Vec2& velocity, float angular)
{
    const b2Vec2 v = body->GetLinearVelocity();
    const float w = body->GetAngularVelocity();
    body->SetLinearVelocity(velocity);
    body->SetAngularVelocity(angular);
    return [body, v, w]
    {
        body->SetLinearVelocity(v);
        body->SetAngularVelocity(w);
    };
}

template <typename T> Undo Changed(T* field, T value)
{
    const T before = *field;
    *field = value;
    return [field, before] { *field = before; };
}

// The particle sets of the three kinds, in the pool's kind order.
Demo::ParticleSet* KindSets(Demo& demo, int kind)
{
    Demo::ParticleSet* sets[] = {&demo.m_sparkParticles, &demo.m_smokeParticles,
                                         &demo.m_dirtParticles};
    return sets[kind];
}

int KindOf(Demo& demo, simpleParticle* particle)
{
    for (int k = 0; k < 3; ++k)
        if (KindSets(demo, k)->count(particle))
            return k;
    return -1;
}

// Pool records that are of a kind.
std::vector<simpleParticle*> KindedParticles(Demo& demo)
{
    std::vector<simpleParticle*> found;
    for (simpleParticle* p : demo.m_particlePool)
        if (KindOf(demo, p) >= 0)
            found.push_back(p);
    return found;
}

Undo AddedTo(Demo::ContactSet* set, b2Contact* contact)
{
    set->insert(contact);
    return [set, contact] { set->erase(contact); };
}

// A contact of the world's that is none of the four sets', or null.
b2Contact* ContactOfNoSet(const Demo& demo)
{
    for (b2Contact* c = demo.m_world->GetContactList(); c; c = c->GetNext())
        if (!demo.m_carConcreteContacts.count(c) && !demo.m_wheelConcreteContacts.count(c) &&
            !demo.m_carDirtContacts.count(c) && !demo.m_wheelDirtContacts.count(c))
            return c;
    return nullptr;
}

Undo RandomAt(const RandomPosition& position)
{
    const RandomPosition before = CurrentRandomPosition();
    RestoreRandomPosition(position);
    return [before] { RestoreRandomPosition(before); };
}

struct FieldChange
{
    const char* field;
    // How many of it there are (bodies, particle records), each changed in turn.
    size_t (*count)(Demo& demo);
    Undo (*change)(Demo& demo, size_t i);
};

size_t One(Demo&)
{
    return 1;
}
size_t EveryBody(Demo& d)
{
    return Bodies(d, false).size();
}
size_t EveryMovingBody(Demo& d)
{
    return Bodies(d, true).size();
}
size_t EveryParticle(Demo& d)
{
    return d.m_particlePool.size();
}
size_t EveryKindedParticle(Demo& d)
{
    return KindedParticles(d).size();
}

const FieldChange k_fieldChanges[] = {
    {"a body's x", EveryBody,
     [](Demo& d, size_t i)
     {
         b2Body* b = Bodies(d, false)[i];
         return Moved(b, b2Vec2(Next(b->GetPosition().x), b->GetPosition().y), b->GetAngle());
     }},
    {"a body's y", EveryBody,
     [](Demo& d, size_t i)
     {
         b2Body* b = Bodies(d, false)[i];
         return Moved(b, b2Vec2(b->GetPosition().x, Next(b->GetPosition().y)), b->GetAngle());
     }},
    {"a body's angle", EveryBody,
     [](Demo& d, size_t i)
     {
         b2Body* b = Bodies(d, false)[i];
         return Moved(b, b->GetPosition(), Next(b->GetAngle()));
     }},
    {"a body's x velocity", EveryMovingBody,
     [](Demo& d, size_t i)
     {
         b2Body* b = Bodies(d, true)[i];
         const b2Vec2 v = b->GetLinearVelocity();
         return Sped(b, b2Vec2(Next(v.x), v.y), b->GetAngularVelocity());
     }},
    {"a body's y velocity", EveryMovingBody,
     [](Demo& d, size_t i)
     {
         b2Body* b = Bodies(d, true)[i];
         const b2Vec2 v = b->GetLinearVelocity();
         return Sped(b, b2Vec2(v.x, Next(v.y)), b->GetAngularVelocity());
     }},
    {"a body's angular velocity", EveryMovingBody,
     [](Demo& d, size_t i)
     {
         b2Body* b = Bodies(d, true)[i];
         return Sped(b, b->GetLinearVelocity(), Next(b->GetAngularVelocity()));
     }},
    // The body list grows with the count, so these two cannot be told apart.
    {"a body more", One,
     [](Demo& d, size_t)
     {
         b2World* world = d.m_world;
         b2BodyDef bd;
         bd.position.Set(500.0f, 500.0f);
         b2Body* body = world->CreateBody(&bd);
         return Undo([world, body] { world->DestroyBody(body); });
     }},
    {"a joint more", One,
     [](Demo& d, size_t)
     {
         b2World* world = d.m_world;
         b2DistanceJointDef jd;
         jd.Initialize(d.m_groundBody, d.m_carBody, d.m_groundBody->GetPosition(),
                       d.m_carBody->GetPosition());
         // Connected bodies that still collide, so that no contact is flagged.
         jd.collideConnected = true;
         b2Joint* joint = world->CreateJoint(&jd);
         return Undo([world, joint] { world->DestroyJoint(joint); });
     }},
    // Only whether there is a mouse joint goes in; a wheel joint stands in for one, and no step
    // runs while it does.
    {"a mouse joint", One,
     [](Demo& d, size_t)
     { return Changed(&d.m_mouseJoint, reinterpret_cast<b2MouseJoint*>(d.m_frontWheelJoint)); }},
    {"a bomb being aimed or not", One,
     [](Demo& d, size_t) { return Changed(&d.m_bombSpawning, !d.m_bombSpawning); }},
    {"the aimed bomb's x", One,
     [](Demo& d, size_t) { return Changed(&d.m_bombSpawnPoint.x, Next(d.m_bombSpawnPoint.x)); }},
    {"the aimed bomb's y", One,
     [](Demo& d, size_t) { return Changed(&d.m_bombSpawnPoint.y, Next(d.m_bombSpawnPoint.y)); }},
    {"a particle's life", EveryParticle,
     [](Demo& d, size_t i)
     {
         simpleParticle* p = d.m_particlePool[i];
         return Changed(&p->life, Next(p->life));
     }},
    {"a particle's kind", EveryKindedParticle,
     [](Demo& d, size_t i)
     {
         simpleParticle* p = KindedParticles(d)[i];
         Demo::ParticleSet* from = KindSets(d, KindOf(d, p));
         Demo::ParticleSet* to = KindSets(d, (KindOf(d, p) + 1) % 3);
         from->erase(p);
         to->insert(p);
         return Undo(
             [from, to, p]
             {
                 to->erase(p);
                 from->insert(p);
             });
     }},
    {"the next particle record", One,
     [](Demo& d, size_t) { return Changed(&d.m_nextParticle, d.m_nextParticle + 1); }},
    {"the car-concrete contacts", One,
     [](Demo& d, size_t) { return AddedTo(&d.m_carConcreteContacts, ContactOfNoSet(d)); }},
    {"the wheel-concrete contacts", One,
     [](Demo& d, size_t) { return AddedTo(&d.m_wheelConcreteContacts, ContactOfNoSet(d)); }},
    {"the car-dirt contacts", One,
     [](Demo& d, size_t) { return AddedTo(&d.m_carDirtContacts, ContactOfNoSet(d)); }},
    {"the wheel-dirt contacts", One,
     [](Demo& d, size_t) { return AddedTo(&d.m_wheelDirtContacts, ContactOfNoSet(d)); }},
    {"the drive keys held", One,
     [](Demo& d, size_t) { return Changed(&d.m_controlState, d.m_controlState ^ 4); }},
    {"four-wheel drive", One,
     [](Demo& d, size_t) { return Changed(&d.m_fourWheelDrive, 1 - d.m_fourWheelDrive); }},
    {"the camera following the car", One, [](Demo&, size_t) { return Changed(&g_followCar, !g_followCar); }},
    {"the generator's seed", One,
     [](Demo&, size_t)
     {
         const RandomPosition at = CurrentRandomPosition();
         return RandomAt({at.seed + 1, at.draws});
     }},
    {"the generator's draws", One,
     [](Demo&, size_t)
     {
         const RandomPosition at = CurrentRandomPosition();
         return RandomAt({at.seed, at.draws + 1});
     }},
};

TEST_F(SessionTest, EveryFieldTheStateHashCoversChangesItWhenItAloneChanges)
{
    // Something in every field: the car against the left wall throwing sparks and smoke with
    // four-wheel drive on, a bomb in flight and another being aimed.
    Press('4');
    Press('a');
    for (int f = 1; f <= 150; ++f)
    {
        if (f == 100)
            Press(' ');
        SimulationLoop();
    }
    RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 300, 200, GLUT_ACTIVE_SHIFT);
    OnMotion(330, 240);
    SimulationLoop();
    Demo& demo = *static_cast<Demo*>(TheShell().test);
    ASSERT_TRUE(demo.m_bombSpawning);
    ASSERT_NE(demo.m_bomb, nullptr);
    ASSERT_FALSE(KindedParticles(demo).empty()) << "no particles thrown";
    ASSERT_NE(ContactOfNoSet(demo), nullptr);

    const uint64_t before = CurrentStateHash();
    for (const FieldChange& c : k_fieldChanges)
    {
        SCOPED_TRACE(c.field);
        const size_t count = c.count(demo);
        ASSERT_GT(count, 0u) << "nothing of it to change";
        std::vector<size_t> unchanged;
        for (size_t i = 0; i < count; ++i)
        {
            const Undo undo = c.change(demo, i);
            if (CurrentStateHash() == before)
                unchanged.push_back(i);
            undo();
            ASSERT_EQ(CurrentStateHash(), before) << "not the same again after changing it at " << i;
        }
        EXPECT_TRUE(unchanged.empty()) << "changed at " << unchanged.size() << " of " << count
                                       << ", the hash stayed the same, the first at " << unchanged[0];
    }

    // Last, as it cannot be put back: a contact fewer, in none of the demo's sets.
    b2Contact* contact = ContactOfNoSet(demo);
    const_cast<b2ContactManager&>(demo.m_world->GetContactManager()).Destroy(contact);
    EXPECT_NE(CurrentStateHash(), before) << "a contact fewer";
}

TEST_F(SessionTest, ScriptedRunReplaysWithEqualHashesInANewProcess)
{
    const std::string path = Write(Scripted(), "scripted.session");
    const CheckRun run = CheckInNewProcess(path);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find(std::to_string(k_scriptFrames) + " frames identical"), std::string::npos)
        << run.out;
    std::remove(path.c_str());
}

struct Change
{
    const char* name;
    // Changes one record; returns the earliest frame it can tell at.
    int64_t (*apply)(Session& session);
};

int64_t MoveFirstKeyByAFrame(Session& s)
{
    for (InputRecord& r : s.records)
    {
        if (r.kind == RecordKind::Key)
        {
            const int64_t frame = r.frame;
            ++r.frame;
            std::stable_sort(s.records.begin(), s.records.end(),
                             [](const InputRecord& a, const InputRecord& b) { return a.frame < b.frame; });
            return frame;
        }
    }
    return -1;
}

int64_t ChangeOneSetting(Session& s)
{
    for (InputRecord& r : s.records)
    {
        if (r.kind == RecordKind::Setting && k_settingRows[r.code].name == std::string("velocityIterations"))
        {
            r.value += 1.0;
            return r.frame;
        }
    }
    return -1;
}

TEST_F(SessionTest, ChangedRecordFailsTheCheckAtItsFrameOrLater)
{
    const Change changes[] = {
        {"one key a frame later", MoveFirstKeyByAFrame},
        {"one setting changed", ChangeOneSetting},
    };
    for (const Change& change : changes)
    {
        SCOPED_TRACE(change.name);
        Session changed = Scripted();
        const int64_t from = change.apply(changed);
        ASSERT_GT(from, 0);
        const std::string path = Write(changed, "changed.session");
        const CheckRun run = CheckInNewProcess(path);
        EXPECT_EQ(run.status, 1) << run.out;
        long long reported = -1;
        ASSERT_EQ(std::sscanf(run.out.c_str(), "frame %lld differs", &reported), 1) << run.out;
        EXPECT_GE(reported, from);
        EXPECT_LE(reported, k_scriptFrames);
        std::remove(path.c_str());
    }
}

// What the fuzz target replays: every frame carried out, whatever hashes the file holds.
TEST_F(SessionTest, HeadlessRunWithNeitherCheckNorDumpCarriesOutEveryFrameComparingNothing)
{
    Session wrongHashes = Scripted();
    for (uint64_t& hash : wrongHashes.hashes)
        hash = ~hash;
    testing::internal::CaptureStdout();
    const int status = RunSessionHeadless(wrongHashes, false, -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(CurrentFrame(), k_scriptFrames);
    EXPECT_EQ(CurrentStateHash(), Scripted().hashes.back());
}

TEST_F(SessionTest, SeekingBackAndForwardGivesTheRecordedHashes)
{
    const Session session = Scripted();
    StartReplay(session);
    ASSERT_EQ(CurrentSessionMode(), SessionMode::Replay);
    SeekToFrame(3000);
    ASSERT_EQ(CurrentFrame(), 3000);
    EXPECT_EQ(CurrentStateHash(), session.hashes[2999]);
    SeekToFrame(1500);
    ASSERT_EQ(CurrentFrame(), 1500);
    EXPECT_EQ(CurrentStateHash(), session.hashes[1499]);
    for (int64_t f = 1501; f <= 1520; ++f)
    {
        SeekToFrame(CurrentFrame() + 1);
        ASSERT_EQ(CurrentFrame(), f);
        EXPECT_EQ(CurrentStateHash(), session.hashes[size_t(f - 1)]) << "frame " << f;
    }
    // Playing on in the window's own frames goes on as recorded too.
    SetReplayPlaying(true);
    for (int64_t f = 1521; f <= 1540; ++f)
    {
        SimulationLoop();
        ASSERT_EQ(CurrentFrame(), f);
        EXPECT_EQ(CurrentStateHash(), session.hashes[size_t(f - 1)]) << "frame " << f;
    }
    // Playing rests on the last frame.
    SeekToFrame(session.FrameCount() - 2);
    SetReplayPlaying(true);
    for (int i = 0; i < 5; ++i)
        SimulationLoop();
    EXPECT_EQ(CurrentFrame(), session.FrameCount());
    EXPECT_FALSE(ReplayPlaying());
    EXPECT_EQ(CurrentStateHash(), session.hashes.back());
}

TEST_F(SessionTest, WorldInputIsIgnoredInAReplayAndTheViewStillMoves)
{
    const Session session = Scripted();
    StartReplay(session);
    // Past the frames where the follow camera and the recorded view move it.
    SeekToFrame(2205);
    SetReplayPlaying(true);
    for (int i = 0; i < 30; ++i)
    {
        OnKeyboard(i % 2 ? 'a' : ' ', 0, 0);
        OnKeyboard('r', 0, 0);
        RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, k_carX, k_carY, GLUT_ACTIVE_SHIFT);
        RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, 10, 10, 0);
        TheShell().settings.velocityIterations = 40;
        // What the test's tuning fields write: the launch and the particles' life change.
        TestSection section;
        TheShell().test->DescribeSection(&section);
        ASSERT_FALSE(section.tuning.empty());
        for (const SectionTuning& row : section.tuning)
            *row.value = i % 2 ? row.low : row.high;
        SimulationLoop();
        ASSERT_EQ(CurrentStateHash(), session.hashes[size_t(CurrentFrame() - 1)])
            << "frame " << CurrentFrame();
    }
    // The view keys, the wheel and a right drag change the view and nothing else.
    const float zoom = TheShell().viewZoom;
    OnKeyboard('x', 0, 0);
    OnMouseWheel(0, 1, 300, 300);
    EXPECT_LT(TheShell().viewZoom, zoom);
    const b2Vec2 center = TheShell().settings.viewCenter;
    RouteMouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 300, 300, 0);
    OnMotion(360, 330);
    RouteMouse(GLUT_RIGHT_BUTTON, GLUT_UP, 360, 330, 0);
    EXPECT_NE(TheShell().settings.viewCenter.x, center.x);
    SimulationLoop();
    EXPECT_EQ(CurrentStateHash(), session.hashes[size_t(CurrentFrame() - 1)]);
}

TEST_F(SessionTest, LivePauseGoBackAndGoOnIsAFreshRunFromThatFrame)
{
    const RandomPosition start = CurrentRandomPosition();
    RunScriptTo(2000);
    OnKeyboard('p', 0, 0);
    for (int i = 0; i < 10; ++i)
        SimulationLoop();
    const int64_t pausedAt = CurrentFrame();
    const std::vector<uint64_t> before = CurrentSession().hashes;

    SeekToFrame(1500);
    ASSERT_EQ(CurrentSessionMode(), SessionMode::Browsing);
    ASSERT_EQ(CurrentFrame(), 1500);
    EXPECT_EQ(CurrentStateHash(), before[1499]);
    // One frame back and forward while browsing; the step forward is the recorded one, whatever
    // the tuning fields were given while looking.
    SeekToFrame(1499);
    EXPECT_EQ(CurrentStateHash(), before[1498]);
    TestSection section;
    TheShell().test->DescribeSection(&section);
    for (const SectionTuning& row : section.tuning)
        *row.value = row.high;
    SeekToFrame(1500);
    EXPECT_EQ(CurrentStateHash(), before[1499]);
    // Browsing draws, but steps nothing.
    SimulationLoop();
    EXPECT_EQ(CurrentFrame(), 1500);
    EXPECT_EQ(SessionFrameCount(), pausedAt);

    // A zoom while looking at the earlier frame is the person's, journalled when the run goes on.
    OnKeyboard('x', 0, 0);
    const float zoomed = TheShell().viewZoom;
    OnKeyboard('p', 0, 0);
    RunScriptTo(2500);
    EXPECT_EQ(CurrentSessionMode(), SessionMode::Live);
    const auto zoom =
        std::find_if(CurrentSession().records.begin(), CurrentSession().records.end(),
                     [](const InputRecord& r) { return r.frame == 1501 && r.kind == RecordKind::View; });
    ASSERT_NE(zoom, CurrentSession().records.end());
    EXPECT_EQ(float(zoom->value), zoomed);
    const std::vector<uint64_t> wentOn = CurrentSession().hashes;
    ASSERT_EQ(wentOn.size(), 2500u);

    FreshShell(start);
    RunScriptTo(2500);
    const std::vector<uint64_t> fresh = CurrentSession().hashes;
    ASSERT_EQ(fresh.size(), 2500u);
    for (size_t f = 1500; f < 2500; ++f)
        ASSERT_EQ(wentOn[f], fresh[f]) << "frame " << f + 1;
}

// What the test's panel section writes into its tuning rows, every row to the middle of its range.
void TuneEveryRowToItsMiddle()
{
    TestSection section;
    TheShell().test->DescribeSection(&section);
    for (const SectionTuning& row : section.tuning)
        *row.value = 0.5 * (row.low + row.high);
}

TEST_F(SessionTest, TuningChangesAreJournalledAndReplayInANewProcess)
{
    ASSERT_FALSE(CaptureTuning(TheShell().test).empty()) << "the demo has no tuning rows";
    while (CurrentFrame() < 900)
    {
        const int64_t next = CurrentFrame() + 1;
        if (next == 10)
            OnKeyboard('d', 0, 0);
        if (next == 200)
            TuneEveryRowToItsMiddle();
        SimulationLoop();
    }
    const Session& session = CurrentSession();
    const auto tuned =
        std::count_if(session.records.begin(), session.records.end(),
                      [](const InputRecord& r) { return r.kind == RecordKind::Tuning && r.frame == 200; });
    EXPECT_EQ(size_t(tuned), CaptureTuning(TheShell().test).size());
    const std::string path = Write(session, "tuned.session");
    const CheckRun run = CheckInNewProcess(path);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("900 frames identical"), std::string::npos) << run.out;
    // Without the tuning records the replay parts from the run.
    Session untuned = session;
    untuned.records.erase(std::remove_if(untuned.records.begin(), untuned.records.end(),
                                         [](const InputRecord& r) { return r.kind == RecordKind::Tuning; }),
                          untuned.records.end());
    const std::string untunedPath = Write(untuned, "untuned.session");
    EXPECT_EQ(CheckInNewProcess(untunedPath).status, 1);
    std::remove(path.c_str());
    std::remove(untunedPath.c_str());
}

// The recorded file names every tuning row, as the panel section calls it, and a new process
// replays those names to the same run.
TEST_F(SessionTest, TuningRowsAreRecordedByNameAndReplayInANewProcess)
{
    const std::string path = TempPath("named.session");
    RecordTo(path);
    while (CurrentFrame() < 120)
    {
        const int64_t next = CurrentFrame() + 1;
        if (next == 10)
            OnKeyboard('d', 0, 0);
        if (next == 20)
            TuneEveryRowToItsMiddle();
        SimulationLoop();
    }
    ResetSession(); // closes the file

    TestSection section;
    TheShell().test->DescribeSection(&section);
    std::set<std::string> expected;
    for (const SectionTuning& row : section.tuning)
        expected.insert("20 tuning " + TuningRowName(row.group, row.label));
    std::set<std::string> recorded;
    FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    char line[256];
    while (std::fgets(line, sizeof(line), file))
    {
        const std::string text(line);
        if (text.find(" tuning ") != std::string::npos)
            recorded.insert(text.substr(0, text.rfind(' ')));
    }
    std::fclose(file);
    EXPECT_EQ(recorded, expected);
    const CheckRun run = CheckInNewProcess(path);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("120 frames identical"), std::string::npos) << run.out;
    std::remove(path.c_str());
}

// A file that cannot be made is refused when recording starts; one whose writing fails later
// (here past the process's file size limit) is reported when it fails. The run goes on.
int RecordsOf(RecordKind kind)
{
    const std::vector<InputRecord>& records = CurrentSession().records;
    return int(std::count_if(records.begin(), records.end(),
                             [kind](const InputRecord& r) { return r.kind == kind; }));
}

int LinesIn(const std::string& text)
{
    return int(std::count(text.begin(), text.end(), '\n'));
}

constexpr float k_worldLimit = 65536.0f;
// Wheel turns out from the start's zoom after which the window's left edge lies at about -2e38.
constexpr int k_turnsToTheFloatLimit = 902;

bool WithinTheLimit(const b2Vec2& p)
{
    return std::fabs(p.x) <= k_worldLimit && std::fabs(p.y) <= k_worldLimit;
}

// Zoomed out with the wheel until the window spans nearly all a float holds, a Shift+click at
// the left edge launches a bomb at about -2e38: Box2D aborted the process in its time-of-impact
// code a few steps later.
TEST_F(SessionTest, ASlingshotAimedNearTheFloatLimitIsIgnoredWithALine)
{
    for (int i = 0; i < k_turnsToTheFloatLimit; ++i)
        OnMouseWheel(0, -1, k_carX, k_carY);
    ASSERT_LT(ScreenToWorld(0, k_height / 2).x, -2e38f);
    testing::internal::CaptureStderr();
    RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 0, k_height / 2, GLUT_ACTIVE_SHIFT);
    SimulationLoop();
    RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, 0, k_height / 2, 0);
    for (int i = 0; i < 60; ++i)
        SimulationLoop();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(TheShell().test->m_bomb, nullptr);
    EXPECT_EQ(RecordsOf(RecordKind::ShiftMouseDown), 0);
    for (const InputRecord& r : CurrentSession().records)
        EXPECT_TRUE(r.kind != RecordKind::MouseUp || !r.point.IsValid())
            << "a release journalled at " << r.point.x;
    EXPECT_EQ(LinesIn(err), 1) << err;
    EXPECT_NE(err.find("65536"), std::string::npos) << err;
}

// A drag that the wheel takes far out: the moves beyond the limit leave the mouse joint where
// it was, and the drag says so once, however many moves it makes out there.
TEST_F(SessionTest, MovesOfADragFarOutAreIgnoredWithOneLineADrag)
{
    // The follow camera puts the car in the middle from the first frame on.
    SimulationLoop();
    RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, k_carX, k_carY, 0);
    SimulationLoop();
    ASSERT_NE(TheShell().test->m_mouseJoint, nullptr) << "the press missed the car";
    testing::internal::CaptureStderr();
    for (int drag = 0; drag < 2; ++drag)
    {
        for (int i = 0; i < k_turnsToTheFloatLimit; ++i)
            OnMouseWheel(0, -1, k_carX, k_carY);
        for (int i = 0; i < 30; ++i)
        {
            OnMotion(k_carX - 10 * i, k_carY + 5 * i);
            SimulationLoop();
        }
        for (int i = 0; i < k_turnsToTheFloatLimit; ++i)
            OnMouseWheel(0, 1, k_carX, k_carY);
        ASSERT_NE(TheShell().test->m_mouseJoint, nullptr);
        EXPECT_TRUE(WithinTheLimit(TheShell().test->m_mouseJoint->GetTarget()));
        RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, k_carX, k_carY, 0);
        SimulationLoop();
        RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, k_carX, k_carY, 0);
        SimulationLoop();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(LinesIn(err), 2) << err;
    for (const InputRecord& r : CurrentSession().records)
        EXPECT_TRUE(r.kind != RecordKind::MouseMove || WithinTheLimit(r.point))
            << "a move journalled at " << r.point.x;
}

// The keys shift the origin by 2 m; what the door must keep out is a shift, or shifts that add
// up to one, that takes the world's origin beyond the limit. A restart starts from 0 again.
TEST_F(SessionTest, OriginShiftsBeyondTheLimitAreIgnoredWithALine)
{
    struct Shift
    {
        b2Vec2 to;
        bool carriedOut;
    };
    const Shift shifts[] = {
        {{1e20f, 0.0f}, false},    {{40000.0f, 0.0f}, true},  {{0.0f, -70.0f}, true},
        {{40000.0f, 0.0f}, false}, {{-40000.0f, 0.0f}, true}, {{65536.0f, 0.0f}, true},
    };
    testing::internal::CaptureStderr();
    int lines = 0;
    for (const Shift& shift : shifts)
    {
        const b2Vec2 groundBefore = TheShell().test->m_groundBody->GetPosition();
        const int recordsBefore = RecordsOf(RecordKind::OriginShift);
        SubmitInput(MakePointRecord(RecordKind::OriginShift, shift.to));
        SimulationLoop();
        const b2Vec2 ground = TheShell().test->m_groundBody->GetPosition();
        EXPECT_EQ(ground.x != groundBefore.x || ground.y != groundBefore.y, shift.carriedOut) << shift.to.x;
        EXPECT_EQ(RecordsOf(RecordKind::OriginShift) - recordsBefore, shift.carriedOut ? 1 : 0) << shift.to.x;
        lines += shift.carriedOut ? 0 : 1;
    }
    OnKeyboard('r', 0, 0);
    SubmitInput(MakePointRecord(RecordKind::OriginShift, b2Vec2(-60000.0f, 0.0f)));
    SimulationLoop();
    EXPECT_EQ(TheShell().test->m_groundBody->GetPosition().x, 60000.0f);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(LinesIn(err), lines) << err;
}

// A window beyond the most a session file may ask for is recorded at the most, so the file
// reads back; the replay's window draws the same world.
TEST_F(SessionTest, AWindowBeyondTheMostIsRecordedAtTheMost)
{
    OnReshape(9000, 9500);
    for (int i = 0; i < 3; ++i)
        SimulationLoop();
    OnReshape(k_width, k_height);
    EXPECT_EQ(CurrentSession().start.width, 8192);
    EXPECT_EQ(CurrentSession().start.height, 8192);
    const std::string path = Write(CurrentSession(), "large-window.session");
    const CheckRun run = CheckInNewProcess(path);
    EXPECT_EQ(run.status, 0) << run.out;
    std::remove(path.c_str());
}

TEST_F(SessionTest, RecordingThatCannotBeWrittenLetsTheRunGoOn)
{
    struct Case
    {
        const char* name;
        std::string path;
        bool opens;
        rlim_t sizeLimit;
        const char* mentions;
    };
    const Case cases[] = {
        {"a missing folder", "/nonexistent-folder/run.session", false, RLIM_INFINITY,
         "No such file or directory"},
        {"a file that outgrows the size limit", TempPath("limited.session"), true, 4096,
         "File too large; the run goes on unrecorded"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FreshShell(RandomPosition{});
        rlimit before{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit limited = before;
        if (c.sizeLimit != RLIM_INFINITY)
            limited.rlim_cur = c.sizeLimit;
        // A write past the limit then fails with EFBIG instead of ending the process.
        void (*onExcess)(int) = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        testing::internal::CaptureStderr();
        const bool opened = RecordTo(c.path);
        for (int i = 0; i < 300; ++i)
            SimulationLoop();
        const std::string err = testing::internal::GetCapturedStderr();
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, onExcess);
        EXPECT_EQ(opened, c.opens);
        EXPECT_NE(err.find(c.path), std::string::npos) << err;
        EXPECT_NE(err.find(c.mentions), std::string::npos) << err;
        EXPECT_EQ(CurrentFrame(), 300);
        EXPECT_EQ(SessionFrameCount(), 300);
        std::remove(c.path.c_str());
    }
}

TEST_F(SessionTest, RecordedFileIsTheJournal)
{
    const std::string path = TempPath("recorded.session");
    RecordTo(path);
    RunScriptTo(1200);
    ResetSession(); // closes the file
    Session read;
    const SessionReadResult result = ReadSessionFile(path, TestNames(), LinkedBox2dVersion(), &read);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(read.FrameCount(), 1200);
    const CheckRun run = CheckInNewProcess(path);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("1200 frames identical"), std::string::npos) << run.out;
    std::remove(path.c_str());
}

// Going on from an earlier frame of a recorded run rewrites the file: it then holds the run as
// it went on from there, not the frames left behind.
TEST_F(SessionTest, GoingOnFromAnEarlierFrameRewritesTheRecordedFile)
{
    const std::string path = TempPath("rewritten.session");
    RecordTo(path);
    RunScriptTo(1200);
    OnKeyboard('p', 0, 0);
    SimulationLoop();
    SeekToFrame(800);
    ASSERT_EQ(CurrentSessionMode(), SessionMode::Browsing);
    OnKeyboard('d', 0, 0); // not in the frames left behind
    OnKeyboard('p', 0, 0);
    for (int i = 0; i < 100; ++i)
        SimulationLoop();
    ASSERT_EQ(CurrentSessionMode(), SessionMode::Live);
    const Session journal = CurrentSession();
    ASSERT_EQ(journal.FrameCount(), 900);
    ResetSession(); // closes the file

    Session read;
    const SessionReadResult result = ReadSessionFile(path, TestNames(), LinkedBox2dVersion(), &read);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(read.hashes, journal.hashes);
    EXPECT_EQ(read.records.size(), journal.records.size());
    const CheckRun run = CheckInNewProcess(path);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("900 frames identical"), std::string::npos) << run.out;
    std::remove(path.c_str());
}
// Single Step at an earlier frame of a paused run looks one frame further along the journal, as
// ">" does: the journal and its file keep every frame. At the frame before the run's end it
// comes back to where the run stands, live and paused.
TEST_F(SessionTest, SingleStepAtAnEarlierFrameStepsAlongTheJournal)
{
    const std::string path = TempPath("single-step.session");
    RecordTo(path);
    RunScriptTo(1200);
    OnKeyboard('p', 0, 0);
    SimulationLoop();
    const int64_t pausedAt = CurrentFrame();
    const std::vector<uint64_t> hashes = CurrentSession().hashes;
    SeekToFrame(800);
    for (int64_t f = 801; f <= 803; ++f)
    {
        SingleStep(0);
        SimulationLoop();
        ASSERT_EQ(CurrentSessionMode(), SessionMode::Browsing) << "frame " << f;
        ASSERT_EQ(CurrentFrame(), f);
        EXPECT_EQ(CurrentStateHash(), hashes[size_t(f - 1)]) << "frame " << f;
        EXPECT_EQ(SessionFrameCount(), pausedAt) << "frame " << f;
        EXPECT_EQ(TheShell().settings.pause, 1);
        EXPECT_EQ(TheShell().settings.singleStep, 0);
    }
    SeekToFrame(pausedAt - 1);
    SingleStep(0);
    SimulationLoop();
    EXPECT_EQ(CurrentSessionMode(), SessionMode::Live);
    EXPECT_EQ(TheShell().settings.pause, 1);
    ASSERT_EQ(SessionFrameCount(), pausedAt + 1) << "not one paused frame more than the run had";
    EXPECT_EQ(CurrentStateHash(), hashes.back());
    const std::vector<uint64_t> kept(CurrentSession().hashes.begin(), CurrentSession().hashes.end() - 1);
    EXPECT_EQ(kept, hashes);
    ResetSession(); // closes the file

    Session read;
    const SessionReadResult result = ReadSessionFile(path, TestNames(), LinkedBox2dVersion(), &read);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(read.FrameCount(), pausedAt + 1);
    std::remove(path.c_str());
}

// Going on from an earlier frame at which the test held a key or the left button (a drag of the
// car, a bomb being aimed) releases what the person no longer holds, journalled so that the run
// replays; what the person still holds stays held. Coming back to the run's own end after letting
// go while looking releases it too.
TEST_F(SessionTest, GoingOnFromAnEarlierFrameReleasesWhatThePersonNoLongerHolds)
{
    using Demo = zandrel_PhysicsDrivenParticles;
    struct Case
    {
        const char* name;
        void (*press)();
        void (*release)();
        bool (*heldInTest)();
        RecordKind releaseKind;
    };
    const Case cases[] = {
        {"d", [] { Press('d'); }, [] { Release('d'); },
         [] { return dynamic_cast<Demo&>(*TheShell().test).m_controlState != 0; }, RecordKind::KeyUp},
        {"a drag of the car", [] { RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, k_carX, k_carY, 0); },
         [] { RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, k_carX, k_carY - 40, 0); },
         [] { return TheShell().test->m_mouseJoint != nullptr; }, RecordKind::MouseUp},
        {"a bomb aimed", [] { RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 300, 200, GLUT_ACTIVE_SHIFT); },
         [] { RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, 330, 240, 0); },
         [] { return TheShell().test->m_bombSpawning; }, RecordKind::MouseUp},
    };
    enum class Hands
    {
        letGoBeforePausing,
        stillHeld,
        letGoWhileLookingThenBackAtTheEnd,
    };
    const std::pair<Hands, const char*> ways[] = {
        {Hands::letGoBeforePausing, "let go before pausing"},
        {Hands::stillHeld, "still held"},
        {Hands::letGoWhileLookingThenBackAtTheEnd, "let go while looking, then back at the end"},
    };
    constexpr int64_t k_pressAt = 10, k_releaseAt = 60, k_pauseAt = 100, k_lookAt = 30;
    for (const Case& c : cases)
    {
        for (const auto& [hands, how] : ways)
        {
            SCOPED_TRACE(std::string(c.name) + ", " + how);
            FreshShell(RandomPosition{7, 3});
            while (CurrentFrame() < k_pauseAt)
            {
                const int64_t next = CurrentFrame() + 1;
                if (next == k_pressAt)
                    c.press();
                if (next == k_releaseAt && hands == Hands::letGoBeforePausing)
                    c.release();
                if (next == k_releaseAt - 5)
                    OnMotion(k_carX, k_carY - 40); // the drag's pull, or the aim
                SimulationLoop();
            }
            Press('p');
            SimulationLoop();
            SeekToFrame(k_lookAt);
            ASSERT_EQ(CurrentSessionMode(), SessionMode::Browsing);
            ASSERT_TRUE(c.heldInTest()) << "not held at the frame looked at";
            int64_t wentOnFrom = k_lookAt;
            if (hands == Hands::letGoWhileLookingThenBackAtTheEnd)
            {
                c.release();
                SimulationLoop();
                SimulationLoop();
                wentOnFrom = SessionFrameCount();
                SeekToFrame(wentOnFrom);
                ASSERT_EQ(CurrentSessionMode(), SessionMode::Live);
            }
            Press('p');
            SimulationLoop();
            ASSERT_EQ(CurrentSessionMode(), SessionMode::Live);
            const bool stillHeld = hands == Hands::stillHeld;
            EXPECT_EQ(c.heldInTest(), stillHeld);
            const std::vector<InputRecord>& records = CurrentSession().records;
            const auto released = std::count_if(
                records.begin(), records.end(),
                [&](const InputRecord& r) { return r.frame == wentOnFrom + 1 && r.kind == c.releaseKind; });
            EXPECT_EQ(released, stillHeld ? 0 : 1);
            if (stillHeld)
                continue;
            for (int i = 0; i < 60; ++i)
                SimulationLoop();
            const std::string path = Write(CurrentSession(), "went-on.session");
            const CheckRun run = CheckInNewProcess(path);
            EXPECT_EQ(run.status, 0) << run.out;
            std::remove(path.c_str());
        }
    }
}
} // namespace

namespace
{
int BodyCount()
{
    return TheShell().test->m_world->GetBodyCount();
}

TEST_F(SessionTest, RandomInputFailureWritesASessionThatReplaysToTheSameFailure)
{
    const std::string folder = TempPath("artifacts");
    const int mostBodies = 7;
    const std::string command = "HARNESS_ARTIFACTS='" + folder +
                                "' " RANDOM_INPUT_BINARY " --seed 5 --events 20000 --most-bodies " +
                                std::to_string(mostBodies) + " 2>&1";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[512];
    while (pipe && fgets(buffer, sizeof(buffer), pipe))
        out += buffer;
    const int status = pipe ? pclose(pipe) : -1;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << out;
    ASSERT_NE(out.find("more than 7 bodies"), std::string::npos) << out;
    const std::string path = folder + "/random-input-seed5.session";
    ASSERT_NE(out.find(path), std::string::npos) << out;

    Session session;
    const SessionReadResult read = ReadSessionFile(path, TestNames(), LinkedBox2dVersion(), &session);
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_GT(session.FrameCount(), 0);
    StartReplay(session);
    while (CurrentFrame() < session.FrameCount() - 1)
    {
        SeekToFrame(CurrentFrame() + 1);
        ASSERT_LE(BodyCount(), mostBodies) << "broken early, at frame " << CurrentFrame();
    }
    SeekToFrame(session.FrameCount());
    EXPECT_GT(BodyCount(), mostBodies) << "the last frame shows the failure";
    EXPECT_EQ(CurrentStateHash(), session.hashes.back());

    const CheckRun check = CheckInNewProcess(path);
    EXPECT_EQ(check.status, 0) << check.out;
    std::remove(path.c_str());
    rmdir(folder.c_str());
}
} // namespace

namespace
{
using Demo = zandrel_PhysicsDrivenParticles;

// The demo with a fault planted in it after the step of one of its frames, so a live run and
// its replay break alike there.
class PlantedFault : public Demo
{
  public:
    static inline void (*plant)(Demo&) = nullptr;
    static inline int atFrame = 0;

    void Advance(Settings* settings) override
    {
        Demo::Advance(settings);
        if (++m_frames == atFrame)
            plant(*this);
    }

  private:
    int m_frames = 0;
};

// Puts the demo with its planted fault in the registry while it lives.
class FaultInTheRegistry
{
  public:
    FaultInTheRegistry(void (*plant)(Demo&), int atFrame)
    {
        PlantedFault::plant = plant;
        PlantedFault::atFrame = atFrame;
        g_testEntries[0].create = []() -> Test* { return new PlantedFault; };
    }
    ~FaultInTheRegistry() { g_testEntries[0].create = m_saved; }

  private:
    TestCreateFcn m_saved = g_testEntries[0].create;
};

struct PlantedFaultCase
{
    const char* name;
    void (*plant)(Demo&);
    const char* what; // part of what the check names; null: nothing breaks
};

const PlantedFaultCase k_plantedFaults[] = {
    {"nothing", [](Demo&) {}, nullptr},
    {"a body that is no number", [](Demo& d) { d.m_carBody->SetAngularVelocity(std::nanf("")); },
     "is not finite"},
    {"a pool beyond its bound",
     [](Demo& d)
     {
         while (d.m_particlePool.size() <= Demo::k_maxParticles)
             d.m_particlePool.push_back(new simpleParticle{nullptr, 0.0f});
     },
     "particle pool holds more than 100 records"},
    {"a particle record in two kind sets",
     [](Demo& d)
     {
         // The first in pool order, which is the same in every process (addresses are not).
         for (simpleParticle* p : d.m_particlePool)
         {
             if (d.m_smokeParticles.count(p))
             {
                 d.m_sparkParticles.insert(p);
                 return;
             }
         }
     },
     "a particle record is in 2 kind sets"},
    {"a touching contact left out of its set",
     [](Demo& d)
     {
         for (b2Contact* c = d.m_world->GetContactList(); c; c = c->GetNext())
         {
             if (d.m_wheelConcreteContacts.erase(c))
                 return;
         }
     },
     "wheel-concrete contacts differ from the world's touching contacts"},
    {"a second bomb",
     [](Demo& d)
     {
         b2BodyDef bd;
         bd.type = b2_dynamicBody;
         bd.bullet = true;
         bd.position.Set(0.0f, 40.0f);
         d.m_world->CreateBody(&bd);
     },
     "the world holds 2 bombs"},
};

// A session carries what a run did, not the invariants it broke: replaying it runs them again
// after every frame and names the first one broken, with its frame, where the hashes alone
// would say the replay is the run.
TEST_F(SessionTest, TheReplayNamesTheFirstInvariantBrokenAndItsFrame)
{
    constexpr int k_faultFrame = 120;
    for (const PlantedFaultCase& c : k_plantedFaults)
    {
        SCOPED_TRACE(c.name);
        const FaultInTheRegistry planted(c.plant, k_faultFrame);
        FreshShell(RandomPosition{});
        // Driving on concrete throws smoke; a bomb falls.
        OnKeyboard('a', 0, 0);
        OnKeyboard(' ', 0, 0);
        // The run ends with the frame that broke, as the random-input driver's does: a step
        // after a planted fault may be one Box2D does not survive.
        while (CurrentFrame() < k_faultFrame)
            SimulationLoop();
        const Session session = CurrentSession();
        const std::string broken =
            c.what ? "frame " + std::to_string(k_faultFrame) + " breaks an invariant: " : "";

        testing::internal::CaptureStdout();
        const int status = RunSessionHeadless(session, true, -1);
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, c.what ? 1 : 0) << out;
        if (c.what)
        {
            EXPECT_EQ(out.rfind(broken, 0), 0u) << out;
            EXPECT_NE(out.find(c.what), std::string::npos) << out;
            EXPECT_EQ(LinesIn(out), 1) << out;
        }
        else
        {
            EXPECT_EQ(out, std::to_string(k_faultFrame) + " frames identical\n");
        }

        // The window's replay says so too, once, and rests on the last frame.
        testing::internal::CaptureStderr();
        StartReplay(session);
        for (int i = 0; i < k_faultFrame + 5; ++i)
            SimulationLoop();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(CurrentFrame(), k_faultFrame);
        if (c.what)
        {
            EXPECT_EQ(err.rfind("harness: replay: " + broken, 0), 0u) << err;
            EXPECT_NE(err.find(c.what), std::string::npos) << err;
            EXPECT_EQ(LinesIn(err), 1) << err;
        }
        else
        {
            EXPECT_EQ(err, "");
        }
        ResetSession();
    }
}

TEST(RandomPosition, RestoringItDrawsTheSameNumbersAgain)
{
    RestoreRandomPosition(RandomPosition{42, 5});
    EXPECT_EQ(CurrentRandomPosition().draws, 5u);
    const RandomPosition at = CurrentRandomPosition();
    const int first = DrawRandom(), second = DrawRandom();
    EXPECT_EQ(CurrentRandomPosition().draws, 7u);
    RestoreRandomPosition(at);
    EXPECT_EQ(DrawRandom(), first);
    EXPECT_EQ(DrawRandom(), second);
    // The same seed and count from scratch is the same place in the sequence.
    srand(42);
    for (int i = 0; i < 5; ++i)
        (void)rand();
    EXPECT_EQ(rand(), first);
    // Drawn behind the counter's back: put the generator where the counter says it is.
    RestoreRandomPosition(RandomPosition{});
}
} // namespace
