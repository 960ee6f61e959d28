// The capture point of the frame and the command line's screenshot, video and frame count.
#include "app/Capture.h"

#include "app/Options.h"
#include "app/Shell.h"
#include "app/Video.h"

#include <thread>

namespace
{
std::vector<FrameSink> pendingRequests;
// The screenshot being written, if any; joined before the process ends.
std::vector<std::thread> screenshotWriters;

struct JoinAtExit
{
    ~JoinAtExit() { FinishScreenshots(); }
} joinAtExit;
FramePixels framePixels;
long framesDrawn = 0;
int exitStatus = 0;

long FramesToRun()
{
    const Options& o = TheOptions();
    if (o.frames > 0)
        return o.frames;
    return o.screenshot.empty() ? 0 : k_defaultScreenshotFrames;
}

void WriteCommandLineScreenshot(const FramePixels& pixels)
{
    std::string error;
    if (WritePngFile(TheOptions().screenshot, pixels, &error))
        return;
    std::fprintf(stderr, "harness: cannot write the screenshot: %s\n", error.c_str());
    exitStatus = 1;
}
} // namespace

void RequestFrame(FrameSink sink)
{
    pendingRequests.push_back(std::move(sink));
}

void RequestScreenshot()
{
    const std::string path = TimestampedPath("screenshots", ".png");
    RequestFrame(
        [path](const FramePixels& pixels)
        {
            // Encoding takes far longer than a frame (a tenth of a second at 1280 x 720), so
            // it runs beside the frame loop, on a copy of the frame; one at a time, so that
            // screenshots taken faster than they are written wait here instead of piling up.
            FinishScreenshots();
            screenshotWriters.emplace_back(
                [path, pixels]
                {
                    std::string error;
                    if (WritePngFile(path, pixels, &error))
                        std::printf("Screenshot written to %s\n", path.c_str());
                    else
                        std::fprintf(stderr, "harness: cannot write the screenshot: %s\n", error.c_str());
                    std::fflush(stdout);
                });
        });
}

void FinishScreenshots()
{
    for (std::thread& writer : screenshotWriters)
        writer.join();
    screenshotWriters.clear();
}

void CaptureFrame()
{
    ++framesDrawn;
    const bool lastFrame = framesDrawn == FramesToRun();
    const bool screenshotNow = lastFrame && !TheOptions().screenshot.empty();
    const ShellState& s = TheShell();
    if (!pendingRequests.empty() || screenshotNow)
    {
        ReadFramePixels(s.width, s.height, &framePixels);
        // Requests made while serving wait for the next frame.
        std::vector<FrameSink> requests;
        requests.swap(pendingRequests);
        for (const FrameSink& sink : requests)
            sink(framePixels);
        if (screenshotNow)
            WriteCommandLineScreenshot(framePixels);
        AddVideoFrame(framePixels);
    }
    else
    {
        AddVideoFrameFromBackBuffer(s.width, s.height);
    }
    if (VideoFailed() && !StopVideo() && FramesToRun() > 0)
        exitStatus = 1;
}

void FinishFrame()
{
    const long frames = FramesToRun();
    if (frames == 0 || framesDrawn < frames)
        return;
    if (VideoRecording() && !StopVideo())
        exitStatus = 1;
    Exit(exitStatus);
}

void StartCommandLineCaptures()
{
    const Options& o = TheOptions();
    if (o.video.empty())
        return;
    const ShellState& s = TheShell();
    if (!StartVideo(o.video, s.width, s.height) && FramesToRun() > 0)
        exitStatus = 1;
}
