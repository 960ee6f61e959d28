// The tools window as the person left it, kept from one start to the next: the file's place
// under the configuration folder, what it holds, and shells of the test's own that read and
// write it in a scratch folder, moved and opened through the shell's event routing.
#include "app/ControlPanel.h"
#include "app/Shell.h"
#include "app/ToolsLayout.h"
#include "check/support/ScratchFolder.h"
#include "check/support/ShellFixture.h"

#include <GL/freeglut.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace
{
constexpr int k_width = 1280;
constexpr int k_height = 720;
constexpr const char* k_toolsWindow = "Tools (F2)###Tools";

bool Exists(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ToolsLayoutFile, LivesUnderXdgConfigHomeElseHomeAndNeverInTheWorkingFolder)
{
    struct Case
    {
        const char* xdg;
        const char* home;
        const char* path;
    };
    const Case cases[] = {
        {"/x/config", "/home/a", "/x/config/harness/tools-window"},
        {nullptr, "/home/a", "/home/a/.config/harness/tools-window"},
        {"", "/home/a", "/home/a/.config/harness/tools-window"},
        // A relative XDG_CONFIG_HOME is to be ignored, as the rule says: it would be the
        // working folder's.
        {"config", "/home/a", "/home/a/.config/harness/tools-window"},
        {"config", "home", ""},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + ", " + (c.home ? c.home : "(unset)"));
        EXPECT_EQ(ToolsLayoutPath(c.xdg, c.home), c.path);
    }
}

TEST(ToolsLayoutFile, GivesBackWhatWasWrittenAndPassesOverWhatItDoesNotUnderstand)
{
    check::ScratchFolder folder("harness-layout-file");
    ASSERT_TRUE(folder.Made());
    const std::string path = folder.Path("deeper/harness/tools-window");
    ToolsLayout written;
    written.fromRight = 412;
    written.fromTop = -3;
    written.collapsed = true;
    written.sections = {{"Capture", false}, {"Physics driven particles", true}};
    std::string error;
    ASSERT_TRUE(WriteToolsLayout(path, written, &error)) << error;
    ToolsLayout read;
    ASSERT_TRUE(ReadToolsLayout(path, &read));
    EXPECT_EQ(read, written);
    EXPECT_FALSE(Exists(path + ".partial"));

    std::ofstream(path) << "place 20 30\nnonsense here\nplace twenty\nsection 1 Session\ncollapsed 0\n";
    ASSERT_TRUE(ReadToolsLayout(path, &read));
    EXPECT_EQ(read.fromRight, 20);
    EXPECT_EQ(read.fromTop, 30);
    EXPECT_FALSE(read.collapsed);
    EXPECT_EQ(read.sections, (std::map<std::string, bool>{{"Session", true}}));

    ToolsLayout untouched = written;
    EXPECT_FALSE(ReadToolsLayout(folder.Path("none"), &untouched));
    EXPECT_EQ(untouched, written);
    EXPECT_FALSE(WriteToolsLayout("", written, &error));
}

// A shell as main starts one, keeping the tools window's layout in a scratch folder of the
// check's own.
class ToolsLayoutTest : public check::ShellFixture
{
  protected:
    void SetUp() override { ASSERT_TRUE(m_folder.Made()); }

    std::string LayoutPath() const { return m_folder.Path("config/harness/tools-window"); }

    void Start(bool keep = true)
    {
        MakeShell(k_width, k_height);
        m_shell->CreateFirstTest();
        if (keep)
            m_shell->Panel().KeepToolsLayoutIn(LayoutPath());
        m_shell->Panel().CreatePanel();
        m_shell->OnReshape(k_width, k_height);
        Park();
        Frames(3);
    }

    void Frames(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            m_shell->SimulationLoop();
    }

    // The pointer over the world's bottom left, where it hovers no control.
    void Park() { m_shell->OnPassiveMotion(10, k_height - 10); }

    ImGuiWindow* Tools() { return ImGui::FindWindowByName(k_toolsWindow); }

    // Whether the header of this label in the tools window is open.
    bool Open(const char* label, bool otherwise)
    {
        ImGuiWindow* tools = Tools();
        const int open = tools->StateStorage.GetInt(ImHashStr(label, 0, tools->ID), otherwise ? 1 : 0);
        return open != 0;
    }

