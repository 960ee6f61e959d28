// The window's messages: how long a posted one shows, the lasting lines with their time, the
// cap on how many show, and what Tell prints and shows; and the names of the files they tell of.
#include "app/Messages.h"
#include "app/Picture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using Clock = Messages::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(Messages, APostedMessageShowsForItsSecondsAndThenGoes)
{
    Messages messages;
    const Clock::time_point posted = Clock::now();
    messages.Post("short", 1.0);
    messages.Post("long", 10.0);
    EXPECT_EQ(messages.Lines(posted), (std::vector<std::string>{"short", "long"}));
    EXPECT_EQ(messages.Lines(posted + milliseconds(900)), (std::vector<std::string>{"short", "long"}));
    EXPECT_EQ(messages.Lines(posted + seconds(2)), (std::vector<std::string>{"long"}));
    EXPECT_TRUE(messages.Lines(posted + seconds(11)).empty());
}

TEST(Messages, TheNewestPushOutTheOldestBeyondTheCap)
{
    Messages messages;
    for (size_t i = 0; i < Messages::k_mostShown + 2; ++i)
        messages.Post("message " + std::to_string(i));
    const std::vector<std::string> lines = messages.Lines();
    ASSERT_EQ(lines.size(), Messages::k_mostShown);
    EXPECT_EQ(lines.front(), "message 2");
    EXPECT_EQ(lines.back(), "message " + std::to_string(Messages::k_mostShown + 1));
}

TEST(Messages, ALastingLineShowsItsTimeUntilItEnds)
{
    Messages messages;
    messages.Post("timed");
    messages.BeginLasting("video", "recording video to videos/a.mp4");
    const Clock::time_point begun = Clock::now();
    // Lasting lines come first, whatever the order they were posted in, and count their time.
    EXPECT_EQ(messages.Lines(begun + seconds(2)),
              (std::vector<std::string>{"recording video to videos/a.mp4 0:02", "timed"}));
    EXPECT_EQ(messages.Lines(begun + seconds(65)),
              (std::vector<std::string>{"recording video to videos/a.mp4 1:05"}));
    // Long after the timed one went, the lasting one is still there.
    EXPECT_EQ(messages.Lines(begun + seconds(3723)),
              (std::vector<std::string>{"recording video to videos/a.mp4 1:02:03"}));
    // Begun again, its time starts again and there is still one line of it.
    messages.BeginLasting("video", "recording video to videos/b.mp4");
    EXPECT_EQ(messages.Lines(Clock::now() + milliseconds(500)),
              (std::vector<std::string>{"recording video to videos/b.mp4 0:00"}));
    messages.BeginLasting("session", "recording the session to run.session");
    messages.EndLasting("video");
    messages.EndLasting("nothing of that name");
    EXPECT_EQ(messages.Lines(Clock::now()),
              (std::vector<std::string>{"recording the session to run.session 0:00"}));
}

TEST(Messages, ElapsedTextTable)
{
    const struct
    {
        double seconds;
        const char* text;
    } cases[] = {{0.0, "0:00"},     {0.99, "0:00"},      {59.5, "0:59"},        {60.0, "1:00"},
                 {3599.0, "59:59"}, {3600.0, "1:00:00"}, {36061.0, "10:01:01"}, {-3.0, "0:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(ElapsedText(c.seconds), c.text) << c.seconds;
}

// What goes to the terminal goes there unchanged; the window shows it without the program's
// name that starts the lines of standard error.
TEST(Messages, TellPrintsTheLineAndShowsItWithoutTheProgramName)
{
    Messages messages;
    testing::internal::CaptureStderr();
    Tell(&messages, stderr,
         "harness: cannot write the screenshot: screenshots/x.png: No space left on device");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "harness: cannot write the screenshot: screenshots/x.png: No space left on device\n");
    testing::internal::CaptureStdout();
    Tell(&messages, stdout, "Screenshot written to screenshots/x.png");
    // Without messages it only prints.
    Tell(nullptr, stdout, "Session saved to sessions/a.session");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Screenshot written to screenshots/x.png\nSession saved to sessions/a.session\n");
    EXPECT_EQ(messages.Lines(), (std::vector<std::string>{
                                    "cannot write the screenshot: screenshots/x.png: No space left on device",
                                    "Screenshot written to screenshots/x.png"}));
}
// Every file the application names itself follows one rule: the time, then the tag made a name
// without spaces.
TEST(FileNames, TagsAreLowerCaseWordsJoinedByDashes)
{
    const struct
    {
        const char* text;
        const char* tag;
    } cases[] = {{"Physics driven particles", "physics-driven-particles"},
                 {"  Two  spaces, and: marks!  ", "two-spaces-and-marks"},
                 {"A/B\\C", "a-b-c"},
                 {"caf\xC3\xA9 4wd", "caf-4wd"},
                 {"", ""},
                 {"--", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(FileNameTag(c.text), c.tag) << c.text;
}

TEST(FileNames, ScreenshotsVideosAndSessionsShareOneTimestampForm)
{
    char dir[] = "/tmp/check_names.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string shot = TimestampedPath((std::string(dir) + "/screenshots").c_str(), ".png");
    const std::string session =
        TimestampedPath((std::string(dir) + "/sessions").c_str(), ".session", "Physics driven particles");
    const std::string shotName = shot.substr(shot.rfind('/') + 1);
    const std::string sessionName = session.substr(session.rfind('/') + 1);
    // "2026-12-25_21-00-00.123Z": digits where the form has them.
    const std::string form = "dddd-dd-dd_dd-dd-dd.dddZ";
    for (const std::string* name : {&shotName, &sessionName})
    {
        ASSERT_GE(name->size(), form.size()) << *name;
        for (size_t i = 0; i < form.size(); ++i)
            EXPECT_TRUE(form[i] == 'd' ? std::isdigit(static_cast<unsigned char>((*name)[i])) != 0
                                       : (*name)[i] == form[i])
                << *name << " at " << i;
    }
    EXPECT_EQ(shotName.substr(form.size()), ".png");
    EXPECT_EQ(sessionName.substr(form.size()), "-physics-driven-particles.session");
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}
} // namespace
