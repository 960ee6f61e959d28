// Reading the key records of a session file as it is written.
#include "check/e2e/KeyRecords.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace e2e
{
// A file that cannot be opened gives no records, just like one without key lines, so callers can
// poll before it exists.
std::vector<KeyRecord> ReadKeyRecords(const std::string& path)
{
    std::vector<KeyRecord> records;
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return records;
    char line[4200];
    while (std::fgets(line, sizeof(line), file))
    {
        // Without its newline the line may be half written: "key 10" could be the start of "key
        // 100" and would parse as a wrong code.
        if (std::strchr(line, '\n') == nullptr)
            break;
        KeyRecord r;
        char kind[8] = {};
        // The width 7 leaves room in kind for the terminating zero. Lines of another shape are
        // skipped, and so are other kinds of record below.
        if (std::sscanf(line, "%ld %7s %d", &r.frame, kind, &r.code) != 3)
            continue;
        r.up = std::strcmp(kind, "keyup") == 0;
        if (r.up || std::strcmp(kind, "key") == 0)
            records.push_back(r);
    }
    std::fclose(file);
    return records;
}

// Reads the whole file again on each round. The records are searched before the clock is checked,
// so even a zero timeout gets one look.
bool WaitForKeyRecord(const std::string& path, size_t first, bool up, int code, Ms timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        const std::vector<KeyRecord> records = ReadKeyRecords(path);
        for (size_t i = first; i < records.size(); ++i)
        {
            if (records[i].up == up && records[i].code == code)
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(Ms(20));
    }
}

std::string Describe(const std::vector<KeyRecord>& records, size_t first)
{
    std::string text;
    for (size_t i = first; i < records.size(); ++i)
    {
        if (!text.empty())
            text += ", ";
        text += (records[i].up ? "keyup " : "key ") + std::to_string(records[i].code);
    }
    return text.empty() ? "no key records" : text;
}

std::string KeyRecordsAfterAMarker(XDriver& x, const std::string& path, size_t first, Ms timeout)
{
    EXPECT_TRUE(x.TapKey(XK_q)) << x.Error();
    // EXPECT rather than ASSERT lets the function go on and return the description even when the
    // marker never arrives.
    EXPECT_TRUE(WaitForKeyRecord(path, first, true, 'q', timeout))
        << "the marker's release was not journalled";
    return Describe(ReadKeyRecords(path), first);
}
} // namespace e2e
