// Session files as the reader meets them: a real session read back whole, and a table of bad
// files, each refused with one message naming the file, the line and what is wrong, exit
// status 2 and no window (the replays run without a display).
#include "app/EventRouter.h"
#include "app/Shell.h"
#include "app/session/HeadlessCheck.h"
#include "app/session/SessionControl.h"
#include "app/session/SessionFile.h"
#include "check/support/GlWindow.h"
#include "tests/PhysicsDrivenParticles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
std::vector<std::string> TestNames()
{
    return {g_testEntries[0].name};
}

std::string TempPath(const std::string& name)
{
    return std::string(testing::TempDir()) + "session_file_test_" + std::to_string(getpid()) + "_" + name;
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

struct ProcessRun
{
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// `prefix` goes before the command, in the same shell.
ProcessRun RunHarness(const std::string& arguments, const std::string& prefix = "")
{
    const std::string out = TempPath("out"), err = TempPath("err");
    const std::string command =
        prefix + "env -u DISPLAY " HARNESS_BINARY " " + arguments + " >'" + out + "' 2>'" + err + "'";
    const int status = std::system(command.c_str());
    ProcessRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadText(out);
    run.err = ReadText(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return run;
}

// Ends a run that takes more than 2 GB or a minute (a guard against a fault, no wait: a sound
// run ends at once). AddressSanitizer reserves more address space than any such limit, so there
// its own limit of resident memory stands in.
std::string MemoryAndTimeGuard()
{
#if defined(__SANITIZE_ADDRESS__)
    return "ASAN_OPTIONS=\"$ASAN_OPTIONS:hard_rss_limit_mb=2048\" timeout 60 ";
#else
    return "ulimit -v 2097152; timeout 60 ";
#endif
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Index of the first line starting with `start`.
size_t LineStarting(const std::vector<std::string>& lines, const std::string& start)
{
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i].compare(0, start.size(), start) == 0)
            return i;
    }
    ADD_FAILURE() << "no line starts with " << start;
    return 0;
}

// A real session of 120 frames of driving with a bomb, made once.
const std::string& RealSession()
{
    static std::string text;
    if (text.empty())
    {
        check::GlWindow();
        Shell shell;
        shell.CreateFirstTest();
        shell.OnReshape(1280, 720);
        for (int f = 1; f <= 120; ++f)
        {
            if (f == 5)
                shell.OnKeyboard('d', 0, 0);
            if (f == 60)
                shell.OnKeyboard(' ', 0, 0);
            shell.SimulationLoop();
        }
        const std::string path = TempPath("real.session");
        std::string error;
        EXPECT_TRUE(WriteSessionFile(path, shell.Session().CurrentSession(), TestNames(), &error)) << error;
        text = ReadText(path);
        std::remove(path.c_str());
    }
    return text;
}

// A line of `size` bytes, its newline included (19 to 4097), recording a view whose zoom is
// written with as many digits as fill it.
std::string LongViewLine(int64_t frame, size_t size)
{
    const std::string head = std::to_string(frame) + " view 0.25", tail = " 0 20\n";
    return head + std::string(size - head.size() - tail.size(), '0') + tail;
}

struct BadFile
{
    const char* name;
    // Makes the file's text from a real session's lines; sets the line that is wrong.
    std::string (*make)(std::vector<std::string> lines, size_t* line);
    const char* what; // part of the message
};

std::string Empty(std::vector<std::string>, size_t* line)
{
    *line = 1;
    return "";
}

std::string CutMidLine(std::vector<std::string> lines, size_t* line)
{
    const size_t at = LineStarting(lines, "60 bomb");
    *line = at + 1;
    lines.resize(at + 1);
    std::string text = Joined(lines);
    return text.substr(0, text.size() - 9);
}

// Whole lines up to and with frame 60's bomb: the frame's records are there, its hash line is
// not, so the frame never ended.
std::string EndsBeforeHashLine(std::vector<std::string> lines, size_t* line)
{
    const size_t at = LineStarting(lines, "60 bomb");
    *line = at + 1;
    lines.resize(at + 1);
    return Joined(lines);
}

std::string OtherVersion(std::vector<std::string> lines, size_t* line)
{
    lines[0] = "harness-session 2";
    *line = 1;
    return Joined(lines);
}

std::string UnknownTest(std::vector<std::string> lines, size_t* line)
{
    const size_t at = LineStarting(lines, "test ");
    lines[at] = "test Hinge Chain";
    *line = at + 1;
    return Joined(lines);
}

std::string FramesBackwards(std::vector<std::string> lines, size_t* line)
{
    const size_t at = LineStarting(lines, "30 hash");
    lines.insert(lines.begin() + long(at) + 1, "12 key 100");
    *line = at + 2;
    return Joined(lines);
}

std::string NotANumber(std::vector<std::string> lines, size_t* line)
{
    const size_t at = LineStarting(lines, "setting velocityIterations");
    lines[at] = "setting velocityIterations eight";
    *line = at + 1;
    return Joined(lines);
}

std::string OutOfRange(std::vector<std::string> lines, size_t* line)
{
    const size_t at = LineStarting(lines, "5 key 100");
    lines[at] = "5 key 300";
    *line = at + 1;
    return Joined(lines);
}

std::string HugeWindow(std::vector<std::string> lines, size_t* line)
{
    const size_t at = LineStarting(lines, "window ");
    lines[at] = "window 1280 32767";
    *line = at + 1;
    return Joined(lines);
}

std::string FloatOutOfRange(std::vector<std::string> lines, size_t* line)
{
    const size_t at = LineStarting(lines, "view ");
    lines[at] = "view 1e60 0 20";
    *line = at + 1;
    return Joined(lines);
}

std::string BombAtNoNumber(std::vector<std::string> lines, size_t* line)
{
    const size_t at = LineStarting(lines, "60 bomb");
    lines[at] = "60 bomb nan 30 0 -150 1";
    *line = at + 1;
    return Joined(lines);
}

std::string TuningNoNumber(std::vector<std::string> lines, size_t* line)
{
    const size_t at = LineStarting(lines, "45 hash");
    lines.insert(lines.begin() + long(at), "45 tuning 2 nan");
    *line = at + 1;
    return Joined(lines);
}

std::string UnknownTuningRow(std::vector<std::string> lines, size_t* line)
{
    const size_t at = LineStarting(lines, "45 hash");
    lines.insert(lines.begin() + long(at), "45 tuning sparks.colour 1");
    *line = at + 1;
    return Joined(lines);
}

std::string UnknownKind(std::vector<std::string> lines, size_t* line)
{
    const size_t at = LineStarting(lines, "40 hash");
    lines.insert(lines.begin() + long(at), "40 jump 1 2");
    *line = at + 1;
    return Joined(lines);
}

std::string BadHash(std::vector<std::string> lines, size_t* line)
{
    const size_t at = LineStarting(lines, "50 hash");
    lines[at] = "50 hash 12345";
    *line = at + 1;
    return Joined(lines);
}

// Puts `records` (of one frame, each led by it) just before that frame's hash line; the last
// of them is the line that is wrong.
std::string Inserted(std::vector<std::string> lines, size_t* line, const std::vector<std::string>& records)
{
    const std::string frame = records.front().substr(0, records.front().find(' '));
    const size_t at = LineStarting(lines, frame + " hash");
    lines.insert(lines.begin() + long(at), records.begin(), records.end());
    *line = at + records.size();
    return Joined(lines);
}

std::string Replaced(std::vector<std::string> lines, size_t* line, const std::string& start,
                     const std::string& replacement)
{
    const size_t at = LineStarting(lines, start);
    lines[at] = replacement;
    *line = at + 1;
    return Joined(lines);
}

std::string RandomBytes(std::vector<std::string>, size_t* line)
{
    std::mt19937 bytes(12);
    std::string text;
    for (int i = 0; i < 4096; ++i)
        text += char(bytes() & 0xff);
    *line = 1;
    return text;
}

const BadFile k_badFiles[] = {
    {"empty", Empty, "empty"},
    {"cut in the middle of a line", CutMidLine, "cut short"},
    {"ending after a frame's records, before its hash line", EndsBeforeHashLine,
     "the file ends inside frame 60, before its hash line"},
    {"another format version", OtherVersion, "format version 2"},
    {"a test that does not exist", UnknownTest, "unknown test 'Hinge Chain'"},
    {"frames going backwards", FramesBackwards, "goes backwards"},
    {"a field that is no number", NotANumber, "'eight' is not a whole number"},
    {"a key out of range", OutOfRange, "300 is out of range 0..255"},
    {"a float out of range", FloatOutOfRange, "out of the range of a float"},
    {"a window larger than a frame buffer", HugeWindow, "window height: 32767 is out of range 0..8192"},
    // As large as the GL driver draws, yet a frame took 0.7 s and 2.7 GB.
    {"a window beyond the largest the application opens",
     [](std::vector<std::string> l, size_t* line)
     { return Replaced(l, line, "window ", "window 16384 16384"); },
     "window width: 16384 is out of range 0..8192"},
    // Drawn that many times, on every step back too: the replay hung.
    {"more generator draws than the frames can use",
     [](std::vector<std::string> l, size_t* line)
     { return Replaced(l, line, "random ", "random 1 9223372036854775807"); },
     "random draws: 9223372036854775807 is more than the 1110017 that a session of 120 frames can start "
     "from"},
    // Every setting keeps the panel's range; a rate of 1e-40 gave bodies that are no numbers.
    {"a rate that is no number",
     [](std::vector<std::string> l, size_t* line)
     { return Replaced(l, line, "setting hz", "setting hz nan"); },
     "hz: nan is out of range 5..200"},
    {"an infinite rate",
     [](std::vector<std::string> l, size_t* line)
     { return Replaced(l, line, "setting hz", "setting hz inf"); },
     "hz: inf is out of range 5..200"},
    {"a rate of 0",
     [](std::vector<std::string> l, size_t* line) { return Replaced(l, line, "setting hz", "setting hz 0"); },
     "hz: 0 is out of range 5..200"},
    {"a negative rate",
     [](std::vector<std::string> l, size_t* line)
     { return Replaced(l, line, "setting hz", "setting hz -60"); },
     "hz: -60 is out of range 5..200"},
    {"a rate just above 0",
     [](std::vector<std::string> l, size_t* line)
     { return Replaced(l, line, "setting hz", "setting hz 1e-40"); },
     "hz: 1e-40 is out of range 5..200"},
    {"a rate far above the panel's",
     [](std::vector<std::string> l, size_t* line)
     { return Replaced(l, line, "setting hz", "setting hz 1e30"); },
     "hz: 1e30 is out of range 5..200"},
    {"a rate record below the panel's",
     [](std::vector<std::string> l, size_t* line) { return Inserted(l, line, {"30 setting hz 4.99"}); },
     "hz: 4.99 is out of range 5..200"},
    {"an iteration count record beyond the panel's",
     [](std::vector<std::string> l, size_t* line)
     { return Inserted(l, line, {"30 setting velocityIterations 501"}); },
     "velocityIterations: 501 is out of range 1..500"},
    {"a bomb at a point that is no number", BombAtNoNumber, "bomb position: nan 30 is not a finite point"},
    {"a tuning value that is no number", TuningNoNumber, "tuning value: nan is not a finite number"},
    {"a tuning row of a name the test has not", UnknownTuningRow, "unknown tuning row 'sparks.colour'"},
    {"an unknown kind of record", UnknownKind, "unknown kind of record 'jump'"},
    {"a hash that is not one", BadHash, "not sixteen hex digits"},
    {"random bytes", RandomBytes, "not a session file"},
    // World input beyond what Box2D takes: the first one aborted the replay in Box2D's
    // time-of-impact code, origins far out made it a hundred times slower.
    {"a slingshot aimed near the float limit",
     [](std::vector<std::string> l, size_t* line) { return Inserted(l, line, {"40 shiftdown -2e38 0"}); },
     "shiftdown: -2e38 0 lies outside the world's limit"},
    {"a bomb near the float limit",
     [](std::vector<std::string> l, size_t* line)
     { return Replaced(l, line, "60 bomb", "60 bomb -2e38 0 0 0 1"); },
     "bomb position: -2e38 0 lies outside the world's limit"},
    {"a bomb too fast",
     [](std::vector<std::string> l, size_t* line)
     { return Replaced(l, line, "60 bomb", "60 bomb 0 30 1e30 0 1"); },
     "bomb velocity: 1e30 0 lies outside the world's limit"},
    {"a drag far out",
     [](std::vector<std::string> l, size_t* line) {
         return Inserted(l, line, {"40 down -52 1", "40 move 1e20 5"});
     },
     "move: 1e20 5 lies outside the world's limit"},
    {"a release far out",
     [](std::vector<std::string> l, size_t* line) {
         return Inserted(l, line, {"40 shiftdown 0 30", "40 up 3e37 30"});
     },
     "up: 3e37 30 lies outside the world's limit"},
    {"an origin shift far out",
     [](std::vector<std::string> l, size_t* line) { return Inserted(l, line, {"40 origin 1e20 0"}); },
     "origin: 1e20 0 lies outside the world's limit"},
    {"origin shifts that add up to far out",
     [](std::vector<std::string> l, size_t* line) {
         return Inserted(l, line, {"40 origin 40000 0", "40 origin 0 -70", "40 origin 40000 0"});
     },
     "origin: 40000 0 moves the world's origin to 80000 -70, outside the world's limit"},
};

TEST(SessionFile, RealSessionReadsBackWhole)
{
    Journal session;
    const SessionReadResult result =
        ReadSessionText("real.session", RealSession(), TestNames(), LinkedBox2dVersion(), &session);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_EQ(session.FrameCount(), 120);
    EXPECT_EQ(session.start.test, g_testEntries[0].name);
    // Written again, it is the very same text.
    const std::string path = TempPath("again.session");
    std::string error;
    ASSERT_TRUE(WriteSessionFile(path, session, TestNames(), &error)) << error;
    EXPECT_EQ(ReadText(path), RealSession());
    std::remove(path.c_str());
}

// A tuning record names its row and writes its value with the fewest digits that read back to
// the very same double; a row the names do not single out is written by its number.
TEST(SessionFile, TuningRowsAreWrittenByNameWithTheShortestValueThatReadsBack)
{
    const std::vector<std::string> names = {"sparks.threshold", "smoke.velocity-share",
                                            "all-particles.point-size", "twice", "twice"};
    struct Case
    {
        int32_t row;
        double value;
        const char* line;
    };
    const Case cases[] = {
        {0, 1.0, "5 tuning sparks.threshold 1\n"},
        {1, 0.1, "5 tuning smoke.velocity-share 0.1\n"},
        {1, 0.015, "5 tuning smoke.velocity-share 0.015\n"},
        {1, 0.1 + 0.2, "5 tuning smoke.velocity-share 0.30000000000000004\n"},
        {1, 1.0 / 3.0, "5 tuning smoke.velocity-share 0.3333333333333333\n"},
        {2, 32.0, "5 tuning all-particles.point-size 32\n"},
        {2, -0.0, "5 tuning all-particles.point-size -0\n"},
        {2, 5e-324, "5 tuning all-particles.point-size 5e-324\n"},
        {2, 1.7976931348623157e308, "5 tuning all-particles.point-size 1.7976931348623157e+308\n"},
        {3, 2.5, "5 tuning twice 2.5\n"},
        {4, 2.5, "5 tuning 4 2.5\n"},
        {5, 2.5, "5 tuning 5 2.5\n"},
    };
    std::vector<std::string> lines = Lines(RealSession());
    const size_t at = LineStarting(lines, "5 hash");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        InputRecord r = MakeRecord(RecordKind::Tuning, c.row);
        r.frame = 5;
        r.value = c.value;
        const std::string line = FormatRecord(r, TestNames(), names);
        EXPECT_EQ(line, c.line);

        std::vector<std::string> withRow = lines;
        withRow.insert(withRow.begin() + long(at), line.substr(0, line.size() - 1));
        Journal session;
        const SessionReadResult result = ReadSessionText("tuned.session", Joined(withRow), TestNames(),
                                                         LinkedBox2dVersion(), &session, names);
        ASSERT_TRUE(result.ok) << result.error;
        const auto read =
            std::find_if(session.records.begin(), session.records.end(),
                         [](const InputRecord& record) { return record.kind == RecordKind::Tuning; });
        ASSERT_NE(read, session.records.end());
        EXPECT_EQ(read->frame, 5);
        EXPECT_EQ(read->code, c.row);
        EXPECT_EQ(std::memcmp(&read->value, &c.value, sizeof(double)), 0) << read->value;
    }
}

