
// Pictures and video written by the real binary from the command line, with and without
// ffmpeg and with an encoder that fails; what may stand where an output goes (links, FIFOs,
// devices), a run killed while it writes, and the window's size; and the writers on their
// own, on a full disk and in a folder that does not exist. Each check works in a fresh folder.
#include "app/FrameCapture.h"
#include "app/VideoRecorder.h"
#include "app/session/SessionControl.h"
#include "app/session/SessionFile.h"
#include "check/e2e/HarnessFixture.h"
#include "check/support/PngFile.h"
#include "check/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
struct ProcessRun
{
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The kind of file at `path` itself (a link is a link), or 0 when there is nothing.
mode_t KindAt(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

bool OnPath(const char* program)
{
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Mean brightness of a band of rows across the world left of the panel and of its tools window.
double Brightness(const xcapture::Image& image, int top, int bottom)
{
    double sum = 0.0;
    long n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 300; x < 700; ++x, ++n)
        {
            const xcapture::Rgb c = image.At(x, y);
            sum += c.r + c.g + c.b;
        }
    return n > 0 ? sum / (3.0 * double(n)) : 0.0;
}

// At start the sky is black above the car and the concrete grey below it: a picture the
// right way up has the dark band on top.
void ExpectUpright(const xcapture::Image& image)
{
    ASSERT_EQ(image.height, 720);
    EXPECT_LT(Brightness(image, 150, 300), 10.0) << "no dark sky at the top";
    EXPECT_GT(Brightness(image, 600, 700), 30.0) << "no grey ground at the bottom";
}

class CaptureTest : public testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(m_folder.Made()); }

    std::string Path(const std::string& name) const { return m_folder.Path(name); }

    // The binary in the check's folder; `environment` goes before it through env(1), and
    // `wrapper` is the command that runs it, if any.
    ProcessRun Run(const std::string& arguments, const std::string& environment = "",
                   const std::string& wrapper = "") const
    {
        const std::string errPath = Path("stderr.txt");
        const std::string command = "cd '" + m_folder.Path() + "' && env " + environment + " " + wrapper +
                                    " " + HARNESS_BINARY + " " + arguments + " 2>'" + errPath + "'";
        ProcessRun run;
        FILE* out = popen(command.c_str(), "r");
        EXPECT_NE(out, nullptr);
        if (!out)
            return run;
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), out))
            run.out += buffer;
        const int status = pclose(out);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.err = ReadFile(errPath);
        return run;
    }

    // A stand-in for ffmpeg, first on the PATH, made of this shell script.
    std::string FakeFfmpeg(const std::string& script) const
    {
        const std::string bin = Path("bin");
        mkdir(bin.c_str(), 0777);
        std::ofstream(bin + "/ffmpeg") << "#!/bin/sh\n" << script << "\n";
        chmod((bin + "/ffmpeg").c_str(), 0755);
        return "PATH='" + bin + ":" + std::getenv("PATH") + "'";
    }

    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(m_folder.Path().c_str()))
        {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.' && std::string(e->d_name) != "stderr.txt" &&
                    std::string(e->d_name) != "bin")
                    names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }

    check::ScratchFolder m_folder{"harness-capture"};
};

TEST_F(CaptureTest, ScreenshotWritesTheWholeWindowAndExitsZero)
{
    const ProcessRun run = Run("--screenshot shot.png --frames 30");
    EXPECT_EQ(run.status, 0) << run.err;
    const xcapture::Image image = check::ReadPng(Path("shot.png"));
    ASSERT_FALSE(image.Empty()) << "no readable PNG";
    EXPECT_EQ(image.width, 1280);
    EXPECT_EQ(image.height, 720);
    // The picture is the window: the panel strip at its right edge, the car's red left of it.
    const e2e::PanelStrip panel = e2e::MeasurePanel(image);
    ASSERT_TRUE(panel.found);
    EXPECT_EQ(panel.width, 200);
    EXPECT_GT(xcapture::CountPixels(image, xcapture::Span(0, 0, panel.left, 720),
                                    [](const xcapture::Rgb& c) { return c.r > 200 && c.g < 30 && c.b < 30; }),
              50);
    ExpectUpright(image);
    EXPECT_EQ(Files(), std::vector<std::string>{"shot.png"}) << "something besides the picture was left";
}

