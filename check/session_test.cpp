// Sessions of the whole shell: a scripted run recorded and checked again in a new process,
// changed records caught, seeking in a replay, and stepping back in a paused live run.
#include "app/EventRouter.h"
#include "app/SessionPanel.h"
#include "app/Shell.h"
#include "app/session/HeadlessCheck.h"
#include "app/session/SessionControl.h"
#include "app/session/SessionFile.h"
#include "check/support/Frame.h"
#include "check/support/GlWindow.h"
#include "check/support/ShellFixture.h"
#include "tests/PhysicsDrivenParticles.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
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
    void (*act)(Shell& shell);
};

void Press(Shell& shell, unsigned char key)
{
    shell.OnKeyboard(key, 0, 0);
}
void Release(Shell& shell, unsigned char key)
{
    shell.OnKeyboardUp(key, 0, 0);
}

const ScriptStep k_script[] = {
    {10, [](Shell& shell) { Press(shell, 'd'); }},
    {400, [](Shell& shell) { Release(shell, 'd'); }},
    {420, [](Shell& shell) { Press(shell, '4'); }},
    {430, [](Shell& shell) { Press(shell, 'a'); }},
    {800, [](Shell& shell) { Release(shell, 'a'); }},
    {820, [](Shell& shell) { Press(shell, 's'); }},
    {850, [](Shell& shell) { Release(shell, 's'); }},
    {900, [](Shell& shell) { shell.RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, k_carX, k_carY, 0); }},
    {961, [](Shell& shell) { shell.RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, k_carX + 60, k_carY - 60, 0); }},
    {1000, [](Shell& shell) { shell.RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 300, 200, GLUT_ACTIVE_SHIFT); }},
    {1005, [](Shell& shell) { shell.OnMotion(330, 240); }},
    {1010, [](Shell& shell) { shell.RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, 350, 260, 0); }},
    {1100, [](Shell& shell) { Press(shell, ' '); }},
    // What the panel's spinners and check boxes write.
    {1200, [](Shell& shell) { shell.State().settings.velocityIterations = 12; }},
    {1250, [](Shell& shell) { shell.State().settingsHz = 50.0f; }},
    {1300, [](Shell& shell) { Press(shell, ' '); }},
    {1450, [](Shell& shell) { Press(shell, ' '); }},
    {1520, [](Shell& shell) { Press(shell, 'd'); }},
    {1700, [](Shell& shell) { shell.State().settings.enableWarmStarting = 0; }},
    {1800, [](Shell& shell) { shell.State().settings.enableWarmStarting = 1; }},
    {1800, [](Shell& shell) { shell.State().settingsHz = 60.0f; }},
    {1900, [](Shell& shell) { Release(shell, 'd'); }},
    {2100, [](Shell& shell) { shell.RouteSpecial(GLUT_KEY_LEFT, 0, 0, GLUT_ACTIVE_CTRL); }},
    {2150, [](Shell& shell) { Press(shell, 'z'); }},
    {2160, [](Shell& shell) { shell.RouteSpecial(GLUT_KEY_UP, 0, 0, 0); }},
    {2200, [](Shell& shell) { Press(shell, 'f'); }},
    {2400, [](Shell& shell) { Press(shell, 'f'); }},
    {2600, [](Shell& shell) { Press(shell, 'r'); }},
    {2650, [](Shell& shell) { Press(shell, 'd'); }},
    {3000, [](Shell& shell) { Release(shell, 'd'); }},
    {3000, [](Shell& shell) { Press(shell, 'p'); }},
    {3050, [](Shell& shell) { shell.SingleStep(); }},
    {3060, [](Shell& shell) { shell.SingleStep(); }},
    {3100, [](Shell& shell) { Press(shell, 'p'); }},
    {3100, [](Shell& shell) { Press(shell, ' '); }},
};

// The drag of the car follows the pointer on every frame between its press and release.
void ScriptedInput(Shell& shell, int64_t f)
{
    if (f > 900 && f < 961)
        shell.OnMotion(k_carX + int(f - 900), k_carY - int(f - 900));
    for (const ScriptStep& step : k_script)
    {
        if (step.frame == f)
            step.act(shell);
    }
}

// Runs the script on from the frame the shell stands at up to `last`.
void RunScriptTo(Shell& shell, int64_t last)
{
    while (shell.Session().CurrentFrame() < last)
    {
        ScriptedInput(shell, shell.Session().CurrentFrame() + 1);
        shell.SimulationLoop();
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

// A shell as a process starts it, the generator at `random`: its first test made, its window's
// size taken.
void StartShell(Shell& shell, const RandomPosition& random)
{
    g_followCar = true;
    RestoreRandomPosition(random);
    shell.CreateFirstTest();
    shell.OnReshape(k_width, k_height);
}

class SessionTest : public check::ShellFixture
{
  protected:
    void SetUp() override { FreshShell(RandomPosition{7, 3}); }
    void TearDown() override
    {
        ShellFixture::TearDown();
        g_followCar = true;
    }

    // A new shell in place of the test's, started with the generator at `random`.
    void FreshShell(const RandomPosition& random)
    {
        MakeShell(k_width, k_height);
        m_shell->Session().SetBuildsAheadInAChild(m_buildsAheadInAChild);
        StartShell(*m_shell, random);
    }

    // Where a replay builds its keyframes ahead: in a child of its own, as the application does,
    // or, for the checks of that way, between frames.
    bool m_buildsAheadInAChild = true;

    void RunScriptTo(int64_t last) { ::RunScriptTo(*m_shell, last); }

    // The scripted run, recorded once for the whole suite, in a shell of its own started as the
    // tests' are. Each check runs in a process of its own, and the 4,000 frames drawn cost a check
    // most of its time: the first process of this very binary keeps the session in a file, and
    // the others read it back (the format gives back the same session, as its own checks show).
    static const Journal& Scripted()
    {
        static Journal session;
        static bool made = false;
        if (!made)
        {
            const std::string kept = KeptScriptedPath();
            if (kept.empty() || !ReadSessionFile(kept, TestNames(), LinkedBox2dVersion(), &session).ok)
            {
                session = Journal{};
                Shell recording;
                StartShell(recording, RandomPosition{7, 3});
                ::RunScriptTo(recording, k_scriptFrames);
                session = recording.Session().CurrentSession();
                KeepScripted(kept, session);
            }
            made = true;
        }
        return session;
    }

    // Named for this binary as built (its inode, size and time), so another build never reads it.
    static std::string KeptScriptedPath()
    {
        struct stat self;
        if (stat("/proc/self/exe", &self) != 0 || (mkdir(HARNESS_CHECK_CACHE, 0777) != 0 && errno != EEXIST))
            return {};
        return std::string(HARNESS_CHECK_CACHE) + "/scripted-" + std::to_string(self.st_ino) + "-" +
               std::to_string(self.st_size) + "-" + std::to_string(self.st_mtim.tv_sec) + "." +
               std::to_string(self.st_mtim.tv_nsec) + ".session";
    }

    // Written whole under another name, then renamed: a process reading it never sees a part.
    static void KeepScripted(const std::string& path, const Journal& session)
    {
        if (path.empty())
            return;
        const std::string partial = path + "." + std::to_string(getpid());
        std::string error;
        if (WriteSessionFile(partial, session, TestNames(), &error))
            std::rename(partial.c_str(), path.c_str());
        std::remove(partial.c_str());
    }

    static std::string Write(const Journal& session, const char* name)
    {
        const std::string path = TempPath(name);
        std::string error;
        EXPECT_TRUE(WriteSessionFile(path, session, TestNames(), &error)) << error;
        return path;
    }
};

TEST_F(SessionTest, ScriptedRunIsJournalledWithEveryKindOfInput)
{
    const Journal& session = Scripted();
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
    Demo::ParticleSet* sets[] = {&demo.m_sparkParticles, &demo.m_smokeParticles, &demo.m_dirtParticles};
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
    Press(*m_shell, '4');
    Press(*m_shell, 'a');
    for (int f = 1; f <= 150; ++f)
    {
        if (f == 100)
            Press(*m_shell, ' ');
        m_shell->SimulationLoop();
    }
    m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 300, 200, GLUT_ACTIVE_SHIFT);
    m_shell->OnMotion(330, 240);
    m_shell->SimulationLoop();
    Demo& demo = *static_cast<Demo*>(State().test);
    ASSERT_TRUE(demo.m_bombSpawning);
    ASSERT_NE(demo.m_bomb, nullptr);
    ASSERT_FALSE(KindedParticles(demo).empty()) << "no particles thrown";
    ASSERT_NE(ContactOfNoSet(demo), nullptr);

    const uint64_t before = m_shell->Session().CurrentStateHash();
    for (const FieldChange& c : k_fieldChanges)
    {
        SCOPED_TRACE(c.field);
        const size_t count = c.count(demo);
        ASSERT_GT(count, 0u) << "nothing of it to change";
        std::vector<size_t> unchanged;
        for (size_t i = 0; i < count; ++i)
        {
            const Undo undo = c.change(demo, i);
            if (m_shell->Session().CurrentStateHash() == before)
                unchanged.push_back(i);
            undo();
            ASSERT_EQ(m_shell->Session().CurrentStateHash(), before)
                << "not the same again after changing it at " << i;
        }
        EXPECT_TRUE(unchanged.empty()) << "changed at " << unchanged.size() << " of " << count
                                       << ", the hash stayed the same, the first at " << unchanged[0];
    }

    // Last, as it cannot be put back: a contact fewer, in none of the demo's sets.
    b2Contact* contact = ContactOfNoSet(demo);
    const_cast<b2ContactManager&>(demo.m_world->GetContactManager()).Destroy(contact);
    EXPECT_NE(m_shell->Session().CurrentStateHash(), before) << "a contact fewer";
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
    int64_t (*apply)(Journal& session);
};

int64_t MoveFirstKeyByAFrame(Journal& s)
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

int64_t ChangeOneSetting(Journal& s)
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
        Journal changed = Scripted();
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
    Journal wrongHashes = Scripted();
    for (uint64_t& hash : wrongHashes.hashes)
        hash = ~hash;
    testing::internal::CaptureStdout();
    const int status = RunSessionHeadless(m_shell->Session().Player(), wrongHashes, false, -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(m_shell->Session().CurrentFrame(), k_scriptFrames);
    EXPECT_EQ(m_shell->Session().CurrentStateHash(), Scripted().hashes.back());
}

TEST_F(SessionTest, SeekingBackAndForwardGivesTheRecordedHashes)
{
    const Journal session = Scripted();
    m_shell->Session().StartReplay(session);
    ASSERT_EQ(m_shell->Session().CurrentSessionMode(), SessionMode::Replay);
    m_shell->Session().SeekToFrame(3000);
    ASSERT_EQ(m_shell->Session().CurrentFrame(), 3000);
    EXPECT_EQ(m_shell->Session().CurrentStateHash(), session.hashes[2999]);
    m_shell->Session().SeekToFrame(1500);
    ASSERT_EQ(m_shell->Session().CurrentFrame(), 1500);
    EXPECT_EQ(m_shell->Session().CurrentStateHash(), session.hashes[1499]);
    for (int64_t f = 1501; f <= 1520; ++f)
    {
        m_shell->Session().SeekToFrame(m_shell->Session().CurrentFrame() + 1);
        ASSERT_EQ(m_shell->Session().CurrentFrame(), f);
        EXPECT_EQ(m_shell->Session().CurrentStateHash(), session.hashes[size_t(f - 1)]) << "frame " << f;
    }
    // Playing on in the window's own frames goes on as recorded too.
    m_shell->Session().SetReplayPlaying(true);
    for (int64_t f = 1521; f <= 1540; ++f)
    {
        m_shell->SimulationLoop();
        ASSERT_EQ(m_shell->Session().CurrentFrame(), f);
        EXPECT_EQ(m_shell->Session().CurrentStateHash(), session.hashes[size_t(f - 1)]) << "frame " << f;
    }
    // Playing rests on the last frame.
    m_shell->Session().SeekToFrame(session.FrameCount() - 2);
    m_shell->Session().SetReplayPlaying(true);
    for (int i = 0; i < 5; ++i)
        m_shell->SimulationLoop();
    EXPECT_EQ(m_shell->Session().CurrentFrame(), session.FrameCount());
    EXPECT_FALSE(m_shell->Session().ReplayPlaying());
    EXPECT_EQ(m_shell->Session().CurrentStateHash(), session.hashes.back());
}

TEST_F(SessionTest, WorldInputIsIgnoredInAReplayAndTheViewStillMoves)
{
    const Journal session = Scripted();
    m_shell->Session().StartReplay(session);
    // Past the frames where the follow camera and the recorded view move it.
    m_shell->Session().SeekToFrame(2205);
    m_shell->Session().SetReplayPlaying(true);
    for (int i = 0; i < 30; ++i)
    {
        m_shell->OnKeyboard(i % 2 ? 'a' : ' ', 0, 0);
        m_shell->OnKeyboard('r', 0, 0);
        m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, k_carX, k_carY, GLUT_ACTIVE_SHIFT);
        m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, 10, 10, 0);
        State().settings.velocityIterations = 40;
        // What the test's tuning fields write: the launch and the particles' life change.
        TestSection section;
        State().test->DescribeSection(&section);
        ASSERT_FALSE(section.tuning.empty());
        for (const SectionTuning& row : section.tuning)
            *row.value = i % 2 ? row.low : row.high;
        m_shell->SimulationLoop();
        ASSERT_EQ(m_shell->Session().CurrentStateHash(),
                  session.hashes[size_t(m_shell->Session().CurrentFrame() - 1)])
            << "frame " << m_shell->Session().CurrentFrame();
    }
    // The view keys, the wheel and a right drag change the view and nothing else.
    const float zoom = State().viewZoom;
    m_shell->OnKeyboard('x', 0, 0);
    m_shell->OnMouseWheel(0, 1, 300, 300);
    EXPECT_LT(State().viewZoom, zoom);
    const b2Vec2 center = State().settings.viewCenter;
    m_shell->RouteMouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 300, 300, 0);
    m_shell->OnMotion(360, 330);
    m_shell->RouteMouse(GLUT_RIGHT_BUTTON, GLUT_UP, 360, 330, 0);
    EXPECT_NE(State().settings.viewCenter.x, center.x);
    m_shell->SimulationLoop();
    EXPECT_EQ(m_shell->Session().CurrentStateHash(),
              session.hashes[size_t(m_shell->Session().CurrentFrame() - 1)]);
}

