// The window is polled every millisecond; a full read-back of a 1280 x 720 window takes a few
// milliseconds, which bounds how late a first frame can be noticed.
#include "bench/Startup.h"

#include "bench/Memory.h"
#include "bench/Stats.h"
#include "check/xcapture/HarnessProcess.h"
#include "check/xcapture/XDriver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <thread>
#include <unistd.h>

namespace bench
{
namespace
{
constexpr std::chrono::milliseconds k_poll{1};
// Counted from just before the process starts, so launch, window and first frame share this one
// limit.
constexpr std::chrono::seconds k_timeout{20};

// Masking keeps padding or alpha bits from counting as colour: with a mask of 0x00ffffff, a pixel
// of 0xff000000 is still black.
bool AnyColourIn(XImage* image, unsigned long colourMask)
{
    if (image->bits_per_pixel == 32)
    {
        for (int row = 0; row < image->height; ++row)
        {
            // Rows are stepped by bytes_per_line because they may be padded beyond width * 4
            // bytes.
            const auto* pixels = reinterpret_cast<const uint32_t*>(image->data + row * image->bytes_per_line);
            for (int col = 0; col < image->width; ++col)
                if (pixels[col] & colourMask)
                    return true;
        }
        return false;
    }
    for (int row = 0; row < image->height; ++row)
        for (int col = 0; col < image->width; ++col)
            if (XGetPixel(image, col, row) & colourMask)
                return true;
    return false;
}

// An unmapped, wholly off-screen, unreadable or all-black window gives false alike, which the
// caller takes as "not yet" and polls again.
bool ShowsDrawnFrame(Display* display, xcapture::WindowId window)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable)
        return false;
    // XGetImage refuses rectangles that leave the screen, so read only the part on it.
    Window child = 0;
    int rootX = 0, rootY = 0;
    XTranslateCoordinates(display, window, a.root, 0, 0, &rootX, &rootY, &child);
    // The bounds are in window coordinates. With a 1280 wide window at rootX -100 on a 1920 wide
    // screen, left is 100 and right is min(1280, 2020) = 1280, so 1180 columns are read.
    const int left = std::max(0, -rootX);
    const int top = std::max(0, -rootY);
    const int right = std::min(a.width, WidthOfScreen(a.screen) - rootX);
    const int bottom = std::min(a.height, HeightOfScreen(a.screen) - rootY);
    if (right <= left || bottom <= top)
        return false;
    XImage* image = XGetImage(display, window, left, top, unsigned(right - left), unsigned(bottom - top),
                              AllPlanes, ZPixmap);
    if (!image)
        return false;
    const unsigned long mask = a.visual->red_mask | a.visual->green_mask | a.visual->blue_mask;
    const bool drawn = AnyColourIn(image, mask);
    // This frees the pixels as well, so they must be examined before it.
    XDestroyImage(image);
    return drawn;
}

// Several windows may share the title, so the first viewable one wins; 0 means none yet.
xcapture::WindowId ViewableWindowTitled(xcapture::XDriver& x, const std::string& title)
{
    for (xcapture::WindowId w : x.WindowsTitled(title))
        if (x.GetGeometry(w).viewable)
            return w;
    return 0;
}

// Readback errors of a window that vanishes between the calls are not fatal here.
int IgnoreXError(Display*, XErrorEvent*)
{
    // Xlib ignores the value; returning at all matters, as its default handler ends the process.
    return 0;
}

void HoldKey(xcapture::XDriver& x, xcapture::KeySym key, double seconds)
{
    x.KeyDown(key);
    x.Wait(std::chrono::milliseconds(long(seconds * 1000.0)));
    x.KeyUp(key);
}
} // namespace

std::string SelfPath()
{
    char path[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for it.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return {};
    path[n] = '\0';
    return path;
}

// Polls until the window shows a colour, then optionally drives, reads peak memory and kills the
// process. On failure ok stays unset and error holds the reason.
StartupSample MeasureStartup(const std::string& executable, const std::string& title, double driveSeconds)
{
    StartupSample sample;
    xcapture::XDriver x;
    if (!x.Connected())
    {
        sample.error = "no X display: " + x.Error();
        return sample;
    }
    // The handler is process-wide, so every return from here on must put the previous one back.
    XErrorHandler previous = XSetErrorHandler(IgnoreXError);

    xcapture::HarnessProcess process;
    const Clock::time_point start = Clock::now();
    if (!process.Start({}, executable))
    {
        sample.error = process.Error();
        XSetErrorHandler(previous);
        return sample;
    }

    xcapture::WindowId window = 0;
    while (Clock::now() - start < k_timeout && process.Running())
    {
        // Once found, the window is kept, and later polls only read its pixels.
        if (window == 0)
            window = ViewableWindowTitled(x, title);
        if (window != 0 && ShowsDrawnFrame(x.XDisplay(), window))
        {
            sample.firstFrameMs = MillisecondsBetween(start, Clock::now());
            sample.ok = true;
            break;
        }
        std::this_thread::sleep_for(k_poll);
    }
    if (!sample.ok)
        sample.error = window == 0 ? "no window titled \"" + title + "\"" : "the window showed only black";

    // Driving starts after firstFrameMs is taken, so the key holds only affect the memory figure.
    if (sample.ok && driveSeconds > 0.0)
    {
        x.Activate(window);
        HoldKey(x, XK_a, driveSeconds);
        HoldKey(x, XK_d, driveSeconds);
    }
    // Must come before Kill, while the process still exists to be asked.
    if (sample.ok)
        sample.peakResidentKiB = PeakResidentKiBOf(process.Pid());
    process.Kill();
    XSetErrorHandler(previous);
    return sample;
}
} // namespace bench
