// The running test's own panel section: whatever rows the test describes, drawn in the panel's
// tools window. Also the tooltip and the clamping that every field of the panel shares.
#pragma once

#include "framework/TestSection.h"

#include <string>

class InputBindings;
class Messages;
class Requests;
class Test;

// The tooltip of the control just built, once the pointer has rested on it for half a second
// (at once on a disabled one).
void ControlTooltip(const char* text);
// Brings a typed value within [low, high]; when it had to, it says so on standard output and in
// the window through `messages`: "Hertz: 500 lies outside 5 to 200; set to 200".
double ClampTyped(const char* label, double value, double low, double high, Messages& messages);
// A range as the tooltips and messages write it: "5 to 200".
std::string RangeText(double low, double high);

// The number fields of the panel and of the test's section. A value typed into one takes effect
// when its editing ends (Enter, Tab, a click elsewhere), so the run never sees the numbers on
// the way to it, and the frame that ends the editing journals it; Escape leaves the value and
// everything else as it was. The - and + buttons act at once. ImGui edits one field at a time,
// and this keeps what has been typed into it so far.
class NumberFields
{
  public:
    // Each draws its field and returns whether `value` changed. What is typed beyond
    // [low, high] is set to the nearer limit, and said once (ClampTyped); a typed value that is
    // no number leaves the old one. The spinners' buttons step by 1, with Control by 10.
    bool IntSpinner(const char* label, int* value, int low, int high, Messages& messages);
    bool FloatSpinner(const char* label, float* value, float low, float high, Messages& messages);
    bool DoubleField(const char* label, double* value, double low, double high, const char* format,
                     Messages& messages);

  private:
    template <typename T>
    bool Field(const char* label, int dataType, T* value, const T* step, const T* fastStep,
               const char* format, double low, double high, Messages& messages);

    // The field being edited (ImGui's identifier, 0 for none), what its text says so far, and
    // the ImGui frame that last drew it: an editing whose field was not drawn is forgotten.
    unsigned int m_editedId = 0;
    double m_typed = 0.0;
    int m_editedFrame = -1;
};

class TestPanel
{
  public:
    // Asks the test for its section and draws it inside the panel's window at the panel's
    // scale; nothing for a test without one. A switch sends its key through the bindings; a
    // tuning value is asked for through `requests` (a field edits a copy), and one typed beyond
    // its range is clamped and `messages` says so. In a replay (`replaying`) what would change
    // the recorded run is shown disabled.
    void BuildTestSection(Test* test, InputBindings& input, NumberFields& fields, float scale,
                          Messages& messages, bool replaying, Requests& requests);

    // Asks the test for its section without drawing it, after the test was replaced.
    void DescribeTestSection(Test* test);

    // The section the test described in the frame last built.
    const TestSection& LastTestSection() const { return m_section; }

  private:
    void Switches(InputBindings& input, bool replaying);
    void Figures();
    void Tuning(NumberFields& fields, float scale, Messages& messages, bool replaying, Requests& requests);

    TestSection m_section;
};

// Asks for every tuning value of the section to be put back to its standard value.
void AskStandardValues(const TestSection& section, Requests& requests);

// The controls built between the two are shown disabled while `locked` (in a replay, those that
// would change the recorded run), and the pointer over any of them shows `why`. The panel's own
// controls use them too.
void BeginRecordedRunLock(bool locked);
void EndRecordedRunLock(bool locked, const char* why);
