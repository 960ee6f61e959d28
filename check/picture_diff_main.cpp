// harness_picture_diff: how far a picture lies from another of the same size, for a check that
// compares the README's pictures with what the commands beside them make. A pixel differs when
// one of its channels is more than a tolerance apart; the pictures match while at most a share
// of the pixels outside the rectangles given to leave out differ.
#include "check/support/PngFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
void Usage(FILE* out, const char* program)
{
    std::fprintf(
        out,
        "usage: %s [--tolerance LEVELS] [--share PERCENT] [--leave-out X,Y,W,H]... EXPECTED.png "
        "ACTUAL.png\n"
        "Prints how many pixels of ACTUAL differ from EXPECTED by more than LEVELS (0-255, default\n"
        "24) in a channel, outside the rectangles left out, and the largest difference; exits 0 when\n"
        "at most PERCENT (default 0.2) of them do, 1 when more do or the sizes differ, 2 on a usage\n"
        "error or a file that is no PNG.\n",
        program);
}

struct LeftOut
{
    int x, y, width, height;
    // The right and bottom edges are exclusive: with x 10 and width 5, columns 10 to 14 are left
    // out and 15 is compared.
    bool Contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// The whole text must be one number: end == text means nothing was read, and a character left at
// end, as in "24px", refuses it. A NaN fails both range comparisons and is refused too. The value
// is written even on failure, so the result must be checked before it is used.
bool ReadNumber(const char* text, double low, double high, double* value)
{
    char* end = nullptr;
    *value = std::strtod(text, &end);
    return end != text && *end == '\0' && *value >= low && *value <= high;
}

bool ReadRectangle(const char* text, LeftOut* rect)
{
    // Catches anything after the fourth number: "1,2,3,4x" converts five items rather than four
    // and is refused.
    char tail = 0;
    return std::sscanf(text, "%d,%d,%d,%d%c", &rect->x, &rect->y, &rect->width, &rect->height, &tail) == 4 &&
           rect->width > 0 && rect->height > 0;
}
} // namespace

// Options and file names may come in any order. A repeated --tolerance or --share replaces the
// earlier value, while each --leave-out adds a rectangle.
int main(int argc, char** argv)
{
    double tolerance = 24.0;
    double share = 0.2;
    std::vector<LeftOut> leftOut;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i)
    {
        const char* word = argv[i];
        const bool takesValue = std::strcmp(word, "--tolerance") == 0 || std::strcmp(word, "--share") == 0 ||
                                std::strcmp(word, "--leave-out") == 0;
        if (std::strcmp(word, "--help") == 0)
        {
            Usage(stdout, argv[0]);
            return 0;
        }
        // Checked before the branches below, which step to the next argument with ++i and would
        // otherwise run past the last one.
        if (takesValue && i + 1 >= argc)
        {
            Usage(stderr, argv[0]);
            return 2;
        }
        bool good = true;
        if (std::strcmp(word, "--tolerance") == 0)
            good = ReadNumber(argv[++i], 0.0, 255.0, &tolerance);
        else if (std::strcmp(word, "--share") == 0)
            good = ReadNumber(argv[++i], 0.0, 100.0, &share);
        else if (std::strcmp(word, "--leave-out") == 0)
        {
            LeftOut rect{};
            good = ReadRectangle(argv[++i], &rect);
            leftOut.push_back(rect);
        }
        else if (word[0] == '-' && word[1] != '\0')
            good = false;
        else
            files.push_back(word);
        if (!good)
        {
            // The index may have moved on to the value by now, but word still holds the option, so
            // the message names that.
            std::fprintf(stderr, "%s: bad option or value near '%s'\n", argv[0], word);
            Usage(stderr, argv[0]);
            return 2;
        }
    }
    if (files.size() != 2)
    {
        Usage(stderr, argv[0]);
        return 2;
    }
    const xcapture::Image expected = check::ReadPng(files[0]);
    const xcapture::Image actual = check::ReadPng(files[1]);
    for (size_t f = 0; f < 2; ++f)
    {
        if ((f == 0 ? expected : actual).Empty())
        {
            std::fprintf(stderr, "%s: %s is no readable PNG\n", argv[0], files[f]);
            return 2;
        }
    }
    // Must come before the comparison, which reads both pictures at the same offset and takes its
    // bounds from the expected one.
    if (expected.width != actual.width || expected.height != actual.height)
    {
        std::printf("%s is %dx%d, %s %dx%d\n", files[0], expected.width, expected.height, files[1],
                    actual.width, actual.height);
        return 1;
    }
    long compared = 0, differing = 0;
    int largest = 0;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x)
        {
            // Skipped pixels are not counted as compared either, so the share is one of the
            // remaining pixels, not of the whole picture.
            if (std::any_of(leftOut.begin(), leftOut.end(),
                            [&](const LeftOut& r) { return r.Contains(x, y); }))
                continue;
            ++compared;
            // Three bytes a pixel, row after row: in a picture 100 wide, x 2 and y 1 give (100 +
            // 2) * 3 = 306.
            const size_t at = (size_t(y) * size_t(expected.width) + size_t(x)) * 3;
            // The widest channel gap, not the sum: (10, 20, 30) against (10, 50, 25) is 30 apart,
            // which exceeds a tolerance of 24. A gap of exactly 24 would not.
            int apart = 0;
            for (size_t c = 0; c < 3; ++c)
                apart = std::max(apart, std::abs(int(expected.rgb[at + c]) - int(actual.rgb[at + c])));
            largest = std::max(largest, apart);
            differing += apart > tolerance ? 1 : 0;
        }
    // With every pixel left out this is 0, which counts as a match. Otherwise 25 differing of
    // 10000 compared make 0.25, over the default share of 0.2, so the exit status is 1.
    const double percent = compared > 0 ? 100.0 * double(differing) / double(compared) : 0.0;
    std::printf(
        "%ld of %ld pixels differ by more than %g (%.3f%%, at most %g%% allowed); the largest difference "
        "%d\n",
        differing, compared, tolerance, percent, share, largest);
    return percent <= share ? 0 : 1;
}
