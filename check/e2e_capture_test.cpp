// Screenshots taken in the running application with F12, compared with the window as the X
// server shows it, and F12 where the screenshots folder cannot be made. The application runs
// in a fresh folder of its own, where it makes screenshots/.
#include "app/ShellState.h"
#include "check/e2e/HarnessFixture.h"
#include "check/support/PngFile.h"

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using namespace e2e;

std::vector<std::string> PngsIn(const std::string& dir)
{
    std::vector<std::string> found;
    if (DIR* d = opendir(dir.c_str()))
    {
        while (dirent* e = readdir(d))
        {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
                found.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    return found;
}

std::vector<std::string> FilesIn(const std::string& dir)
{
    std::vector<std::string> found;
    if (DIR* d = opendir(dir.c_str()))
    {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                found.push_back(e->d_name);
        closedir(d);
    }
    return found;
}

class ScreenshotTest : public HarnessInFolderTest
{
  protected:
    ScreenshotTest() : HarnessInFolderTest("harness-screenshot") {}

    // Waits until two pictures a few frames apart are the same (`same`) or differ.
    bool WaitForPicture(bool same, Image* last)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        Image before = Capture();
        while (std::chrono::steady_clock::now() < end)
        {
            m_x.Wait(Ms(100));
            const Image now = Capture();
            if ((DifferingPixels(before, now) == 0) == same)
            {
                *last = now;
                return true;
            }
            before = now;
        }
        return false;
    }

    std::vector<std::string> WaitForPngs(const std::string& dir)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end)
        {
            const std::vector<std::string> found = PngsIn(dir);
            if (!found.empty())
                return found;
            m_x.Wait(Ms(50));
        }
        return {};
    }
};

TEST_F(ScreenshotTest, F12WritesThePictureTheXServerShows)
{
    // Paused, the window shows the same picture frame after frame.
    ASSERT_TRUE(m_x.TapKey(XK_p));
    Image still;
    ASSERT_TRUE(WaitForPicture(true, &still)) << "the paused picture never settled";

    ASSERT_TRUE(m_x.TapKey(XK_F12));
    const std::vector<std::string> written = WaitForPngs(m_folder.Path("screenshots"));
    ASSERT_EQ(written.size(), 1u) << "F12 wrote no screenshot under screenshots/";
    const Image shot = check::ReadPng(written[0]);
    ScreenshotOnFailure keep(shot, "screenshot");
    ASSERT_FALSE(shot.Empty()) << written[0] << " is no readable PNG";
    // The window says where the picture went, in the message's place, which the picture taken
    // before the message came does not show.
    const int world = m_geometry.width - k_panelWidth;
    const Image shown = CaptureUntil([&](const Image& i) { return MessageInk(i, world) > 20; });
    ScreenshotOnFailure keepShown(shown, "shown");
    EXPECT_GT(MessageInk(shown, world), 20) << "no message of the screenshot in the window";
    EXPECT_EQ(MessageInk(shot, world), 0) << "the screenshot shows a message";
    EXPECT_EQ(shot.width, shown.width);
    EXPECT_EQ(shot.height, shown.height);
    EXPECT_EQ(DifferingPixels(WithoutMessages(shot, world), WithoutMessages(shown, world)), 0)
        << written[0] << " differs from the window";
    // Named for the UTC date and time it was taken.
    const std::string name = written[0].substr(written[0].rfind('/') + 1);
    EXPECT_EQ(name.size(), std::string("2026-01-31_23-59-59.123Z.png").size()) << name;
}

// A held F12, with the repeats a desktop server sends some 25 times a second, takes one
// picture, not one a repeat.
TEST_F(ScreenshotTest, AHeldF12WithRepeatsWritesOneScreenshot)
{
    ASSERT_TRUE(m_x.KeyDown(XK_F12)) << m_x.Error();
    for (int i = 0; i < 6; ++i)
    {
        m_x.Wait(Ms(40));
        ASSERT_TRUE(m_x.RepeatKey(XK_F12)) << m_x.Error();
    }
    ASSERT_TRUE(m_x.KeyUp(XK_F12)) << m_x.Error();
    // A picture that stands still after p shows frames drawn after every F12 above, so each
    // request has been served; the application writes them all before it ends.
    ASSERT_TRUE(m_x.TapKey(XK_p));
    Image still;
    ASSERT_TRUE(WaitForPicture(true, &still)) << "the paused picture never settled";
    ASSERT_TRUE(m_x.TapKey(XK_Escape));
    const auto status = m_app.WaitForExit(Ms(10000));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->Succeeded()) << status->Describe();
    EXPECT_EQ(PngsIn(m_folder.Path("screenshots")).size(), 1u);
}

