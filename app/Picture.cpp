// Reading the frame back, PNG files written by way of a partial name, timestamped paths.
#include "app/Picture.h"

#include "app/OutputFile.h"

#include <GL/gl.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <stb/stb_image_write.h>
#include <unistd.h>

namespace
{
struct PngStream
{
    FILE* file;
    bool failed;
};

// The encoder's callback returns nothing, so a short write is remembered in `failed`; later calls
// then write nothing, and WritePngStream reads the flag at the end.
void WriteToStream(void* context, void* data, int size)
{
    PngStream* stream = static_cast<PngStream*>(context);
    if (!stream->failed && std::fwrite(data, 1, size_t(size), stream->file) != size_t(size))
        stream->failed = true;
}

// Reads errno, so it must run before another call can change it.
std::string Reason(const std::string& path)
{
    return path + ": " + std::strerror(errno);
}
} // namespace

void ReadFramePixels(int width, int height, FramePixels* out)
{
    out->width = std::max(width, 0);
    out->height = std::max(height, 0);
    const size_t stride = size_t(out->width) * 3;
    out->rgb.resize(stride * size_t(out->height));
    if (out->rgb.empty())
        return;
    // GL pads rows to 4 bytes by default: at width 101 a row of 303 bytes would take 304, and the
    // read would run past the tightly sized buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, out->width, out->height, GL_RGB, GL_UNSIGNED_BYTE, out->rgb.data());
    // GL counts rows from the bottom; pictures and video from the top.
    std::vector<unsigned char> row(stride);
    // Swaps rows from both ends inward; with height 5 that is 0 with 4 and 1 with 3, and the
    // middle row stays.
    for (int top = 0, bottom = out->height - 1; top < bottom; ++top, --bottom)
    {
        unsigned char* a = &out->rgb[size_t(top) * stride];
        unsigned char* b = &out->rgb[size_t(bottom) * stride];
        std::memcpy(row.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, row.data(), stride);
    }
}

bool WritePngStream(FILE* file, const FramePixels& pixels)
{
    if (pixels.width <= 0 || pixels.height <= 0)
        return false;
    PngStream stream{file, false};
    const int encoded = stbi_write_png_to_func(WriteToStream, &stream, pixels.width, pixels.height, 3,
                                               pixels.rgb.data(), pixels.width * 3);
    // Flushing brings out write errors still hidden in the stream's buffer. The stream stays open
    // for the caller to close.
    return encoded != 0 && !stream.failed && std::fflush(file) == 0;
}

bool WritePngFile(const std::string& path, const FramePixels& pixels, std::string* error)
{
    PartialFile partial;
    if (!partial.Create(path, error))
        return false;
    const int fd = partial.TakeDescriptor();
    FILE* file = fdopen(fd, "wb");
    if (!file)
    {
        *error = Reason(partial.PartialPath());
        // Without a stream to own it, the descriptor is closed by hand, after the reason is taken
        // because close may change errno.
        close(fd);
        return false;
    }
    // Cleared so that an older error is not reported; a failure that sets no errno becomes EIO.
    errno = 0;
    int failure = WritePngStream(file, pixels) ? 0 : (errno ? errno : EIO);
    // Closes the stream even after a failed write, but the first failure is the one kept.
    if (std::fclose(file) != 0 && failure == 0)
        failure = errno ? errno : EIO;
    if (failure != 0)
    {
        // fclose may have changed errno, which Reason reads.
        errno = failure;
        *error = Reason(partial.PartialPath());
        return false;
    }
    return partial.Commit(error);
}

std::string FileNameTag(const std::string& text)
{
    std::string tag;
    bool gap = false;
    for (const char c : text)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) && u < 0x80)
        {
            // The dash waits for the next kept character, so none leads or trails: " A, b!" gives
            // "a-b".
            if (gap && !tag.empty())
                tag += '-';
            tag += char(std::tolower(u));
            gap = false;
        }
        else
            gap = true;
    }
    return tag;
}

std::string TimestampedPath(const char* folder, const char* extension, const std::string& tag)
{
    using namespace std::chrono;
    const system_clock::time_point now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const long millis = long(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[64];
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%d_%H-%M-%S", &utc);
    char name[96];
    std::snprintf(name, sizeof(name), "%s.%03ldZ", stamp, millis);
    const std::string slug = FileNameTag(tag);
    return std::string(folder) + "/" + name + (slug.empty() ? "" : "-" + slug) + extension;
}
