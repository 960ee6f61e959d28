// The keyboard focus taken by another window under a real window manager: a key held in the
// application when the person switches to another window is released there, though its release
// goes to the other window, and the run with that release replays. The checks run on an X
// server of their own with openbox managing its windows, so that no window manager is left on
// the server the other checks share.
#include "check/e2e/HarnessFixture.h"
#include "check/e2e/KeyRecords.h"
#include "check/e2e/PrivateServer.h"

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using namespace e2e;

// A server of its own with another program's window on it, and openbox managing that window.
class ServerWithWindowManager
{
  public:
    // Starts them; false, with the reason in Error(), if one would not start.
    bool Start(const std::string& otherTitle)
    {
        if (!m_server.Start())
            return Fail(m_server.Error());
        // Open before the window manager starts, which takes on the windows already there.
        m_otherProgram = std::make_unique<XDriver>();
        if (!m_otherProgram->Connected() || m_otherProgram->OpenWindow(otherTitle) == 0)
            return Fail(m_otherProgram->Error());
        m_otherProgram->Sync();
        if (!m_server.StartWindowManager() || !m_server.WaitUntilManaged(otherTitle))
            return Fail(m_server.Error());
        return true;
    }

    void Stop()
    {
        m_otherProgram.reset();
        m_server.Stop();
    }

    const std::string& Error() const { return m_error; }

  private:
    bool Fail(const std::string& error)
    {
        m_error = error;
        return false;
    }

    PrivateServer m_server;
    std::unique_ptr<XDriver> m_otherProgram;
    std::string m_error;
};

ServerWithWindowManager* g_server = nullptr;
bool g_serverRuns = false;

const char* const k_otherTitle = "Another program";

class FocusTest : public HarnessTest
{
  protected:
    static void SetUpTestSuite()
    {
        g_server = new ServerWithWindowManager;
        g_serverRuns = g_server->Start(k_otherTitle);
    }

    static void TearDownTestSuite()
    {
        g_server->Stop();
        delete g_server;
        g_server = nullptr;
    }

    std::vector<std::string> Arguments() const override { return {"--record", SessionPath()}; }

    // The application's window, opened after the other one, has the focus.
    void SetUp() override
    {
        ASSERT_TRUE(g_serverRuns) << g_server->Error();
        m_other = m_x.FindWindow(k_otherTitle);
        ASSERT_NE(m_other, 0u) << m_x.Error();
        HarnessTest::SetUp();
        ASSERT_TRUE(m_x.WaitForFocus(m_window, k_conditionTimeout)) << m_x.Error();
    }

    void TearDown() override
    {
        HarnessTest::TearDown();
        std::remove(SessionPath().c_str());
    }

    static std::string SessionPath()
    {
        static const std::string path =
            std::string(testing::TempDir()) + "e2e_focus_" + std::to_string(getpid()) + ".session";
        return path;
    }

    // Switches windows as a person does through the window manager.
    static bool SwitchTo(const std::string& title)
    {
        HarnessProcess wmctrl;
        if (!StartOutsideProgram(wmctrl, "wmctrl", {"-a", title}))
            return false;
        const auto status = wmctrl.WaitForExit(Ms(10000));
        return status && status->Succeeded();
    }

    WindowId m_other = 0;
};

TEST_F(FocusTest, AKeyHeldWhenTheWindowManagerSwitchesToAnotherWindowIsReleased)
{
    const std::string path = SessionPath();
    const size_t first = ReadKeyRecords(path).size();
    ASSERT_TRUE(m_x.KeyDown(XK_d)) << m_x.Error();
    ASSERT_TRUE(WaitForKeyRecord(path, first, false, 'd', k_conditionTimeout))
        << "d's press was not journalled";

    ASSERT_TRUE(SwitchTo(k_otherTitle));
    ASSERT_TRUE(m_x.WaitForFocus(m_other, k_conditionTimeout)) << m_x.Error();
    // d is still down on the server: only the focus tells the application that it is over.
    const bool released = WaitForKeyRecord(path, first, true, 'd', k_conditionTimeout);
    ASSERT_TRUE(m_x.KeyUp(XK_d)) << m_x.Error(); // to the other window
    EXPECT_TRUE(released) << "d is still held by the test with the focus elsewhere: "
                          << Describe(ReadKeyRecords(path), first);

    ASSERT_TRUE(SwitchTo(HarnessWindowTitle()));
    ASSERT_TRUE(m_x.WaitForFocus(m_window, k_conditionTimeout)) << m_x.Error();
    EXPECT_EQ(KeyRecordsAfterAMarker(m_x, path, first, k_conditionTimeout),
              "key 100, keyup 100, key 113, keyup 113");

    // The release is journalled like any other record: the run replays to the same hashes.
    ASSERT_TRUE(m_x.TapKey(XK_Escape)) << m_x.Error();
    const auto ended = m_app.WaitForExit(Ms(10000));
    ASSERT_TRUE(ended && ended->Succeeded()) << (ended ? ended->Describe() : "still running");
    HarnessProcess check;
    ASSERT_TRUE(check.Start({"--replay", path, "--check"})) << check.Error();
    const auto checked = check.WaitForExit(Ms(60000));
    ASSERT_TRUE(checked.has_value()) << "the check still runs after a minute";
    EXPECT_TRUE(checked->Succeeded()) << checked->Describe();
}
} // namespace
