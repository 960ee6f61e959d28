// The application's command line: its own options, freeglut's options handed on, --help and
// usage errors. The process checks run without a display, as --help must answer before
// freeglut would insist on one.
#include "app/Options.h"
#include "check/support/ScratchFolder.h"
#include "framework/Test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// Builds an argument list like the one main receives and gives it to ParseCommandLine. The words
// come by value because the parser is handed mutable char pointers. Those strings and the pointer
// list end with this call, so a caller can look at the verdict and the options but not at the
// rewritten list. Tests of what freeglut is handed therefore build their own argv.
CommandLineResult Parse(std::vector<std::string> words, Options* options)
{
    // Slot 0 belongs to the program's name, so the words under test begin at index 1. This has to
    // come before the pointers are taken: inserting moves the strings, and pointers taken earlier
    // would dangle.
    words.insert(words.begin(), "harness");
    std::vector<char*> argv;
    // By reference, since data() of a loop copy would point into a string that is gone after the
    // pass.
    for (std::string& word : words)
        argv.push_back(word.data());
    // C promises main that argv[argc] is null, and code that walks the list may stop there rather
    // than count.
    argv.push_back(nullptr);
    // Counted from words, so the closing null is left out: {"--help"} gives an argc of 2 and three
    // pointers.
    int argc = int(words.size());
    return ParseCommandLine(&argc, argv.data(), options);
}

// One row of the table: the words after the program's name, the verdict they must get and, for an
// error, a piece of its text.
struct ParseCase
{
    const char* name;
    std::vector<std::string> words;
    CommandLineVerdict verdict;
    // Null means that the text goes unchecked. Refused values are written with their quotes, as in
    // "'0'", so that a 0 elsewhere in the message does not satisfy the row.
    const char* errorMentions; // part of the error text, for usage errors
};