TEST_F(SessionTest, LivePauseGoBackAndGoOnIsAFreshRunFromThatFrame)
{
    const RandomPosition start = CurrentRandomPosition();
    RunScriptTo(2000);
    m_shell->OnKeyboard('p', 0, 0);
    for (int i = 0; i < 10; ++i)
        m_shell->SimulationLoop();
    const int64_t pausedAt = m_shell->Session().CurrentFrame();
    const std::vector<uint64_t> before = m_shell->Session().CurrentSession().hashes;

    m_shell->Session().SeekToFrame(1500);
    ASSERT_EQ(m_shell->Session().CurrentSessionMode(), SessionMode::Browsing);
    ASSERT_EQ(m_shell->Session().CurrentFrame(), 1500);
    EXPECT_EQ(m_shell->Session().CurrentStateHash(), before[1499]);
    // One frame back and forward while browsing; the step forward is the recorded one, whatever
    // the tuning fields were given while looking.
    m_shell->Session().SeekToFrame(1499);
    EXPECT_EQ(m_shell->Session().CurrentStateHash(), before[1498]);
    TestSection section;
    State().test->DescribeSection(&section);
    for (const SectionTuning& row : section.tuning)
        *row.value = row.high;
    m_shell->Session().SeekToFrame(1500);
    EXPECT_EQ(m_shell->Session().CurrentStateHash(), before[1499]);
    // Browsing draws, but steps nothing.
    m_shell->SimulationLoop();
    EXPECT_EQ(m_shell->Session().CurrentFrame(), 1500);
    EXPECT_EQ(m_shell->Session().SessionFrameCount(), pausedAt);

    // A zoom while looking at the earlier frame is the person's: it stays while the recorded
    // future plays on, and that goes on until the script's next input (a press at 1520) takes
    // over from the frame before it.
    m_shell->OnKeyboard('x', 0, 0);
    const float zoomed = State().viewZoom;
    m_shell->OnKeyboard('p', 0, 0);
    RunScriptTo(1519);
    EXPECT_EQ(m_shell->Session().CurrentSessionMode(), SessionMode::Browsing);
    EXPECT_EQ(m_shell->Session().SessionFrameCount(), pausedAt);
    EXPECT_EQ(m_shell->Session().CurrentStateHash(), before[1518]);
    EXPECT_EQ(State().viewZoom, zoomed);
    RunScriptTo(2500);
    EXPECT_EQ(m_shell->Session().CurrentSessionMode(), SessionMode::Live);
    const std::vector<uint64_t> wentOn = m_shell->Session().CurrentSession().hashes;
    ASSERT_EQ(wentOn.size(), 2500u);

    FreshShell(start);
    RunScriptTo(2500);
    const std::vector<uint64_t> fresh = m_shell->Session().CurrentSession().hashes;
    ASSERT_EQ(fresh.size(), 2500u);
    for (size_t f = 1500; f < 2500; ++f)
        ASSERT_EQ(wentOn[f], fresh[f]) << "frame " << f + 1;
}

// Input carried out in a paused frame, then a step back in the same frame: the seek takes the
// input's effect away with the state, so the journal must not keep it for the frame to come.
// Back at the run's end and on from there, the journal replays hash for hash.
TEST_F(SessionTest, InputUndoneByASeekInItsOwnFrameLeavesNoRecordAndTheRunReplays)
{
    struct Case
    {
        const char* name;
        void (*give)(Shell& shell);
    };
    const Case cases[] = {
        {"a restart", [](Shell& shell) { Press(shell, 'r'); }},
        {"a drive key", [](Shell& shell) { Press(shell, 'd'); }},
        {"a keyboard bomb", [](Shell& shell) { Press(shell, ' '); }},
        {"an origin shift", [](Shell& shell) { shell.RouteSpecial(GLUT_KEY_LEFT, 0, 0, GLUT_ACTIVE_CTRL); }},
        {"a press on the car",
         [](Shell& shell) { shell.RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, k_carX, k_carY, 0); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FreshShell(RandomPosition{7, 3});
        RunScriptTo(300);
        m_shell->OnKeyboard('p', 0, 0);
        for (int i = 0; i < 5; ++i)
            m_shell->SimulationLoop();
        const int64_t end = m_shell->Session().SessionFrameCount();
        const size_t recordsBefore = m_shell->Session().CurrentSession().records.size();

        c.give(*m_shell);
        m_shell->OnKeyboard(',', 0, 0);
        m_shell->OnKeyboardUp(',', 0, 0);
        m_shell->SimulationLoop();
        ASSERT_EQ(m_shell->Session().CurrentSessionMode(), SessionMode::Browsing);
        EXPECT_EQ(m_shell->Session().CurrentSession().records.size(), recordsBefore)
            << "the undone input is still journalled";

        // Forward to the run's end, on, and a few frames more.
        m_shell->Session().SeekToFrame(end);
        ASSERT_EQ(m_shell->Session().CurrentSessionMode(), SessionMode::Live);
        m_shell->OnKeyboard('p', 0, 0);
        for (int i = 0; i < 30; ++i)
            m_shell->SimulationLoop();
        m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, k_carX, k_carY, 0);
        m_shell->OnKeyboardUp('d', 0, 0);
        m_shell->SimulationLoop();

        const Journal run = m_shell->Session().CurrentSession();
        const HeadlessVerdict verdict = CheckSessionHeadless(m_shell->Session().Player(), run);
        EXPECT_EQ(verdict.parted.frame, 0) << "parts at frame " << verdict.parted.frame;
        EXPECT_EQ(verdict.frames, run.FrameCount());
    }
}

// What the test's panel section writes into its tuning rows, every row to the middle of its range.
void TuneEveryRowToItsMiddle(Shell& shell)
{
    TestSection section;
    shell.State().test->DescribeSection(&section);
    for (const SectionTuning& row : section.tuning)
        *row.value = 0.5 * (row.low + row.high);
}

TEST_F(SessionTest, TuningChangesAreJournalledAndReplayInANewProcess)
{
    ASSERT_FALSE(CaptureTuning(State().test).empty()) << "the demo has no tuning rows";
    while (m_shell->Session().CurrentFrame() < 900)
    {
        const int64_t next = m_shell->Session().CurrentFrame() + 1;
        if (next == 10)
            m_shell->OnKeyboard('d', 0, 0);
        if (next == 200)
            TuneEveryRowToItsMiddle(*m_shell);
        m_shell->SimulationLoop();
    }
    const Journal& session = m_shell->Session().CurrentSession();
    const auto tuned =
        std::count_if(session.records.begin(), session.records.end(),
                      [](const InputRecord& r) { return r.kind == RecordKind::Tuning && r.frame == 200; });
    EXPECT_EQ(size_t(tuned), CaptureTuning(State().test).size());
    const std::string path = Write(session, "tuned.session");
    const CheckRun run = CheckInNewProcess(path);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("900 frames identical"), std::string::npos) << run.out;
    // Without the tuning records the replay parts from the run.
    Journal untuned = session;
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
    m_shell->Session().RecordTo(path);
    while (m_shell->Session().CurrentFrame() < 120)
    {
        const int64_t next = m_shell->Session().CurrentFrame() + 1;
        if (next == 10)
            m_shell->OnKeyboard('d', 0, 0);
        if (next == 20)
            TuneEveryRowToItsMiddle(*m_shell);
        m_shell->SimulationLoop();
    }
    m_shell->Session().ResetSession(); // closes the file

    TestSection section;
    State().test->DescribeSection(&section);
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
int RecordsOf(Shell& shell, RecordKind kind)
{
    const std::vector<InputRecord>& records = shell.Session().CurrentSession().records;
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
        m_shell->OnMouseWheel(0, -1, k_carX, k_carY);
    ASSERT_LT(m_shell->ScreenToWorld(0, k_height / 2).x, -2e38f);
    testing::internal::CaptureStderr();
    m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 0, k_height / 2, GLUT_ACTIVE_SHIFT);
    m_shell->SimulationLoop();
    m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, 0, k_height / 2, 0);
    for (int i = 0; i < 60; ++i)
        m_shell->SimulationLoop();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(State().test->m_bomb, nullptr);
    EXPECT_EQ(RecordsOf(*m_shell, RecordKind::ShiftMouseDown), 0);
    for (const InputRecord& r : m_shell->Session().CurrentSession().records)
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
    m_shell->SimulationLoop();
    m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, k_carX, k_carY, 0);
    m_shell->SimulationLoop();
    ASSERT_NE(State().test->m_mouseJoint, nullptr) << "the press missed the car";
    testing::internal::CaptureStderr();
    for (int drag = 0; drag < 2; ++drag)
    {
        for (int i = 0; i < k_turnsToTheFloatLimit; ++i)
            m_shell->OnMouseWheel(0, -1, k_carX, k_carY);
        for (int i = 0; i < 30; ++i)
        {
            m_shell->OnMotion(k_carX - 10 * i, k_carY + 5 * i);
            m_shell->SimulationLoop();
        }
        for (int i = 0; i < k_turnsToTheFloatLimit; ++i)
            m_shell->OnMouseWheel(0, 1, k_carX, k_carY);
        ASSERT_NE(State().test->m_mouseJoint, nullptr);
        EXPECT_TRUE(WithinTheLimit(State().test->m_mouseJoint->GetTarget()));
        m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, k_carX, k_carY, 0);
        m_shell->SimulationLoop();
        m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, k_carX, k_carY, 0);
        m_shell->SimulationLoop();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(LinesIn(err), 2) << err;
    for (const InputRecord& r : m_shell->Session().CurrentSession().records)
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
        const b2Vec2 groundBefore = State().test->m_groundBody->GetPosition();
        const int recordsBefore = RecordsOf(*m_shell, RecordKind::OriginShift);
        m_shell->Session().SubmitInput(MakePointRecord(RecordKind::OriginShift, shift.to));
        m_shell->SimulationLoop();
        const b2Vec2 ground = State().test->m_groundBody->GetPosition();
        EXPECT_EQ(ground.x != groundBefore.x || ground.y != groundBefore.y, shift.carriedOut) << shift.to.x;
        EXPECT_EQ(RecordsOf(*m_shell, RecordKind::OriginShift) - recordsBefore, shift.carriedOut ? 1 : 0)
            << shift.to.x;
        lines += shift.carriedOut ? 0 : 1;
    }
    m_shell->OnKeyboard('r', 0, 0);
    m_shell->CarryOutRequests();
    m_shell->Session().SubmitInput(MakePointRecord(RecordKind::OriginShift, b2Vec2(-60000.0f, 0.0f)));
    m_shell->SimulationLoop();
    EXPECT_EQ(State().test->m_groundBody->GetPosition().x, 60000.0f);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(LinesIn(err), lines) << err;
}

