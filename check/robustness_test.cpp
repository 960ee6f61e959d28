// Bad input handled soundly: a window shrunk to nothing, a wheel zoom run to the limits of a
// float, and a view centre or body position that is no longer a number; and the random-input
// driver's own verdict when the application ends a run early.
#include "app/EventRouter.h"
#include "app/Shell.h"
#include "check/random/Invariants.h"
#include "check/support/ShellFixture.h"
#include "tests/PhysicsDrivenParticles.h"

#include <GL/freeglut.h>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <sys/wait.h>

namespace
{
class Robustness : public check::ShellFixture
{
protected:
    void SetUp() override
    {
        g_followCar = true;
        MakeShell();
        m_shell->CreateFirstTest();
        m_shell->Resize(1280, 720);
    }

    void TearDown() override
    {
        ShellFixture::TearDown();
        g_followCar = true;
    }

    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            m_shell->SimulationLoop();
            ASSERT_EQ(CheckShellInvariants(State()), "") << "frame " << i;
        }
    }

    void PressHome() { m_shell->KeyboardSpecialWithModifiers(GLUT_KEY_HOME, 0); }

    zandrel_PhysicsDrivenParticles& Demo()
    {
        return *dynamic_cast<zandrel_PhysicsDrivenParticles*>(State().test);
    }

    static b2Vec2 Projected(const b2Vec2& p)
    {
        float m[16];
        glGetFloatv(GL_PROJECTION_MATRIX, m);
        return {m[0] * p.x + m[4] * p.y + m[12], m[1] * p.x + m[5] * p.y + m[13]};
    }

    // After Home the view is zoom 1 around (0, 20): (0, 20) projects to the middle.
    void ExpectHomeView()
    {
        EXPECT_EQ(State().viewZoom, 1.0f);
        const b2Vec2 centre = Projected(b2Vec2(0.0f, 20.0f));
        EXPECT_NEAR(centre.x, 0.0f, 1e-5f);
        EXPECT_NEAR(centre.y, 0.0f, 1e-5f);
        const b2Vec2 top = Projected(b2Vec2(0.0f, 45.0f));
        EXPECT_NEAR(top.y, 1.0f, 1e-5f);
    }
};

TEST_F(Robustness, WindowShrunkToNothingKeepsRunning)
{
    for (auto [w, h] : {std::pair{1280, 0}, std::pair{0, 0}, std::pair{1, 1}, std::pair{0, 720}})
    {
        m_shell->OnReshape(w, h);
        Frames(5);
        // Clicks and drags on a window of no size pick nothing and pan nowhere.
        m_shell->RouteMouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 0, 0, 0);
        m_shell->OnMotion(3, 3);
        m_shell->RouteMouse(GLUT_RIGHT_BUTTON, GLUT_UP, 3, 3, 0);
        m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 0, 0, GLUT_ACTIVE_SHIFT);
        m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, 1, 1, 0);
        Frames(2);
        EXPECT_TRUE(State().settings.viewCenter.IsValid()) << w << "x" << h;
    }
    m_shell->OnReshape(1280, 720);
    Frames(1);
}

TEST_F(Robustness, WheelZoomRunToTheLimitsOfAFloatRecoversWithHome)
{
    g_followCar = false;
    struct Case
    {
        const char* name;
        int direction;
    };
    for (const Case& c : {Case{"out", -1}, Case{"in", +1}})
    {
        for (int i = 0; i < 2000; ++i)
            m_shell->OnMouseWheel(0, c.direction, 100, 100);
        const float zoom = State().viewZoom;
        // Out it overflows to infinity; in it sinks to the smallest float there is.
        EXPECT_TRUE(c.direction < 0 ? std::isinf(zoom) : zoom < 1e-40f) << c.name << " zoom " << zoom;
        Frames(3);

        // Picking, aiming and dragging at such a zoom put nothing unusable into the world.
        m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 500, 300, GLUT_ACTIVE_SHIFT);
        m_shell->OnMotion(10, 10);
        m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, 10, 10, 0);
        m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 500, 300, 0);
        m_shell->OnMotion(20, 20);
        m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, 20, 20, 0);
        Frames(3);
        for (b2Body* b = State().test->m_world->GetBodyList(); b; b = b->GetNext())
            ASSERT_TRUE(b->GetPosition().IsValid() && b->GetLinearVelocity().IsValid()) << c.name;

        PressHome();
        ExpectHomeView();
    }
}

