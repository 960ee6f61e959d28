// Pictures of the window: screenshots and the frames of a video are requests served at one
// point of the frame, after the panel has been rendered and before the buffers are swapped,
// so each holds exactly what the window is about to show. Also the command line's screenshot,
// video and frame count.
#pragma once

#include "app/Options.h"
#include "app/Picture.h"
#include "app/ShellState.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

class VideoRecorder;

// Served once, at the next capture point.
using FrameSink = std::function<void(const FramePixels&)>;

class FrameCapture
{
  public:
    FrameCapture(ShellState& shell, const Options& options, VideoRecorder& video);
    // Screenshots still being written are finished first.
    ~FrameCapture();
    FrameCapture(const FrameCapture&) = delete;
    FrameCapture& operator=(const FrameCapture&) = delete;

    void RequestFrame(FrameSink sink);

    // The "Screenshot" button and F12: the next frame goes to a new file under screenshots/,
    // written beside the frame loop; its path is printed and shown in the window, or why it
    // could not be written.
    void RequestScreenshot();
    // Waits until every screenshot requested so far has been written (or has failed).
    void FinishScreenshots();
    // "Record video" and F6: a new video under videos/, of the world alone while "World alone" is
    // ticked; with one being recorded, stops it.
    void ToggleVideo();

    // The world's capture point of SimulationLoop, after the world is drawn and before the panel
    // is: what is asked of the world alone.
    void CaptureWorld();
    // The capture point of SimulationLoop, between the panel's render and the swap.
    void CaptureFrame();
    // Asked at the end of SimulationLoop: true once the frames the command line asked for have
    // been drawn, with the status the process ends with (a video being recorded is finished).
    bool RunEnded(int* status);

    // Starts what the command line asked for (--video); after the panel exists.
    void StartCommandLineCaptures();

  private:
    long FramesToRun() const;
    // The frame being drawn is the one the command line's --screenshot is taken of.
    bool CommandLineScreenshotNow() const;
    void WriteCommandLineScreenshot(const FramePixels& pixels);
    // Serves `requests` and the command line's screenshot when `screenshot` from the back
    // buffer's `width` columns at its left, and gives the video its frame from there when
    // `video`.
    void Serve(std::vector<FrameSink>* requests, bool screenshot, int width, bool video);

    ShellState& m_shell;
    const Options& m_options;
    VideoRecorder& m_video;
    std::vector<FrameSink> m_pendingRequests;
    std::vector<FrameSink> m_pendingWorldRequests;
    // The video being recorded is of the world alone: its frames come from the world's point.
    bool m_videoOfWorld = false;
    // The screenshot being written, if any.
    std::vector<std::thread> m_screenshotWriters;
    FramePixels m_framePixels;
    long m_framesDrawn = 0;
    int m_exitStatus = 0;
};

// Whether the command line's --screenshot and --video may be written where they name, before
// the window opens; prints why not.
bool CheckCommandLineOutputs(const Options& options);
