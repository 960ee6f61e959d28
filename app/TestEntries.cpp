// The registry of tests the shell can run, ended by an entry with a null create.
#include "app/TestEntries.h"

#include "framework/Test.h"
#include "tests/PhysicsDrivenParticles.h"

TestEntry g_testEntries[] = {
    {"Physics driven particles", zandrel_PhysicsDrivenParticles::Create},
    {nullptr, nullptr},
};

const std::vector<std::string>& RegisteredTestNames()
{
    static const std::vector<std::string> names = []
    {
        std::vector<std::string> list;
        for (int i = 0; g_testEntries[i].create != nullptr; ++i)
            list.push_back(g_testEntries[i].name);
        return list;
    }();
    return names;
}