// Limits are tried on both sides: a scale of 0.5 or 4 runs while 0.49 and 4.01 are refused, and a
// geometry may be 8192 wide but not 8193. Order within a row matters too: "--help --bogus" is an
// error, so --help does not end the parsing. Rows do not depend on one another and can be added
// anywhere.
const ParseCase k_parseCases[] = {
    {"nothing", {}, CommandLineVerdict::Run, nullptr},
    {"help", {"--help"}, CommandLineVerdict::ShowHelp, nullptr},
    {"help after freeglut options",
     {"-geometry", "640x480", "-sync", "--help"},
     CommandLineVerdict::ShowHelp,
     nullptr},
    {"freeglut options with values",
     {"-display", ":7", "-geometry", "640x480+10+10"},
     CommandLineVerdict::Run,
     nullptr},
    {"freeglut switches", {"-direct", "-iconic", "-gldebug", "-sync"}, CommandLineVerdict::Run, nullptr},
    {"unknown long option", {"--bogus"}, CommandLineVerdict::UsageError, "--bogus"},
    {"unknown short option", {"-bogus"}, CommandLineVerdict::UsageError, "-bogus"},
    {"a word that is no option", {"particles"}, CommandLineVerdict::UsageError, "particles"},
    {"freeglut option without its value", {"-geometry"}, CommandLineVerdict::UsageError, "-geometry"},
    // The value of -display is taken as a value even when it looks like an option.
    {"value that looks like an option", {"-display", "--help"}, CommandLineVerdict::Run, nullptr},
    {"unknown option after help", {"--help", "--bogus"}, CommandLineVerdict::UsageError, "--bogus"},
    {"screenshot after some frames",
     {"--screenshot", "a.png", "--frames", "5"},
     CommandLineVerdict::Run,
     nullptr},
    {"video with frames and a scale",
     {"--video", "v.mp4", "--frames", "120", "--ui-scale", "2"},
     CommandLineVerdict::Run,
     nullptr},
    {"scale at its lower limit", {"--ui-scale", "0.5"}, CommandLineVerdict::Run, nullptr},
    {"scale at its upper limit", {"--ui-scale", "4"}, CommandLineVerdict::Run, nullptr},
    {"screenshot without its file", {"--screenshot"}, CommandLineVerdict::UsageError, "--screenshot"},
    {"screenshot to an empty name", {"--screenshot", ""}, CommandLineVerdict::UsageError, "--screenshot"},
    {"video without its file", {"--video"}, CommandLineVerdict::UsageError, "--video"},
    {"frames without a number", {"--frames"}, CommandLineVerdict::UsageError, "--frames"},
    {"zero frames", {"--frames", "0"}, CommandLineVerdict::UsageError, "'0'"},
    {"negative frames", {"--frames", "-3"}, CommandLineVerdict::UsageError, "'-3'"},
    {"signed frames", {"--frames", "+3"}, CommandLineVerdict::UsageError, "'+3'"},
    {"fractional frames", {"--frames", "1.5"}, CommandLineVerdict::UsageError, "'1.5'"},
    {"frames in words", {"--frames", "ten"}, CommandLineVerdict::UsageError, "'ten'"},
    {"frames with a tail", {"--frames", "10x"}, CommandLineVerdict::UsageError, "'10x'"},
    {"frames beyond a long",
     {"--frames", "99999999999999999999999"},
     CommandLineVerdict::UsageError,
     "--frames"},
    {"scale below its range", {"--ui-scale", "0.49"}, CommandLineVerdict::UsageError, "'0.49'"},
    {"scale above its range", {"--ui-scale", "4.01"}, CommandLineVerdict::UsageError, "'4.01'"},
    {"scale that is no number", {"--ui-scale", "nan"}, CommandLineVerdict::UsageError, "'nan'"},
    {"scale in words", {"--ui-scale", "big"}, CommandLineVerdict::UsageError, "'big'"},
    {"scale with a tail", {"--ui-scale", "2x"}, CommandLineVerdict::UsageError, "'2x'"},
    {"record", {"--record", "run.session"}, CommandLineVerdict::Run, nullptr},
    {"record without its file",
     {"--record"},
     CommandLineVerdict::UsageError,
     "--record needs a value (FILE)"},
    {"record into an empty name", {"--record", ""}, CommandLineVerdict::UsageError, "--record"},
    {"replay and check", {"--replay", "run.session", "--check"}, CommandLineVerdict::Run, nullptr},
    {"check before replay", {"--check", "--replay", "run.session"}, CommandLineVerdict::Run, nullptr},
    {"dump a frame", {"--replay", "run.session", "--dump-state", "0"}, CommandLineVerdict::Run, nullptr},
    {"check without a replay", {"--check"}, CommandLineVerdict::UsageError, "--check needs --replay"},
    {"dump without a replay",
     {"--dump-state", "3"},
     CommandLineVerdict::UsageError,
     "--dump-state needs --replay"},
    {"dump frame no number", {"--replay", "a", "--dump-state", "3x"}, CommandLineVerdict::UsageError, "'3x'"},
    {"dump frame negative", {"--replay", "a", "--dump-state", "-1"}, CommandLineVerdict::UsageError, "'-1'"},
    {"dump frame too large",
     {"--replay", "a", "--dump-state", "99999999999999999999"},
     CommandLineVerdict::UsageError,
     "--dump-state"},
    {"record and replay",
     {"--record", "a", "--replay", "b"},
     CommandLineVerdict::UsageError,
     "cannot go together"},
    // A test by its name as the list shows it or as file names write it; an unknown one is
    // refused with the names there are.
    {"a test by its name", {"--test", "Physics driven particles"}, CommandLineVerdict::Run, nullptr},
    {"a test by its file-name tag", {"--test", "physics-driven-particles"}, CommandLineVerdict::Run, nullptr},
    {"an unknown test",
     {"--test", "Pinball"},
     CommandLineVerdict::UsageError,
     "no test is named 'Pinball'; the tests: \"Physics driven particles\""},
    {"a test without its name", {"--test"}, CommandLineVerdict::UsageError, "--test needs a value (NAME)"},
    {"a test of an empty name", {"--test", ""}, CommandLineVerdict::UsageError, "--test"},
    {"a test for a replay",
     {"--replay", "a", "--test", "Physics driven particles"},
     CommandLineVerdict::UsageError,
     "a session names its own test"},
    // The headless runs draw no window, so they have nothing to capture.
    {"check and a screenshot",
     {"--replay", "a", "--check", "--screenshot", "s.png"},
     CommandLineVerdict::UsageError,
     "--check"},
    {"check and a video",
     {"--replay", "a", "--check", "--video", "v.mp4"},
     CommandLineVerdict::UsageError,
     "--check"},
    {"dump and a screenshot",
     {"--replay", "a", "--dump-state", "3", "--screenshot", "s.png"},
     CommandLineVerdict::UsageError,
     "--dump-state"},
    {"dump and a video",
     {"--video", "v.mp4", "--replay", "a", "--dump-state", "3"},
     CommandLineVerdict::UsageError,
     "--dump-state"},
    {"replay with a screenshot", {"--replay", "a", "--screenshot", "s.png"}, CommandLineVerdict::Run, nullptr},
    // Two outputs in one file would share its partial file, or one would replace the other.
    {"a screenshot and a video in one file", {"--screenshot", "out.png", "--video", "out.png"},
     CommandLineVerdict::UsageError, "one file"},
    {"a session and a video in one file", {"--record", "s", "--video", "s"}, CommandLineVerdict::UsageError,
     "--video 's' and --record 's'"},
    {"a screenshot and a session in one file", {"--record", "s", "--screenshot", "./s"},
     CommandLineVerdict::UsageError, "one file"},
    {"three outputs, each its own file", {"--record", "s", "--screenshot", "s.png", "--video", "s.mp4"},
     CommandLineVerdict::Run, nullptr},
    // The forms of -geometry X11 knows; a missing size takes the default.
    {"geometry with a position", {"-geometry", "640x480+10+20"}, CommandLineVerdict::Run, nullptr},
    {"geometry of the largest window", {"-geometry", "8192x8192"}, CommandLineVerdict::Run, nullptr},
    {"geometry of one pixel", {"-geometry", "1x1"}, CommandLineVerdict::Run, nullptr},
    {"geometry as a position", {"-geometry", "+10+10"}, CommandLineVerdict::Run, nullptr},
    {"geometry from the far corner", {"-geometry", "=800X600-0-0"}, CommandLineVerdict::Run, nullptr},
    {"geometry of a width", {"-geometry", "640"}, CommandLineVerdict::Run, nullptr},
    {"geometry of a height", {"-geometry", "x400"}, CommandLineVerdict::Run, nullptr},
    {"geometry too wide", {"-geometry", "8193x100"}, CommandLineVerdict::UsageError, "8192"},
    {"geometry too high", {"-geometry", "100x8193"}, CommandLineVerdict::UsageError, "8192"},
    {"geometry far too large", {"-geometry", "40000x40000"}, CommandLineVerdict::UsageError, "'40000x40000'"},
    {"geometry beyond an int",
     {"-geometry", "99999999999999999999x10"},
     CommandLineVerdict::UsageError,
     "-geometry"},
    {"geometry of nothing", {"-geometry", "0x0"}, CommandLineVerdict::UsageError, "'0x0'"},
    {"geometry of no width", {"-geometry", "0x480"}, CommandLineVerdict::UsageError, "'0x480'"},
    {"geometry of no height", {"-geometry", "640x0+5+5"}, CommandLineVerdict::UsageError, "'640x0+5+5'"},
    {"geometry in words", {"-geometry", "garbage"}, CommandLineVerdict::UsageError, "'garbage'"},
    {"geometry empty", {"-geometry", ""}, CommandLineVerdict::UsageError, "-geometry"},
    {"geometry of an equals sign", {"-geometry", "="}, CommandLineVerdict::UsageError, "'='"},
    {"geometry with a tail", {"-geometry", "640x480x"}, CommandLineVerdict::UsageError, "'640x480x'"},
    {"geometry with half a position",
     {"-geometry", "640x480+10"},
     CommandLineVerdict::UsageError,
     "'640x480+10'"},
    {"geometry without a height", {"-geometry", "640x"}, CommandLineVerdict::UsageError, "'640x'"},
    {"geometry with a negative size",
     {"-geometry", "-640x480"},
     CommandLineVerdict::UsageError,
     "'-640x480'"},
    {"geometry far off the screen",
     {"-geometry", "640x480+40000+0"},
     CommandLineVerdict::UsageError,
     "'640x480+40000+0'"},
};

