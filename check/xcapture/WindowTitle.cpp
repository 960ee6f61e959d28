/*
 * Formats the linked Box2D's version numbers into a title; 64 bytes hold even the longest ints.
 */
#include "check/xcapture/WindowTitle.h"

#include <box2d/box2d.h>

#include <cstdio>

namespace xcapture
{
std::string HarnessWindowTitle()
{
    char title[64];
    snprintf(title, sizeof(title), "Box2D Version %d.%d.%d", b2_version.major, b2_version.minor,
             b2_version.revision);
    return title;
}
} // namespace xcapture