// Height of the panel's first label, "Tests": the first run of rows from the top of the strip
// that hold white ink at its left.
int FirstLabelHeight(const xcapture::Image& image, const e2e::PanelStrip& panel)
{
    auto inked = [&](int y)
    {
        return xcapture::CountPixels(image, {panel.left, y, panel.width / 3, 1},
                                     [](const xcapture::Rgb& c)
                                     { return c.r > 200 && c.g > 200 && c.b > 200; }) > 0;
    };
    int top = 0;
    while (top < image.height && !inked(top))
        ++top;
    int bottom = top;
    while (bottom < image.height && inked(bottom))
        ++bottom;
    return bottom - top;
}

TEST_F(CaptureTest, UiScaleWidensThePanelStripAndItsLettersByItsFactor)
{
    int labelAtOne = 0;
    for (const char* scale : {"1", "0.5", "2"})
    {
        SCOPED_TRACE(scale);
        const ProcessRun run = Run(std::string("--ui-scale ") + scale + " --screenshot shot.png --frames 5");
        ASSERT_EQ(run.status, 0) << run.err;
        const xcapture::Image image = check::ReadPng(Path("shot.png"));
        const e2e::PanelStrip panel = e2e::MeasurePanel(image);
        ASSERT_TRUE(panel.found);
        const double factor = std::atof(scale);
        EXPECT_EQ(panel.width, int(200 * factor));
        const int label = FirstLabelHeight(image, panel);
        if (factor == 1.0)
        {
            labelAtOne = label;
        }
        else if (factor > 1.0)
        {
            EXPECT_NEAR(double(label) / double(labelAtOne), factor, 0.3)
                << label << " against " << labelAtOne;
        }
    }
    EXPECT_GT(labelAtOne, 5);
}

// The overlay's lines left of the panel, top down: runs of rows with the text's light red in
// them, or that red under the walls' translucent grey, above the car.
std::vector<xcapture::Extent> OverlayLines(const xcapture::Image& image, int right, int bottom)
{
    const xcapture::PixelTest ink = [](const xcapture::Rgb& c)
    { return c.r >= 150 && c.g >= 110 && c.r - c.g >= 30 && std::abs(c.g - c.b) <= 8; };
    std::vector<xcapture::Extent> lines;
    bool inLine = false;
    for (int y = 0; y < bottom; ++y)
    {
        const xcapture::Extent row = xcapture::Measure(image, xcapture::Span(0, y, right, y + 1), ink);
        if (row.found && !inLine)
            lines.push_back(row);
        else if (row.found)
        {
            xcapture::Extent& line = lines.back();
            line.left = std::min(line.left, row.left);
            line.right = std::max(line.right, row.right);
            line.bottom = y;
            line.count += row.count;
        }
        inLine = row.found;
    }
    return lines;
}

// The title and the demo's two lines at --ui-scale F are the lines at scale 1 magnified by the
// whole factor nearest F: as tall, as wide and as far down as that many times theirs, and apart.
TEST_F(CaptureTest, UiScaleMagnifiesTheOverlayLinesByTheNearestWholeFactor)
{
    struct Case
    {
        const char* scale;
        int magnified;
    };
    std::vector<xcapture::Extent> atOne;
    for (const Case& c : {Case{"1", 1}, Case{"2", 2}, Case{"1.5", 2}, Case{"3", 3}})
    {
        SCOPED_TRACE(std::string("--ui-scale ") + c.scale);
        const ProcessRun run =
            Run(std::string("--ui-scale ") + c.scale + " --screenshot shot.png --frames 5");
        ASSERT_EQ(run.status, 0) << run.err;
        const xcapture::Image image = check::ReadPng(Path("shot.png"));
        const e2e::PanelStrip panel = e2e::MeasurePanel(image);
        ASSERT_TRUE(panel.found);
        const std::vector<xcapture::Extent> lines = OverlayLines(image, panel.left, 80 * c.magnified);
        ASSERT_EQ(lines.size(), 3u) << "the title and the two help lines, each apart from the next";
        if (c.magnified == 1)
            atOne = lines;
        ASSERT_EQ(atOne.size(), 3u);
        const int k = c.magnified;
        for (size_t i = 0; i < lines.size(); ++i)
        {
            SCOPED_TRACE("line " + std::to_string(i) + ": " + xcapture::ToString(lines[i]) + " against " +
                         xcapture::ToString(atOne[i]) + " at scale 1");
            EXPECT_EQ(lines[i].top, k * atOne[i].top);
            // The keys line runs under the panel at a larger scale.
            if (i == 1)
                continue;
            EXPECT_EQ(lines[i].Height(), k * atOne[i].Height());
            EXPECT_EQ(lines[i].Width(), k * atOne[i].Width());
        }
    }
    EXPECT_GT(atOne[0].Height(), 12) << xcapture::ToString(atOne[0]);
}