// Files of before the names number their rows and write seventeen digits: they read as they
// did, and are written again by name.
TEST(SessionFile, NumberedTuningRowsOfOlderFilesStillRead)
{
    const std::vector<std::string> names = {"sparks.threshold", "smoke.velocity-share"};
    std::vector<std::string> lines = Lines(RealSession());
    lines.insert(lines.begin() + long(LineStarting(lines, "5 hash")), "5 tuning 1 0.10000000000000001");
    lines.insert(lines.begin() + long(LineStarting(lines, "7 hash")), "7 tuning 0 2.0000000000000000");
    Journal session;
    const SessionReadResult result =
        ReadSessionText("old.session", Joined(lines), TestNames(), LinkedBox2dVersion(), &session, names);
    ASSERT_TRUE(result.ok) << result.error;
    std::vector<std::string> written;
    for (const InputRecord& r : session.records)
    {
        if (r.kind == RecordKind::Tuning)
            written.push_back(FormatRecord(r, TestNames(), names));
    }
    EXPECT_EQ(written, (std::vector<std::string>{"5 tuning smoke.velocity-share 0.1\n",
                                                 "7 tuning sparks.threshold 2\n"}));
}

// The demo's rows each have a name of their own, one word the reader cannot take for a number.
TEST(SessionFile, EveryTuningRowOfTheDemoHasANameOfItsOwn)
{
    zandrel_PhysicsDrivenParticles demo;
    TestSection section;
    demo.DescribeSection(&section);
    ASSERT_FALSE(section.tuning.empty());
    std::set<std::string> names;
    for (const SectionTuning& row : section.tuning)
    {
        const std::string name = TuningRowName(row.group, row.label);
        SCOPED_TRACE(std::string(row.group) + " / " + row.label + ": " + name);
        EXPECT_TRUE(names.insert(name).second) << "named twice";
        EXPECT_EQ(name.find(' '), std::string::npos);
        EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(name[0])) || name[0] == '-');
    }
    struct Case
    {
        const char* group;
        const char* label;
        const char* name;
    };
    for (const Case& c : {Case{"Smoke", "Velocity share", "smoke.velocity-share"},
                          Case{"Dirt", "Life lost/step", "dirt.life-lost-step"},
                          Case{"All particles", "Life/strength", "all-particles.life-strength"},
                          Case{" Odd  ", "--x--y", "odd.x-y"}})
        EXPECT_EQ(TuningRowName(c.group, c.label), c.name);
}

