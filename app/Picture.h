// Pictures of the window as files: the frame read back from the GL, PNG files that never stand
// half-written under their name, and timestamped paths for them. Used by the capture and the video.
#pragma once

#include <cstdio>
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

// "screenshots/<UTC date and time>.png" (or .mp4 under "videos/"), made unique to the
// millisecond; the folder is created under the working directory when it is missing.
std::string TimestampedPath(const char* folder, const char* extension);