TEST(CommandLine, KeepsTheValuesOfTheCaptureOptions)
{
    Options options;
    const CommandLineResult result =
        Parse({"--screenshot", "a.png", "--frames", "42", "--video", "v.mp4", "--ui-scale", "1.5"}, &options);
    // The casts let a mismatch print as plain numbers. A failed parse ends the test here, as the
    // fields below would then say nothing useful.
    ASSERT_EQ(int(result.verdict), int(CommandLineVerdict::Run)) << result.error;
    EXPECT_EQ(options.screenshot, "a.png");
    EXPECT_EQ(options.frames, 42);
    EXPECT_EQ(options.video, "v.mp4");
    // 1.5 has an exact binary form, so comparing for equality needs no tolerance.
    EXPECT_EQ(options.uiScale, 1.5f);
    // The table refuses "--frames 0", so a count of 0 is free to mean that no count was given.
    const Options defaults;
    EXPECT_EQ(defaults.frames, 0);
    EXPECT_EQ(defaults.uiScale, 1.0f);
}

TEST(CommandLine, SessionOptionsKeepTheirValues)
{
    Options options;
    // Checks all three replay options in one go; the table shows that --check and --dump-state are
    // refused without --replay.
    ASSERT_EQ(int(Parse({"--replay", "x.session", "--check", "--dump-state", "42"}, &options).verdict),
              int(CommandLineVerdict::Run));
    EXPECT_EQ(options.replayPath, "x.session");
    EXPECT_TRUE(options.check);
    EXPECT_EQ(options.dumpFrame, 42);
    // A second, fresh Options, so that the check flag and frame 42 of the first parse cannot show
    // up in the defaults tested below.
    Options recording;
    Parse({"--record", "y.session"}, &recording);
    EXPECT_EQ(recording.recordPath, "y.session");
    EXPECT_FALSE(recording.check);
    // Frame 0 is one that can be asked for, so "no dump" needs a value outside the range. The
    // table refuses a typed -1, which keeps the two apart.
    EXPECT_EQ(recording.dumpFrame, -1);
}

