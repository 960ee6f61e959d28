#include "check/support/PngFile.h"

// libstb exports stb_image's functions, so no translation unit defines the implementation.
#include <stb/stb_image.h>

namespace check
{
xcapture::Image ReadPng(const std::string& path)
{
    xcapture::Image image;
    int width = 0, height = 0, channels = 0;
    unsigned char* data = stbi_load(path.c_str(), &width, &height, &channels, 3);
    if (!data)
        return image;
    image.width = width;
    image.height = height;
    image.rgb.assign(data, data + size_t(width) * size_t(height) * 3);
    stbi_image_free(data);
    return image;
}
} // namespace check
