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

// The one naming rule of the files the application names itself: "<folder>/<UTC date and
// time>[-<tag>]<extension>", the time as "2026-12-25_21-00-00.123Z" (unique to the millisecond),
// the tag (a test's name) in lower case with every run of other characters than letters and
// digits as one '-', so that no name holds a space: "screenshots/2026-12-25_21-00-00.123Z.png",
// "sessions/2026-12-25_21-00-00.123Z-physics-driven-particles.session". The folder is made by
// MakeOutputFolder (OutputFile.h).
std::string TimestampedPath(const char* folder, const char* extension, const std::string& tag = {});
// The tag as the rule writes it into a name: "Physics driven particles" -> "physics-driven-particles".
std::string FileNameTag(const std::string& text);