// A window beyond the most a session file may ask for is recorded at the most, so the file
// reads back; the replay's window draws the same world.
TEST_F(SessionTest, AWindowBeyondTheMostIsRecordedAtTheMost)
{
    m_shell->OnReshape(9000, 9500);
    for (int i = 0; i < 3; ++i)
        m_shell->SimulationLoop();
    m_shell->OnReshape(k_width, k_height);
    EXPECT_EQ(m_shell->Session().CurrentSession().start.width, 8192);
    EXPECT_EQ(m_shell->Session().CurrentSession().start.height, 8192);
    const std::string path = Write(m_shell->Session().CurrentSession(), "large-window.session");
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
        const bool opened = m_shell->Session().RecordTo(c.path);
        for (int i = 0; i < 300; ++i)
            m_shell->SimulationLoop();
        const std::string err = testing::internal::GetCapturedStderr();
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, onExcess);
        EXPECT_EQ(opened, c.opens);
        EXPECT_NE(err.find(c.path), std::string::npos) << err;
        EXPECT_NE(err.find(c.mentions), std::string::npos) << err;
        EXPECT_EQ(m_shell->Session().CurrentFrame(), 300);
        EXPECT_EQ(m_shell->Session().SessionFrameCount(), 300);
        EXPECT_TRUE(m_shell->Session().RecordingFailed()) << "the run would end well";
        // What did get written is whole frames, up to the one the message names: it replays.
        if (c.opens)
        {
            const size_t holds = err.find("the file holds frames 1 to ");
            ASSERT_NE(holds, std::string::npos) << err;
            const long frames = std::atol(err.c_str() + holds + std::strlen("the file holds frames 1 to "));
            EXPECT_GT(frames, 0);
            const CheckRun run = CheckInNewProcess(c.path);
            EXPECT_EQ(run.status, 0) << run.out;
            EXPECT_NE(run.out.find(std::to_string(frames) + " frames identical"), std::string::npos)
                << run.out;
        }
        std::remove(c.path.c_str());
    }
}

// Another program that removes, replaces, cuts or adds to the file being recorded is noticed at
// the next frame: the recording stops with the reason, and nothing more goes into the file.
TEST_F(SessionTest, ARecordedFileThatAnotherProgramChangesIsNoticed)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::string&)> change;
        const char* mentions;
    };
    const std::string other = TempPath("other.session");
    const Case cases[] = {
        {"removed", [](const std::string& path) { unlink(path.c_str()); }, "removed by another program"},
        {"cut short", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 100), 0); },
         "another program cut the file short, to 100 of the "},
        {"replaced",
         [&other](const std::string& path)
         {
             std::ofstream(other) << "another file\n";
             ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
         },
         "another file was put in its place"},
        {"added to", [](const std::string& path) { std::ofstream(path, std::ios::app) << "more\n"; },
         "another program wrote to the file"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FreshShell(RandomPosition{});
        const std::string path = TempPath("changed.session");
        ASSERT_TRUE(m_shell->Session().RecordTo(path));
        RunScriptTo(60);
        c.change(path);
        struct stat before = {};
        const bool there = stat(path.c_str(), &before) == 0;
        testing::internal::CaptureStderr();
        RunScriptTo(120);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(path + ": cannot record the session: "), std::string::npos) << err;
        EXPECT_NE(err.find(c.mentions), std::string::npos) << err;
        EXPECT_NE(err.find("the run goes on unrecorded"), std::string::npos) << err;
        EXPECT_TRUE(m_shell->Session().RecordingFailed());
        struct stat after = {};
        EXPECT_EQ(stat(path.c_str(), &after) == 0, there);
        if (there)
        {
            EXPECT_EQ(after.st_size, before.st_size) << "written to after the change";
        }
        std::remove(path.c_str());
    }
}

TEST_F(SessionTest, RecordedFileIsTheJournal)
{
    const std::string path = TempPath("recorded.session");
    m_shell->Session().RecordTo(path);
    RunScriptTo(1200);
    m_shell->Session().ResetSession(); // closes the file
    Journal read;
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
    m_shell->Session().RecordTo(path);
    RunScriptTo(1200);
    m_shell->OnKeyboard('p', 0, 0);
    m_shell->SimulationLoop();
    m_shell->Session().SeekToFrame(800);
    ASSERT_EQ(m_shell->Session().CurrentSessionMode(), SessionMode::Browsing);
    m_shell->OnKeyboard('d', 0, 0); // not in the frames left behind
    m_shell->OnKeyboard('p', 0, 0);
    for (int i = 0; i < 100; ++i)
        m_shell->SimulationLoop();
    ASSERT_EQ(m_shell->Session().CurrentSessionMode(), SessionMode::Live);
    const Journal journal = m_shell->Session().CurrentSession();
    ASSERT_EQ(journal.FrameCount(), 900);
    m_shell->Session().ResetSession(); // closes the file

    Journal read;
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
    m_shell->Session().RecordTo(path);
    RunScriptTo(1200);
    m_shell->OnKeyboard('p', 0, 0);
    m_shell->SimulationLoop();
    const int64_t pausedAt = m_shell->Session().CurrentFrame();
    const std::vector<uint64_t> hashes = m_shell->Session().CurrentSession().hashes;
    m_shell->Session().SeekToFrame(800);
    for (int64_t f = 801; f <= 803; ++f)
    {
        m_shell->SingleStep();
        m_shell->SimulationLoop();
        ASSERT_EQ(m_shell->Session().CurrentSessionMode(), SessionMode::Browsing) << "frame " << f;
        ASSERT_EQ(m_shell->Session().CurrentFrame(), f);
        EXPECT_EQ(m_shell->Session().CurrentStateHash(), hashes[size_t(f - 1)]) << "frame " << f;
        EXPECT_EQ(m_shell->Session().SessionFrameCount(), pausedAt) << "frame " << f;
        EXPECT_EQ(State().settings.pause, 1);
        EXPECT_EQ(State().settings.singleStep, 0);
    }
    m_shell->Session().SeekToFrame(pausedAt - 1);
    m_shell->SingleStep();
    m_shell->SimulationLoop();
    EXPECT_EQ(m_shell->Session().CurrentSessionMode(), SessionMode::Live);
    EXPECT_EQ(State().settings.pause, 1);
    ASSERT_EQ(m_shell->Session().SessionFrameCount(), pausedAt + 1)
        << "not one paused frame more than the run had";
    EXPECT_EQ(m_shell->Session().CurrentStateHash(), hashes.back());
    const std::vector<uint64_t> kept(m_shell->Session().CurrentSession().hashes.begin(),
                                     m_shell->Session().CurrentSession().hashes.end() - 1);
    EXPECT_EQ(kept, hashes);
    m_shell->Session().ResetSession(); // closes the file

    Journal read;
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
        void (*press)(Shell& shell);
        void (*release)(Shell& shell);
        bool (*heldInTest)(Shell& shell);
        RecordKind releaseKind;
    };
    const Case cases[] = {
        {"d", [](Shell& shell) { Press(shell, 'd'); }, [](Shell& shell) { Release(shell, 'd'); },
         [](Shell& shell) { return dynamic_cast<Demo&>(*shell.State().test).m_controlState != 0; },
         RecordKind::KeyUp},
        {"a drag of the car",
         [](Shell& shell) { shell.RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, k_carX, k_carY, 0); },
         [](Shell& shell) { shell.RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, k_carX, k_carY - 40, 0); },
         [](Shell& shell) { return shell.State().test->m_mouseJoint != nullptr; }, RecordKind::MouseUp},
        {"a bomb aimed",
         [](Shell& shell) { shell.RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 300, 200, GLUT_ACTIVE_SHIFT); },
         [](Shell& shell) { shell.RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, 330, 240, 0); },
         [](Shell& shell) { return shell.State().test->m_bombSpawning; }, RecordKind::MouseUp},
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
            while (m_shell->Session().CurrentFrame() < k_pauseAt)
            {
                const int64_t next = m_shell->Session().CurrentFrame() + 1;
                if (next == k_pressAt)
                    c.press(*m_shell);
                if (next == k_releaseAt && hands == Hands::letGoBeforePausing)
                    c.release(*m_shell);
                if (next == k_releaseAt - 5)
                    m_shell->OnMotion(k_carX, k_carY - 40); // the drag's pull, or the aim
                m_shell->SimulationLoop();
            }
            Press(*m_shell, 'p');
            m_shell->SimulationLoop();
            m_shell->Session().SeekToFrame(k_lookAt);
            ASSERT_EQ(m_shell->Session().CurrentSessionMode(), SessionMode::Browsing);
            ASSERT_TRUE(c.heldInTest(*m_shell)) << "not held at the frame looked at";
            int64_t wentOnFrom = k_lookAt;
            if (hands == Hands::letGoWhileLookingThenBackAtTheEnd)
            {
                c.release(*m_shell);
                m_shell->SimulationLoop();
                m_shell->SimulationLoop();
                wentOnFrom = m_shell->Session().SessionFrameCount();
                m_shell->Session().SeekToFrame(wentOnFrom);
                ASSERT_EQ(m_shell->Session().CurrentSessionMode(), SessionMode::Live);
            }
            Press(*m_shell, 'p');
            m_shell->SimulationLoop();
            // Un-paused at an earlier frame, the recorded future plays until new input (four-wheel
            // drive here) takes over.
            if (hands != Hands::letGoWhileLookingThenBackAtTheEnd)
            {
                ASSERT_EQ(m_shell->Session().CurrentSessionMode(), SessionMode::Browsing);
                ASSERT_EQ(m_shell->Session().CurrentFrame(), k_lookAt + 1);
                wentOnFrom = k_lookAt + 1;
                Press(*m_shell, '4');
                m_shell->SimulationLoop();
            }
            ASSERT_EQ(m_shell->Session().CurrentSessionMode(), SessionMode::Live);
            const bool stillHeld = hands == Hands::stillHeld;
            EXPECT_EQ(c.heldInTest(*m_shell), stillHeld);
            const std::vector<InputRecord>& records = m_shell->Session().CurrentSession().records;
            const auto released = std::count_if(
                records.begin(), records.end(),
                [&](const InputRecord& r) { return r.frame == wentOnFrom + 1 && r.kind == c.releaseKind; });
            EXPECT_EQ(released, stillHeld ? 0 : 1);
            if (stillHeld)
                continue;
            for (int i = 0; i < 60; ++i)
                m_shell->SimulationLoop();
            const std::string path = Write(m_shell->Session().CurrentSession(), "went-on.session");
            const CheckRun run = CheckInNewProcess(path);
            EXPECT_EQ(run.status, 0) << run.out;
            std::remove(path.c_str());
        }
    }
}
} // namespace

