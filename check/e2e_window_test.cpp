// A window that cannot be seen runs on at its rate: covered whole by another program's window,
// iconified at start (-iconic) or while it runs, a run of --frames ends, and what it wrote is
// what the same run shown beside it wrote: the screenshot of its last frame and the journal of
// every frame. On X servers of their own: a bare one, where a window stands exactly where it is
// put and stacks where it is mapped, and one with openbox, which keeps an -iconic window iconified.
#include "check/e2e/HarnessFixture.h"
#include "check/e2e/PrivateServer.h"
#include "check/support/PngFile.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace e2e;

// Three seconds at 60 frames a second: the window is hidden long before its run ends.
constexpr long k_frames = 180;
// Far longer than a run takes on a loaded two-core machine; spent in full only when it fails.
constexpr Ms k_runTimeout{60000};
constexpr Ms k_conditionTimeout{20000};
constexpr Ms k_pollPeriod{50};
// Both windows fit the screen side by side; the hidden one stands at the top left.
constexpr int k_width = 640;
constexpr int k_height = 480;
const char* const k_hiddenPlace = "640x480+0+0";
const char* const k_shownPlace = "640x480+700+0";
// The recording line and the hint the window shows at start, and room for one more.
constexpr int k_messageLines = 3;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

template <typename Condition> bool WaitUntil(const Condition& done, Ms timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(k_pollPeriod);
    }
}

// One server for every check of a suite; each check makes its own connection to it.
template <bool WithWindowManager> class OutOfSightTest : public testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        s_server = new PrivateServer;
        s_serverRuns = s_server->Start() && (!WithWindowManager || s_server->StartWindowManager());
    }

    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_serverRuns) << s_server->Error();
        m_x = std::make_unique<XDriver>();
        ASSERT_TRUE(m_x->Connected()) << m_x->Error();
        ASSERT_TRUE(m_folder.Enter()) << "no folder of its own";
    }

    void TearDown() override
    {
        m_hidden.Kill();
        m_shown.Kill();
        m_x.reset();
        if (!m_folder.Leave())
            ADD_FAILURE() << "cannot go back to the folder before " << m_folder.Path();
    }

    // The run the check hides, with `options` (-iconic, say); the shown run is started once it
    // is hidden, so that each window is the only one of its title while a check looks for it.
    // Both write a screenshot of the last frame and a journal.
    void StartHidden(const std::vector<std::string>& options = {})
    {
        std::vector<std::string> hidden = Run("hidden", k_hiddenPlace);
        hidden.insert(hidden.end(), options.begin(), options.end());
        ASSERT_TRUE(m_hidden.Start(hidden)) << m_hidden.Error();
    }
    void StartShown() { ASSERT_TRUE(m_shown.Start(Run("shown", k_shownPlace))) << m_shown.Error(); }

    // The hidden run's window as soon as it exists, mapped or not; 0 if it never came.
    WindowId HiddenWindow()
    {
        std::vector<WindowId> found;
        WaitUntil(
            [&]
            {
                found = m_x->WindowsTitled(HarnessWindowTitle());
                return !found.empty() || !m_hidden.Running();
            },
            k_conditionTimeout);
        return found.empty() ? 0 : found.front();
    }

    // True once the window manager keeps the window iconified while its run goes on.
    bool IconifiedWhileRunning(WindowId window)
    {
        const bool iconified =
            WaitUntil([&] { return m_x->Iconified(window) || !m_hidden.Running(); }, k_conditionTimeout);
        return iconified && m_hidden.Running();
    }

    // Both runs end on their own with status 0, and wrote the same: the last frame's picture (the
    // messages aside, which keep the wall clock's time) and the journal of every frame.
    void ExpectBothEndAlike()
    {
        const auto hidden = m_hidden.WaitForExit(k_runTimeout);
        ASSERT_TRUE(hidden.has_value())
            << "the hidden window's run of " << k_frames << " frames has not ended after a minute";
        EXPECT_TRUE(hidden->Succeeded()) << hidden->Describe();
        const auto shown = m_shown.WaitForExit(k_runTimeout);
        ASSERT_TRUE(shown.has_value()) << "the shown window's run has not ended after a minute";
        ASSERT_TRUE(shown->Succeeded()) << shown->Describe();

        const Image shownPicture = check::ReadPng(m_folder.Path("shown.png"));
        const Image hiddenPicture = check::ReadPng(m_folder.Path("hidden.png"));
        ASSERT_EQ(shownPicture.width, k_width);
        ASSERT_EQ(shownPicture.height, k_height);
        const PanelStrip panel = MeasurePanel(shownPicture);
        ASSERT_TRUE(panel.found) << "the shown run's picture has no panel";
        EXPECT_EQ(DifferingPixels(WithoutMessages(hiddenPicture, panel.left, k_messageLines),
                                  WithoutMessages(shownPicture, panel.left, k_messageLines)),
                  0)
            << "the hidden window's screenshot is not the shown one's";

        const std::string journal = ReadFile(m_folder.Path("shown.session"));
        EXPECT_NE(journal.find("\n" + std::to_string(k_frames) + " hash "), std::string::npos)
            << "the shown run's journal has no last frame";
        EXPECT_EQ(ReadFile(m_folder.Path("hidden.session")), journal);
    }

    std::unique_ptr<XDriver> m_x;
    HarnessProcess m_hidden;
    HarnessProcess m_shown;

  private:
    static std::vector<std::string> Run(const std::string& name, const char* place)
    {
        return {"-geometry",    place,         "--frames", std::to_string(k_frames),
                "--screenshot", name + ".png", "--record", name + ".session"};
    }

    static PrivateServer* s_server;
    static bool s_serverRuns;
    check::ScratchFolder m_folder{"harness-out-of-sight"};
};

