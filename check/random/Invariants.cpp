// The invariants of a running shell: the running test's own (Test::CheckInvariants, which a
// replay's check runs too) and what only a window has, a finite projection.
#include "check/random/Invariants.h"

#include "app/ShellState.h"

#include <GL/gl.h>
#include <cmath>

namespace
{
std::string CheckProjection()
{
    float m[16];
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    for (float v : m)
        if (!std::isfinite(v))
            return "the projection is not finite";
    return {};
}
} // namespace

std::string CheckShellInvariants(const ShellState& s)
{
    if (!s.test)
        return "no current test";
    if (std::string broken = s.test->CheckInvariants(); !broken.empty())
        return broken;
    return CheckProjection();
}
