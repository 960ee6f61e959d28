// Holds the world's step profile at fixed figures, so that two drawings of the same frame show
// the same profile lines. Only a binary that links FixedProfileClock.cpp has the switch: its
// b2Timer::GetMilliseconds takes the place of the Box2D library's.
#pragma once

namespace check
{
// Every b2Timer reads this many milliseconds while held, otherwise the real time. Zero, so
// that paused frames add nothing to the profile's totals and its averages stay put.
constexpr float k_fixedProfileMs = 0.0f;
void HoldProfileClock(bool held);
} // namespace check
