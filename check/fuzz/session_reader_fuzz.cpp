// libFuzzer target: the session reader on any bytes. A file it accepts must write back to a
// text it reads again to the same session, so a reader that lets bad values in shows too.
#include "app/session/SessionFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
const std::vector<std::string> k_tests = {"Physics driven particles"};

std::string Written(const Journal& session)
{
    std::string text = FormatSessionHeader(session.start);
    size_t next = 0;
    for (int64_t frame = 1; frame <= session.FrameCount(); ++frame)
    {
        for (; next < session.records.size() && session.records[next].frame == frame; ++next)
            text += FormatRecord(session.records[next], k_tests);
        text += FormatHashLine(frame, session.hashes[size_t(frame - 1)]);
    }
    return text;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Journal session;
    const SessionReadResult result = ReadSessionText("fuzz.session", text, k_tests, "2.4.0", &session);
    if (!result.ok)
    {
        if (result.error.compare(0, 13, "fuzz.session:") != 0)
            std::abort(); // every refusal names the file and its line
        return 0;
    }
    const std::string again = Written(session);
    Journal reread;
    if (!ReadSessionText("again.session", again, k_tests, "2.4.0", &reread).ok)
        std::abort();
    if (Written(reread) != again || reread.FrameCount() != session.FrameCount() ||
        reread.records.size() != session.records.size())
        std::abort();
    return 0;
}