namespace
{
int BodyCount(Shell& shell)
{
    return shell.State().test->m_world->GetBodyCount();
}

TEST_F(SessionTest, RandomInputFailureWritesASessionThatReplaysToTheSameFailure)
{
    const std::string folder = TempPath("artifacts");
    const int mostBodies = 6;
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
    ASSERT_NE(out.find("more than " + std::to_string(mostBodies) + " bodies"), std::string::npos) << out;
    const std::string path = folder + "/random-input-seed5.session";
    ASSERT_NE(out.find(path), std::string::npos) << out;

    Journal session;
    const SessionReadResult read = ReadSessionFile(path, TestNames(), LinkedBox2dVersion(), &session);
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_GT(session.FrameCount(), 0);
    m_shell->Session().StartReplay(session);
    while (m_shell->Session().CurrentFrame() < session.FrameCount() - 1)
    {
        m_shell->Session().SeekToFrame(m_shell->Session().CurrentFrame() + 1);
        ASSERT_LE(BodyCount(*m_shell), mostBodies)
            << "broken early, at frame " << m_shell->Session().CurrentFrame();
    }
    m_shell->Session().SeekToFrame(session.FrameCount());
    EXPECT_GT(BodyCount(*m_shell), mostBodies) << "the last frame shows the failure";
    EXPECT_EQ(m_shell->Session().CurrentStateHash(), session.hashes.back());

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
        m_shell->OnKeyboard('a', 0, 0);
        m_shell->OnKeyboard(' ', 0, 0);
        // The run ends with the frame that broke, as the random-input driver's does: a step
        // after a planted fault may be one Box2D does not survive.
        while (m_shell->Session().CurrentFrame() < k_faultFrame)
            m_shell->SimulationLoop();
        const Journal session = m_shell->Session().CurrentSession();
        const std::string broken =
            c.what ? "frame " + std::to_string(k_faultFrame) + " breaks an invariant: " : "";

        testing::internal::CaptureStdout();
        const int status = RunSessionHeadless(m_shell->Session().Player(), session, true, -1);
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
        m_shell->Session().StartReplay(session);
        for (int i = 0; i < k_faultFrame + 5; ++i)
            m_shell->SimulationLoop();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(m_shell->Session().CurrentFrame(), k_faultFrame);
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
        m_shell->Session().ResetSession();
    }
}

// A ball falling onto a floor that keeps its height after each of its steps in `Heights`. The
// state hash covers the ball and not the list: only the invariant tells a list of another frame.
template <typename Heights> class FallingBall : public ::Test
{
  public:
    FallingBall()
    {
        b2EdgeShape floor;
        floor.SetTwoSided(b2Vec2(-20.0f, 0.0f), b2Vec2(20.0f, 0.0f));
        m_groundBody->CreateFixture(&floor, 0.0f);
        b2BodyDef bd;
        bd.type = b2_dynamicBody;
        bd.position.Set(0.0f, k_startHeight);
        m_ball = m_world->CreateBody(&bd);
        b2CircleShape circle;
        circle.m_radius = 0.5f;
        m_ball->CreateFixture(&circle, 1.0f);
        m_heights.push_back(m_ball->GetPosition().y);
    }

    void Advance(Settings* settings) override
    {
        const int32 before = m_stepCount;
        ::Test::Advance(settings);
        if (m_stepCount != before)
            m_heights.push_back(m_ball->GetPosition().y);
    }

    std::string CheckInvariants() const override
    {
        if (m_heights.size() != size_t(m_stepCount) + 1)
            return std::to_string(m_heights.size()) + " heights after " + std::to_string(m_stepCount) +
                   " steps";
        if (m_heights.front() != k_startHeight || m_heights.back() != m_ball->GetPosition().y)
            return "the heights are not the ball's";
        return ::Test::CheckInvariants();
    }

  private:
    static constexpr float k_startHeight = 30.0f;
    b2Body* m_ball = nullptr;
    Heights m_heights;
};

// Puts a test of the check's own first in the registry, under its own name, while it lives.
// The names session files give the tests are the registry's own, taken once and kept: they are
// taken before.
class TestInTheRegistry
{
  public:
    TestInTheRegistry(const char* name, TestCreateFcn create) : m_saved(g_testEntries[0])
    {
        (void)RegisteredTestNames();
        g_testEntries[0] = {name, create};
    }
    ~TestInTheRegistry() { g_testEntries[0] = m_saved; }

  private:
    TestEntry m_saved;
};

// A test whose container is a plain std::vector holds memory of the ordinary heap, which a
// keyframe of its test memory would put back pointing at memory freed since: no keyframe of
// it is taken, and the first refusal says so, naming the test. Its seeks run the journal again
// and land on the frame, its own list included. The same test with a RegionVector keeps its
// keyframes and says nothing.
TEST_F(SessionTest, ATestHoldingMemoryOfTheOrdinaryHeapHasNoKeyframeAndItsSeeksLandOnTheFrame)
{
    const struct
    {
        const char* name;
        TestCreateFcn create;
        bool holdsHeapMemory;
    } cases[] = {
        {"a plain std::vector", []() -> ::Test* { return new FallingBall<std::vector<float>>; }, true},
        {"a RegionVector", []() -> ::Test* { return new FallingBall<RegionVector<float>>; }, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const TestInTheRegistry registered("Falling ball", c.create);
        testing::internal::CaptureStderr();
        FreshShell(RandomPosition{});
        while (m_shell->Session().CurrentFrame() < 400)
            m_shell->SimulationLoop();
        m_shell->OnKeyboard('p', 0, 0);
        m_shell->SimulationLoop();
        const std::vector<uint64_t> hashes = m_shell->Session().CurrentSession().hashes;
        for (int64_t target : {100, 250, 30, 399, 121})
        {
            m_shell->Session().SeekToFrame(target);
            ASSERT_EQ(m_shell->Session().CurrentFrame(), target);
            EXPECT_EQ(m_shell->Session().CurrentStateHash(), hashes[size_t(target - 1)])
                << "frame " << target;
            EXPECT_EQ(State().test->CheckInvariants(), "") << "frame " << target;
        }
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.holdsHeapMemory)
        {
            EXPECT_EQ(m_shell->Session().Keyframes().Count(), 0u);
            EXPECT_EQ(err.rfind("harness: keyframes: \"Falling ball\" holds memory of the ordinary heap", 0),
                      0u)
                << err;
            EXPECT_EQ(LinesIn(err), 1) << err;
        }
        else
        {
            EXPECT_GE(m_shell->Session().Keyframes().Count(), 3u);
            EXPECT_EQ(err, "");
        }
        m_shell->Session().ResetSession();
    }
}