TEST(SessionFile, BadFilesAreRefusedWithFileLineAndWhatIsWrong)
{
    const std::vector<std::string> lines = Lines(RealSession());
    for (const BadFile& bad : k_badFiles)
    {
        SCOPED_TRACE(bad.name);
        size_t line = 0;
        const std::string path = TempPath("bad.session");
        WriteText(path, bad.make(lines, &line));
        for (const char* mode : {"", " --check"})
        {
            SCOPED_TRACE(mode);
            const ProcessRun run = RunHarness("--replay '" + path + "'" + mode);
            EXPECT_EQ(run.status, 2) << run.err;
            const std::string where = path + ":" + std::to_string(line) + ": ";
            EXPECT_NE(run.err.find(where), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(bad.what), std::string::npos) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_EQ(run.out, "");
        }
        std::remove(path.c_str());
    }
}

// Read from a file, a piece at a time, a text is read as it is whole: the same session or the
// same refusal, for lines that end where pieces end, lines too long (the end found beyond a
// piece) and a file that ends inside one.
TEST(SessionFile, AFileReadsAsItsTextDoes)
{
    const std::string& real = RealSession();
    const size_t lastLine = real.rfind('\n', real.size() - 2) + 1;
    const auto inLastFrame = [&](const std::string& lines)
    { return real.substr(0, lastLine) + lines + real.substr(lastLine); };
    // The longest line a file may have, then view records of lengths up to it, 3.5 MiB of them:
    // line ends fall on every place of the pieces read.
    std::string views = LongViewLine(120, 4097);
    for (size_t length = 19; views.size() < (size_t(7) << 19); length = length + 5 > 4097 ? 19 : length + 5)
        views += LongViewLine(120, length);
    const std::string tooLong = LongViewLine(120, 4098);
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        {"the real session", real},
        {"long lines across pieces", inLastFrame(views)},
        {"a line too long", inLastFrame(tooLong)},
        {"a line too long after pieces", inLastFrame(views + tooLong)},
        {"a line longer than a piece", inLastFrame(std::string(size_t(3) << 20, '1') + "\n")},
        {"cut short in a long line", real.substr(0, lastLine) + views.substr(0, views.size() - 5)},
        {"cut short after a line too long", real + tooLong.substr(0, tooLong.size() - 1)},
        {"cut short", real.substr(0, real.size() - 1)},
        {"empty", ""},
        {"an empty line", real + "\n"},
    };
    const std::string path = TempPath("pieces.session");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteText(path, c.text);
        Journal fromText, fromFile;
        const SessionReadResult text =
            ReadSessionText(path, c.text, TestNames(), LinkedBox2dVersion(), &fromText);
        const SessionReadResult file = ReadSessionFile(path, TestNames(), LinkedBox2dVersion(), &fromFile);
        EXPECT_EQ(file.ok, text.ok);
        EXPECT_EQ(file.error, text.error);
        EXPECT_EQ(file.warnings, text.warnings);
        ASSERT_EQ(fromFile.records.size(), fromText.records.size());
        EXPECT_EQ(fromFile.hashes, fromText.hashes);
        for (size_t i = 0; i < fromFile.records.size(); ++i)
            ASSERT_EQ(FormatRecord(fromFile.records[i], TestNames()),
                      FormatRecord(fromText.records[i], TestNames()))
                << "record " << i;
    }
    // What each refusal says, so that a reader refusing everything alike does not pass.
    const auto errorOf = [&](const std::string& text)
    {
        Journal session;
        return ReadSessionText("t", text, TestNames(), LinkedBox2dVersion(), &session).error;
    };
    EXPECT_EQ(errorOf(inLastFrame(views)), "");
    EXPECT_NE(errorOf(inLastFrame(tooLong)).find("the line is longer than 4096 bytes"), std::string::npos);
    EXPECT_NE(errorOf(real + tooLong.substr(0, tooLong.size() - 1)).find("cut short"), std::string::npos);
    EXPECT_EQ(errorOf(""), "t:1: the file is empty");
    std::remove(path.c_str());
}

