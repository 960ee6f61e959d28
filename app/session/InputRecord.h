// One input for the test or its world, as the journal keeps it and as the modules below the
// frame loop hand it on: plain data, stamped with the frame on which it takes effect.
#pragma once

#include <box2d/box2d.h>
#include <cstdint>

enum class RecordKind : uint8_t
{
    Key,            // code: the key
    KeyUp,          // code: the key
    MouseDown,      // point
    ShiftMouseDown, // point
    MouseUp,        // point
    MouseMove,      // point
    Bomb,           // point: position, velocity; code: generator draws taken to pick it
    OriginShift,    // point: the new origin
    Restart,
    SwitchTest, // code: index of the test entry
    Setting,    // code: row of k_settingRows; value
    View,       // value: zoom; point: centre
    Tuning,     // code: row of the test's tuning section; value
};

// 32 bytes: a journal holds one for every input of its run, and a session file may hold one in
// every 8 of its bytes.
struct InputRecord
{
    InputRecord() : value(0.0) {}

    int64_t frame = 0;
    RecordKind kind = RecordKind::Key;
    int32_t code = 0;
    b2Vec2 point{0.0f, 0.0f};
    // No kind has both: a bomb its velocity, the others what they set.
    union
    {
        b2Vec2 velocity;
        double value;
    };
};
static_assert(sizeof(InputRecord) == 32, "a record stays as small as a session file's shortest line allows");

inline InputRecord MakeRecord(RecordKind kind, int32_t code = 0)
{
    InputRecord r;
    r.kind = kind;
    r.code = code;
    return r;
}

inline InputRecord MakePointRecord(RecordKind kind, const b2Vec2& point)
{
    InputRecord r;
    r.kind = kind;
    r.point = point;
    return r;
}