// A kept global's line is a field of the header like the others: a value out of its range, a
// word that is no number, a second line of the same global or a line without its value names
// the file and the line.
TEST_F(SessionTest, AKeptGlobalsBadLineNamesTheFileAndTheLine)
{
    const std::vector<std::string> names = {g_testEntries[0].name};
    FreshShell(RandomPosition{});
    m_shell->SimulationLoop();
    const std::string header = FormatSessionHeader(m_shell->Session().CurrentSession().start);
    m_shell->Session().ResetSession();
    const size_t at = header.find("follow 1\n");
    ASSERT_NE(at, std::string::npos) << header;
    const int line = int(std::count(header.begin(), header.begin() + long(at), '\n')) + 1;
    const struct
    {
        const char* follow;
        int line;
        const char* error;
    } cases[] = {
        {"follow 2\n", line, "follow"},
        {"follow yes\n", line, "follow"},
        {"follow 1\nfollow 0\n", line + 1, "a second 'follow' line"},
        {"follow\n", line, "'follow' takes 1 fields, found 0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.follow);
        std::string text = header;
        text.replace(at, 9, c.follow);
        Journal session;
        const SessionReadResult result =
            ReadSessionText("bad.session", text, names, LinkedBox2dVersion(), &session);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error.rfind("bad.session:" + std::to_string(c.line) + ": ", 0), 0u) << result.error;
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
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

// Seeking from keyframes: exact landing by hash and by picture, the budget's thinning, damaged
// keyframes, the recorded future played on, one step back and forward, input frames, speeds.
namespace
{
class TimelineTest : public SessionTest
{
  protected:
    // The checks of building ahead between frames; those of the child say so.
    void SetUp() override
    {
        m_buildsAheadInAChild = false;
        SessionTest::SetUp();
        // The software GL driver rounds some blended greys one level off in the first frames a
        // process draws; the pictures compared here are all drawn after that.
        for (int i = 0; i < 2; ++i)
        {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            State().ReloadView();
            State().test->Draw(State().settings);
            glFinish();
        }
    }

    SessionControl& Session() { return m_shell->Session(); }

    // The scripted session replayed to its end once, which keeps its keyframes.
    void ReplayWithKeyframes()
    {
        Session().StartReplay(Scripted());
        Session().SetReplayPlaying(false);
        Session().SeekToFrame(Scripted().FrameCount());
        ASSERT_EQ(Session().CurrentFrame(), Scripted().FrameCount());
    }

    uint64_t RecordedHash(int64_t frame) const { return Scripted().hashes[size_t(frame - 1)]; }

    // Slowed, a replay moves on the ticks that are multiples of N: runs ticks up to the first
    // that moves it (at most 8).
    void RunUntilTheFrameMoves()
    {
        const int64_t before = Session().CurrentFrame();
        for (int i = 0; i < 8 && Session().CurrentFrame() == before; ++i)
            m_shell->SimulationLoop();
    }

    // The world's part of the window as the frame shown draws it, without a swap.
    check::Frame DrawShown()
    {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        State().ReloadView();
        State().settings.hz = State().settingsHz;
        Session().RunFrame();
        State().test->DrawTitle(State().entry->name);
        glFinish();
        return check::Frame::Read(k_width - State().stripWidth, k_height);
    }

    // Frames across the run, its first and last, the edges of keyframes and of the restart at
    // 2600, in an order that goes back and forth.
    static std::vector<int64_t> Targets()
    {
        std::vector<int64_t> targets = {0,    1,    119,  120,  121,  239,  1199, 1200, 2599,
                                        2600, 2601, 2602, 3050, 3061, 3999, 4000, 3998, 2};
        std::mt19937 pick(22);
        std::uniform_int_distribution<int64_t> frame(0, k_scriptFrames);
        for (int i = 0; i < 20; ++i)
            targets.push_back(frame(pick));
        std::shuffle(targets.begin() + 2, targets.end(), pick);
        return targets;
    }

    // A paused live run seeks to each of Targets() after its start: it lands on the frame and
    // on the hash the run had there.
    void ExpectSeeksLandOnTheRunsHashes()
    {
        const std::vector<uint64_t> hashes = Session().CurrentSession().hashes;
        for (int64_t target : Targets())
        {
            if (target == 0)
                continue;
            Session().SeekToFrame(target);
            ASSERT_EQ(Session().CurrentFrame(), target);
            EXPECT_EQ(Session().CurrentStateHash(), hashes[size_t(target - 1)]) << "frame " << target;
        }
    }

    static int DifferingPixels(const check::Frame& a, const check::Frame& b)
    {
        int differing = 0;
        for (int y = 0; y < a.Height(); ++y)
            for (int x = 0; x < a.Width(); ++x)
                differing += a.At(x, y) == b.At(x, y) ? 0 : 1;
        return differing;
    }
};

int CountLines(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Under a limit of address space too small for the test memory's region the window runs on
// without keyframes, and says so once: on standard error and (the same line) in the window. A
// run with the region says nothing of the kind. AddressSanitizer's shadow memory cannot live
// under such a limit, so the sanitizer build leaves the limited run out.
TEST(KeyframesOff, ARunWithoutTheTestMemorysAddressSpaceSaysOnceThatKeyframesAreOff)
{
    struct Case
    {
        const char* limit;
        const char* arguments;
        int lines;
    };
    // Past two keyframes' frames, each a point where one is due; the run records its session,
    // whose check without a window takes no keyframes and so has nothing to say of them.
    const char* const window = " --frames 250 --screenshot shot.png --record run.session";
    std::vector<Case> cases = {{"", window, 0}};
#if !defined(__SANITIZE_ADDRESS__)
    cases.push_back({"ulimit -v 3000000; ", window, 1});
    cases.push_back({"ulimit -v 3000000; ", " --replay run.session --check", 0});
#endif
    char folder[] = "/tmp/harness-keyframes-off-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(*c.limit ? c.limit : "no limit") + c.arguments);
        const std::string command =
            std::string("cd '") + folder + "' && " + c.limit + HARNESS_BINARY + c.arguments + " 2>&1";
        std::string out;
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[512];
        while (fgets(buffer, sizeof(buffer), pipe))
            out += buffer;
        const int status = pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        EXPECT_EQ(CountLines(out, "harness: keyframes are off: the test memory's address space could not be "
                                  "reserved"),
                  c.lines)
            << out;
    }
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

TEST_F(TimelineTest, SeeksFromKeyframesLandOnTheRecordedHashesInAReplayAndLive)
{
    ReplayWithKeyframes();
    EXPECT_GE(Session().Keyframes().Count(), size_t(k_scriptFrames / KeyframeStore::k_firstInterval));
    const uint64_t atStart = [&]
    {
        Session().SeekToFrame(0);
        return Session().CurrentStateHash();
    }();
    testing::internal::CaptureStderr();
    for (int64_t target : Targets())
    {
        Session().SeekToFrame(target);
        ASSERT_EQ(Session().CurrentFrame(), target);
        EXPECT_EQ(Session().CurrentStateHash(), target == 0 ? atStart : RecordedHash(target))
            << "frame " << target;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a keyframe did not restore";

    // Live, the run's own keyframes serve the paused run the same way.
    FreshShell(RandomPosition{7, 3});
    RunScriptTo(k_scriptFrames);
    EXPECT_GE(Session().Keyframes().Count(), size_t(k_scriptFrames / KeyframeStore::k_firstInterval));
    m_shell->OnKeyboard('p', 0, 0);
    m_shell->SimulationLoop();
    ExpectSeeksLandOnTheRunsHashes();
}

TEST_F(TimelineTest, ASeekShowsThePictureThatPlayingForwardShows)
{
    // Played forward from the start without keyframes: the pictures to land on.
    Session().Keyframes().SetEnabled(false);
    Session().StartReplay(Scripted());
    Session().SetReplayPlaying(false);
    std::vector<int64_t> targets = Targets();
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    std::vector<check::Frame> forward;
    for (int64_t target : targets)
    {
        Session().SeekToFrame(target);
        forward.push_back(DrawShown());
    }
    Session().Keyframes().SetEnabled(true);
    ReplayWithKeyframes();
    std::vector<size_t> order(targets.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    for (size_t i : order)
    {
        Session().SeekToFrame(targets[i]);
        EXPECT_EQ(DifferingPixels(DrawShown(), forward[i]), 0) << "frame " << targets[i];
    }
}

TEST_F(TimelineTest, OverItsBudgetTheStoreThinsAndTheRunAndItsSeeksGoOnExactly)
{
    // Room for about ten keyframes of the run.
    const size_t one = Session().Keyframes().Bytes();
    ASSERT_GT(one, 0u) << "no keyframe of the start";
    Session().Keyframes().SetBudget(10 * one);
    RunScriptTo(k_scriptFrames);
    const KeyframeStore& kept = Session().Keyframes();
    EXPECT_LE(kept.Bytes(), kept.Budget());
    EXPECT_GE(kept.Interval(), 4 * KeyframeStore::k_firstInterval);
    EXPECT_GE(kept.Count(), 3u);
    for (int64_t frame : kept.Frames())
        EXPECT_EQ(frame % kept.Interval(), 0) << "frame " << frame;
    EXPECT_EQ(kept.Frames().front(), 0);
    m_shell->OnKeyboard('p', 0, 0);
    m_shell->SimulationLoop();
    ExpectSeeksLandOnTheRunsHashes();
    // Below one keyframe, none is kept and seeking re-runs the journal.
    Session().Keyframes().SetBudget(one / 2);
    EXPECT_EQ(Session().Keyframes().Count(), 0u);
    Session().SeekToFrame(1500);
    EXPECT_EQ(Session().CurrentStateHash(), Session().CurrentSession().hashes[1499]);
}

TEST_F(TimelineTest, ADamagedKeyframeIsDroppedWithALineAndTheSeekFallsBackExactly)
{
    const struct
    {
        const char* name;
        void (*damage)(SessionKeyframe& k);
    } damages[] = {
        {"a byte of its image",
         [](SessionKeyframe& k) { k.test.memory.bytes[k.test.memory.bytes.size() / 2] ^= 0x5a; }},
        {"its generator", [](SessionKeyframe& k) { k.test.random.position.draws += 3; }},
        {"its hash", [](SessionKeyframe& k) { k.hash ^= 1; }},
        // Outside the hash: it restores to its hash, and only the frames stepped from it differ.
        {"its settings", [](SessionKeyframe& k) { k.held.settings.values[1] += 3.0; }},
    };
    ReplayWithKeyframes();
    for (const auto& d : damages)
    {
        SCOPED_TRACE(d.name);
        ReplayWithKeyframes();
        SessionKeyframe* k = Session().Keyframes().Find(2400);
        ASSERT_NE(k, nullptr);
        d.damage(*k);
        testing::internal::CaptureStderr();
        Session().SeekToFrame(2450);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Session().CurrentStateHash(), RecordedHash(2450));
        EXPECT_EQ(CountLines(said, "keyframe of frame 2400"), 1) << said;
        EXPECT_NE(Session().Keyframes().Find(2280), nullptr);
        // The steps from the one before took the frame's keyframe again, a sound one.
        const SessionKeyframe* again = Session().Keyframes().Find(2400);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->hash, RecordedHash(2400));
        testing::internal::CaptureStderr();
        Session().SeekToFrame(0);
        Session().SeekToFrame(2410);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(Session().CurrentStateHash(), RecordedHash(2410));
    }
}

// Played backwards, each tick seeks from the keyframe before: across a damaged one every frame
// shown is still the recorded one.
TEST_F(TimelineTest, PlayedBackwardsOverADamagedKeyframeEveryFrameShownIsTheRecordedOne)
{
    ReplayWithKeyframes();
    Session().SeekToFrame(2430);
    SessionKeyframe* k = Session().Keyframes().Find(2400);
    ASSERT_NE(k, nullptr);
    k->held.settings.values[1] += 3.0;
    Session().SetSpeed(0, true);
    Session().SetReplayPlaying(true);
    testing::internal::CaptureStderr();
    while (Session().CurrentFrame() > 2380)
    {
        m_shell->SimulationLoop();
        ASSERT_EQ(Session().CurrentStateHash(), RecordedHash(Session().CurrentFrame()))
            << "frame " << Session().CurrentFrame();
    }
    EXPECT_EQ(CountLines(testing::internal::GetCapturedStderr(), "keyframe of frame 2400"), 1);
}

// A recording that parts from its replay at frame F (a record changed there): a seek beyond it
// finds, by running the journal from the start, where, says it once, and later seeks beyond F
// land without trying again.
TEST_F(TimelineTest, ASeekIntoARecordingThatPartsSaysWhereOnceAndGoesOnFromThere)
{
    ::Journal changed = Scripted();
    const auto iterations =
        std::find_if(changed.records.begin(), changed.records.end(),
                     [](const InputRecord& r) { return r.kind == RecordKind::Setting && r.frame == 1200; });
    ASSERT_NE(iterations, changed.records.end());
    iterations->value += 1.0;
    Session().Keyframes().SetEnabled(false);
    Session().StartReplay(changed);
    Session().SetReplayPlaying(false);
    Session().Keyframes().SetEnabled(true);
    testing::internal::CaptureStderr();
    Session().SeekToFrame(2000);
    Session().SeekToFrame(1800);
    Session().SeekToFrame(2500);
    Session().SeekToFrame(1199);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountLines(said, "frame 1200 differs from the recording"), 1) << said;
    EXPECT_EQ(CountLines(said, "is not the recorded one"), 1) << said;
    EXPECT_EQ(CountLines(said, "\n"), 2) << said;
    EXPECT_EQ(Session().CurrentStateHash(), RecordedHash(1199));
    EXPECT_EQ(Session().CurrentFrame(), 1199);
}

// A keyframe holds the test memory as it was when taken. Once another session's test has had
// that memory (another shell made, run and gone), no keyframe taken before is put back,
// whatever it holds: the frame 2400's is made to hold frame 1200's state, which would give its
// own hash again and land the seek on another state. The seeks run again from the start and
// take their keyframes anew.
TEST_F(TimelineTest, AKeyframeOfAnOlderGenerationOfTheTestMemoryIsNeverPutBack)
{
    ReplayWithKeyframes();
    SessionKeyframe* stale = Session().Keyframes().Find(2400);
    const SessionKeyframe* earlier = Session().Keyframes().Find(1200);
    ASSERT_NE(stale, nullptr);
    ASSERT_NE(earlier, nullptr);
    SessionKeyframe elsewhere = *earlier;
    elsewhere.frame = stale->frame;
    *stale = std::move(elsewhere);
    {
        Shell other;
        StartShell(other, RandomPosition{3, 0});
        other.OnKeyboard('d', 0, 0);
        for (int i = 0; i < 200; ++i)
            other.SimulationLoop();
    }

    testing::internal::CaptureStderr();
    for (int64_t target : {2450, 3000, 2410})
    {
        Session().SeekToFrame(target);
        ASSERT_EQ(Session().CurrentFrame(), target);
        EXPECT_EQ(Session().CurrentStateHash(), RecordedHash(target)) << "frame " << target;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const SessionKeyframe* again = Session().Keyframes().Find(2400);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->hash, RecordedHash(2400));
}

// A replay opened from a file builds its keyframes ahead of the frame shown, a little at a
// time, and puts that frame back each time exactly: its hash, its picture (with the drawing
// switch the person turned on) and what playing on from it does.
TEST_F(TimelineTest, AFreshReplayBuildsItsKeyframesAheadAndLeavesTheFrameShownAsItWas)
{
    using Clock = SessionControl::Clock;
    const std::vector<int64_t> targets = {1, 119, 2599, 2600, 2601, 3061, 3999, k_scriptFrames};
    // Played forward from the start without keyframes, with the bounding boxes the person turns
    // on below: the pictures to land on.
    Session().Keyframes().SetEnabled(false);
    Session().StartReplay(Scripted());
    Session().SetReplayPlaying(false);
    State().settings.drawAABBs = 1;
    m_shell->SimulationLoop();
    std::vector<check::Frame> forward;
    for (int64_t target : targets)
    {
        Session().SeekToFrame(target);
        forward.push_back(DrawShown());
    }
    Session().Keyframes().SetEnabled(true);

    Session().StartReplay(Scripted());
    Session().SetReplayPlaying(false);
    Session().SeekToFrame(500);
    State().settings.drawAABBs = 1;
    m_shell->SimulationLoop();
    ASSERT_EQ(Session().KeyframesBuiltTo(), 480) << "a fresh replay has keyframes of what it played";
    const uint64_t shownHash = Session().CurrentStateHash();
    const check::Frame shown = DrawShown();
    // At frame 500 the test holds a and 4; building ahead steps through their releases.
    const std::bitset<256> keysShown = State().keysHeld;
    ASSERT_TRUE(keysShown['a'] && keysShown['4']);

    testing::internal::CaptureStderr();
    // A call let in always gets further; one that finds less than its least time left (the
    // thread held off the core between the deadline and the call, on a loaded machine) does
    // nothing, and is simply called again.
    int progressed = 0;
    for (int call = 0; Session().KeyframesBuiltTo() < k_scriptFrames; ++call)
    {
        ASSERT_LT(call, 50 * k_scriptFrames) << "building ahead stopped getting further";
        const int64_t before = Session().KeyframesBuiltTo();
        Session().BuildKeyframesAhead(Clock::now() + std::chrono::milliseconds(4));
        ASSERT_GE(Session().KeyframesBuiltTo(), before);
        progressed += Session().KeyframesBuiltTo() > before ? 1 : 0;
        ASSERT_EQ(Session().CurrentFrame(), 500);
        ASSERT_EQ(Session().CurrentStateHash(), shownHash)
            << "after building to " << Session().KeyframesBuiltTo();
        ASSERT_EQ(State().keysHeld, keysShown) << "after building to " << Session().KeyframesBuiltTo();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_GT(progressed, 2) << "too few calls to show the frame put back between them";
    EXPECT_EQ(DifferingPixels(DrawShown(), shown), 0);
    EXPECT_EQ(State().settings.drawAABBs, 1);
    // One step on from the frame shown, as it stands, gives the recorded frame.
    Session().SeekToFrame(501);
    EXPECT_EQ(Session().CurrentStateHash(), RecordedHash(501));
    Session().SeekToFrame(500);
    const std::vector<int64_t> kept = Session().Keyframes().Frames();
    for (int64_t frame = 0; frame <= k_scriptFrames; frame += KeyframeStore::k_firstInterval)
        EXPECT_TRUE(std::binary_search(kept.begin(), kept.end(), frame)) << "no keyframe of frame " << frame;
    // Built to the end, it does nothing more.
    Session().BuildKeyframesAhead(Clock::now() + std::chrono::milliseconds(50));
    EXPECT_EQ(Session().Keyframes().Frames(), kept);

    // The seeks land from those keyframes: on the recorded hash and the picture played forward.
    for (size_t i = 0; i < targets.size(); ++i)
    {
        Session().SeekToFrame(targets[i]);
        EXPECT_EQ(Session().CurrentStateHash(), RecordedHash(targets[i])) << "frame " << targets[i];
        EXPECT_EQ(DifferingPixels(DrawShown(), forward[i]), 0) << "frame " << targets[i];
    }
}

// The interval follows what steps cost: short enough that the steps between two keyframes take
// at most the longest a seek may, unless the captures would then cost the run too much; it only
// shortens, each interval dividing the one before, so the keyframes kept stay on it.
TEST(KeyframeInterval, FollowsTheStepsCostWithinTheCapturesShare)
{
    const struct
    {
        double stepMs, captureMs;
        int64_t interval;
    } cases[] = {
        {0.1, 0.5, 120}, // the demo: 12 ms between keyframes
        {0.0, 0.5, 120}, // nothing measured yet
        {2.0, 1.0, 30},  // 240 and 120 ms between at 120 and 60
        {20.0, 1.0, 5},  // 100 ms at 5 frames
        {70.0, 5.0, 1},  // every frame; its capture is 7 % of the step
        {70.0, 15.0, 5}, // every frame would spend 21 % of the run on captures
        {70.0, 1000.0, 120},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.stepMs) + " ms a step, " + std::to_string(c.captureMs) +
                     " ms a capture");
        KeyframeStore store;
        store.FollowCosts(c.stepMs, c.captureMs);
        EXPECT_EQ(store.Interval(), c.interval);
        // Cheaper steps later never lengthen it; Clear starts it again.
        store.FollowCosts(0.01, 0.0);
        EXPECT_EQ(store.Interval(), c.interval);
        store.Clear();
        EXPECT_EQ(store.Interval(), KeyframeStore::k_firstInterval);
    }

    // Thinned twice (every 480 frames), then shorter: the doublings stay, on the new base, and
    // the keyframes kept lie on it.
    KeyframeStore store;
    SessionKeyframe one;
    one.test.memory.bytes.resize(1000);
    const size_t bytes = one.Bytes();
    store.SetBudget(4 * bytes + bytes / 2);
    for (int64_t f = 0; f <= 1440; f += 120)
    {
        if (!store.Due(f))
            continue;
        SessionKeyframe k = one;
        k.frame = f;
        k.epoch = KeyframeStore::Epoch();
        store.Keep(std::move(k));
    }
    ASSERT_EQ(store.Interval(), 480);
    store.FollowCosts(2.0, 1.0);
    EXPECT_EQ(store.Interval(), 120);
    for (int64_t frame : store.Frames())
        EXPECT_EQ(frame % store.Interval(), 0) << frame;
}

// A seek in a paused live run that would step long (the keyframes thinned far apart) waits, the
// frame shown and its hash untouched and the window drawing, while keyframes are built towards
// it between frames, then lands exactly; before, it ran to its frame within one tick.
TEST_F(TimelineTest, AFarSeekInAPausedLiveRunWaitsWhileItIsBuiltTowardsThenLands)
{
    const size_t one = Session().Keyframes().Bytes();
    ASSERT_GT(one, 0u);
    Session().Keyframes().SetBudget(6 * one);
    RunScriptTo(k_scriptFrames);
    m_shell->OnKeyboard('p', 0, 0);
    m_shell->SimulationLoop();
    const int64_t end = Session().CurrentFrame();
    const uint64_t shownHash = Session().CurrentStateHash();
    // Keyframe 0, then none for more than 600 frames.
    const int64_t target = Session().Keyframes().Interval() - 20;
    ASSERT_GT(target, SessionControl::k_quickSeekFrames);
    ASSERT_LT(target, end);

    Session().SeekWhenQuick(target);
    ASSERT_EQ(Session().SeekWaiting(), target) << "a seek of more than 600 steps went at once";
    int ticks = 0;
    while (Session().SeekWaiting() >= 0)
    {
        ASSERT_LT(++ticks, 10 * k_scriptFrames) << "it never landed";
        // Paused, the run goes on with still frames.
        ASSERT_EQ(Session().CurrentSessionMode(), SessionMode::Live) << "it moved elsewhere while it waited";
        ASSERT_EQ(Session().CurrentStateHash(), shownHash);
        m_shell->SimulationLoop();
        m_shell->UseTheRestOfTheTick();
    }
    EXPECT_GT(ticks, 1);
    EXPECT_EQ(Session().CurrentFrame(), target);
    EXPECT_EQ(Session().CurrentStateHash(), Session().CurrentSession().hashes[size_t(target - 1)]);
    EXPECT_EQ(Session().CurrentSessionMode(), SessionMode::Browsing);
}

// A fresh replay builds its keyframes ahead in a child process while the frame shown stays as
// it is: a far seek waits for them, the frame shown and its hash untouched, then lands exactly;
// once the child is done every keyframe is there and the seeks land on the recorded hashes and
// on the pictures played forward.
TEST_F(TimelineTest, AFreshReplayBuildsItsKeyframesAheadInAChildWhileTheFrameShownStays)
{
    using Clock = SessionControl::Clock;
    const std::vector<int64_t> targets = {1, 119, 2599, 2600, 2601, 3061, 3999, k_scriptFrames};
    Session().Keyframes().SetEnabled(false);
    Session().StartReplay(Scripted());
    Session().SetReplayPlaying(false);
    std::vector<check::Frame> forward;
    for (int64_t target : targets)
    {
        Session().SeekToFrame(target);
        forward.push_back(DrawShown());
    }
    Session().Keyframes().SetEnabled(true);

    Session().SetBuildsAheadInAChild(true);
    Session().StartReplay(Scripted());
    Session().SetReplayPlaying(false);
    m_shell->SimulationLoop();
    const uint64_t atStart = Session().CurrentStateHash();
    Session().SeekWhenQuick(3900);
    ASSERT_EQ(Session().SeekWaiting(), 3900);
    testing::internal::CaptureStderr();
    // The child steps on its own; each tick only takes in what it has sent, so no time is left
    // for building here.
    const Clock::time_point giveUp = Clock::now() + std::chrono::minutes(5);
    int ticks = 0;
    while (Session().KeyframesBuiltTo() < k_scriptFrames && Clock::now() < giveUp)
    {
        if (Session().CurrentFrame() != 3900)
        {
            ASSERT_EQ(Session().CurrentFrame(), 0) << "it moved elsewhere while it waited";
            ASSERT_EQ(Session().CurrentStateHash(), atStart);
        }
        m_shell->SimulationLoop();
        Session().BuildKeyframesAhead(Clock::now());
        ++ticks;
    }
    ASSERT_EQ(Session().KeyframesBuiltTo(), k_scriptFrames) << "the child never finished";
    m_shell->SimulationLoop();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_GT(ticks, 1) << "the keyframes were there before the child could have made them";
    EXPECT_EQ(Session().CurrentFrame(), 3900);
    EXPECT_EQ(Session().CurrentStateHash(), RecordedHash(3900));
    const std::vector<int64_t> kept = Session().Keyframes().Frames();
    for (int64_t frame = 0; frame <= k_scriptFrames; frame += KeyframeStore::k_firstInterval)
        EXPECT_TRUE(std::binary_search(kept.begin(), kept.end(), frame)) << "no keyframe of frame " << frame;
    for (size_t i = 0; i < targets.size(); ++i)
    {
        Session().SeekToFrame(targets[i]);
        EXPECT_EQ(Session().CurrentStateHash(), RecordedHash(targets[i])) << "frame " << targets[i];
        EXPECT_EQ(DifferingPixels(DrawShown(), forward[i]), 0) << "frame " << targets[i];
    }
}

// Built ahead between the frames of a replay playing, nothing it plays differs from the
// recording; outside a replay, with too little time or with keyframes off, nothing is built.
TEST_F(TimelineTest, BuildingAheadBetweenFramesChangesNothingThatPlaysAndWaitsWhereItMust)
{
    using Clock = SessionControl::Clock;
    Session().StartReplay(Scripted());
    testing::internal::CaptureStderr();
    int64_t furthestAhead = 0;
    while (Session().CurrentFrame() < k_scriptFrames)
    {
        m_shell->SimulationLoop();
        // Room beyond the least time left, so that a loaded machine still builds most ticks.
        Session().BuildKeyframesAhead(Clock::now() + std::chrono::milliseconds(8));
        furthestAhead = std::max(furthestAhead, Session().KeyframesBuiltTo() - Session().CurrentFrame());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the replay parted from its recording";
    EXPECT_EQ(Session().CurrentStateHash(), RecordedHash(k_scriptFrames));
    EXPECT_GT(furthestAhead, 2 * KeyframeStore::k_firstInterval) << "it never got ahead of the replay";

    const struct
    {
        const char* name;
        void (*setUp)(Shell& shell, const ::Journal& recorded);
        Clock::duration timeLeft;
    } waits[] = {
        {"live", [](Shell& shell, const ::Journal&) { ::RunScriptTo(shell, 1000); },
         std::chrono::milliseconds(50)},
        {"too little time",
         [](Shell& shell, const ::Journal& recorded)
         {
             shell.Session().StartReplay(recorded);
             shell.Session().SetReplayPlaying(false);
         },
         SessionControl::k_leastTimeAhead / 2},
        {"keyframes off",
         [](Shell& shell, const ::Journal& recorded)
         {
             shell.Session().StartReplay(recorded);
             shell.Session().SetReplayPlaying(false);
             shell.Session().Keyframes().SetEnabled(false);
         },
         std::chrono::milliseconds(50)},
    };
    for (const auto& w : waits)
    {
        SCOPED_TRACE(w.name);
        FreshShell(RandomPosition{7, 3});
        w.setUp(*m_shell, Scripted());
        const std::vector<int64_t> kept = Session().Keyframes().Frames();
        const uint64_t hash = Session().CurrentStateHash();
        Session().BuildKeyframesAhead(Clock::now() + w.timeLeft);
        EXPECT_EQ(Session().Keyframes().Frames(), kept);
        EXPECT_EQ(Session().CurrentStateHash(), hash);
    }
}

// The window's seek far beyond what a fresh replay has built waits, showing the frame it was
// at, while the ticks build towards it, then lands exactly; a seek that is quick already, one
// that replaces a waiting one, or one where nothing is built ahead lands at once.
TEST_F(TimelineTest, AFarSeekInAFreshReplayWaitsForTheKeyframesBuiltTowardsItThenLands)
{
    using Clock = SessionControl::Clock;
    Session().StartReplay(Scripted());
    Session().SetReplayPlaying(false);
    const uint64_t atStart = Session().CurrentStateHash();
    Session().SeekWhenQuick(3900);
    EXPECT_EQ(Session().SeekWaiting(), 3900);
    int ticks = 0;
    while (Session().CurrentFrame() != 3900)
    {
        ASSERT_EQ(Session().CurrentFrame(), 0) << "it moved elsewhere while it waited";
        ASSERT_EQ(Session().CurrentStateHash(), atStart);
        ASSERT_LT(++ticks, 50 * k_scriptFrames) << "it never landed";
        m_shell->SimulationLoop();
        Session().BuildKeyframesAhead(Clock::now() + std::chrono::milliseconds(4));
    }
    EXPECT_GT(ticks, 1) << "it did not wait";
    EXPECT_EQ(Session().SeekWaiting(), -1);
    EXPECT_EQ(Session().CurrentStateHash(), RecordedHash(3900));
    EXPECT_LE(3900 - Session().KeyframesBuiltTo(), SessionControl::k_quickSeekFrames);

    // With no keyframe to build on (a budget below one), a waiting seek lands the slow way at
    // the next frame, exactly.
    Session().StartReplay(Scripted());
    Session().SetReplayPlaying(false);
    Session().Keyframes().SetBudget(Session().Keyframes().Bytes() / 2);
    ASSERT_EQ(Session().Keyframes().Count(), 0u);
    Session().SeekWhenQuick(3900);
    for (int tick = 0; tick < 3 && Session().CurrentFrame() != 3900; ++tick)
    {
        Session().BuildKeyframesAhead(Clock::now() + std::chrono::milliseconds(4));
        m_shell->SimulationLoop();
    }
    EXPECT_EQ(Session().CurrentFrame(), 3900) << "the seek still waits on keyframes that cannot be built";
    EXPECT_EQ(Session().CurrentStateHash(), RecordedHash(3900));
    Session().Keyframes().SetBudget(KeyframeStore::k_defaultBudget);

    // A jump to input while a seek waits goes from the frame it waits for.
    Session().StartReplay(Scripted());
    Session().SetReplayPlaying(false);
    Session().SeekWhenQuick(3900);
    const std::vector<int64_t> inputs = Session().InputFrames();
    const auto before = std::lower_bound(inputs.begin(), inputs.end(), int64_t(3900));
    ASSERT_NE(before, inputs.begin());
    ASSERT_GT(*(before - 1), SessionControl::k_quickSeekFrames)
        << "the script's input lies too near its start";
    Session().JumpToPreviousInput();
    EXPECT_EQ(Session().FrameAskedFor(), *(before - 1));
    EXPECT_EQ(Session().CurrentFrame(), 0);

    const struct
    {
        const char* name;
        bool keyframes;
        int64_t waiting; // a seek asked for first, or -1
        int64_t target;
    } atOnce[] = {
        {"near the frame shown", true, -1, 500},
        {"in place of a waiting seek", true, 3900, 300},
        {"nothing built ahead", false, -1, 3900},
    };
    for (const auto& c : atOnce)
    {
        SCOPED_TRACE(c.name);
        Session().Keyframes().SetEnabled(c.keyframes);
        Session().StartReplay(Scripted());
        Session().SetReplayPlaying(false);
        if (c.waiting >= 0)
        {
            Session().SeekWhenQuick(c.waiting);
            ASSERT_EQ(Session().SeekWaiting(), c.waiting);
        }
        Session().SeekWhenQuick(c.target);
        EXPECT_EQ(Session().SeekWaiting(), -1);
        EXPECT_EQ(Session().CurrentFrame(), c.target);
        EXPECT_EQ(Session().CurrentStateHash(), RecordedHash(c.target));
        m_shell->SimulationLoop();
        EXPECT_EQ(Session().CurrentFrame(), c.target) << "a seek replaced landed after all";
    }
    Session().Keyframes().SetEnabled(true);
}

// The shell's tick builds ahead in the time left after its frame; a replay that waits on the
// person builds every tick even when no time is left, one that plays only in time left over.
TEST_F(TimelineTest, AReplayWaitingOnThePersonBuildsAheadEveryTickEvenWithNoTimeLeft)
{
    const struct
    {
        const char* name;
        bool playing;
        int64_t seek; // a seek asked for first, or -1
        bool builds;
    } cases[] = {
        {"paused", false, -1, true},
        {"playing, a seek waiting", true, 3900, true},
        {"playing", true, -1, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Session().StartReplay(Scripted());
        Session().SetReplayPlaying(c.playing);
        if (c.seek >= 0)
        {
            Session().SeekWhenQuick(c.seek);
            ASSERT_EQ(Session().SeekWaiting(), c.seek);
        }
        // No tick has begun on this shell's timer: the tick's own time is long gone.
        const int64_t before = Session().KeyframesBuiltTo();
        m_shell->UseTheRestOfTheTick();
        EXPECT_EQ(Session().KeyframesBuiltTo() > before, c.builds);
    }
}

// Un-paused at an earlier frame, the run plays what was recorded after it; the first new input
// for the world takes over from the frame it comes at, dropping the rest with a line, while a
// release, a move or a zoom does not. Played to the end, the run goes on live.
TEST_F(TimelineTest, UnpausedAtAnEarlierFrameTheRecordedFuturePlaysUntilNewInputTakesOver)
{
    const struct
    {
        const char* name;
        void (*give)(Shell& shell);
        bool takesOver;
    } inputs[] = {
        {"a release of a key not held", [](Shell& shell) { Release(shell, 'a'); }, false},
        {"a zoom", [](Shell& shell) { Press(shell, 'x'); }, false},
        {"a move of the pointer", [](Shell& shell) { shell.OnMotion(200, 200); }, false},
        {"a key press", [](Shell& shell) { Press(shell, 's'); }, true},
        {"a bomb", [](Shell& shell) { Press(shell, ' '); }, true},
        {"a restart", [](Shell& shell) { Press(shell, 'r'); }, true},
        {"a setting", [](Shell& shell) { shell.State().settings.velocityIterations = 20; }, true},
        {"a tuning row", TuneEveryRowToItsMiddle, true},
    };
    constexpr int64_t k_pauseAt = 400, k_lookAt = 200, k_playFor = 50;
    for (const auto& input : inputs)
    {
        SCOPED_TRACE(input.name);
        FreshShell(RandomPosition{7, 3});
        RunScriptTo(k_pauseAt);
        Press(*m_shell, 'p');
        m_shell->SimulationLoop();
        const std::vector<uint64_t> recorded = Session().CurrentSession().hashes;
        Session().SeekToFrame(k_lookAt);
        Press(*m_shell, 'p');
        for (int i = 0; i < k_playFor; ++i)
            m_shell->SimulationLoop();
        const int64_t at = k_lookAt + k_playFor;
        ASSERT_EQ(Session().CurrentSessionMode(), SessionMode::Browsing);
        ASSERT_EQ(Session().CurrentFrame(), at);
        EXPECT_EQ(Session().CurrentStateHash(), recorded[size_t(at - 1)]);
        EXPECT_EQ(Session().SessionFrameCount(), int64_t(recorded.size()));

        testing::internal::CaptureStdout();
        input.give(*m_shell);
        m_shell->SimulationLoop();
        const std::string said = testing::internal::GetCapturedStdout();
        if (!input.takesOver)
        {
            EXPECT_EQ(Session().CurrentSessionMode(), SessionMode::Browsing);
            EXPECT_EQ(Session().CurrentStateHash(), recorded[size_t(at)]);
            EXPECT_EQ(Session().SessionFrameCount(), int64_t(recorded.size()));
            EXPECT_EQ(said, "");
            continue;
        }
        EXPECT_EQ(Session().CurrentSessionMode(), SessionMode::Live);
        EXPECT_EQ(Session().SessionFrameCount(), at + 1);
        const std::string line = "new input at frame " + std::to_string(at) + ": the " +
                                 std::to_string(int64_t(recorded.size()) - at) +
                                 " recorded frames after it are dropped";
        EXPECT_EQ(CountLines(said, line), 1) << said;
        const std::vector<uint64_t> kept(recorded.begin(), recorded.begin() + at);
        EXPECT_EQ(std::vector<uint64_t>(Session().CurrentSession().hashes.begin(),
                                        Session().CurrentSession().hashes.begin() + at),
                  kept);
        for (int64_t frame : Session().Keyframes().Frames())
            EXPECT_LE(frame, at + 1) << "a keyframe of the dropped future";
        // What the run became replays.
        for (int i = 0; i < 30; ++i)
            m_shell->SimulationLoop();
        const std::string path = Write(Session().CurrentSession(), "took-over.session");
        const CheckRun run = CheckInNewProcess(path);
        EXPECT_EQ(run.status, 0) << run.out;
        std::remove(path.c_str());
    }

    // Played on to the run's end, it is live again and goes on, the journal whole.
    FreshShell(RandomPosition{7, 3});
    RunScriptTo(k_pauseAt);
    Press(*m_shell, 'p');
    m_shell->SimulationLoop();
    const std::vector<uint64_t> recorded = Session().CurrentSession().hashes;
    Session().SeekToFrame(k_pauseAt - 20);
    Press(*m_shell, 'p');
    testing::internal::CaptureStdout();
    for (int i = 0; i < 40; ++i)
        m_shell->SimulationLoop();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Session().CurrentSessionMode(), SessionMode::Live);
    EXPECT_EQ(State().settings.pause, 0);
    ASSERT_GT(Session().SessionFrameCount(), int64_t(recorded.size()));
    EXPECT_EQ(std::vector<uint64_t>(Session().CurrentSession().hashes.begin(),
                                    Session().CurrentSession().hashes.begin() + int64_t(recorded.size())),
              recorded);
}

// The slider's input ticks: one for every pixel column that holds a frame with input, in runs
// of a few frames to millions, input in every frame or a few; each frame's own column, frame
// by frame, is what they must give.
TEST(InputTicks, OneTickStandsInEveryColumnThatHoldsAFrameWithInput)
{
    constexpr int64_t k_long = 3000000;
    std::vector<int64_t> every(k_long);
    std::iota(every.begin(), every.end(), int64_t(1));
    std::vector<int64_t> clustered(every.begin(), every.begin() + 5000);
    for (int64_t f = 5001; f < k_long; f += 7919)
        clustered.push_back(f);
    clustered.push_back(k_long);
    const struct
    {
        const char* name;
        int64_t last;
        std::vector<int64_t> frames;
    } cases[] = {
        {"no input", 1000, {}},
        {"fewer frames than columns", 10, {1, 2, 3, 5, 8, 9, 10}},
        {"input in every frame of millions", k_long, every},
        {"a cluster, then now and then", k_long, clustered},
        {"the first frame and the last", k_long, {1, k_long}},
    };
    for (const auto& c : cases)
    {
        for (const float span : {301.0f, 1917.5f, 0.0f})
        {
            SCOPED_TRACE(std::string(c.name) + ", span " + std::to_string(span));
            const float from = 812.25f;
            std::vector<float> each;
            for (int64_t f : c.frames)
            {
                const float x = std::floor(from + span * float(double(f) / double(c.last)));
                if (each.empty() || each.back() != x)
                    each.push_back(x);
            }
            EXPECT_EQ(InputTickColumns(c.frames, c.last, from, span), each);
        }
    }
}

// A run with a long pause in it: one step back and forward pass over the paused frames, held
// keys play after a short hold, and the input jumps land on the frames that hold input.
TEST_F(TimelineTest, StepsPassOverStillFramesAndJumpsLandOnInput)
{
    RunScriptTo(100);     // 'd' pressed before frame 10
    Press(*m_shell, 'p'); // pause from frame 101
    for (int i = 0; i < 200; ++i)
        m_shell->SimulationLoop();
    Press(*m_shell, 'p'); // on from frame 301
    for (int i = 0; i < 100; ++i)
        m_shell->SimulationLoop();
    Press(*m_shell, 'p'); // paused again from frame 401
    for (int i = 0; i < 5; ++i)
        m_shell->SimulationLoop();
    ASSERT_EQ(Session().SessionFrameCount(), 405);
    const std::vector<int64_t> inputs = Session().InputFrames();
    EXPECT_EQ(inputs, (std::vector<int64_t>{10, 101, 301, 401}));
    const std::vector<uint64_t> hashes = Session().CurrentSession().hashes;

    const struct
    {
        int64_t from;
        void (SessionControl::*move)();
        int64_t to;
    } moves[] = {
        {405, &SessionControl::StepBack, 400},
        {400, &SessionControl::StepBack, 399},
        {301, &SessionControl::StepBack, 101},
        {101, &SessionControl::StepBack, 100},
        {250, &SessionControl::StepBack, 100},
        {100, &SessionControl::StepForward, 101},
        {101, &SessionControl::StepForward, 301},
        {301, &SessionControl::StepForward, 302},
        {400, &SessionControl::StepForward, 405},
        {1, &SessionControl::StepBack, 0},
        {350, &SessionControl::JumpToPreviousInput, 301},
        {301, &SessionControl::JumpToPreviousInput, 101},
        {10, &SessionControl::JumpToPreviousInput, 10},
        {0, &SessionControl::JumpToNextInput, 10},
        {101, &SessionControl::JumpToNextInput, 301},
        {302, &SessionControl::JumpToNextInput, 401},
        {401, &SessionControl::JumpToNextInput, 401},
    };
    for (const auto& m : moves)
    {
        Session().SeekToFrame(m.from);
        ASSERT_EQ(Session().CurrentFrame(), m.from);
        (Session().*m.move)();
        EXPECT_EQ(Session().CurrentFrame(), m.to) << "from " << m.from;
        if (m.to > 0)
        {
            EXPECT_EQ(Session().CurrentStateHash(), hashes[size_t(m.to - 1)]) << "from " << m.from;
        }
    }

    // "," held: a step at once, then after a quarter second's hold one step a frame, until let go.
    Session().SeekToFrame(350);
    m_shell->OnKeyboard(',', 0, 0);
    m_shell->SimulationLoop();
    EXPECT_EQ(Session().CurrentFrame(), 349);
    for (int i = 0; i < 14; ++i)
        m_shell->SimulationLoop();
    EXPECT_EQ(Session().CurrentFrame(), 349) << "played before the hold";
    for (int i = 0; i < 5; ++i)
        m_shell->SimulationLoop();
    EXPECT_EQ(Session().CurrentFrame(), 344);
    m_shell->OnKeyboardUp(',', 0, 0);
    for (int i = 0; i < 3; ++i)
        m_shell->SimulationLoop();
    const int64_t letGo = Session().CurrentFrame();
    for (int i = 0; i < 10; ++i)
        m_shell->SimulationLoop();
    EXPECT_EQ(Session().CurrentFrame(), letGo);
    EXPECT_EQ(Session().CurrentStateHash(), hashes[size_t(letGo - 1)]);
    // "." the other way, and Page Up / Page Down jump; none of them reached the test.
    m_shell->OnKeyboard('.', 0, 0);
    m_shell->SimulationLoop();
    EXPECT_EQ(Session().CurrentFrame(), letGo + 1);
    m_shell->OnKeyboardUp('.', 0, 0);
    m_shell->RouteSpecial(GLUT_KEY_PAGE_UP, 0, 0, 0);
    m_shell->SimulationLoop();
    EXPECT_EQ(Session().CurrentFrame(), 301);
    m_shell->RouteSpecial(GLUT_KEY_PAGE_DOWN, 0, 0, 0);
    m_shell->SimulationLoop();
    EXPECT_EQ(Session().CurrentFrame(), 401);
    EXPECT_EQ(Session().CurrentSessionMode(), SessionMode::Browsing);
    EXPECT_EQ(Session().SessionFrameCount(), 405);
}

// Playback at every kind of speed, forwards and backwards, lands on the recorded frames; a live
// run slowed steps every N ticks with the same time step, so its journal is a 1x run's.
TEST_F(TimelineTest, PlaybackSpeedsForwardsAndBackwardsStepTheRecordedFrames)
{
    const struct
    {
        int exponent;
        bool backwards;
        int ticks;
        int64_t moved;
        const char* text;
    } speeds[] = {
        {0, false, 5, 5, "1x"},
        {-1, false, 8, 4, "1/2x"},
        {-2, false, 8, 2, "1/4x"},
        {-3, false, 16, 2, "1/8x"},
        {1, false, 3, 6, "2x"},
        {3, false, 2, 16, "8x"},
        {0, true, 5, -5, "1x backwards"},
        {2, true, 3, -12, "4x backwards"},
        {-1, true, 4, -2, "1/2x backwards"},
    };
    Session().StartReplay(Scripted());
    for (const auto& speed : speeds)
    {
        SCOPED_TRACE(speed.text);
        Session().SetReplayPlaying(false);
        Session().SeekToFrame(1000);
        Session().SetSpeed(speed.exponent, speed.backwards);
        EXPECT_EQ(Session().SpeedText(), speed.text);
        Session().SetReplayPlaying(true);
        if (speed.exponent < 0)
            RunUntilTheFrameMoves();
        const int64_t from = Session().CurrentFrame();
        for (int i = 0; i < speed.ticks; ++i)
            m_shell->SimulationLoop();
        EXPECT_EQ(Session().CurrentFrame(), from + speed.moved);
        EXPECT_EQ(Session().CurrentStateHash(), RecordedHash(Session().CurrentFrame()));
    }
    // Backwards it rests at the start.
    Session().SetSpeed(3, true);
    Session().SeekToFrame(20);
    Session().SetReplayPlaying(true);
    for (int i = 0; i < 5; ++i)
        m_shell->SimulationLoop();
    EXPECT_EQ(Session().CurrentFrame(), 0);
    EXPECT_FALSE(Session().ReplayPlaying());

    // Live at 1/4x: 40 ticks, 10 frames, each the frame a 1x run has.
    FreshShell(RandomPosition{7, 3});
    Session().SetSpeed(-2, false);
    for (int i = 0; i < 40; ++i)
        m_shell->SimulationLoop();
    const std::vector<uint64_t> slowed = Session().CurrentSession().hashes;
    EXPECT_EQ(slowed.size(), 10u);
    FreshShell(RandomPosition{7, 3});
    for (int i = 0; i < 10; ++i)
        m_shell->SimulationLoop();
    EXPECT_EQ(Session().CurrentSession().hashes, slowed);
}
} // namespace

namespace
{
// Every request of a frame is carried out, however many of one kind it holds: three presses of
// "," are three steps back, three of "=" take 1x to 8x, two Page Ups are two jumps, and two
// Single Steps of a live run are two steps, the second in the next frame.
TEST_F(TimelineTest, EveryRequestOfAFrameCountsHoweverManyOfOneKindItHolds)
{
    ReplayWithKeyframes();
    Session().SeekToFrame(1000);
    const std::vector<int64_t> inputs = Session().InputFrames();
    const auto before1000 = std::lower_bound(inputs.begin(), inputs.end(), int64_t(1000));
    ASSERT_GE(before1000 - inputs.begin(), 2);
    const struct
    {
        const char* name;
        TimelineMove move;
        int times;
        int64_t frame; // where the replay then stands
        int speed;
        bool backwards;
    } cases[] = {
        {"three steps back", k_stepBack, 3, 997, 0, false},
        {"two steps forward", k_stepForward, 2, 999, 0, false},
        {"three times faster", k_faster, 3, 999, 3, false},
        {"two times slower", k_slower, 2, 999, 1, false},
        {"turned round twice", k_reverse, 2, 999, 1, false},
        {"two jumps to the input before", k_previousInput, 2, *(before1000 - 2), 1, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.times; ++i)
            State().requests.Ask(RequestKind::Timeline, c.move);
        m_shell->SimulationLoop();
        EXPECT_EQ(Session().CurrentFrame(), c.frame);
        EXPECT_EQ(Session().CurrentStateHash(), RecordedHash(Session().CurrentFrame()));
        EXPECT_EQ(Session().SpeedExponent(), c.speed);
        EXPECT_EQ(Session().Backwards(), c.backwards);
    }

    FreshShell(RandomPosition{7, 3});
    for (int i = 0; i < 5; ++i)
        m_shell->SimulationLoop();
    const int32 steps = State().test->m_stepCount;
    State().requests.Ask(RequestKind::SingleStep);
    State().requests.Ask(RequestKind::SingleStep);
    for (int i = 0; i < 5; ++i)
        m_shell->SimulationLoop();
    EXPECT_EQ(State().test->m_stepCount, steps + 2);
    EXPECT_NE(State().settings.pause, 0);
}
} // namespace

namespace
{
// Paused at an earlier frame, the drawing switches change the picture alone, as in a replay:
// ticked there, they stay through steps and the recorded future playing on, drop none of it,
// and reach the journal once the run is live again. Each row of the Draw group alike.
TEST_F(SessionTest, DrawingSwitchesSetAtAnEarlierFrameNeverTakeOver)
{
    for (int row = 0; row < k_settingCount; ++row)
    {
        if (!SettingChangesOnlyThePicture(row))
            continue;
        int32 Settings::*field = k_settingRows[row].field;
        SCOPED_TRACE(k_settingRows[row].name);
        FreshShell(RandomPosition{7, 3});
        RunScriptTo(200);
        m_shell->OnKeyboard('p', 0, 0);
        for (int i = 0; i < 3; ++i)
            m_shell->SimulationLoop();
        const std::vector<uint64_t> before = m_shell->Session().CurrentSession().hashes;
        const int64_t pausedAt = m_shell->Session().SessionFrameCount();
        const int32 recorded = State().settings.*field;

        m_shell->Session().SeekToFrame(150);
        ASSERT_EQ(m_shell->Session().CurrentSessionMode(), SessionMode::Browsing);
        // What the check box writes, and a step each way.
        State().settings.*field = recorded ? 0 : 1;
        m_shell->SimulationLoop();
        for (TimelineMove move : {k_stepForward, k_stepBack, k_stepForward})
        {
            State().requests.Ask(RequestKind::Timeline, move);
            m_shell->SimulationLoop();
            EXPECT_EQ(State().settings.*field, recorded ? 0 : 1) << "a step took the switch back";
        }
        ASSERT_EQ(m_shell->Session().CurrentFrame(), 151);

        // Un-paused there, with the switch as the person set it, the recorded future plays on
        // to its end, whole.
        State().settings.*field = recorded ? 0 : 1;
        m_shell->OnKeyboard('p', 0, 0);
        while (m_shell->Session().CurrentSessionMode() == SessionMode::Browsing &&
               m_shell->Session().CurrentFrame() < pausedAt)
        {
            m_shell->SimulationLoop();
            ASSERT_EQ(m_shell->Session().SessionFrameCount(), pausedAt) << "the recorded future was dropped";
            EXPECT_EQ(State().settings.*field, recorded ? 0 : 1);
        }
        EXPECT_EQ(m_shell->Session().CurrentFrame(), pausedAt);
        EXPECT_EQ(m_shell->Session().CurrentSessionMode(), SessionMode::Live);
        m_shell->SimulationLoop();
        const Journal& journal = m_shell->Session().CurrentSession();
        ASSERT_EQ(journal.FrameCount(), pausedAt + 1);
        for (int64_t f = 0; f < pausedAt; ++f)
            ASSERT_EQ(journal.hashes[size_t(f)], before[size_t(f)]) << "frame " << f + 1;
        // The switch as the person left it is the run's from its first live frame.
        const auto switched = std::find_if(journal.records.begin(), journal.records.end(),
                                           [&](const InputRecord& r)
                                           { return r.kind == RecordKind::Setting && r.code == row; });
        ASSERT_NE(switched, journal.records.end()) << "the switch never reached the journal";
        EXPECT_EQ(switched->frame, pausedAt + 1);
        EXPECT_EQ(switched->value, double(recorded ? 0 : 1));
        EXPECT_EQ(State().settings.*field, recorded ? 0 : 1);
    }
}
} // namespace
