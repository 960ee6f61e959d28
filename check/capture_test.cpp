// Pictures and video written by the real binary from the command line, with and without
// ffmpeg and with an encoder that fails; and the PNG writer on its own, on a full disk and
// in a folder that does not exist. Each check works in a fresh folder of its own.
#include "app/Capture.h"
#include "check/e2e/HarnessFixture.h"
#include "check/support/PngFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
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

bool OnPath(const char* program)
{
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Mean brightness of a band of rows across the world left of the panel.
double Brightness(const e2e::Image& image, int top, int bottom)
{
    double sum = 0.0;
    long n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 300; x < 900; ++x, ++n)
        {
            const e2e::Rgb c = image.At(x, y);
            sum += c.r + c.g + c.b;
        }
    return n > 0 ? sum / (3.0 * double(n)) : 0.0;
}

// At start the sky is black above the car and the concrete grey below it: a picture the
// right way up has the dark band on top.
void ExpectUpright(const e2e::Image& image)
{
    ASSERT_EQ(image.height, 720);
    EXPECT_LT(Brightness(image, 150, 300), 10.0) << "no dark sky at the top";
    EXPECT_GT(Brightness(image, 600, 700), 30.0) << "no grey ground at the bottom";
}

class CaptureTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        char dir[] = "/tmp/harness-capture-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }

    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    // The binary in the check's folder; `environment` goes before it through env(1).
    ProcessRun Run(const std::string& arguments, const std::string& environment = "") const
    {
        const std::string errPath = Path("stderr.txt");
        const std::string command = "cd '" + m_dir + "' && env " + environment + " " + HARNESS_BINARY + " " +
                                    arguments + " 2>'" + errPath + "'";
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
        if (DIR* d = opendir(m_dir.c_str()))
        {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.' && std::string(e->d_name) != "stderr.txt" &&
                    std::string(e->d_name) != "bin")
                    names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }

    std::string m_dir;
};

TEST_F(CaptureTest, ScreenshotWritesTheWholeWindowAndExitsZero)
{
    const ProcessRun run = Run("--screenshot shot.png --frames 30");
    EXPECT_EQ(run.status, 0) << run.err;
    const e2e::Image image = check::ReadPng(Path("shot.png"));
    ASSERT_FALSE(image.Empty()) << "no readable PNG";
    EXPECT_EQ(image.width, 1280);
    EXPECT_EQ(image.height, 720);
    // The picture is the window: the panel strip at its right edge, the car's red left of it.
    const e2e::PanelStrip panel = e2e::MeasurePanel(image);
    ASSERT_TRUE(panel.found);
    EXPECT_EQ(panel.width, 200);
    EXPECT_GT(e2e::CountPixels(image, e2e::Span(0, 0, panel.left, 720),
                               [](const e2e::Rgb& c) { return c.r > 200 && c.g < 30 && c.b < 30; }),
              50);
    ExpectUpright(image);
    EXPECT_EQ(Files(), std::vector<std::string>{"shot.png"}) << "something besides the picture was left";
}

// Height of the panel's first label, "Tests": the first run of rows from the top of the strip
// that hold white ink at its left.
int FirstLabelHeight(const e2e::Image& image, const e2e::PanelStrip& panel)
{
    auto inked = [&](int y)
    {
        return e2e::CountPixels(image, {panel.left, y, panel.width / 3, 1},
                                [](const e2e::Rgb& c) { return c.r > 200 && c.g > 200 && c.b > 200; }) > 0;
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
        const e2e::Image image = check::ReadPng(Path("shot.png"));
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
std::vector<e2e::Extent> OverlayLines(const e2e::Image& image, int right, int bottom)
{
    const e2e::PixelTest ink = [](const e2e::Rgb& c)
    { return c.r >= 150 && c.g >= 110 && c.r - c.g >= 30 && std::abs(c.g - c.b) <= 8; };
    std::vector<e2e::Extent> lines;
    bool inLine = false;
    for (int y = 0; y < bottom; ++y)
    {
        const e2e::Extent row = e2e::Measure(image, e2e::Span(0, y, right, y + 1), ink);
        if (row.found && !inLine)
            lines.push_back(row);
        else if (row.found)
        {
            e2e::Extent& line = lines.back();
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
    std::vector<e2e::Extent> atOne;
    for (const Case& c : {Case{"1", 1}, Case{"2", 2}, Case{"1.5", 2}, Case{"3", 3}})
    {
        SCOPED_TRACE(std::string("--ui-scale ") + c.scale);
        const ProcessRun run =
            Run(std::string("--ui-scale ") + c.scale + " --screenshot shot.png --frames 5");
        ASSERT_EQ(run.status, 0) << run.err;
        const e2e::Image image = check::ReadPng(Path("shot.png"));
        const e2e::PanelStrip panel = e2e::MeasurePanel(image);
        ASSERT_TRUE(panel.found);
        const std::vector<e2e::Extent> lines = OverlayLines(image, panel.left, 80 * c.magnified);
        ASSERT_EQ(lines.size(), 3u) << "the title and the two help lines, each apart from the next";
        if (c.magnified == 1)
            atOne = lines;
        ASSERT_EQ(atOne.size(), 3u);
        const int k = c.magnified;
        for (size_t i = 0; i < lines.size(); ++i)
        {
            SCOPED_TRACE("line " + std::to_string(i) + ": " + e2e::ToString(lines[i]) + " against " +
                         e2e::ToString(atOne[i]) + " at scale 1");
            EXPECT_EQ(lines[i].top, k * atOne[i].top);
            // The keys line runs under the panel at a larger scale.
            if (i == 1)
                continue;
            EXPECT_EQ(lines[i].Height(), k * atOne[i].Height());
            EXPECT_EQ(lines[i].Width(), k * atOne[i].Width());
        }
    }
    EXPECT_GT(atOne[0].Height(), 12) << e2e::ToString(atOne[0]);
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
        const e2e::Image frame = check::ReadPng(Path(name));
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

e2e::Image Picture()
{
    e2e::Image image;
    image.width = 3;
    image.height = 2;
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 3; ++k)
            image.rgb.push_back((unsigned char)(40 * i + k));
    return image;
}

FramePixels PixelsOf(const e2e::Image& image)
{
    FramePixels pixels;
    pixels.width = image.width;
    pixels.height = image.height;
    pixels.rgb = image.rgb;
    return pixels;
}

TEST_F(CaptureTest, PngWriterRoundTripsAndReportsAFullDisk)
{
    const e2e::Image picture = Picture();
    std::string error;
    ASSERT_TRUE(WritePngFile(Path("p.png"), PixelsOf(picture), &error)) << error;
    const e2e::Image back = check::ReadPng(Path("p.png"));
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
} // namespace