// World input up to the limit, origin shifts that add up to it, shifts that a restart puts
// back, and a release at no place (a view that is no number gives one) are what a run can give.
TEST(SessionFile, WorldInputWithinTheLimitIsRead)
{
    std::vector<std::string> lines = Lines(RealSession());
    const std::vector<std::string> records = {
        "40 bomb -65536 65536 65536 -65536 0",
        "40 origin 30000 0",
        "40 origin 35536 -65536",
        "40 shiftdown 65536 -65536",
        "40 move -65536 65536",
        "40 up nan nan",
        "40 restart",
        "40 origin 40000 0",
        "40 down 0 0",
        "40 up inf -inf",
    };
    const size_t at = LineStarting(lines, "40 hash");
    lines.insert(lines.begin() + long(at), records.begin(), records.end());
    Journal session;
    const SessionReadResult result =
        ReadSessionText("limit.session", Joined(lines), TestNames(), LinkedBox2dVersion(), &session);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(std::count_if(session.records.begin(), session.records.end(),
                            [](const InputRecord& r) { return r.frame == 40; }),
              long(records.size()));
}

// A session starts from the generator's position, which restoring draws up to again on every
// step back: it may be no more than the frames' own draws can use (512 a frame, and what its
// bomb records take) and a million drawn before the journal began.
TEST(SessionFile, RandomDrawsUpToWhatTheFramesCanUseAreRead)
{
    std::vector<std::string> lines = Lines(RealSession());
    const size_t at = LineStarting(lines, "random ");
    // 120 frames and one keyboard bomb.
    for (const auto& [draws, read] : {std::pair{"1110017", true}, std::pair{"1110018", false}})
    {
        SCOPED_TRACE(draws);
        lines[at] = std::string("random 1 ") + draws;
        Journal session;
        const SessionReadResult result =
            ReadSessionText("draws.session", Joined(lines), TestNames(), LinkedBox2dVersion(), &session);
        EXPECT_EQ(result.ok, read) << result.error;
        if (!read)
        {
            EXPECT_EQ(result.error.rfind("draws.session:" + std::to_string(at + 1) + ": random draws: ", 0),
                      0u)
                << result.error;
        }
    }
}