// The picture is written beside the frame loop; quitting at once still leaves it whole.
TEST_F(ScreenshotTest, EscapeRightAfterF12StillLeavesTheWholePicture)
{
    ASSERT_TRUE(m_x.TapKey(XK_F12, k_noModifiers, Ms(30)));
    // Its file is opened when a frame has taken the picture; quit the moment it is there.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (FilesIn(m_folder.Path("screenshots")).empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(FilesIn(m_folder.Path("screenshots")).empty()) << "no frame took the picture";
    ASSERT_TRUE(m_x.TapKey(XK_Escape, k_noModifiers, Ms(30)));
    const auto status = m_app.WaitForExit(Ms(10000));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->Succeeded()) << status->Describe();
    const std::vector<std::string> written = PngsIn(m_folder.Path("screenshots"));
    ASSERT_EQ(written.size(), 1u);
    const Image shot = check::ReadPng(written[0]);
    EXPECT_EQ(shot.width, m_geometry.width);
    EXPECT_EQ(shot.height, m_geometry.height);
}

TEST_F(ScreenshotTest, F12WhereTheFolderCannotBeMadeLeavesTheApplicationRunning)
{
    // A file in the folder's place: no folder, no screenshot.
    std::ofstream(m_folder.Path("screenshots")) << "in the way\n";
    ASSERT_TRUE(m_x.TapKey(XK_F12));
    ASSERT_TRUE(m_x.TapKey(XK_F12));
    Image moving;
    EXPECT_TRUE(WaitForPicture(false, &moving)) << "the window stopped drawing";
    EXPECT_TRUE(m_app.Running()) << m_app.Status()->Describe();
    EXPECT_TRUE(PngsIn(m_folder.Path()).empty());
    // It goes on taking keys: Escape still ends it well.
    ASSERT_TRUE(m_x.TapKey(XK_Escape));
    const auto status = m_app.WaitForExit(Ms(10000));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->Succeeded()) << status->Describe();
}

// A video recorded to an encoder that has stopped (SIGSTOP) and reads nothing: a stand-in for
// ffmpeg, first on the application's PATH, that stops itself.
class StoppedEncoderTest : public ScreenshotTest
{
  protected:
    std::vector<std::string> Arguments() const override { return {"--video", "clip.mp4"}; }

    void SetUp() override
    {
        const std::string bin = m_folder.Path("bin");
        ASSERT_EQ(mkdir(bin.c_str(), 0777), 0);
        std::ofstream(bin + "/ffmpeg") << "#!/bin/sh\nkill -STOP $$\ncat > /dev/null\n";
        ASSERT_EQ(chmod((bin + "/ffmpeg").c_str(), 0755), 0);
        const char* path = std::getenv("PATH");
        m_path = path ? path : "";
        setenv("PATH", (bin + ":" + m_path).c_str(), 1);
        ScreenshotTest::SetUp();
        setenv("PATH", m_path.c_str(), 1);
    }

    std::string m_path;
};

// The window goes on drawing and taking keys, and Escape ends the process, though the encoder
// takes no frame and never ends by itself; the unfinished video is left nowhere.
TEST_F(StoppedEncoderTest, TheWindowGoesOnAndEscapeEndsTheRun)
{
    Image moving;
    ASSERT_TRUE(WaitForPicture(false, &moving)) << "the window stopped drawing";
    ASSERT_TRUE(WaitForPicture(false, &moving)) << "the window stopped drawing";
    ASSERT_TRUE(m_x.TapKey(XK_Escape));
    const auto status = m_app.WaitForExit(Ms(60000));
    ASSERT_TRUE(status.has_value()) << "Escape did not end the run";
    EXPECT_TRUE(status->exited) << status->Describe();
    for (const std::string& name : FilesIn(m_folder.Path()))
        EXPECT_EQ(name.find("clip"), std::string::npos) << name << " was left";
}
} // namespace
