// The README's example of a test of one's own, compiled from the README as it stands (the build
// copies its first C++ block under "Adding a test of your own") and run as the shell runs a test:
// it lives in the test memory, names its bodies, and a keyframe brings back its own container
// with the world, so that the run goes on from a seek exactly as it went on before.
#include "framework/Keyframe.h"
#include "framework/Test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "readme_example.inc"

namespace
{
#ifndef README_EXAMPLE_MISSING
uint64_t HashOf(const Test& test)
{
    StateHash hash;
    test.AddStateTo(hash);
    return hash.Value();
}

// The bodies' names, oldest first, as --dump-state prints them.
std::vector<std::string> BodyLines(const Test& test)
{
    FILE* out = std::tmpfile();
    test.DumpBodies(out);
    std::rewind(out);
    std::vector<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof(line), out))
        names.push_back(std::string(line).substr(0, std::string(line).find(':')));
    std::fclose(out);
    return names;
}

double Boxes(Test& test)
{
    TestSection section;
    test.DescribeSection(&section);
    return section.figures.empty() ? -1.0 : section.figures[0].value;
}

void Frames(Test& test, Settings& settings, int count)
{
    for (int i = 0; i < count; ++i)
        test.Advance(&settings);
}
#endif

TEST(ReadmeExample, TheTestOfYourOwnRunsNamesItsBodiesAndComesBackWholeFromAKeyframe)
{
#ifdef README_EXAMPLE_MISSING
    FAIL() << "the README has no C++ example under \"Adding a test of your own\"";
#else
    Settings settings;
    ::Test* test = Seesaw::Create();
    ASSERT_TRUE(TestMemory::Process().Contains(test)) << "the test is not in the test memory";
    Frames(*test, settings, 30);
    test->Keyboard('b');
    Frames(*test, settings, 60);
    test->Keyboard('n');
    Frames(*test, settings, 60);
    const std::vector<std::string> named = {"body ground", "body plank", "body box 0", "body box 1"};
    EXPECT_EQ(BodyLines(*test), named);
    EXPECT_EQ(Boxes(*test), 2.0);

    TestKeyframe keyframe;
    ASSERT_EQ(CaptureKeyframe(test, &keyframe), KeyframeCapture::Taken) << "the test memory cannot be captured";
    const uint64_t atKeyframe = HashOf(*test);
    test->Keyboard('b');
    Frames(*test, settings, 90);
    const uint64_t onwards = HashOf(*test);
    ASSERT_EQ(Boxes(*test), 3.0);

    test = RestoreKeyframe(keyframe);
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(HashOf(*test), atKeyframe);
    EXPECT_EQ(Boxes(*test), 2.0) << "the test's own container did not come back with the world";
    EXPECT_EQ(BodyLines(*test), named);
    test->Keyboard('b');
    Frames(*test, settings, 90);
    EXPECT_EQ(HashOf(*test), onwards) << "the run went on otherwise from the keyframe";
    delete test;
#endif
}
} // namespace