// What is no regular file is refused before it is read: a device that never ends, a FIFO with
// no writer (which would block), a directory; and so is a file beyond the largest a session is.
TEST(SessionFile, WhatIsNoSessionFileIsRefusedBeforeItIsRead)
{
    const std::string folder = TempPath("kinds");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string fifo = folder + "/fifo.session";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = folder + "/large.session";
    WriteText(large, RealSession());
    // Sparse: the size is there, the bytes are not.
    ASSERT_EQ(truncate(large.c_str(), (off_t(256) << 20) + 1), 0);
    const struct
    {
        std::string path;
        const char* what;
    } cases[] = {
        {"/dev/zero", "is not a regular file (a device)"},
        {fifo, "is not a regular file (a FIFO)"},
        {folder, "is not a regular file (a directory)"},
        {large, "is larger than 268435456 bytes, the most a session file may be"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        // A reader that goes on reading would take the machine's memory, one that waits would
        // hang: both end here in a failure.
        const ProcessRun run = RunHarness("--replay '" + c.path + "' --check", MemoryAndTimeGuard());
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err, "harness: " + c.path + ":0: " + c.what + "\n");
        EXPECT_EQ(run.out, "");
    }
    std::remove(large.c_str());
    std::remove(fifo.c_str());
    rmdir(folder.c_str());
}

