// A test's own part of the control panel, described as data: the panel draws it below its own
// controls, so the framework and the tests never call the panel's toolkit themselves.
#pragma once

#include <vector>

// A check box showing `on`; ticking or clearing it sends `key` to the test as a key press, so
// the box and the key stay one state. `viewOnly`: it changes what the view shows and nothing of
// the run, so it stays live in a replay, where the rest of the run is the recording's.
struct SectionSwitch
{
    const char* label;
    bool on;
    unsigned char key;
    bool viewOnly;
};

// A live figure, shown as `value` printed with `format` (a constant with one double
// conversion at most). Figures of one group are listed under its name.
struct SectionFigure
{
    const char* group;
    const char* label;
    double value;
    const char* format;
};

// A value the user may edit, kept within [low, high]; "Defaults" puts `standard` back. Rows of
// one group are listed under its name.
struct SectionTuning
{
    const char* group;
    const char* label;
    double* value;
    double low;
    double high;
    double standard;
};

struct TestSection
{
    std::vector<SectionSwitch> switches;
    std::vector<SectionFigure> figures;
    std::vector<SectionTuning> tuning;

    // Empties the rows and keeps their storage, so describing a section every frame allocates
    // nothing after the first.
    void Clear()
    {
        switches.clear();
        figures.clear();
        tuning.clear();
    }
    bool Empty() const { return switches.empty() && figures.empty() && tuning.empty(); }
};
