// Pictures of the window: screenshots and the frames of a video are requests served at one
// point of the frame, after the panel has been rendered and before the buffers are swapped,
// so each holds exactly what the window is about to show.
#pragma once

#include "app/Picture.h"

#include <functional>
#include <string>
#include <vector>

// Served once, at the next capture point.
using FrameSink = std::function<void(const FramePixels&)>;
void RequestFrame(FrameSink sink);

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

// Starts what the command line asked for (--video); after the panel exists.
void StartCommandLineCaptures();