// A real session made exactly `size` bytes long by long view records in its last frame, which
// change only the picture: it replays as recorded.
std::string SessionOfSize(size_t size)
{
    std::string text = RealSession();
    const size_t lastLine = text.rfind('\n', text.size() - 2) + 1;
    const std::string last = text.substr(lastLine);
    text.resize(lastLine);
    text.reserve(size);
    const int64_t frame = std::stoll(last);
    const size_t shortest = LongViewLine(frame, 19).size();
    for (size_t left = size - text.size() - last.size(); left > 0;)
    {
        size_t line = std::min<size_t>(left, 4096);
        if (left - line != 0 && left - line < shortest)
            line = left - shortest;
        text += LongViewLine(frame, line);
        left -= line;
    }
    return text + last;
}

// The largest session file is read and replays; one byte more is refused before it is read.
TEST(SessionFile, AFileOfTheMostBytesIsReadAndOneByteMoreIsRefused)
{
    constexpr size_t k_most = size_t(256) << 20;
    const std::string path = TempPath("largest.session");
    std::string text = SessionOfSize(k_most);
    ASSERT_EQ(text.size(), k_most);
    WriteText(path, text);
    ProcessRun run = RunHarness("--replay '" + path + "' --check", MemoryAndTimeGuard());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "120 frames identical\n");

    // One digit more in a zoom: the file is as sound, and a byte too long.
    text.insert(text.rfind(" 0 20\n"), "0");
    WriteText(path, text);
    run = RunHarness("--replay '" + path + "' --check", MemoryAndTimeGuard());
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err,
              "harness: " + path + ":0: is larger than 268435456 bytes, the most a session file may be\n");
    EXPECT_EQ(run.out, "");
    std::remove(path.c_str());
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when it is not there.
long StatusKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
    {
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// Sets the process's peak resident size back to what it holds now.
bool ResetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

// The real session with `count` copies of `line` in its last frame, before its hash line.
std::string WithLinesInTheLastFrame(const std::string& line, size_t count)
{
    const std::string& real = RealSession();
    const size_t lastLine = real.rfind('\n', real.size() - 2) + 1;
    std::string text = real.substr(0, lastLine);
    text.reserve(real.size() + line.size() * count);
    for (size_t i = 0; i < count; ++i)
        text += line;
    return text + real.substr(lastLine);
}

// A file of short records, one a line, each a key the demo does nothing with, takes its replay
// at most four times its size: the records alone take 3.2 (32 bytes for a line of 10), so the
// reader holds neither the file's whole text nor room it has no use for, and the session goes
// to the replay without a copy.
TEST(SessionFile, ReadingAFileOfShortRecordsTakesASmallMultipleOfItsSize)
{
    const std::string path = TempPath("short-records.session");
    const std::string text = WithLinesInTheLastFrame("120 key 1\n", size_t(6) << 20);
    WriteText(path, text);
    const long fileKiB = long(text.size() / 1024);
    check::GlWindow();
    Shell shell;
    shell.CreateFirstTest();

    ASSERT_TRUE(ResetPeakResident());
    const long before = StatusKiB("VmRSS");
    Journal session;
    ASSERT_TRUE(shell.Session().LoadSession(path, &session));
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunSessionHeadless(shell.Session().Player(), std::move(session), true, -1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "120 frames identical\n");
    const long peak = StatusKiB("VmHWM");
    ASSERT_GT(before, 0);
    EXPECT_LE(peak - before, 4 * fileKiB) << "a file of " << fileKiB << " KiB";
    std::remove(path.c_str());
}

TEST(SessionFile, MissingFileIsNamed)
{
    const std::string path = TempPath("missing.session");
    const ProcessRun run = RunHarness("--replay '" + path + "'");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(path + ":0: cannot be read: No such file or directory"), std::string::npos)
        << run.err;
}

