// The title the application's window carries, for finding it on the screen.
#pragma once

#include <string>

namespace xcapture
{
// "Box2D Version %d.%d.%d" filled from the linked library's b2_version.
std::string HarnessWindowTitle();
} // namespace xcapture
