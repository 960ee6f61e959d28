// The journal of a run: one record for every input that reaches the test or its world, each
// stamped with the frame on which it takes effect, the settings and view it starts from, and
// the state hash after every frame. Plain data, shared by recording, replay and the reader.
#pragma once

#include "app/session/InputRecord.h"
#include "framework/Keyframe.h"
#include "framework/Random.h"
#include "framework/Settings.h"

#include <box2d/box2d.h>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ShellState;
class Test;

// A value the journal follows: an int32 of Settings, or (field null) the shell's rate, a float;
// with the limits the panel keeps it in.
struct SettingRow
{
    const char* name;
    int32 Settings::*field;
    double low;
    double high;
};

inline constexpr SettingRow k_settingRows[] = {
    {"hz", nullptr, 5.0, 200.0},
    {"velocityIterations", &Settings::velocityIterations, 1, 500},
    {"positionIterations", &Settings::positionIterations, 0, 100},
    {"drawShapes", &Settings::drawShapes, 0, 1},
    {"drawJoints", &Settings::drawJoints, 0, 1},
    {"drawAABBs", &Settings::drawAABBs, 0, 1},
    {"drawContactPoints", &Settings::drawContactPoints, 0, 1},
    {"drawContactNormals", &Settings::drawContactNormals, 0, 1},
    {"drawContactImpulse", &Settings::drawContactImpulse, 0, 1},
    {"drawFrictionImpulse", &Settings::drawFrictionImpulse, 0, 1},
    {"drawCOMs", &Settings::drawCOMs, 0, 1},
    {"drawStats", &Settings::drawStats, 0, 1},
    {"drawProfile", &Settings::drawProfile, 0, 1},
    {"enableWarmStarting", &Settings::enableWarmStarting, 0, 1},
    {"enableContinuous", &Settings::enableContinuous, 0, 1},
    {"enableSubStepping", &Settings::enableSubStepping, 0, 1},
    {"enableSleep", &Settings::enableSleep, 0, 1},
    {"pause", &Settings::pause, 0, 1},
    {"singleStep", &Settings::singleStep, 0, 1},
};
inline constexpr int k_settingCount = int(sizeof(k_settingRows) / sizeof(k_settingRows[0]));
// The row of k_settingRows named `name`; -1 for none.
constexpr int SettingRowNamed(std::string_view name)
{
    for (int i = 0; i < k_settingCount; ++i)
    {
        if (name == k_settingRows[i].name)
            return i;
    }
    return -1;
}
inline constexpr int k_pauseRow = SettingRowNamed("pause");
inline constexpr int k_singleStepRow = SettingRowNamed("singleStep");

// Every followed value, in row order.
struct SettingValues
{
    double values[k_settingCount] = {};
    bool operator==(const SettingValues& other) const;
};

// The state a session starts from.
struct SessionStart
{
    std::string box2dVersion;
    std::string test;
    int width = 0;
    int height = 0;
    RandomPosition random;
    // The kept globals' values (framework/Keyframe.h), in the order declared.
    std::vector<int64_t> kept = KeptGlobalInitialValues();
    SettingValues settings;
    float zoom = 1.0f;
    b2Vec2 center{0.0f, 20.0f};
};

struct Journal
{
    SessionStart start;
    std::vector<InputRecord> records; // frames never go down
    std::vector<uint64_t> hashes;     // hashes[f - 1]: after frame f

    int64_t FrameCount() const { return int64_t(hashes.size()); }
};

// The drawing switches ("draw..." rows): they change the picture and nothing of the run, so the
// state hash leaves them out and a replay lets the person watching set them.
bool SettingChangesOnlyThePicture(int row);

SettingValues CaptureSettings(const ShellState& shell);
void RestoreSettings(ShellState& shell, const SettingValues& values);

// The one function that carries a record out on the shell, its test and its world. It makes
// no GL call, so re-simulation runs without a window. `drawsTaken`: a bomb record's generator
// draws were taken already (live, where they picked the bomb), else they are taken here.
void ApplyRecord(ShellState& shell, const InputRecord& record, bool drawsTaken = false);

// The values of the test's tuning rows, in the order its panel section lists them.
std::vector<double> CaptureTuning(Test* test);
// Puts the values CaptureTuning took back into the test's tuning rows.
void RestoreTuning(Test* test, const std::vector<double>& values);

// "2.4.1" for the linked library.
std::string LinkedBox2dVersion();
