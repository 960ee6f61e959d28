// harness_screenshot: waits for a window by title, lets it draw, and writes its picture as
// a PNG, for scripts that show what the application looks like.
#include "check/xcapture/WindowTitle.h"
#include "check/xcapture/XDriver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
void Usage(const char* program)
{
    fprintf(stderr,
            "usage: %s [--timeout SECONDS] [--settle MILLISECONDS] TITLE OUTPUT.png\n"
            "Waits up to SECONDS (default 15) for a window titled TITLE on $DISPLAY (the harness's own\n"
            "title when TITLE is --harness), waits until\n"
            "it has drawn and then SETTLE more (default 500), and writes its picture to OUTPUT.png.\n",
            program);
}
} // namespace

// Exits with 2 for a bad command line, 1 when the display, the window, its drawing or the PNG
// fails, and 0 once the picture is written.
int main(int argc, char** argv)
{
    double timeoutSeconds = 15.0;
    long settleMs = 500;
    int arg = 1;
    // Options come before TITLE: the loop stops at the first argument without a leading "--", or
    // at --harness, which stands in TITLE's place.
    for (; arg < argc && strncmp(argv[arg], "--", 2) == 0 && strcmp(argv[arg], "--harness") != 0; ++arg)
    {
        // An option given last, with no value after it, falls through to the usage message.
        if (strcmp(argv[arg], "--timeout") == 0 && arg + 1 < argc)
            timeoutSeconds = atof(argv[++arg]);
        else if (strcmp(argv[arg], "--settle") == 0 && arg + 1 < argc)
            settleMs = atol(argv[++arg]);
        else
        {
            Usage(argv[0]);
            return 2;
        }
    }
    if (argc - arg != 2)
    {
        Usage(argv[0]);
        return 2;
    }
    const std::string title =
        strcmp(argv[arg], "--harness") == 0 ? xcapture::HarnessWindowTitle() : argv[arg];
    const std::string output = argv[arg + 1];

    xcapture::XDriver x;
    if (!x.Connected())
    {
        fprintf(stderr, "%s\n", x.Error().c_str());
        return 1;
    }
    // Fractions of a second count: 1.5 becomes 1500 ms. The limit applies separately to finding
    // the window and to its first drawn frame, so the default can wait 30 seconds in all.
    const xcapture::Ms timeout(static_cast<long>(timeoutSeconds * 1000.0));
    const xcapture::WindowId window = x.FindWindow(title, timeout);
    if (window == 0)
    {
        fprintf(stderr, "%s\n", x.Error().c_str());
        return 1;
    }
    // Fully on the screen and in front, or parts of it would read back black.
    x.Activate(window);
    // This frame only proves that drawing has begun; the picture saved is captured again after the
    // settle time.
    if (x.WaitForDrawnFrame(window, timeout).Empty())
    {
        fprintf(stderr, "%s\n", x.Error().c_str());
        return 1;
    }
    x.Wait(xcapture::Ms(settleMs));
    const xcapture::Image image = x.Capture(window);
    if (!xcapture::SavePng(image, output))
    {
        fprintf(stderr, "cannot write %s\n", output.c_str());
        return 1;
    }
    // Only this result goes to stdout; usage and errors go to stderr.
    printf("%s: %dx%d\n", output.c_str(), image.width, image.height);
    return 0;
}
