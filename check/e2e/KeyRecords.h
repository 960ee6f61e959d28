// The key presses and releases of a session file that the application is recording: what the
// running test was given, read while the file still grows.
#pragma once

#include "check/xcapture/XDriver.h"

#include <chrono>
#include <string>
#include <vector>

namespace e2e
{
// The checks drive windows and processes with the tools the benchmark and the screenshot tool share.
using namespace xcapture;

struct KeyRecord
{
    long frame = 0;
    bool up = false; // a release, else a press
    int code = 0;    // the character, as the test received it
};

// The "F key K" and "F keyup K" lines written so far, in file order; a line still being
// written is left for the next read.
std::vector<KeyRecord> ReadKeyRecords(const std::string& path);

// Waits until the records from `first` on hold this press or release; false after `timeout`.
bool WaitForKeyRecord(const std::string& path, size_t first, bool up, int code, Ms timeout);

// "key 100, keyup 100" for the records from `first` on.
std::string Describe(const std::vector<KeyRecord>& records, size_t first = 0);

// Taps q, which the demo ignores, and waits for its release in the journal: every key event
// sent before it has been handled then. Describes the records from `first` on.
std::string KeyRecordsAfterAMarker(XDriver& x, const std::string& path, size_t first, Ms timeout);
} // namespace e2e
