// What must hold after every frame, whatever the input was: checked by the random-input
// driver and usable by any test that runs the whole shell. The test's own part is
// Test::CheckInvariants, which `harness --replay FILE --check` runs as well.
#pragma once

#include <string>

struct ShellState;

// Empty when everything holds in the shell's state, else what broke.
std::string CheckShellInvariants(const ShellState& shell);
