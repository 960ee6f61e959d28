// What must hold after every frame, whatever the input was: checked by the random-input
// driver and usable by any test that runs the whole shell.
#pragma once

#include <string>

// Empty when everything holds, else what broke.
std::string CheckShellInvariants();