template <bool WithWindowManager> PrivateServer* OutOfSightTest<WithWindowManager>::s_server = nullptr;
template <bool WithWindowManager> bool OutOfSightTest<WithWindowManager>::s_serverRuns = false;

// On a bare server: no window manager moves, decorates or restacks a window.
using CoveredWindowTest = OutOfSightTest<false>;
// Under openbox, which iconifies a window as a person's click on its minimise button does.
using IconifiedWindowTest = OutOfSightTest<true>;

TEST_F(CoveredWindowTest, AWindowCoveredByAnotherProgramsWindowRunsItsFramesToTheEnd)
{
    StartHidden();
    const WindowId window = m_x->FindWindow(HarnessWindowTitle());
    ASSERT_NE(window, 0u) << m_x->Error();
    // Mapped last, the other window stacks above it, over every pixel of it.
    ASSERT_NE(m_x->OpenWindow("Another program", k_width + 20, k_height + 20), 0u) << m_x->Error();
    m_x->Sync();
    ASSERT_TRUE(m_hidden.Running()) << "the run ended before the other window covered it";
    StartShown();
    ExpectBothEndAlike();
}

TEST_F(IconifiedWindowTest, AnIconicWindowRunsItsFramesToTheEnd)
{
    StartHidden({"-iconic"});
    const WindowId window = HiddenWindow();
    ASSERT_NE(window, 0u) << "the -iconic run made no window";
    ASSERT_TRUE(IconifiedWhileRunning(window)) << "the window was not iconified while its run went on";
    StartShown();
    ExpectBothEndAlike();
}

TEST_F(IconifiedWindowTest, AWindowIconifiedWhileItRunsRunsItsFramesToTheEnd)
{
    StartHidden();
    const WindowId window = m_x->FindWindow(HarnessWindowTitle());
    ASSERT_NE(window, 0u) << m_x->Error();
    m_x->Iconify(window);
    ASSERT_TRUE(IconifiedWhileRunning(window)) << "the window was not iconified while its run went on";
    StartShown();
    ExpectBothEndAlike();
}
} // namespace