TEST(SessionFile, AnotherBox2dVersionWarnsAndTheCheckReportsWhatItFinds)
{
    std::vector<std::string> lines = Lines(RealSession());
    const size_t at = LineStarting(lines, "box2d ");
    lines[at] = "box2d 2.3.0";
    const std::string path = TempPath("old.session");
    WriteText(path, Joined(lines));
    const ProcessRun run = RunHarness("--replay '" + path + "' --check");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("warning: " + path + ":" + std::to_string(at + 1) + ": recorded with Box2D 2.3.0"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "120 frames identical\n");
    std::remove(path.c_str());
}

// The dump replays every frame up to the one it shows and says whether one of them already
// parted from the recording, and which was first; it shows the state all the same.
TEST(SessionFile, DumpStateSaysTheFirstFrameThatPartedFromTheRecording)
{
    struct Case
    {
        const char* what;
        std::vector<int> changedHashes; // frames whose recorded hash is altered
        int dumpFrame;
        const char* recording; // the dump's second line, "%s" standing for the hashes
        int partedAt;
    };
    const Case cases[] = {
        {"an intact session at its start", {}, 0, "recording: the same through frame 0", 0},
        {"an intact session at its end", {}, 120, "recording: the same through frame 120", 0},
        {"the frame before the altered one", {30}, 29, "recording: the same through frame 29", 0},
        {"the altered frame itself", {30}, 30, "", 30},
        {"a later frame", {30, 40}, 60, "", 30},
        {"the last frame altered", {120}, 120, "", 120},
    };
    const std::vector<std::string> real = Lines(RealSession());
    const std::string path = TempPath("parted.session");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines = real;
        std::string recorded, replayed;
        for (const int frame : c.changedHashes)
        {
            std::string& line = lines[LineStarting(lines, std::to_string(frame) + " hash ")];
            const std::string original = line.substr(line.size() - 16);
            std::string altered = original;
            altered[15] = altered[15] == '0' ? '1' : '0';
            line = std::to_string(frame) + " hash " + altered;
            if (frame == c.partedAt)
            {
                recorded = altered;
                replayed = original;
            }
        }
        WriteText(path, Joined(lines));
        const ProcessRun run =
            RunHarness("--replay '" + path + "' --dump-state " + std::to_string(c.dumpFrame));
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> dump = Lines(run.out);
        ASSERT_GE(dump.size(), 3u) << run.out;
        const std::string expected = c.partedAt == 0
                                         ? std::string(c.recording)
                                         : "recording: parted at frame " + std::to_string(c.partedAt) +
                                               ", recorded hash " + recorded + ", replayed " + replayed;
        EXPECT_EQ(dump[1], expected);
        // The state shown is the replayed one, not the recorded.
        const std::string dumped =
            std::to_string(c.dumpFrame) + " hash " + dump[0].substr(dump[0].rfind(' ') + 1);
        if (c.dumpFrame > 0)
        {
            EXPECT_NE(std::find(real.begin(), real.end(), dumped), real.end()) << dump[0];
        }
    }
    std::remove(path.c_str());
}

