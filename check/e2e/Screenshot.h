// Pictures of failing end-to-end checks, kept under the build folder so that a failure can
// be looked at after the run.
#pragma once

#include "check/xcapture/Image.h"

#include <string>

namespace e2e
{
// The checks drive windows and processes with the tools the benchmark and the screenshot tool share.
using namespace xcapture;

// $HARNESS_ARTIFACTS, else the build folder's artifacts directory. Created on demand.
std::string ArtifactsDir();

// <artifacts>/<Suite>.<Test>[.<label>].png for the running test, with characters that do not
// belong in file names replaced.
std::string ArtifactPath(const std::string& label = {});

// Saves the picture for the running test and notes where it went in the test's output and
// its XML record; returns the path, or an empty string if nothing could be saved.
std::string SaveScreenshot(const Image& image, const std::string& label = {});

// Whether SaveScreenshot has saved a picture for the running test.
bool ScreenshotSavedForCurrentTest();

// Saves `image` when a check made during its lifetime fails (ASSERT_* returning early
// included). The image is referenced, so a later capture into the same variable is what
// gets saved.
//
//     e2e::ScreenshotOnFailure shot(frame, "panel");
//     EXPECT_GE(strip.Width(), 150);
class ScreenshotOnFailure
{
  public:
    explicit ScreenshotOnFailure(const Image& image, std::string label = {});
    ~ScreenshotOnFailure();

    ScreenshotOnFailure(const ScreenshotOnFailure&) = delete;
    ScreenshotOnFailure& operator=(const ScreenshotOnFailure&) = delete;

  private:
    const Image& m_image;
    std::string m_label;
    int m_firstPart;
};
} // namespace e2e