TEST_F(Robustness, ViewCentreThatIsNoNumberKeepsTheLastProjectionUntilHome)
{
    g_followCar = false;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (b2Vec2 centre : {b2Vec2(nan, 20.0f), b2Vec2(0.0f, inf), b2Vec2(-inf, nan)})
    {
        State().settings.viewCenter = centre;
        Frames(3);
        // Right-dragging and arrow keys on a broken view stay broken only in the view.
        m_shell->RouteMouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 300, 300, 0);
        m_shell->OnMotion(310, 320);
        m_shell->RouteMouse(GLUT_RIGHT_BUTTON, GLUT_UP, 310, 320, 0);
        m_shell->KeyboardSpecialWithModifiers(GLUT_KEY_LEFT, 0);
        Frames(2);
        PressHome();
        EXPECT_EQ(State().settings.viewCenter, b2Vec2(0.0f, 20.0f));
        ExpectHomeView();
    }
}

TEST_F(Robustness, CarPositionThatIsNoNumberIsNotFollowedAndNothingCrashes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Frames(2);
    const b2Vec2 followed = State().settings.viewCenter;
    ASSERT_TRUE(followed.IsValid());

    Demo().m_carBody->SetTransform(b2Vec2(nan, nan), 0.0f);
    m_shell->Keyboard('d', 0, 0);
    for (int i = 0; i < 60; ++i)
        m_shell->SimulationLoop();
    EXPECT_EQ(State().settings.viewCenter, followed) << "the camera stays where it last had a number";
    m_shell->KeyboardUp('d', 0, 0);

    PressHome();
    m_shell->Keyboard('f', 0, 0); // stop following, then Home shows (0, 20) again
    PressHome();
    m_shell->SimulationLoop();
    EXPECT_EQ(State().settings.viewCenter, b2Vec2(0.0f, 20.0f));

    // A restart brings back a car with numbers.
    m_shell->Keyboard('r', 0, 0);
    Frames(3);
    EXPECT_TRUE(Demo().m_carBody->GetPosition().IsValid());
}
} // namespace

namespace
{
// Without a display the application says so and fails; it does not crash.
TEST(NoDisplay, SaysSoAndExitsWithFailure)
{
    const std::string command = std::string("env -u DISPLAY ") + HARNESS_BINARY + " 2>&1";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), out))
        text += buffer;
    const int status = pclose(out);

    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << text;
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(text.find("failed to open display"), std::string::npos) << text;
}
} // namespace

namespace
{
// The random-input driver's verdict on a run: a run that the application ends before its last
// event fails, naming the seed and the event, although the application itself exits with 0; a
// run whose recording does not replay fails, naming the seed and the frame where they part.
TEST(RandomInputDriver, FailsARunTheApplicationEndsEarlyOrWhoseRecordingPartsNamingSeedAndWhere)
{
    struct Case
    {
        const char* name;
        const char* arguments;
        bool passes;
        const char* says;
    };
    const Case cases[] = {
        {"the whole run", "--seed 3 --events 4000", true, "seed 3: the run's own session replays, "},
        {"the world changed behind the journal", "--seed 3 --events 4000 --unjournalled-at 200", false,
         "the run's own session parts from its replay at frame "},
        {"quit at event 1200", "--seed 3 --events 4000 --quit-at 1200", false,
         "the application ended the run after event 1200 (seed 3); replay with --seed 3 --events 1201"},
        {"quit at the first event", "--seed 9 --events 4000 --quit-at 0", false, "after event 0 (seed 9)"},
    };
    for (const Case& c : cases)
    {
        const std::string command = std::string(HARNESS_RANDOM_INPUT) + " " + c.arguments + " 2>&1";
        FILE* out = popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr);
        std::string text;
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), out))
            text += buffer;
        const int status = pclose(out);

        ASSERT_TRUE(WIFEXITED(status)) << c.name << ": ended by a signal: " << text;
        EXPECT_EQ(WEXITSTATUS(status) == 0, c.passes) << c.name << ": " << text;
        EXPECT_EQ(text.find("the run's own session replays") != std::string::npos, c.passes)
            << c.name << ": " << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << c.name << ": " << text;
    }
}
} // namespace