    void Press(int x, int y)
    {
        m_shell->OnPassiveMotion(x, y);
        Frames();
        m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, 0);
        Frames(2);
    }
    void Release(int x, int y)
    {
        m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, x, y, 0);
        Frames(3);
        Park();
        Frames(2);
    }
    void Click(int x, int y)
    {
        Press(x, y);
        Release(x, y);
    }

    // The title bar taken hold of left of its middle and moved by (dx, dy), a step a frame.
    void DragTitleBar(int dx, int dy)
    {
        const ImGuiWindow* tools = Tools();
        const int x = int(tools->Pos.x) + 100, y = int(tools->Pos.y) + int(tools->TitleBarHeight() / 2);
        Press(x, y);
        for (int step = 1; step <= 5; ++step)
        {
            m_shell->OnMotion(x + dx * step / 5, y + dy * step / 5);
            Frames();
        }
        Release(x + dx, y + dy);
    }

    // The header's middle, in window pixels, from where ImGui laid it out in the last frame.
    void ClickHeader(const char* label)
    {
        ImGuiWindow* tools = Tools();
        const ImGuiID id = ImHashStr(label, 0, tools->ID);
        for (int y = int(tools->Pos.y); y < int(tools->Pos.y + tools->Size.y); y += 2)
        {
            m_shell->OnPassiveMotion(int(tools->Pos.x) + 40, y);
            Frames();
            if (GImGui->HoveredId == id)
            {
                Click(int(tools->Pos.x) + 40, y);
                return;
            }
        }
        ADD_FAILURE() << "no header \"" << label << "\" in the tools window";
    }

    check::ScratchFolder m_folder{"harness-tools-layout"};
};

// With no file yet the tools window opens where it always opened, the sections as at first, and
// a run in which the person changes nothing writes nothing.
TEST_F(ToolsLayoutTest, WithoutAFileTheToolsWindowOpensAsAtFirstAndNothingIsWritten)
{
    Start(false);
    const PixelRect unkept = State().toolsArea;
    Start();
    Frames(30);
    const PixelRect kept = State().toolsArea;
    EXPECT_EQ(kept.x, unkept.x);
    EXPECT_EQ(kept.y, unkept.y);
    EXPECT_EQ(kept.width, unkept.width);
    EXPECT_EQ(kept.height, unkept.height);
    EXPECT_TRUE(Open("Capture", true));
    EXPECT_FALSE(Open(State().entry->name, false));
    EXPECT_FALSE(Exists(LayoutPath())) << "a run that changed nothing wrote " << ReadText(LayoutPath());
}

// Moved by its title bar, a section closed and the test's opened, then collapsed: each start after
// that shows it so, beside the strip at the place it was left, whatever the window's size.
TEST_F(ToolsLayoutTest, WhereThePersonLeftItTheNextStartShowsIt)
{
    Start();
    const PixelRect before = State().toolsArea;
    DragTitleBar(-300, 120);
    const PixelRect moved = State().toolsArea;
    ASSERT_EQ(moved.x, before.x - 300) << "the drag did not move the tools window";
    ASSERT_EQ(moved.y, before.y + 120);
    ClickHeader("Capture");
    ASSERT_FALSE(Open("Capture", true));
    ClickHeader(State().entry->name);
    ASSERT_TRUE(Open(State().entry->name, false));
    ASSERT_TRUE(Exists(LayoutPath())) << "nothing written";

    Start();
    EXPECT_EQ(State().toolsArea.x, moved.x);
    EXPECT_EQ(State().toolsArea.y, moved.y);
    EXPECT_FALSE(Open("Capture", true));
    EXPECT_TRUE(Open(State().entry->name, false));
    EXPECT_TRUE(Open("###Session", true));
    // A wider window keeps it as far from the strip.
    m_shell->OnReshape(k_width + 200, k_height);
    Frames(3);
    EXPECT_EQ(State().toolsArea.x, moved.x + 200);
    m_shell->OnReshape(k_width, k_height);
    Frames(3);

    // Collapsed by the arrow at the left of its title bar.
    const ImGuiWindow* tools = Tools();
    Click(int(tools->Pos.x) + int(tools->TitleBarHeight() / 2),
          int(tools->Pos.y) + int(tools->TitleBarHeight() / 2));
    ASSERT_TRUE(Tools()->Collapsed) << "the arrow did not collapse the tools window";
    Start();
    EXPECT_TRUE(Tools()->Collapsed);
    EXPECT_EQ(State().toolsArea.x, moved.x);
}

// A place kept from a larger window still leaves the title bar in reach in a smaller one.
TEST_F(ToolsLayoutTest, AKeptPlaceBeyondTheWindowIsBroughtBackIntoReach)
{
    ToolsLayout far;
    far.fromRight = -5000;
    far.fromTop = 5000;
    std::string error;
    ASSERT_TRUE(WriteToolsLayout(LayoutPath(), far, &error)) << error;
    Start();
    const PixelRect tools = State().toolsArea;
    EXPECT_GE(tools.x, 0);
    EXPECT_LT(tools.x + 20, k_width - State().stripWidth);
    EXPECT_GE(tools.y, 0);
    EXPECT_LT(tools.y + 20, k_height);
}
} // namespace
