// Records carried out on the shell: the test's input operations, restarts and test switches,
// settings and the view.
#include "app/session/Journal.h"

#include "app/ShellState.h"
#include "framework/Random.h"
#include "framework/TestHeap.h"

#include <algorithm>
#include <cstring>

// The array is all doubles with no padding between them, so memcmp sees values alone. It also
// tells 0.0 from -0.0, which a comparison by number would not.
bool SettingValues::operator==(const SettingValues& other) const
{
    // Compared as bit patterns, so a NaN rate equals itself and a change to or from it counts.
    return std::memcmp(values, other.values, sizeof(values)) == 0;
}

// Goes by the first four letters of the row's name, so naming a new row also decides its class.
// `row` must be a real row: the -1 of SettingRowNamed would read before the table.
bool SettingChangesOnlyThePicture(int row)
{
    return std::strncmp(k_settingRows[row].name, "draw", 4) == 0;
}

// A double holds every int32 and every float exactly, so a capture followed by RestoreSettings
// loses nothing.
SettingValues CaptureSettings(const ShellState& shell)
{
    SettingValues v;
    for (int i = 0; i < k_settingCount; ++i)
    {
        const SettingRow& row = k_settingRows[i];
        // The row without a field is "hz". It is read from settingsHz, not settings.hz, which the
        // player overwrites from settingsHz before each step.
        v.values[i] = row.field ? double(shell.settings.*row.field) : double(shell.settingsHz);
    }
    return v;
}

void RestoreSettings(ShellState& shell, const SettingValues& values)
{
    for (int i = 0; i < k_settingCount; ++i)
    {
        const SettingRow& row = k_settingRows[i];
        if (row.field)
            shell.settings.*row.field = int32(values.values[i]);
        else
            shell.settingsHz = float(values.values[i]);
    }
}

void ApplyRecord(ShellState& s, const InputRecord& r, bool drawsTaken)
{
    const TestCodeScope testCode;
    // Taken before the switch: once ReplaceTest has run in the restart and switch cases, the
    // shell's test may be another one, so those cases must not use this pointer.
    Test* test = s.test;
    switch (r.kind)
    {
    case RecordKind::Key:
        s.keysHeld.set(static_cast<unsigned char>(r.code));
        test->Keyboard(static_cast<unsigned char>(r.code));
        break;
    case RecordKind::KeyUp:
        s.keysHeld.reset(static_cast<unsigned char>(r.code));
        test->KeyboardUp(static_cast<unsigned char>(r.code));
        break;
    case RecordKind::MouseDown:
        test->MouseDown(r.point);
        break;
    case RecordKind::ShiftMouseDown:
        test->ShiftMouseDown(r.point);
        break;
    case RecordKind::MouseUp:
        test->MouseUp(r.point);
        break;
    case RecordKind::MouseMove:
        test->MouseMove(r.point);
        break;
    // With code 3 and `drawsTaken` false, three draws are taken and thrown away. Taking them a
    // second time in a live run would move the draw count, which is part of the state hash.
    case RecordKind::Bomb:
        // The draws that picked the bomb are taken again, so the generator stays in step.
        for (int32_t i = 0; !drawsTaken && i < r.code; ++i)
            (void)DrawRandom();
        test->LaunchBomb(r.point, r.velocity);
        break;
    case RecordKind::OriginShift:
        test->ShiftOrigin(r.point);
        break;
    case RecordKind::Restart:
        s.ReplaceTest(s.entry);
        break;
    case RecordKind::SwitchTest:
        s.testIndex = s.testSelection = r.code;
        // The index is used as it stands, so it must already be a valid entry. Zoom and centre are
        // set after the replacement, to the values a SessionStart has by default.
        s.ReplaceTest(&g_testEntries[r.code]);
        s.viewZoom = 1.0f;
        s.settings.viewCenter.Set(0.0f, 20.0f);
        break;
    case RecordKind::Setting:
    {
        const SettingRow& row = k_settingRows[r.code];
        if (row.field)
            s.settings.*row.field = int32(r.value);
        else
            s.settingsHz = float(r.value);
        break;
    }
    case RecordKind::View:
        s.viewZoom = float(r.value);
        s.settings.viewCenter = r.point;
        break;
    case RecordKind::Tuning:
    {
        // A row the running test does not have changes nothing; a value is kept in its range.
        TestSection section;
        // The section's rows point at the test's own values, so writing through a row changes the
        // running test. A row of 0 to 10 given 12 ends at 10.
        test->DescribeSection(&section);
        if (r.code >= 0 && size_t(r.code) < section.tuning.size())
        {
            const SectionTuning& row = section.tuning[size_t(r.code)];
            *row.value = std::clamp(r.value, row.low, row.high);
        }
        break;
    }
    }
}

std::vector<double> CaptureTuning(Test* test)
{
    TestSection section;
    test->DescribeSection(&section);
    std::vector<double> values;
    for (const SectionTuning& row : section.tuning)
        values.push_back(*row.value);
    return values;
}

// Matches by position, which holds while the test lists its rows in the same order. With five rows
// and three values the first three are set and the others stay.
void RestoreTuning(Test* test, const std::vector<double>& values)
{
    TestSection section;
    test->DescribeSection(&section);
    for (size_t i = 0; i < section.tuning.size() && i < values.size(); ++i)
        *section.tuning[i].value = values[i];
}

std::string LinkedBox2dVersion()
{
    return std::to_string(b2_version.major) + "." + std::to_string(b2_version.minor) + "." +
           std::to_string(b2_version.revision);
}
