// The running test's own panel section: whatever rows the test describes, drawn below the
// panel's controls.
#pragma once

#include "framework/TestSection.h"

class Test;

// Asks the test for its section and draws it inside the panel's window; nothing for a test
// without one.
void BuildTestSection(Test* test);

// Asks the test for its section without drawing it, after the test was replaced.
void DescribeTestSection(Test* test);

// The section the test described in the frame last built.
const TestSection& LastTestSection();

// Puts every tuning value of the section back to its standard value.
void RestoreStandardValues(const TestSection& section);
