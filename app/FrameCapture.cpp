// The capture point of the frame and the command line's screenshot, video and frame count.
#include "app/FrameCapture.h"

#include "app/OutputFile.h"
#include "app/VideoRecorder.h"

// Takes pictures of the window by queueing callbacks and running them when a frame's pixels are
// ready. World-only requests and whole-window requests wait in separate queues, which CaptureWorld
// and CaptureFrame empty through Serve. Within a frame CaptureWorld has to come first, because
// CaptureFrame advances the frame counter that decides when the command line's screenshot is due;
// RunEnded then compares that counter with the run's length. Screenshots are encoded on a writer
// thread, while failures of command line outputs collect in the exit status that RunEnded hands
// out.
FrameCapture::FrameCapture(ShellState& shell, const Options& options, VideoRecorder& video)
    : m_shell(shell), m_options(options), m_video(video)
{
    m_shell.captureWorldOnly = options.worldOnly;
}

FrameCapture::~FrameCapture()
{
    // Destroying a std::thread that is still joinable ends the process, so the writer is joined
    // before the vector goes.
    FinishScreenshots();
}

// A positive frame count wins over the screenshot's default length; 0 means the run has no set
// end, and RunEnded then keeps returning false.
long FrameCapture::FramesToRun() const
{
    const Options& o = m_options;
    if (o.frames > 0)
        return o.frames;
    return o.screenshot.empty() ? 0 : k_defaultScreenshotFrames;
}

void FrameCapture::WriteCommandLineScreenshot(const FramePixels& pixels)
{
    std::string error;
    if (WritePngFile(m_options.screenshot, pixels, &error))
        return;
    std::fprintf(stderr, "harness: cannot write the screenshot: %s\n", error.c_str());
    m_exitStatus = 1;
}

void FrameCapture::RequestFrame(FrameSink sink)
{
    m_pendingRequests.push_back(std::move(sink));
}

void FrameCapture::RequestScreenshot()
{
    Messages* messages = &m_shell.messages;
    std::string error;
    if (!MakeOutputFolder("screenshots", &error))
    {
        Tell(messages, stderr, "harness: cannot write the screenshot: " + error);
        return;
    }
    const std::string path = TimestampedPath("screenshots", ".png");
    // The queue is chosen when the request is made, so changing captureWorldOnly before the next
    // frame does not move it.
    std::vector<FrameSink>& requests = m_shell.captureWorldOnly ? m_pendingWorldRequests : m_pendingRequests;
    requests.push_back(
        [this, path, messages](const FramePixels& pixels)
        {
            // Encoding takes far longer than a frame (a tenth of a second at 1280 x 720), so
            // it runs beside the frame loop, on a copy of the frame; one at a time, so that
            // screenshots taken faster than they are written wait here instead of piling up.
            FinishScreenshots();
            // The pixels are captured by value because the reference leads to m_framePixels, which
            // the next Serve overwrites while the writer may still be encoding.
            m_screenshotWriters.emplace_back(
                [path, pixels, messages]
                {
                    std::string error;
                    if (WritePngFile(path, pixels, &error))
                        Tell(messages, stdout, "Screenshot written to " + path);
                    else
                        Tell(messages, stderr, "harness: cannot write the screenshot: " + error);
                });
        });
}

void FrameCapture::FinishScreenshots()
{
    for (std::thread& writer : m_screenshotWriters)
        writer.join();
    m_screenshotWriters.clear();
}

void FrameCapture::ToggleVideo()
{
    if (m_video.VideoRecording())
    {
        m_video.StopVideo();
        return;
    }
    std::string error;
    if (!MakeOutputFolder("videos", &error))
    {
        m_video.RefuseVideo(error);
        return;
    }
    const ShellState& s = m_shell;
    // Fixed for the whole recording: toggling captureWorldOnly later does not change which capture
    // point feeds the video.
    m_videoOfWorld = s.captureWorldOnly;
    m_video.StartVideo(TimestampedPath("videos", ".mp4"), m_videoOfWorld ? s.WorldWidth() : s.width,
                       s.height);
}

bool FrameCapture::CommandLineScreenshotNow() const
{
    // The frame in progress is not counted yet, hence the + 1: in a run of 10 frames this is true
    // while m_framesDrawn is 9.
    return !m_options.screenshot.empty() && m_framesDrawn + 1 == FramesToRun();
}

void FrameCapture::Serve(std::vector<FrameSink>* pending, bool screenshot, int width, bool video)
{
    const ShellState& s = m_shell;
    if (!pending->empty() || screenshot)
    {
        ReadFramePixels(width, s.height, &m_framePixels);
        // Requests made while serving wait for the next frame.
        std::vector<FrameSink> requests;
        // Emptying the queue first also keeps the loop valid: a sink that requests another frame
        // appends to *pending, not to the vector being walked.
        requests.swap(*pending);
        for (const FrameSink& sink : requests)
            sink(m_framePixels);
        if (screenshot)
            WriteCommandLineScreenshot(m_framePixels);
        if (video)
            m_video.AddVideoFrame(m_framePixels);
    }
    else if (video)
    {
        // Nobody else wants the pixels, so m_framePixels is left alone and the recorder takes the
        // frame itself.
        m_video.AddVideoFrameFromBackBuffer(width, s.height);
    }
}

void FrameCapture::CaptureWorld()
{
    // The command line's screenshot follows the option, not the captureWorldOnly setting that can
    // change during the run.
    Serve(&m_pendingWorldRequests, m_options.worldOnly && CommandLineScreenshotNow(), m_shell.WorldWidth(),
          m_videoOfWorld);
}

void FrameCapture::CaptureFrame()
{
    // Asked before the counter rises; asked after it, a run of 10 would take its screenshot at the
    // ninth frame, where 9 + 1 already equals 10.
    const bool screenshotNow = !m_options.worldOnly && CommandLineScreenshotNow();
    ++m_framesDrawn;
    Serve(&m_pendingRequests, screenshotNow, m_shell.width, !m_videoOfWorld);
    // A failed video is stopped whatever the kind of run; the frame limit decides only whether the
    // failure marks the exit status.
    if (m_video.VideoFailed() && !m_video.StopVideo() && FramesToRun() > 0)
        m_exitStatus = 1;
}

bool FrameCapture::RunEnded(int* status)
{
    const long frames = FramesToRun();
    if (frames == 0 || m_framesDrawn < frames)
        return false;
    // Finishing the video can itself fail, so it happens before the status is handed out.
    if (m_video.VideoRecording() && !m_video.StopVideo())
        m_exitStatus = 1;
    *status = m_exitStatus;
    return true;
}

void FrameCapture::StartCommandLineCaptures()
{
    const Options& o = m_options;
    if (o.video.empty())
        return;
    const ShellState& s = m_shell;
    m_videoOfWorld = o.worldOnly;
    if (!m_video.StartVideo(o.video, m_videoOfWorld ? s.WorldWidth() : s.width, s.height) &&
        FramesToRun() > 0)
        m_exitStatus = 1;
}

bool CheckCommandLineOutputs(const Options& o)
{
    std::string error;
    if (!o.screenshot.empty() && !CheckOutputPath(o.screenshot, &error))
    {
        std::fprintf(stderr, "harness: cannot write the screenshot: %s\n", error.c_str());
        return false;
    }
    if (!o.video.empty() && !CheckOutputPath(o.video, &error))
    {
        std::fprintf(stderr, "harness: cannot record the video: %s\n", error.c_str());
        return false;
    }
    return true;
}
