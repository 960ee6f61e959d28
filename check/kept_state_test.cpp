// A test that is not the demo keeps state outside its memory: it declares it to the framework,
// and the session records it, seeks to any frame with it and replays it exactly, though the
// session layer names no test. The check runs a registry of its own: the demo and that test.
#include "app/Shell.h"
#include "app/session/HeadlessCheck.h"
#include "app/session/SessionControl.h"
#include "app/session/SessionFile.h"
#include "check/support/ShellFixture.h"
#include "framework/Keyframe.h"
#include "tests/PhysicsDrivenParticles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// The pushes given so far: outside the test, so that a restart keeps them, and every push is
// stronger than the one before.
int32_t g_pushes = 0;
const KeptGlobal keptPushes("pushes", &g_pushes);

class PushedBall : public ::Test
{
  public:
    PushedBall()
    {
        b2EdgeShape floor;
        floor.SetTwoSided(b2Vec2(-40.0f, 0.0f), b2Vec2(40.0f, 0.0f));
        m_groundBody->CreateFixture(&floor, 0.0f);
        b2BodyDef bd;
        bd.type = b2_dynamicBody;
        bd.position.Set(0.0f, 0.5f);
        m_ball = m_world->CreateBody(&bd);
        b2CircleShape circle;
        circle.m_radius = 0.5f;
        m_ball->CreateFixture(&circle, 1.0f);
    }

    static ::Test* Create() { return new PushedBall; }

    void Keyboard(unsigned char key) override
    {
        if (key != 'c')
            return;
        ++g_pushes;
        m_ball->ApplyLinearImpulseToCenter(b2Vec2(0.5f * float(g_pushes), 2.0f), true);
    }

    void AddStateTo(StateHash& hash) const override
    {
        ::Test::AddStateTo(hash);
        hash.Add(g_pushes);
    }

  private:
    b2Body* m_ball = nullptr;
};
} // namespace

TestEntry g_testEntries[] = {
    {"Physics driven particles", zandrel_PhysicsDrivenParticles::Create},
    {"Pushed ball", PushedBall::Create},
    {nullptr, nullptr},
};

namespace
{
constexpr int k_width = 1280;
constexpr int k_height = 720;

size_t KeptIndex(const char* name)
{
    const std::vector<KeptGlobalInfo>& declared = KeptGlobalsDeclared();
    return size_t(std::find_if(declared.begin(), declared.end(),
                               [&](const KeptGlobalInfo& g) { return g.name == name; }) -
                  declared.begin());
}

class KeptStateTest : public check::ShellFixture
{
  protected:
    void SetUp() override
    {
        MakeShell(k_width, k_height);
        // Built between frames, so the seeks below land on keyframes this process took.
        m_shell->Session().SetBuildsAheadInAChild(false);
        g_followCar = true;
        g_pushes = 3;
        RestoreRandomPosition(RandomPosition{});
        m_shell->CreateFirstTest();
        m_shell->OnReshape(k_width, k_height);
    }
    void TearDown() override
    {
        ShellFixture::TearDown();
        g_followCar = true;
        g_pushes = 0;
    }

    // Runs to `last`, pressing the test's key where `pushAt` says and restarting at `restartAt`;
    // the pushes after every frame, from frame 0.
    std::vector<int32_t> RunTo(int64_t last, const std::vector<int64_t>& pushAt, int64_t restartAt)
    {
        std::vector<int32_t> after = {g_pushes};
        while (m_shell->Session().CurrentFrame() < last)
        {
            const int64_t next = m_shell->Session().CurrentFrame() + 1;
            if (next == 2)
                m_shell->OnKeyboard(']', 0, 0);
            if (std::count(pushAt.begin(), pushAt.end(), next) > 0)
                m_shell->OnKeyboard('c', 0, 0);
            if (next == restartAt)
                m_shell->OnKeyboard('r', 0, 0);
            m_shell->SimulationLoop();
            after.push_back(g_pushes);
        }
        return after;
    }
};

// The second test is switched to in the run's second frame, pushed five times and restarted in
// between. The start keeps the pushes under their name beside the demo's follow; every seek,
// from keyframes or by playing the journal again, lands on its frame's hash with the pushes that
// frame had, across the restart; the file's header holds them, and the file read back replays
// exactly from a start that differs from the process's now. A file without the line, as one
// written by a build without the test, starts from the value the global was declared with.
TEST_F(KeptStateTest, ATestsKeptGlobalIsRecordedSeekedAndReplayedExactly)
{
    std::vector<int32_t> pushesAfter = RunTo(400, {20, 90, 91, 260, 330}, 200);
    ASSERT_STREQ(State().entry->name, "Pushed ball");
    ASSERT_EQ(g_pushes, 8);
    m_shell->OnKeyboard('p', 0, 0);
    m_shell->SimulationLoop();
    pushesAfter.push_back(g_pushes);
    const Journal run = m_shell->Session().CurrentSession();

    EXPECT_GE(m_shell->Session().Keyframes().Count(), 3u);
    for (int64_t target : {150, 30, 399, 89, 250, 5, 331, 1})
    {
        m_shell->Session().SeekToFrame(target);
        ASSERT_EQ(m_shell->Session().CurrentFrame(), target);
        EXPECT_EQ(g_pushes, pushesAfter[size_t(target)]) << "frame " << target;
        EXPECT_EQ(m_shell->Session().CurrentStateHash(), run.hashes[size_t(target - 1)])
            << "frame " << target;
    }

    const size_t pushes = KeptIndex("pushes");
    ASSERT_LT(pushes, KeptGlobalsDeclared().size());
    ASSERT_EQ(run.start.kept.size(), KeptGlobalsDeclared().size());
    EXPECT_EQ(run.start.kept[pushes], 3);
    EXPECT_EQ(run.start.kept[KeptIndex("follow")], 1);

    const std::string path =
        std::string(testing::TempDir()) + "kept_state_" + std::to_string(getpid()) + ".session";
    std::string error;
    ASSERT_TRUE(WriteSessionFile(path, run, RegisteredTestNames(), &error)) << error;
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    // Among the header's lines, before the settings; in the order the globals were declared.
    const std::string header = text.substr(0, text.find("\nsetting ") + 1);
    EXPECT_NE(header.find("\nfollow 1\n"), std::string::npos) << header;
    EXPECT_NE(header.find("\npushes 3\n"), std::string::npos) << header;

    Journal read;
    const SessionReadResult result =
        ReadSessionText("kept.session", text, RegisteredTestNames(), LinkedBox2dVersion(), &read);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(read.start.kept, run.start.kept);
    g_pushes = 77;
    g_followCar = false;
    const HeadlessVerdict verdict = CheckSessionHeadless(m_shell->Session().Player(), read);
    EXPECT_TRUE(verdict.Identical()) << "parts at frame " << verdict.parted.frame << " " << verdict.broken;
    EXPECT_EQ(verdict.frames, run.FrameCount());
    EXPECT_EQ(g_pushes, 8);

    std::string older = text;
    older.erase(older.find("pushes 3\n"), 9);
    Journal old;
    ASSERT_TRUE(ReadSessionText("old.session", older, RegisteredTestNames(), LinkedBox2dVersion(), &old).ok);
    EXPECT_EQ(old.start.kept[pushes], 0);
    EXPECT_EQ(old.start.kept[KeptIndex("follow")], 1);
}
} // namespace
