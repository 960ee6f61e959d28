// The session file: plain text, one record a line, so that two sessions can be diffed and
// read (docs/sessions.md describes it). The reader checks every line and names the first
// one that is wrong.
#pragma once

#include "app/session/Journal.h"

#include <cstdio>
#include <string>
#include <vector>

constexpr const char* k_sessionFormat = "harness-session";
constexpr int k_sessionVersion = 1;

std::string FormatSessionHeader(const SessionStart& start);
// One line, its newline included. `testNames` names the entries a SwitchTest record points at,
// `tuningNames` the running test's tuning rows in its section's order; a row without a name of
// its own there is written by its number.
std::string FormatRecord(const InputRecord& record, const std::vector<std::string>& testNames,
                         const std::vector<std::string>& tuningNames = {});

// The name a session file gives a tuning row: its group and label in lower case, each run of
// other characters one '-', joined by a '.' ("Smoke", "Velocity share": "smoke.velocity-share").
std::string TuningRowName(const std::string& group, const std::string& label);
// The registry's names, in its order: what session files name their test by. Built once, when
// first asked: the registry is whole by then.
const std::vector<std::string>& RegisteredTestNames();
// The names of the test's tuning rows, in its section's order.
std::vector<std::string> TuningRowNames(Test* test);
std::string FormatHashLine(int64_t frame, uint64_t hash);

struct SessionReadResult
{
    bool ok = false;
    std::string error;                 // "FILE:LINE: what is wrong"
    std::vector<std::string> warnings; // the same form; the session is still read
};

// Reads a session from its text. `testNames` are the tests this build knows, in registry
// order; `linkedBox2d` the linked library's version, which a session of another only warns of;
// `tuningNames` the running test's tuning rows, which a record names (older files number them).
SessionReadResult ReadSessionText(const std::string& fileName, const std::string& text,
                                  const std::vector<std::string>& testNames, const std::string& linkedBox2d,
                                  Journal* session, const std::vector<std::string>& tuningNames = {});

SessionReadResult ReadSessionFile(const std::string& path, const std::vector<std::string>& testNames,
                                  const std::string& linkedBox2d, Journal* session,
                                  const std::vector<std::string>& tuningNames = {});

// Writes the whole session; false (with what went wrong) when the file cannot be written.
bool WriteSessionFile(const std::string& path, const Journal& session,
                      const std::vector<std::string>& testNames, std::string* error,
                      const std::vector<std::string>& tuningNames = {});
