// The registry of tests the shell can run, ended by an entry with a null create.
#include "framework/Test.h"
#include "tests/PhysicsDrivenParticles.h"

TestEntry g_testEntries[] = {
    {"Physics driven particles", zandrel_PhysicsDrivenParticles::Create},
    {nullptr, nullptr},
};