TEST_F(CaptureTest, VideoOfAHundredAndTwentyFramesIsAnMp4OfThemAt1280x720)
{
    if (!OnPath("ffmpeg") || !OnPath("ffprobe"))
        GTEST_SKIP() << "ffmpeg is not installed (script/bootstrap installs it)";
    const ProcessRun run = Run("--video clip.mp4 --frames 120");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Files(), std::vector<std::string>{"clip.mp4"});
    FILE* probe = popen(("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                         "stream=width,height,r_frame_rate,nb_read_frames -of default=noprint_wrappers=1 '" +
                         Path("clip.mp4") + "'")
                            .c_str(),
                        "r");
    ASSERT_NE(probe, nullptr);
    std::string report;
    char line[256];
    while (fgets(line, sizeof(line), probe))
        report += line;
    EXPECT_EQ(pclose(probe), 0);
    EXPECT_EQ(report, "width=1280\nheight=720\nr_frame_rate=60/1\nnb_read_frames=120\n");
    // Its frames stand the right way up.
    ASSERT_EQ(std::system(("ffmpeg -v error -i '" + Path("clip.mp4") +
                           "' -vf 'select=eq(n\\,60)' -frames:v 1 '" + Path("frame.png") + "'")
                              .c_str()),
              0);
    ExpectUpright(check::ReadPng(Path("frame.png")));
}

// --world-only: the picture and the video hold the world alone, left of the strip: what the
// window shows there, but for the tools window over it.
TEST_F(CaptureTest, WorldOnlyPicturesAndVideosHoldTheWorldAlone)
{
    ASSERT_EQ(Run("--screenshot whole.png --frames 30").status, 0);
    const ProcessRun run = Run("--world-only --screenshot world.png --frames 30");
    ASSERT_EQ(run.status, 0) << run.err;
    const xcapture::Image whole = check::ReadPng(Path("whole.png"));
    const xcapture::Image world = check::ReadPng(Path("world.png"));
    ASSERT_FALSE(whole.Empty() || world.Empty());
    EXPECT_EQ(world.width, 1280 - 200);
    EXPECT_EQ(world.height, 720);
    // The panel's windows are of one colour, the strip's commonest.
    const e2e::PanelStrip panel = e2e::MeasurePanel(whole);
    ASSERT_TRUE(panel.found);
    const xcapture::PixelTest panelColour = xcapture::NearTo(panel.backgroundColour, 2);
    EXPECT_GT(xcapture::CountPixels(whole, xcapture::Span(0, 0, panel.left, 720), panelColour), 10000)
        << "no tools window over the world of the whole window's picture";
    EXPECT_EQ(xcapture::CountPixels(world, world.Bounds(), panelColour), 0)
        << "the panel in the world's picture";
    // Left of the tools window the two are the same picture.
    int differing = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 700; ++x)
            differing += xcapture::Near(world.At(x, y), whole.At(x, y), 0) ? 0 : 1;
    EXPECT_EQ(differing, 0);

    if (!OnPath("ffmpeg") || !OnPath("ffprobe"))
        GTEST_SKIP() << "ffmpeg is not installed (script/bootstrap installs it)";
    ASSERT_EQ(Run("--world-only --video clip.mp4 --frames 20").status, 0);
    FILE* probe = popen(("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                         "stream=width,height,nb_read_frames -of default=noprint_wrappers=1 '" +
                         Path("clip.mp4") + "'")
                            .c_str(),
                        "r");
    ASSERT_NE(probe, nullptr);
    std::string report;
    char line[256];
    while (fgets(line, sizeof(line), probe))
        report += line;
    EXPECT_EQ(pclose(probe), 0);
    EXPECT_EQ(report, "width=1080\nheight=720\nnb_read_frames=20\n");
}