TEST(CommandLine, ParsesTheTableOfCases)
{
    // Uses EXPECT throughout, so a failing row is reported and the rows after it still run.
    for (const ParseCase& c : k_parseCases)
    {
        SCOPED_TRACE(c.name);
        // Made anew for each row; a shared one would carry, say, the --replay of one row into the
        // next.
        Options options;
        const CommandLineResult result = Parse(c.words, &options);
        EXPECT_EQ(int(result.verdict), int(c.verdict)) << result.error;
        // Rows that expect Run or ShowHelp leave this null, and handing null to find would be
        // undefined.
        if (c.errorMentions)
        {
            // Looks for a part of the message, so the wording around it can change without
            // touching the table.
            EXPECT_NE(result.error.find(c.errorMentions), std::string::npos) << result.error;
        }
    }
}

TEST(CommandLine, KeepsTheNameOfTheTestToStartOn)
{
    Options options;
    ASSERT_EQ(int(Parse({"--test", "physics-driven-particles"}, &options).verdict),
              int(CommandLineVerdict::Run));
    // The option keeps the word as typed, here the tag, not the name of the entry it matched.
    // Finding the entry is a separate step, done by TestIndexNamed.
    EXPECT_EQ(options.testName, "physics-driven-particles");
    // Index 0 holds as long as "Physics driven particles" is the first entry of the registry; a
    // test registered ahead of it changes this number.
    EXPECT_EQ(TestIndexNamed(g_testEntries, options.testName), 0);
}

