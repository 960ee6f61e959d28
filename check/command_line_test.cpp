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
};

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
    for (const char* mention : {"--help", "-display", "-geometry", "Escape", "a / s / d", "README"})
        EXPECT_NE(run.out.find(mention), std::string::npos) << mention << " missing from\n" << run.out;
    EXPECT_EQ(run.err, "");
}

TEST(CommandLine, UnknownOptionPrintsTheUsageOnStandardErrorAndExitsTwo)
{
    const ProcessRun run = RunHarness("--bogus");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("--bogus"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Usage: harness"), std::string::npos) << run.err;
}
} // namespace