TEST_F(CaptureTest, WithoutFfmpegTheVideoComesAsNumberedPngs)
{
    const ProcessRun run = Run("--video clip.mp4 --frames 12", "PATH=/nonexistent");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("ffmpeg is not installed"), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(Path("clip.mp4")));
    for (int i = 1; i <= 12; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "clip-%06d.png", i);
        const xcapture::Image frame = check::ReadPng(Path(name));
        EXPECT_EQ(frame.width, 1280) << name;
        EXPECT_EQ(frame.height, 720) << name;
        // The first frame comes before the view is set up; by the last the scene is drawn.
        if (i == 12)
            ExpectUpright(frame);
    }
    EXPECT_FALSE(Exists(Path("clip-000013.png")));
}

TEST_F(CaptureTest, AnEncoderThatFailsLeavesNoFileAndTheRunFails)
{
    struct Case
    {
        const char* name;
        const char* script;
    };
    const Case cases[] = {
        {"ffmpeg ends before reading", "exit 3"},
        // Reads everything and writes part of the file, then fails as on a full disk.
        {"ffmpeg fails at the end",
         "for last; do :; done; head -c 5000 /dev/zero > \"$last\"; cat > /dev/null; exit 1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ProcessRun run = Run("--video clip.mp4 --frames 20", FakeFfmpeg(c.script));
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("no video written to clip.mp4"), std::string::npos) << run.err;
        EXPECT_TRUE(Files().empty()) << Files().front();
    }
}

TEST_F(CaptureTest, AnUnwritableFolderIsReportedAndTheRunFails)
{
    struct Case
    {
        const char* arguments;
        const char* mentions;
    };
    const Case cases[] = {
        {"--screenshot missing/shot.png --frames 3", "missing/shot.png"},
        {"--video missing/clip.mp4 --frames 3", "missing/clip.mp4"},
        {"--record missing/run.session --frames 3", "missing/run.session"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        const ProcessRun run = Run(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("No such file or directory"), std::string::npos) << run.err;
        EXPECT_TRUE(Files().empty());
    }
}

// What a check can put where an output goes, in its own folder.
enum class Obstacle
{
    Fifo,
    Directory,
    Socket,
    CharacterDevice,
    LinkToFifo,
    DanglingLink,
};

// Makes the obstacle at `path`; false with the reason when this system does not allow it.
bool MakeObstacle(Obstacle obstacle, const std::string& path, std::string* why)
{
    int made = -1;
    switch (obstacle)
    {
    case Obstacle::Fifo:
        made = mkfifo(path.c_str(), 0666);
        break;
    case Obstacle::Directory:
        made = mkdir(path.c_str(), 0777);
        break;
    case Obstacle::Socket:
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
        made = fd < 0 ? -1 : bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        if (fd >= 0)
            close(fd);
        break;
    }
    case Obstacle::CharacterDevice:
        // The numbers of the null device, in the check's own folder.
        made = mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3));
        break;
    case Obstacle::LinkToFifo:
        made = mkfifo((path + "-fifo").c_str(), 0666);
        if (made == 0)
            made = symlink((path + "-fifo").c_str(), path.c_str());
        break;
    case Obstacle::DanglingLink:
        made = symlink("nowhere/at-all", path.c_str());
        break;
    }
    if (made != 0)
        *why = std::strerror(errno);
    return made == 0;
}

struct ObstacleRow
{
    const char* name;
    Obstacle obstacle;
};

const ObstacleRow k_obstacles[] = {
    {"a FIFO", Obstacle::Fifo},
    {"a directory", Obstacle::Directory},
    {"a socket", Obstacle::Socket},
    {"a character device", Obstacle::CharacterDevice},
    {"a link to a FIFO", Obstacle::LinkToFifo},
    {"a link to nothing", Obstacle::DanglingLink},
};

// Without a display: a refusal that comes before the window opens is the only message, where
// a run that got as far as the window would fail on the missing display instead.
TEST_F(CaptureTest, OutputsOverWhatIsNoRegularFileAreRefusedBeforeTheWindowOpens)
{
    for (const ObstacleRow& row : k_obstacles)
    {
        for (const char* option : {"--screenshot", "--video", "--record"})
        {
            SCOPED_TRACE(std::string(option) + " onto " + row.name);
            const std::string target = Path("target");
            std::string why;
            if (!MakeObstacle(row.obstacle, target, &why))
            {
                std::printf("skipping %s: it cannot be made here: %s\n", row.name, why.c_str());
                continue;
            }
            const mode_t kind = KindAt(target);
            const ProcessRun run =
                Run(std::string(option) + " target --frames 3", "-u DISPLAY", "timeout 60");
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find("target: is "), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("display"), std::string::npos) << "the window was tried: " << run.err;
            EXPECT_EQ(KindAt(target), kind) << "the target was replaced";
            EXPECT_EQ(KindAt(Path("target.partial")), mode_t(0)) << "a partial file was made";
            std::system(("rm -rf '" + target + "' '" + target + "-fifo'").c_str());
        }
    }
}