// The exact name first, then one whose file-name tag is the same; a tag names no test of
// another tag.
TEST(CommandLine, FindsATestByItsNameOrItsFileNameTag)
{
    // The leading :: is needed: a TEST body is a member of a class derived from testing::Test, so
    // a bare Test would name that class and not the application's.
    auto make = []() -> ::Test* { return nullptr; };
    // A lambda without captures converts to a function pointer, which is what the entries store.
    // One serves them all, as the lookup is about names.
    const TestCreateFcn create = make;
    // "Pin Ball" and "pin-ball" differ as names but share a tag, which is what puts the order of
    // the two searches to the test. The entry of nulls closes the list.
    const TestEntry entries[] = {
        {"Car", create},         {"Pin Ball", create}, {"pin-ball", create},
        {"Rope bridge", create}, {nullptr, nullptr},
    };
    struct Case
    {
        const char* name;
        int index;
    };
    // "pin-ball" gives 2, its exact name, although entry 1 has the same tag and stands earlier.
    // "PIN BALL" is nobody's exact name, so the first entry with that tag wins: 1. An underscore
    // or a double blank counts like the single blank in "Rope bridge", giving 3, while "Rope"
    // alone is a different tag and gives -1.
    const Case cases[] = {
        {"Car", 0},         {"car", 0},          {"Pin Ball", 1}, {"pin-ball", 2},    {"PIN BALL", 1},
        {"rope_bridge", 3}, {"Rope  bridge", 3}, {"Rope", -1},    {"Car bridge", -1}, {"", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TestIndexNamed(entries, c.name), c.index) << "'" << c.name << "'";
}

// freeglut gets the -geometry value whole: it takes a missing size for zero.
TEST(CommandLine, HandsFreeglutTheGeometryWithTheDefaultSizeFilledIn)
{
    struct Case
    {
        const char* given;
        const char* handedOn;
    };
    // A missing size is filled in from 1280x720: "640" lacks its height and becomes "640x720",
    // "X400" lacks its width and becomes "1280x400". The leading = is dropped and a capital X made
    // small, while positions stay as given, "-0-0" included.
    const Case cases[] = {
        {"640x480", "640x480"},       {"640x480+10-20", "640x480+10-20"},
        {"+10+10", "1280x720+10+10"}, {"-0-0", "1280x720-0-0"},
        {"640", "640x720"},           {"X400", "1280x400"},
        {"=800X600", "800x600"},      {"8192x1-7+0", "8192x1-7+0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.given);
        // The options on either side of -geometry show that rewriting its value leaves the
        // neighbours alone.
        std::vector<std::string> words{"harness", "-sync", "-geometry", c.given, "--frames", "3"};
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        Options options;
        int argc = int(words.size());
        const CommandLineResult result = ParseCommandLine(&argc, argv.data(), &options);
        ASSERT_EQ(int(result.verdict), int(CommandLineVerdict::Run)) << result.error;
        // The list is read through argv and not through words, because a value can outgrow its
        // string: "+10+10" has 6 characters and what replaces it has 14. Finding --frames still in
        // slot 4 shows that no slot was added or lost.
        EXPECT_STREQ(argv[2], "-geometry");
        EXPECT_STREQ(argv[3], c.handedOn);
        EXPECT_STREQ(argv[4], "--frames");
        EXPECT_EQ(options.frames, 3);
    }
}

// freeglut's own -iconic would wait for a window that the window manager never maps: the
// shell iconifies the window itself, so freeglut never sees the option. A value that reads
// -iconic is a value.
TEST(CommandLine, TakesIconicFromWhatFreeglutIsHanded)
{
    struct Case
    {
        std::vector<std::string> words;
        bool iconic;
        std::vector<std::string> handedOn;
    };
    // In the second row both -iconic words go, so argc falls from 6 to 4 and the rest close up in
    // order. In the third, one is the value of -display and the other that of --record; nothing is
    // removed and the flag stays false.
    const Case cases[] = {
        {{"-iconic"}, true, {}},
        {{"-sync", "-iconic", "--frames", "3", "-iconic"}, true, {"-sync", "--frames", "3"}},
        {{"-display", "-iconic", "--record", "-iconic"}, false, {"-display", "-iconic", "--record", "-iconic"}},
    };
    for (const Case& c : cases)
    {
        // A copy, as the case is const and the parser needs strings it may write to.
        std::vector<std::string> words = c.words;
        words.insert(words.begin(), "harness");
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        Options options;
        int argc = int(words.size());
        const CommandLineResult result = ParseCommandLine(&argc, argv.data(), &options);
        ASSERT_EQ(int(result.verdict), int(CommandLineVerdict::Run)) << result.error;
        EXPECT_EQ(options.iconic, c.iconic);
        std::vector<std::string> handedOn;
        // Runs to the argc that the parser left behind, not to the number of words put in; index 0
        // is the program's name.
        for (int i = 1; i < argc; ++i)
            handedOn.push_back(argv[i]);
        EXPECT_EQ(handedOn, c.handedOn);
        // The closing null has to move up with the shortened list, or a walk to the null would
        // meet leftover words.
        EXPECT_EQ(argv[argc], nullptr);
    }
}

// The same file under other names: by a path through the folder, a link to the folder, a link
// to the file itself. Different files of one folder, or of folders that are not there, are not.
TEST(CommandLine, TwoOutputsNamingOneFileAreRefused)
{
    check::ScratchFolder folder("harness-command-line");
    // The links and paths below all need the folder, so nothing further is worth trying without
    // it.
    ASSERT_TRUE(folder.Made());
    ASSERT_EQ(mkdir(folder.Path("sub").c_str(), 0777), 0);
    // A relative link target is resolved from the folder that holds the link, so "sub" works
    // wherever the test is started.
    ASSERT_EQ(symlink("sub", folder.Path("to-sub").c_str()), 0);
    // The unnamed stream is destroyed at the end of the statement, which writes out and closes the
    // file before it is linked to and compared.
    std::ofstream(folder.Path("sub/real.png")) << "a picture\n";
    ASSERT_EQ(symlink("sub/real.png", folder.Path("link.png").c_str()), 0);
    struct Case
    {
        std::string a, b;
        bool same;
    };
    // Most of these files do not exist, as is usual for an output about to be written, so sameness
    // has to come from the folder and the file name. The link.png row differs: there the last part
    // of the path is itself a link. In the final row neither folder exists, yet the paths differ
    // and the verdict is Run.
    const Case cases[] = {
        {folder.Path("out.png"), folder.Path("sub/../out.png"), true},
        {folder.Path("sub/out.png"), folder.Path("to-sub/out.png"), true},
        {folder.Path("sub//out.png"), folder.Path("sub/./out.png"), true},
        {folder.Path("sub/real.png"), folder.Path("link.png"), true},
        {folder.Path("sub/real.png"), folder.Path("to-sub/real.png"), true},
        {folder.Path("out.png"), folder.Path("sub/out.png"), false},
        {folder.Path("missing/out.png"), folder.Path("sub/missing/out.png"), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.a + " and " + c.b);
        Options options;
        const CommandLineResult result =
            Parse({"--screenshot", c.a, "--video", c.b, "--frames", "3"}, &options);
        EXPECT_EQ(int(result.verdict), int(c.same ? CommandLineVerdict::UsageError : CommandLineVerdict::Run))
            << result.error;
        if (c.same)
        {
            EXPECT_NE(result.error.find("one file"), std::string::npos) << result.error;
        }
    }
}

// What one run of the program left behind. A status of -1 stands for a run that did not start or
// did not exit normally; real exit codes lie between 0 and 255.
struct ProcessRun
{
    int status = -1;
    std::string out;
    std::string err;
};

// Returns the whole file as text; one that is empty or cannot be opened gives an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The real binary, without a display, its two output streams kept apart.
ProcessRun RunHarness(const std::string& arguments)
{
    // An array and not a pointer to a literal, because mkstemp writes the chosen name over the six
    // X's.
    char errPath[] = "/tmp/harness-stderr-XXXXXX";
    const int fd = mkstemp(errPath);
    EXPECT_GE(fd, 0);
    // Just the name is needed from here on: the shell opens the file again for its redirection.
    close(fd);
    // popen passes on standard output alone, so standard error goes to the file. The arguments
    // reach the shell unquoted and are split at blanks: "--frames 0" arrives as two words, and a
    // value with a blank in it would need quotes of its own. DISPLAY is removed for the child, not
    // for the checks.
    const std::string command = std::string("env -u DISPLAY ") + HARNESS_BINARY + " " + arguments + " 2>" + errPath;
    ProcessRun run;
    FILE* out = popen(command.c_str(), "r");
    // EXPECT, since gtest's ASSERT needs a function that returns void; the test for null below
    // does the stopping.
    EXPECT_NE(out, nullptr);
    if (!out)
        return run;
    char buffer[256];
    // Takes at most 255 characters a time, so a long line arrives in pieces that are joined again.
    // Reading to the end before pclose lets the child finish its writing.
    while (fgets(buffer, sizeof(buffer), out))
        run.out += buffer;
    // Waits for the child to end, so the error file is complete when it is read below.
    const int status = pclose(out);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = ReadFile(errPath);
    unlink(errPath);
    return run;
}

TEST(CommandLine, HelpPrintsTheUsageAndSucceedsWithoutADisplay)
{
    const ProcessRun run = RunHarness("--help");
    EXPECT_EQ(run.status, 0) << run.err;
    // rfind with position 0 can match at the very start or not at all, so the usage must be the
    // first thing printed.
    EXPECT_EQ(run.out.rfind("Usage: harness", 0), 0u) << run.out;
    for (const char* mention :
         {"--help", "--screenshot FILE", "--frames N", "--video FILE", "--ui-scale F", "--test NAME",
          "-display", "-geometry", "Escape", "a / s / d", "F5 ", "F6 ", "README"})
        EXPECT_NE(run.out.find(mention), std::string::npos) << mention << " missing from\n" << run.out;
    // Help that was asked for is ordinary output, so standard error has to stay empty.
    EXPECT_EQ(run.err, "");
}

// The usage lists the tests the registry holds, whatever they are called.
TEST(CommandLine, TheUsageListsTheTestsOfTheRegistry)
{
    // PrintUsage writes to a FILE, so its text is caught in a temporary one that disappears on
    // closing. The rewind is required: C allows no reading straight after writing without a
    // repositioning or a flush.
    auto usage = []
    {
        FILE* out = std::tmpfile();
        PrintUsage(out);
        std::rewind(out);
        std::string text;
        // An int, because EOF must stay distinct from all byte values; a char could confuse the
        // two.
        for (int c; (c = std::fgetc(out)) != EOF;)
            text += char(c);
        std::fclose(out);
        return text;
    };
    // Keeps the pointer itself, so the entry can be put back exactly as it was.
    const char* const real = g_testEntries[0].name;
    // The blank line and "Options:" must follow straight after the first name, so this text holds
    // for a registry of one test and needs extending when a second is added.
    EXPECT_NE(
        usage().find("\nTests (the first starts unless --test names another; [ and ] go through them):\n  " +
                     std::string(real) + "\n\nOptions:"),
        std::string::npos)
        << usage();
    // The registry is shared with the other tests in this process. The name is therefore put back
    // as soon as the text has been taken, ahead of the checks.
    g_testEntries[0].name = "Rope bridge";
    const std::string renamed = usage();
    g_testEntries[0].name = real;
    EXPECT_NE(renamed.find("\n  Rope bridge\n"), std::string::npos) << renamed;
    // The old name must be gone altogether, which catches one written into the usage text by hand.
    EXPECT_EQ(renamed.find(real), std::string::npos) << renamed;
}

TEST(CommandLine, UsageErrorsPrintTheUsageOnStandardErrorAndExitTwo)
{
    // The window's size is refused before freeglut opens the display.
    for (const char* arguments :
         {"--bogus", "--frames 0", "--frames abc", "--ui-scale 5", "--ui-scale 0.1", "--screenshot a.png --frames -1",
          "-geometry 40000x40000", "-geometry 0x0", "-geometry garbage", "--replay a --check --video v.mp4",
          "--screenshot /tmp/harness-one.png --video /tmp/harness-one.png", "--test Pinball"})
    {
        SCOPED_TRACE(arguments);
        // Goes through the real program, as Parse shows the verdict but not the exit code or the
        // stream that the message lands on.
        const ProcessRun run = RunHarness(arguments);
        EXPECT_EQ(run.status, 2);
        // Empty, so that a script reading standard output does not take the usage text for a
        // result.
        EXPECT_EQ(run.out, "");
        // Searched for anywhere, unlike in the --help check, which leaves room for the error
        // message to come first.
        EXPECT_NE(run.err.find("Usage: harness"), std::string::npos) << run.err;
    }
}
} // namespace
