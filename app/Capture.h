// Pictures of the window: screenshots and the frames of a video are requests served at one
// point of the frame, after the panel has been rendered and before the buffers are swapped,
// so each holds exactly what the window is about to show.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct FramePixels
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb; // 3 bytes a pixel, top row first
};

// The frame just rendered, read from the back buffer, rows turned top first.
void ReadFramePixels(int width, int height, FramePixels* out);

// A PNG of the pixels on an open stream; false when any write failed (a full disk included).
bool WritePngStream(FILE* file, const FramePixels& pixels);
// Writes `path` by way of a partial file renamed into place (OutputFile.h), so that no
// half-written file ever stands under the final name; false with the reason, leaving neither
// name behind and anything but a regular file (or a link to one) at `path` as it was.
bool WritePngFile(const std::string& path, const FramePixels& pixels, std::string* error);

// Served once, at the next capture point.
using FrameSink = std::function<void(const FramePixels&)>;
void RequestFrame(FrameSink sink);

// "screenshots/<UTC date and time>.png" (or .mp4 under "videos/"), made unique to the
// millisecond; the folder is created under the working directory when it is missing.
std::string TimestampedPath(const char* folder, const char* extension);

// The "Screenshot" button and F12: the next frame goes to a new file under screenshots/,
// written beside the frame loop; its path is printed, or why it could not be written.
void RequestScreenshot();
// Waits until every screenshot requested so far has been written (or has failed).
void FinishScreenshots();

// The capture point of SimulationLoop, between the panel's render and the swap.
void CaptureFrame();
// The end of SimulationLoop: ends the process once the frames the command line asked for
// have been drawn.
void FinishFrame();

// Whether the command line's --screenshot and --video may be written where they name, before
// the window opens; prints why not.
bool CheckCommandLineOutputs();
// Starts what the command line asked for (--video); after the panel exists.
void StartCommandLineCaptures();