TEST_F(CaptureTest, OutputsIntoAMissingFolderAreRefusedBeforeTheWindowOpens)
{
    for (const char* option : {"--screenshot", "--video", "--record"})
    {
        SCOPED_TRACE(option);
        const ProcessRun run =
            Run(std::string(option) + " missing/out --frames 3", "-u DISPLAY", "timeout 60");
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("missing/out: No such file or directory"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("display"), std::string::npos) << "the window was tried: " << run.err;
        EXPECT_TRUE(Files().empty());
    }
}

// As other tools do, a link to a file stays a link and the file it points at gets what is
// written; nothing is left beside either.
TEST_F(CaptureTest, ALinkToAFileIsWrittenThrough)
{
    struct Case
    {
        const char* option;
        const char* extension;
        const char* opening; // how the written file begins
        bool needsFfmpeg;
    };
    const Case cases[] = {
        {"--screenshot", ".png", "\x89PNG", false},
        {"--record", ".session", "harness-session", false},
        {"--video", ".mp4", "", true},
    };
    ASSERT_EQ(mkdir(Path("out").c_str(), 0777), 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.option);
        if (c.needsFfmpeg && !OnPath("ffmpeg"))
        {
            std::printf("skipping %s: ffmpeg is not installed\n", c.option);
            continue;
        }
        const std::string real = std::string("out/real") + c.extension;
        const std::string link = std::string("link") + c.extension;
        std::ofstream(Path(real)) << "what was there before\n";
        ASSERT_EQ(symlink(real.c_str(), Path(link).c_str()), 0);
        const ProcessRun run = Run(std::string(c.option) + " " + link + " --frames 12");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(KindAt(Path(link)), mode_t(S_IFLNK)) << "the link was replaced";
        char pointsAt[256] = {};
        EXPECT_GT(readlink(Path(link).c_str(), pointsAt, sizeof(pointsAt) - 1), 0);
        EXPECT_EQ(std::string(pointsAt), real);
        const std::string written = ReadFile(Path(real));
        EXPECT_EQ(written.find("what was there before"), std::string::npos) << "the file kept its old text";
        EXPECT_EQ(written.rfind(c.opening, 0), 0u) << written.substr(0, 16);
        if (c.needsFfmpeg)
        {
            EXPECT_NE(written.find("ftyp"), std::string::npos) << "no MP4";
        }
        std::vector<std::string> here = Files();
        std::sort(here.begin(), here.end());
        EXPECT_EQ(here, (std::vector<std::string>{link, "out"}));
        std::vector<std::string> inOut;
        if (DIR* d = opendir(Path("out").c_str()))
        {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    inOut.push_back(e->d_name);
            closedir(d);
        }
        EXPECT_EQ(inOut, std::vector<std::string>{real.substr(4)});
        unlink(Path(link).c_str());
        unlink(Path(real).c_str());
    }
}

// Sets a signal to its default action for the children started while it lives (a shell may
// have started the checks with SIGINT ignored, which a child would inherit).
class DefaultSignal
{
  public:
    explicit DefaultSignal(int signal) : m_signal(signal)
    {
        struct sigaction action
        {
        };
        action.sa_handler = SIG_DFL;
        sigaction(m_signal, &action, &m_before);
    }
    ~DefaultSignal() { sigaction(m_signal, &m_before, nullptr); }

  private:
    int m_signal;
    struct sigaction m_before
    {
    };
};

