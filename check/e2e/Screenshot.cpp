// Where pictures of failing checks go, and the guard that saves them.
#include "check/e2e/Screenshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace e2e
{
namespace
{
// Slashes are replaced too, so a parameterised test such as "A/Suite.Test/0" becomes
// "A_Suite.Test_0", one file rather than a path through further directories.
std::string FileSafe(std::string name)
{
    for (char& c : name)
    {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '.' || c == '-' || c == '_';
        if (!keep)
            c = '_';
    }
    return name;
}

// The test that the last picture was saved for.
const testing::TestInfo* g_lastSavedFor = nullptr;

// Null when no test is running, which callers have to check.
const testing::TestResult* CurrentResult()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return info ? info->result() : nullptr;
}
} // namespace

std::string ArtifactsDir()
{
    const char* configured = getenv("HARNESS_ARTIFACTS");
    std::string dir;
    // A variable that is set but empty counts as unset.
    if (configured && *configured)
        dir = configured;
    else
#ifdef HARNESS_DEFAULT_ARTIFACTS
        dir = HARNESS_DEFAULT_ARTIFACTS;
#else
        dir = "build/artifacts";
#endif
    // The error_code overload does not throw for a directory that cannot be created; the failure
    // then shows when the picture is written.
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

std::string ArtifactPath(const std::string& label)
{
    std::string name = "e2e";
    if (const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info())
        name = std::string(info->test_suite_name()) + "." + info->name();
    if (!label.empty())
        name += "." + label;
    // Only the name is made file-safe. Doing it to the whole path would replace the directory's
    // separators.
    return ArtifactsDir() + "/" + FileSafe(name) + ".png";
}

std::string SaveScreenshot(const Image& image, const std::string& label)
{
    const std::string path = ArtifactPath(label);
    if (!SavePng(image, path))
    {
        std::cout << "[ screenshot ] nothing saved for " << path
                  << (image.Empty() ? " (no picture was captured)" : " (write failed)") << "\n";
        return {};
    }
    // Set only after a successful write, so a failed save does not count as a picture for this
    // test.
    g_lastSavedFor = testing::UnitTest::GetInstance()->current_test_info();
    std::cout << "[ screenshot ] " << path << "\n";
    testing::Test::RecordProperty(label.empty() ? "screenshot" : "screenshot." + label, path);
    return path;
}

bool ScreenshotSavedForCurrentTest()
{
    const testing::TestInfo* current = testing::UnitTest::GetInstance()->current_test_info();
    // The null check matters: outside a test both pointers may be null and would compare equal.
    return current != nullptr && current == g_lastSavedFor;
}

ScreenshotOnFailure::ScreenshotOnFailure(const Image& image, std::string label)
    : m_image(image), m_label(std::move(label))
{
    const testing::TestResult* result = CurrentResult();
    // Remembers how many results the test already has, so that earlier failures are not put down
    // to this guard.
    m_firstPart = result ? result->total_part_count() : 0;
}

ScreenshotOnFailure::~ScreenshotOnFailure()
{
    const testing::TestResult* result = CurrentResult();
    if (!result)
        return;
    // Looks only at results added since construction: with 2 before and 3 now, just index 2. The
    // first failure saves the picture and ends the search, so several failures still save once.
    for (int i = m_firstPart; i < result->total_part_count(); ++i)
        if (result->GetTestPartResult(i).failed())
        {
            SaveScreenshot(m_image, m_label);
            return;
        }
}
} // namespace e2e
