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
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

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

TEST_F(SessionTest, RecordingThatCannotBeWrittenLetsTheRunGoOn)
{
    for (const char* path : {"/nonexistent-folder/run.session", "/dev/full"})
    {
        SCOPED_TRACE(path);
        FreshShell(RandomPosition{});
        testing::internal::CaptureStderr();
        RecordTo(path);
        for (int i = 0; i < 20; ++i)
            SimulationLoop();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(path), std::string::npos) << err;
        EXPECT_NE(err.find("the run goes on unrecorded"), std::string::npos) << err;
        EXPECT_EQ(CurrentFrame(), 20);
        EXPECT_EQ(SessionFrameCount(), 20);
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