// Waits until the file is there and holds at least `bytes`, or the process has ended.
bool WaitForFile(xcapture::HarnessProcess& app, const std::string& path, off_t bytes)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end && app.Running())
    {
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && st.st_size >= bytes)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A big screenshot is encoded for about a second after its partial file is made; a video's
// partial file stands from the start until the recording stops.
TEST_F(CaptureTest, ARunKilledWhileItWritesLeavesNoPartialFile)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        const char* partial;
        off_t bytes; // the partial holds this much when the signal goes
        bool needsFfmpeg;
    };
    const Case cases[] = {
        {"a big screenshot",
         {"-geometry", "4096x4096", "--screenshot", Path("shot.png"), "--frames", "1"},
         "shot.png.partial",
         0,
         false},
        {"a video", {"--video", Path("clip.mp4")}, "clip.mp4.partial", 1, true},
    };
    for (const Case& c : cases)
    {
        for (int signal : {SIGTERM, SIGINT})
        {
            SCOPED_TRACE(std::string(c.name) + ", " + strsignal(signal));
            if (c.needsFfmpeg && !OnPath("ffmpeg"))
            {
                std::printf("skipping %s: ffmpeg is not installed\n", c.name);
                continue;
            }
            xcapture::HarnessProcess app;
            {
                const DefaultSignal inherited(signal);
                ASSERT_TRUE(app.Start(c.arguments)) << app.Error();
            }
            ASSERT_TRUE(WaitForFile(app, Path(c.partial), c.bytes)) << "no partial file while it ran";
            ASSERT_EQ(kill(app.Pid(), signal), 0);
            const auto status = app.WaitForExit(std::chrono::seconds(30));
            ASSERT_TRUE(status.has_value()) << "it did not end";
            EXPECT_TRUE(status->signalled && status->signal == signal) << status->Describe();
            for (const std::string& name : Files())
                EXPECT_EQ(name.find(".partial"), std::string::npos) << name << " was left behind";
            std::system(("rm -f '" + m_folder.Path() + "'/*").c_str());
        }
    }
}

// Every form of -geometry opens a window of its size, the default size filling in what it
// does not give.
TEST_F(CaptureTest, GeometryGivesTheSizeOfTheWindow)
{
    struct Case
    {
        const char* geometry;
        int width, height;
    };
    const Case cases[] = {
        {"640x480", 640, 480}, {"+10+10", 1280, 720},      {"640", 640, 720},
        {"x400", 1280, 400},   {"=300x200-0-0", 300, 200},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.geometry);
        const ProcessRun run =
            Run(std::string("-geometry ") + c.geometry + " --screenshot shot.png --frames 3");
        ASSERT_EQ(run.status, 0) << run.err;
        const xcapture::Image image = check::ReadPng(Path("shot.png"));
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
    }
}

xcapture::Image Picture()
{
    xcapture::Image image;
    image.width = 3;
    image.height = 2;
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 3; ++k)
            image.rgb.push_back((unsigned char)(40 * i + k));
    return image;
}

FramePixels PixelsOf(const xcapture::Image& image)
{
    FramePixels pixels;
    pixels.width = image.width;
    pixels.height = image.height;
    pixels.rgb = image.rgb;
    return pixels;
}

TEST_F(CaptureTest, PngWriterRoundTripsAndReportsAFullDisk)
{
    const xcapture::Image picture = Picture();
    std::string error;
    ASSERT_TRUE(WritePngFile(Path("p.png"), PixelsOf(picture), &error)) << error;
    const xcapture::Image back = check::ReadPng(Path("p.png"));
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.rgb, picture.rgb);
    EXPECT_FALSE(Exists(Path("p.png.partial")));

    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(WritePngStream(full, PixelsOf(picture))) << "a full disk went unnoticed";
    std::fclose(full);

    EXPECT_FALSE(WritePngFile(Path("missing/p.png"), PixelsOf(picture), &error));
    EXPECT_NE(error.find("missing/p.png.partial"), std::string::npos) << error;
}
// The writers behind F12 and the panel's buttons ("Save session" among them), each writing one
// file at `path` by way of its partial file; false with the reason.
struct Writer
{
    const char* name;
    std::function<bool(const std::string&, std::string*)> write;
};

std::vector<Writer> PanelWriters()
{
    return {
        {"picture", [](const std::string& path, std::string* error)
         { return WritePngFile(path, PixelsOf(Picture()), error); }},
        {"session", [](const std::string& path, std::string* error)
         { return WriteSessionFile(path, Journal{}, {}, error); }},
        {"video",
         [](const std::string& path, std::string* error)
         {
             VideoRecorder video;
             testing::internal::CaptureStderr();
             const bool started = video.StartVideo(path, 64, 64);
             video.AddVideoFrame(PixelsOf(Picture()));
             const bool written = started && video.StopVideo();
             *error = testing::internal::GetCapturedStderr();
             return written;
         }},
    };
}

