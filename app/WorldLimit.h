// How far out world input may reach. Points, bomb velocities and origin shifts beyond the limit
// are input Box2D cannot take; the door all live input passes and the session reader both ask
// here, so a run journals nothing that its replay would refuse. (Header only: the fuzzed reader
// is built from its own file alone.)
#pragma once

#include "app/session/Journal.h"

#include <cmath>
#include <string>

// On either axis, in metres for points and the origin, metres a second for a velocity.
// - Float precision against the scene and Box2D's tolerances: below 2^16 a float's step is at
//   most 2^-8 m, finer than Box2D's linear slop (5 mm), so contacts there still resolve; the
//   scene is under 200 m across. Once its coordinates reach about 2e9 the step outgrows the
//   scene, which collapses onto a few points and steps hundreds of times slower.
// - Overflow: Box2D squares lengths and adds up bounding boxes; from about 1.7e38 a box's
//   perimeter is infinite, and a bomb there aborted the process in the time-of-impact code.
// - The broad-phase's tree places a proxy by the perimeters of the boxes it would join; one
//   proxy far out makes every box above it as large, infinite from about 1.7e38.
// A velocity gains nothing beyond it: Box2D moves a body at most 2 m a step (400 m/s at the
// panel's highest rate) however fast it goes.
constexpr float k_worldLimit = 65536.0f;

inline bool WithinWorldLimit(const b2Vec2& v)
{
    // False for NaN as well.
    return std::fabs(v.x) <= k_worldLimit && std::fabs(v.y) <= k_worldLimit;
}

enum class WorldLimitVerdict
{
    Within,
    PointBeyond,    // the record's point
    VelocityBeyond, // a bomb's velocity
    OriginBeyond,   // where an origin shift would put the world's origin
};

// Whether Box2D can take the record. `origin`: where the world's origin stands, relative to the
// test's own start, so the sum of the shifts since the test was made; a shift moves it on.
// A release at no place (a view that is no number maps the pointer to none) is within: it ends
// a drag and launches nothing.
inline WorldLimitVerdict CheckWorldLimit(const InputRecord& r, const b2Vec2& origin)
{
    switch (r.kind)
    {
    case RecordKind::MouseUp:
        return !r.point.IsValid() || WithinWorldLimit(r.point) ? WorldLimitVerdict::Within
                                                               : WorldLimitVerdict::PointBeyond;
    case RecordKind::MouseDown:
    case RecordKind::ShiftMouseDown:
    case RecordKind::MouseMove:
        return WithinWorldLimit(r.point) ? WorldLimitVerdict::Within : WorldLimitVerdict::PointBeyond;
    case RecordKind::Bomb:
        if (!WithinWorldLimit(r.point))
            return WorldLimitVerdict::PointBeyond;
        return WithinWorldLimit(r.velocity) ? WorldLimitVerdict::Within : WorldLimitVerdict::VelocityBeyond;
    case RecordKind::OriginShift:
        if (!WithinWorldLimit(r.point))
            return WorldLimitVerdict::PointBeyond;
        return WithinWorldLimit(origin + r.point) ? WorldLimitVerdict::Within
                                                  : WorldLimitVerdict::OriginBeyond;
    default:
        return WorldLimitVerdict::Within;
    }
}

// The words every refusal ends with.
inline std::string WorldLimitWords()
{
    return "the world's limit of " + std::to_string(int(k_worldLimit)) + " on either axis";
}
