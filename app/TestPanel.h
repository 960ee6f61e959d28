// The running test's own panel section: whatever rows the test describes, drawn below the
// panel's controls.
#pragma once

#include "framework/TestSection.h"

class InputBindings;
class Test;

class TestPanel
{
  public:
    // Asks the test for its section and draws it inside the panel's window at the panel's
    // scale; nothing for a test without one. A switch sends its key through the bindings. In a
    // replay (`replaying`) what would change the recorded run is shown disabled.
    void BuildTestSection(Test* test, InputBindings& input, float scale, bool replaying);

    // Asks the test for its section without drawing it, after the test was replaced.
    void DescribeTestSection(Test* test);

    // The section the test described in the frame last built.
    const TestSection& LastTestSection() const { return m_section; }

  private:
    void Switches(InputBindings& input, bool replaying);
    void Figures();
    void Tuning(float scale, bool replaying);

    TestSection m_section;
};

// Puts every tuning value of the section back to its standard value.
void RestoreStandardValues(const TestSection& section);

// The controls built between the two are shown disabled while `locked` (in a replay, those that
// would change the recorded run), and the pointer over any of them shows `why`. The panel's own
// controls use them too.
void BeginRecordedRunLock(bool locked);
void EndRecordedRunLock(bool locked, const char* why);