// The writers refuse the same targets as the command line, with the reason, and leave them as
// they are; so they do a partial file in the way of theirs.
TEST_F(CaptureTest, WritersLeaveWhatIsNoRegularFileAsItIs)
{
    for (const Writer& writer : PanelWriters())
    {
        for (const ObstacleRow& row : k_obstacles)
        {
            SCOPED_TRACE(std::string(writer.name) + " onto " + row.name);
            const std::string target = Path("target");
            std::string why;
            if (!MakeObstacle(row.obstacle, target, &why))
            {
                std::printf("skipping %s: it cannot be made here: %s\n", row.name, why.c_str());
                continue;
            }
            const mode_t kind = KindAt(target);
            std::string error;
            EXPECT_FALSE(writer.write(target, &error));
            EXPECT_NE(error.find(target + ": is "), std::string::npos) << error;
            EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
            EXPECT_EQ(KindAt(target), kind) << "the target was replaced";
            EXPECT_EQ(KindAt(target + ".partial"), mode_t(0)) << "a partial file was made";
            std::system(("rm -rf '" + target + "' '" + target + "-fifo'").c_str());
        }
        SCOPED_TRACE(std::string(writer.name) + " with a FIFO in the way of its partial file");
        ASSERT_EQ(mkfifo(Path("new.partial").c_str(), 0666), 0);
        std::string error;
        EXPECT_FALSE(writer.write(Path("new"), &error));
        EXPECT_NE(error.find("new.partial: is a FIFO"), std::string::npos) << error;
        EXPECT_EQ(KindAt(Path("new.partial")), mode_t(S_IFIFO));
        EXPECT_EQ(KindAt(Path("new")), mode_t(0));
        unlink(Path("new.partial").c_str());
    }
}

