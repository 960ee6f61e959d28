// The running test's own panel section: whatever rows the test describes, drawn in the panel's
// tools window. Also the tooltip and the clamping that every field of the panel shares.
#pragma once

#include "framework/TestSection.h"

#include <string>

class InputBindings;
class Messages;
class Test;

// The tooltip of the control just built, once the pointer has rested on it for half a second
// (at once on a disabled one).
void ControlTooltip(const char* text);
// Brings a typed value within [low, high]; when it had to, the window says so through
// `messages`: "Hertz: 500 lies outside 5 to 200; set to 200".
double ClampTyped(const char* label, double value, double low, double high, Messages& messages);
// A range as the tooltips and messages write it: "5 to 200".
std::string RangeText(double low, double high);

class TestPanel
{
  public:
    // Asks the test for its section and draws it inside the panel's window at the panel's
    // scale; nothing for a test without one. A switch sends its key through the bindings; a
    // tuning value typed beyond its range is clamped and `messages` says so. In a replay
    // (`replaying`) what would change the recorded run is shown disabled.
    void BuildTestSection(Test* test, InputBindings& input, float scale, Messages& messages, bool replaying);

    // Asks the test for its section without drawing it, after the test was replaced.
    void DescribeTestSection(Test* test);

    // The section the test described in the frame last built.
    const TestSection& LastTestSection() const { return m_section; }

  private:
    void Switches(InputBindings& input, bool replaying);
    void Figures();
    void Tuning(float scale, Messages& messages, bool replaying);

    TestSection m_section;
};

// Puts every tuning value of the section back to its standard value.
void RestoreStandardValues(const TestSection& section);

// The controls built between the two are shown disabled while `locked` (in a replay, those that
// would change the recorded run), and the pointer over any of them shows `why`. The panel's own
// controls use them too.
void BeginRecordedRunLock(bool locked);
void EndRecordedRunLock(bool locked, const char* why);
