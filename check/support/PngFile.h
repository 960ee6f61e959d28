// PNG files as the checks read them back: decoded with stb's reader into top-first RGB rows.
#pragma once

#include "check/xcapture/Image.h"

#include <string>

namespace check
{
// The picture in the file, empty if it is no readable PNG.
xcapture::Image ReadPng(const std::string& path);
} // namespace check