// A partial file is a new file of the writer's own: a hard link standing under its name, to a
// file of someone else's, is taken away and the file it shares is left as it was.
TEST_F(CaptureTest, WritersNeverWriteThroughALinkAtTheirPartialFile)
{
    for (const Writer& writer : PanelWriters())
    {
        SCOPED_TRACE(writer.name);
        if (std::string(writer.name) == "video" && !OnPath("ffmpeg"))
        {
            std::printf("skipping the video: ffmpeg is not installed\n");
            continue;
        }
        std::ofstream(Path("victim.txt")) << "not the writer's\n";
        ASSERT_EQ(link(Path("victim.txt").c_str(), Path("out.partial").c_str()), 0);
        std::string error;
        EXPECT_TRUE(writer.write(Path("out"), &error)) << error;
        const std::string victim = ReadFile(Path("victim.txt"));
        EXPECT_TRUE(victim == "not the writer's\n") << "written through the link: " << victim.substr(0, 16);
        struct stat st;
        ASSERT_EQ(stat(Path("victim.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u) << "the link still stands";
        EXPECT_GT(ReadFile(Path("out")).size(), 0u);
        std::system(("rm -f '" + m_folder.Path() + "'/*").c_str());
    }
}

// From the command line, as a person meets it: a link at the picture's partial file, and at the
// first numbered PNG of a video written without ffmpeg.
TEST_F(CaptureTest, ALinkAtAPartialFileIsNotWrittenThroughFromTheCommandLine)
{
    struct Case
    {
        const char* arguments;
        const char* environment;
        const char* partial;
        const char* written;
    };
    const Case cases[] = {
        {"--screenshot p.png --frames 3", "", "p.png.partial", "p.png"},
        {"--video clip.mp4 --frames 3", "PATH=/nonexistent", "clip-000001.png.partial", "clip-000001.png"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        std::ofstream(Path("victim.txt")) << "not the application's\n";
        ASSERT_EQ(link(Path("victim.txt").c_str(), Path(c.partial).c_str()), 0);
        const ProcessRun run = Run(c.arguments, c.environment);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string victim = ReadFile(Path("victim.txt"));
        EXPECT_TRUE(victim == "not the application's\n")
            << "written through the link: " << victim.substr(0, 16);
        EXPECT_FALSE(check::ReadPng(Path(c.written)).Empty());
        EXPECT_FALSE(Exists(Path(c.partial)));
        std::system(("rm -f '" + m_folder.Path() + "'/*").c_str());
    }
}

// Where the folder of the files the application names itself cannot be made, the message says
// so, about the folder, and not that some partial file inside it is missing.
TEST_F(CaptureTest, AFolderThatCannotBeMadeIsReportedAsSuch)
{
    struct Obstruction
    {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* says;
    };
    const Obstruction obstructions[] = {
        {"a file", [](const std::string& path) { std::ofstream(path) << "in the way\n"; },
         "a regular file stands there"},
        {"a link to nothing", [](const std::string& path) { symlink("nowhere/at-all", path.c_str()); },
         "a symbolic link to nothing stands there"},
    };
    struct Folder
    {
        const char* name;
        const char* writes;
        std::function<void()> write;
    };
    ShellState shell;
    Options options;
    VideoRecorder video;
    FrameCapture capture(shell, options, video);
    SessionControl session(shell);
    const Folder folders[] = {
        {"screenshots", "cannot write the screenshot", [&] { capture.RequestScreenshot(); }},
        {"videos", "cannot record the video", [&] { capture.ToggleVideo(); }},
        {"sessions", "cannot write the session", [&] { session.SaveSession(); }},
    };
    ASSERT_TRUE(m_folder.Enter());
    for (const Folder& folder : folders)
    {
        for (const Obstruction& obstruction : obstructions)
        {
            SCOPED_TRACE(std::string(folder.name) + " is " + obstruction.name);
            obstruction.make(folder.name);
            testing::internal::CaptureStderr();
            folder.write();
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_NE(err.find(std::string(folder.writes) + ": " + folder.name +
                               ": cannot make the folder: " + obstruction.says),
                      std::string::npos)
                << err;
            EXPECT_EQ(err.find(".partial"), std::string::npos) << err;
            EXPECT_FALSE(video.VideoRecording());
            unlink(folder.name);
        }
    }
    EXPECT_TRUE(m_folder.Leave());
    EXPECT_TRUE(Files().empty());
}

// The disk filling under a recorded session: a file size limit makes writes past it fail as a
// full disk does, part way through a line. The file then holds whole frames, it replays, and the
// run ends with status 1.
TEST_F(CaptureTest, ASessionOnAFullDiskStaysWholeToItsLastFrameAndTheRunFails)
{
    // 4 blocks of 512 bytes: the header and some sixty frames.
    std::ofstream(Path("limited")) << "#!/bin/sh\nulimit -f 4\ntrap '' XFSZ\nexec \"$@\"\n";
    chmod(Path("limited").c_str(), 0755);
    const ProcessRun run = Run("--record run.session --frames 300", "", "./limited");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("run.session: cannot record the session: File too large"), std::string::npos)
        << run.err;
    const std::string text = ReadFile(Path("run.session"));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "the file ends inside a line";
    const size_t lastLine = text.rfind('\n', text.size() - 2) + 1;
    const std::string last = text.substr(lastLine);
    EXPECT_NE(last.find(" hash "), std::string::npos) << last;
    const std::string frames = last.substr(0, last.find(' '));
    EXPECT_NE(run.err.find("the file holds frames 1 to " + frames + ")"), std::string::npos) << run.err;
    const ProcessRun replay = Run("--replay run.session --check");
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_NE(replay.out.find(frames + " frames identical"), std::string::npos) << replay.out;
}

// An encoder that stops (SIGSTOP) and never reads: the frames go on, those the queue cannot hold
// are dropped and counted once, and the run ends, the video said to be not written.
TEST_F(CaptureTest, AStoppedEncoderHoldsUpNeitherTheFramesNorTheEnd)
{
    const std::string stopped = FakeFfmpeg("kill -STOP $$\ncat > /dev/null");
    // Without the mend it would hang here for good; the timeout ends it as a failure.
    const ProcessRun run = Run("--video clip.mp4 --frames 240", stopped, "timeout 120");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("no video written to clip.mp4"), std::string::npos) << run.err;
    std::vector<std::string> dropLines;
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);)
        if (line.find("dropped") != std::string::npos)
            dropLines.push_back(line);
    ASSERT_EQ(dropLines.size(), 1u) << run.err;
    const size_t count = dropLines[0].find(" frames dropped");
    ASSERT_NE(count, std::string::npos) << dropLines[0];
    const long dropped = std::atol(dropLines[0].c_str() + dropLines[0].rfind(' ', count - 1) + 1);
    EXPECT_GT(dropped, 0) << dropLines[0];
    EXPECT_LT(dropped, 240) << dropLines[0];
    EXPECT_TRUE(Files().empty()) << Files().front();
}
} // namespace
