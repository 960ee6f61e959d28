// The registry of tests the shell can run, g_testEntries (framework/Test.h), ended by an entry
// with a null create.
#pragma once

#include <string>
#include <vector>

// The names of the registry, in its order: what session files name their test by. Built once,
// when first asked: the registry is whole by then.
const std::vector<std::string>& RegisteredTestNames();
