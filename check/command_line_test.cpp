// The application's command line: its own options, freeglut's options handed on, --help and
// usage errors. The process checks run without a display, as --help must answer before
// freeglut would insist on one.
#include "app/Options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
CommandLineResult Parse(std::vector<std::string> words, Options* options)
{
    words.insert(words.begin(), "harness");
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return ParseCommandLine(int(words.size()), argv.data(), options);
}

struct ParseCase
{
    const char* name;
    std::vector<std::string> words;
    CommandLineVerdict verdict;
    const char* errorMentions; // part of the error text, for usage errors
};

const ParseCase k_parseCases[] = {
    {"nothing", {}, CommandLineVerdict::Run, nullptr},
    {"help", {"--help"}, CommandLineVerdict::ShowHelp, nullptr},
    {"help after freeglut options", {"-geometry", "640x480", "-sync", "--help"}, CommandLineVerdict::ShowHelp, nullptr},
    {"freeglut options with values", {"-display", ":7", "-geometry", "640x480+10+10"}, CommandLineVerdict::Run, nullptr},
    {"freeglut switches", {"-direct", "-iconic", "-gldebug", "-sync"}, CommandLineVerdict::Run, nullptr},
    {"unknown long option", {"--bogus"}, CommandLineVerdict::UsageError, "--bogus"},
    {"unknown short option", {"-bogus"}, CommandLineVerdict::UsageError, "-bogus"},
    {"a word that is no option", {"particles"}, CommandLineVerdict::UsageError, "particles"},
    {"freeglut option without its value", {"-geometry"}, CommandLineVerdict::UsageError, "-geometry"},
    // The value of -display is taken as a value even when it looks like an option.
    {"value that looks like an option", {"-display", "--help"}, CommandLineVerdict::Run, nullptr},
    {"unknown option after help", {"--help", "--bogus"}, CommandLineVerdict::UsageError, "--bogus"},
    {"screenshot after some frames", {"--screenshot", "a.png", "--frames", "5"}, CommandLineVerdict::Run, nullptr},
    {"video with frames and a scale", {"--video", "v.mp4", "--frames", "120", "--ui-scale", "2"}, CommandLineVerdict::Run, nullptr},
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
    {"frames beyond a long", {"--frames", "99999999999999999999999"}, CommandLineVerdict::UsageError, "--frames"},
    {"scale below its range", {"--ui-scale", "0.49"}, CommandLineVerdict::UsageError, "'0.49'"},
    {"scale above its range", {"--ui-scale", "4.01"}, CommandLineVerdict::UsageError, "'4.01'"},
    {"scale that is no number", {"--ui-scale", "nan"}, CommandLineVerdict::UsageError, "'nan'"},
    {"scale in words", {"--ui-scale", "big"}, CommandLineVerdict::UsageError, "'big'"},
    {"scale with a tail", {"--ui-scale", "2x"}, CommandLineVerdict::UsageError, "'2x'"},
};

TEST(CommandLine, KeepsTheValuesOfTheCaptureOptions)
{
    Options options;
    const CommandLineResult result =
        Parse({"--screenshot", "a.png", "--frames", "42", "--video", "v.mp4", "--ui-scale", "1.5"}, &options);
    ASSERT_EQ(int(result.verdict), int(CommandLineVerdict::Run)) << result.error;
    EXPECT_EQ(options.screenshot, "a.png");
    EXPECT_EQ(options.frames, 42);
    EXPECT_EQ(options.video, "v.mp4");
    EXPECT_EQ(options.uiScale, 1.5f);
    const Options defaults;
    EXPECT_EQ(defaults.frames, 0);
    EXPECT_EQ(defaults.uiScale, 1.0f);
}

TEST(CommandLine, ParsesTheTableOfCases)
{
    for (const ParseCase& c : k_parseCases)
    {
        SCOPED_TRACE(c.name);
        Options options;
        const CommandLineResult result = Parse(c.words, &options);
        EXPECT_EQ(int(result.verdict), int(c.verdict)) << result.error;
        if (c.errorMentions)
        {
            EXPECT_NE(result.error.find(c.errorMentions), std::string::npos) << result.error;
        }
    }
}

struct ProcessRun
{
    int status = -1;
    std::string out;
    std::string err;
};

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
    char errPath[] = "/tmp/harness-stderr-XXXXXX";
    const int fd = mkstemp(errPath);
    EXPECT_GE(fd, 0);
    close(fd);
    const std::string command = std::string("env -u DISPLAY ") + HARNESS_BINARY + " " + arguments + " 2>" + errPath;
    ProcessRun run;
    FILE* out = popen(command.c_str(), "r");
    EXPECT_NE(out, nullptr);
    if (!out)
        return run;
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), out))
        run.out += buffer;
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
    EXPECT_EQ(run.out.rfind("Usage: harness", 0), 0u) << run.out;
    for (const char* mention : {"--help", "--screenshot FILE", "--frames N", "--video FILE", "--ui-scale F",
                                "-display", "-geometry", "Escape", "a / s / d", "README"})
        EXPECT_NE(run.out.find(mention), std::string::npos) << mention << " missing from\n" << run.out;
    EXPECT_EQ(run.err, "");
}

TEST(CommandLine, UsageErrorsPrintTheUsageOnStandardErrorAndExitTwo)
{
    for (const char* arguments : {"--bogus", "--frames 0", "--frames abc", "--ui-scale 5", "--ui-scale 0.1",
                                  "--screenshot a.png --frames -1"})
    {
        SCOPED_TRACE(arguments);
        const ProcessRun run = RunHarness(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("Usage: harness"), std::string::npos) << run.err;
    }
}
} // namespace