TEST(SessionFile, DumpStatePrintsEveryBodyAtThatFrame)
{
    const std::string path = TempPath("dump.session");
    WriteText(path, RealSession());
    const ProcessRun at60 = RunHarness("--replay '" + path + "' --dump-state 60");
    ASSERT_EQ(at60.status, 0) << at60.err;
    const std::vector<std::string> lines = Lines(at60.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 14), "frame 60 hash ");
    // The hash printed is the one recorded for that frame.
    EXPECT_NE(RealSession().find("60 hash " + lines[0].substr(14) + "\n"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "recording: the same through frame 60");
    int bodies = -1;
    ASSERT_EQ(std::sscanf(lines[2].c_str(), "bodies %d", &bodies), 1) << lines[2];
    const auto bodyLines = std::count_if(
        lines.begin(), lines.end(), [](const std::string& line) { return line.compare(0, 5, "body ") == 0; });
    EXPECT_EQ(bodyLines, bodies);
    // The same frame prints alike every time; another frame differs.
    EXPECT_EQ(RunHarness("--replay '" + path + "' --dump-state 60").out, at60.out);
    EXPECT_NE(RunHarness("--replay '" + path + "' --dump-state 61").out, at60.out);
    const ProcessRun past = RunHarness("--replay '" + path + "' --dump-state 121");
    EXPECT_EQ(past.status, 2);
    EXPECT_NE(past.err.find("has 120 frames"), std::string::npos) << past.err;
    std::remove(path.c_str());
}
} // namespace
