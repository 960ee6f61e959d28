// The overlay's text as a reader sees it: the title, the pause notice, the statistics and the
// profile lines, each compared pixel for pixel with the line it must be, drawn straight in
// Helvetica 18 at its row in light red. What a line must say comes from the world the test
// built and from profile figures the test put in.
#include "check/support/Frame.h"
#include "check/support/GlWindow.h"
#include "framework/Test.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
constexpr int k_width = 1280;
constexpr int k_height = 720;

struct Line
{
    std::string text;
    int baseline; // window pixels from the top
};

// A static circle and a dynamic one resting on it, held by two revolute joints to the base's
// ground body: 3 bodies, 1 contact, 2 joints, 2 proxies. Their fattened boxes (radius 0.4 plus
// the 0.1 margin) are 1 x 1 squares of perimeter 4, one above the other, under a 1 x 1.8 root
// of perimeter 5.6: height 1, balance 0, quality (5.6 + 4 + 4) / 5.6 = 2.42857.
class RestingCircles : public Test
{
public:
    RestingCircles()
    {
        b2CircleShape circle;
        circle.m_radius = 0.4f;

        b2BodyDef below;
        m_world->CreateBody(&below)->CreateFixture(&circle, 0.0f);

        b2BodyDef above;
        above.type = b2_dynamicBody;
        above.position.Set(0.0f, 0.8f);
        b2Body* top = m_world->CreateBody(&above);
        top->CreateFixture(&circle, 1.0f);

        for (int i = 0; i < 2; ++i)
        {
            b2RevoluteJointDef joint;
            joint.Initialize(m_groundBody, top, top->GetPosition());
            m_world->CreateJoint(&joint);
        }
    }
};

class OverlayTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        check::GlWindow(k_width, k_height);
        ASSERT_EQ(glutGet(GLUT_WINDOW_WIDTH), k_width);
        ASSERT_EQ(glutGet(GLUT_WINDOW_HEIGHT), k_height);
        // Nothing but the text: the world's shapes and joints stay undrawn.
        settings.drawShapes = 0;
        settings.drawJoints = 0;
    }

    static check::Frame DrawnBy(const std::function<void()>& draw)
    {
        check::ResetGl(k_width, k_height);
        draw();
        return check::Frame::Read(k_width, k_height);
    }

    static check::Frame Expected(const std::vector<Line>& lines)
    {
        return DrawnBy([&] {
            for (const Line& line : lines)
                check::DrawReferenceText(check::Helvetica18(), 5, k_height - line.baseline, 0.9f, 0.6f, 0.6f,
                                         line.text);
        });
    }

    // Every pixel of the window as the expected lines make it; a difference is reported against
    // the line whose rows it lies in.
    static void ExpectLines(const check::Frame& drawn, const std::vector<Line>& lines)
    {
        const check::Frame expected = Expected(lines);
        std::vector<int> wrong(lines.size() + 1, 0);
        std::vector<std::string> first(lines.size() + 1);
        for (int y = 0; y < k_height; ++y)
            for (int x = 0; x < k_width; ++x)
            {
                const check::Rgb got = drawn.At(x, y), want = expected.At(x, y);
                if (got == want)
                    continue;
                const int fromTop = k_height - 1 - y;
                size_t owner = lines.size();
                for (size_t i = 0; i < lines.size(); ++i)
                    if (fromTop >= lines[i].baseline - 20 && fromTop < lines[i].baseline + 5)
                        owner = i;
                if (wrong[owner]++ == 0)
                    first[owner] = "first at (" + std::to_string(x) + ", " + std::to_string(fromTop) +
                                   " from the top): " + check::ToString(got) + " where " +
                                   check::ToString(want) + " belongs";
            }
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(wrong[i], 0) << "\"" << lines[i].text << "\" at y = " << lines[i].baseline
                                   << " is not drawn as it must be; " << first[i];
        EXPECT_EQ(wrong.back(), 0) << "pixels drawn away from the expected lines; " << first.back();
        // A line of nothing but spaces would compare equal to nothing at all.
        for (const Line& line : lines)
        {
            if (line.text.find_first_not_of(' ') == std::string::npos)
                continue;
            EXPECT_TRUE(check::Measure(drawn, 0, k_height - line.baseline - 5, k_width,
                                           k_height - line.baseline + 20, check::NearTo(check::Stored(0.9f, 0.6f, 0.6f)))
                                .found)
                << "no ink for \"" << line.text << "\"";
        }
    }

    static std::string Number(const char* format, float value)
    {
        char text[32];
        snprintf(text, sizeof(text), format, static_cast<double>(value));
        return text;
    }

    Settings settings;
};

TEST_F(OverlayTextTest, TitleIsItsTextOnRow25)
{
    for (const char* title : {"Physics driven particles", "100% %s%n%d", "T"})
    {
        SCOPED_TRACE(title);
        ::Test t;
        const check::Frame drawn = DrawnBy([&] { t.DrawTitle(title); });
        ExpectLines(drawn, {{title, 25}});
    }
}

TEST_F(OverlayTextTest, StatisticsSayWhatTheWorldHolds)
{
    struct Case
    {
        const char* what;
        std::function<::Test*()> make;
        const char* counts;
        const char* tree;
    };
    const Case cases[] = {
        {"only the ground body", []() -> ::Test* { return new ::Test; }, "bodies/contacts/joints = 1/0/0",
         "proxies/height/balance/quality = 0/0/0/0"},
        {"two resting circles", []() -> ::Test* { return new RestingCircles; }, "bodies/contacts/joints = 3/1/2",
         "proxies/height/balance/quality = 2/1/0/2.42857"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::unique_ptr<::Test> t(c.make());
        settings.drawStats = 1;
        // The first frame writes from row 30; once a title is drawn, the lines follow it.
        ExpectLines(DrawnBy([&] { t->Step(&settings); }), {{c.counts, 30}, {c.tree, 55}});
        ExpectLines(DrawnBy([&] {
                        t->DrawTitle("title");
                        t->Step(&settings);
                    }),
                    {{"title", 25}, {c.counts, 50}, {c.tree, 75}});
        settings.pause = 1;
        ExpectLines(DrawnBy([&] {
                        t->DrawTitle("title");
                        t->Step(&settings);
                    }),
                    {{"title", 25}, {"****PAUSED****", 50}, {c.counts, 75}, {c.tree, 100}});
        settings.pause = 0;
    }
}

// More manifold points than the test keeps for drawing: the statistics say how many were kept
// and how many dropped, on a line of their own that a world within the limit does not show.
class BoxesOnAFloor : public Test
{
  public:
    explicit BoxesOnAFloor(int boxes)
    {
        b2BodyDef groundDef;
        b2Body* ground = m_world->CreateBody(&groundDef);
        b2PolygonShape floor;
        floor.SetAsBox(2000.0f, 1.0f, b2Vec2(0.0f, -1.0f), 0.0f);
        ground->CreateFixture(&floor, 0.0f);
        b2PolygonShape box;
        box.SetAsBox(0.4f, 0.4f);
        for (int i = 0; i < boxes; ++i)
        {
            b2BodyDef bd;
            bd.type = b2_dynamicBody;
            bd.position.Set(-1500.0f + 1.0f * i, 0.39f);
            m_world->CreateBody(&bd)->CreateFixture(&box, 1.0f);
        }
    }
};

TEST_F(OverlayTextTest, StatisticsSayHowManyContactPointsWereDroppedBeyondTheLimit)
{
    struct Case
    {
        int boxes;
        std::vector<std::string> lines; // after the counts line
    };
    // Each box rests on the floor on two manifold points.
    const Case cases[] = {
        {10, {"proxies/height/balance/quality = "}},
        {1100,
         {"contact points kept/dropped = 2048/152 (only those kept are drawn)",
          "proxies/height/balance/quality = "}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.boxes) + " boxes");
        BoxesOnAFloor t(c.boxes);
        settings.drawStats = 1;
        for (int i = 0; i < 3; ++i)
            t.Step(&settings);
        const check::Frame drawn = DrawnBy(
            [&]
            {
                t.DrawTitle("title");
                t.Step(&settings);
            });
        // Neighbouring boxes are contacts of the broad phase too, without manifold points.
        std::vector<Line> lines = {{"title", 25},
                                   {"bodies/contacts/joints = " + std::to_string(c.boxes + 2) + "/" +
                                        std::to_string(t.m_world->GetContactCount()) + "/0",
                                    50}};
        for (const std::string& text : c.lines)
            lines.push_back({text, 25 + 25 * int(lines.size())});
        // The tree's figures are Box2D's; the line is drawn with them.
        char tree[128];
        std::snprintf(tree, sizeof(tree), "proxies/height/balance/quality = %d/%d/%d/%g",
                      t.m_world->GetProxyCount(), t.m_world->GetTreeHeight(), t.m_world->GetTreeBalance(),
                      static_cast<double>(t.m_world->GetTreeQuality()));
        lines.back().text = tree;
        ExpectLines(drawn, lines);
    }
}

// Each field gets its own figures: a sum over four steps and a maximum above anything one
// step of this small world measures. The current value is what the world measured.
struct ProfileRow
{
    const char* label;
    float b2Profile::*field;
    float total;
    const char* maximum;
};

constexpr int k_profileSteps = 4;
const ProfileRow k_profileRows[] = {
    {"step", &b2Profile::step, 45.0f, "101.50"},
    {"collide", &b2Profile::collide, 50.0f, "202.75"},
    {"solve", &b2Profile::solve, 55.0f, "303.00"},
    {"solve init", &b2Profile::solveInit, 56.0f, "404.25"},
    {"solve velocity", &b2Profile::solveVelocity, 61.0f, "505.50"},
    {"solve position", &b2Profile::solvePosition, 66.0f, "606.75"},
    {"solveTOI", &b2Profile::solveTOI, 71.0f, "707.00"},
    {"broad-phase", &b2Profile::broadphase, 72.0f, "808.25"},
};

TEST_F(OverlayTextTest, ProfileLinesShowNowAverageAndMaximumOfEachFieldInTheirOrder)
{
    RestingCircles t;
    t.m_stepCount = k_profileSteps;
    for (const ProfileRow& row : k_profileRows)
    {
        t.m_totalProfile.*row.field = row.total;
        t.m_maxProfile.*row.field = std::stof(row.maximum);
    }
    // A rate of 0 steps the world by nothing, so the step count stays.
    settings.hz = 0.0f;
    settings.drawProfile = 1;
    const check::Frame drawn = DrawnBy([&] { t.Step(&settings); });
    ASSERT_EQ(t.m_stepCount, k_profileSteps);

    // The average is the sum, this step's figure included, over the four steps counted:
    // 45 / 4 = 11.25 for the step, and so on, plus a quarter of what this step measured.
    const b2Profile& now = t.m_world->GetProfile();
    std::vector<Line> lines;
    int baseline = 30;
    for (const ProfileRow& row : k_profileRows)
    {
        ASSERT_LT(now.*row.field, 100.0f) << row.label << ": this step took longer than the figures allow for";
        const float average = (row.total + now.*row.field) * (1.0f / k_profileSteps);
        lines.push_back({std::string(row.label) + " [ave] (max) = " + Number("%5.2f", now.*row.field) + " [" +
                             Number("%6.2f", average) + "] (" + row.maximum + ")",
                         baseline});
        baseline += 25;
    }
    ExpectLines(drawn, lines);
}

TEST_F(OverlayTextTest, ProfileBeforeAnyStepAveragesZeroAndMaximaAreTheWorldsFigures)
{
    RestingCircles t;
    settings.hz = 0.0f;
    settings.drawProfile = 1;
    settings.drawStats = 1;
    const check::Frame drawn = DrawnBy([&] { t.Step(&settings); });
    ASSERT_EQ(t.m_stepCount, 0);

    const b2Profile& now = t.m_world->GetProfile();
    std::vector<Line> lines = {{"bodies/contacts/joints = 3/1/2", 30},
                               {"proxies/height/balance/quality = 2/1/0/2.42857", 55}};
    int baseline = 80;
    for (const ProfileRow& row : k_profileRows)
    {
        const std::string value = Number("%6.2f", now.*row.field);
        lines.push_back({std::string(row.label) + " [ave] (max) = " + Number("%5.2f", now.*row.field) +
                             " [  0.00] (" + value + ")",
                         baseline});
        baseline += 25;
    }
    ExpectLines(drawn, lines);
}

TEST_F(OverlayTextTest, LinesOfADerivedTestContinueBelowTheBasesOwn)
{
    struct WithHelp : public RestingCircles
    {
        void Step(Settings* s) override
        {
            ::Test::Step(s);
            DrawTextLine("help %d", 1);
        }
    } t;
    settings.pause = 1;
    settings.drawStats = 1;
    ExpectLines(DrawnBy([&] { t.Step(&settings); }), {{"****PAUSED****", 30},
                                                      {"bodies/contacts/joints = 3/1/2", 55},
                                                      {"proxies/height/balance/quality = 2/1/0/2.42857", 80},
                                                      {"help 1", 105}});
}

// The text scale in force for one scope; scale 1 again after it.
struct TextScale
{
    explicit TextScale(float uiScale) { DebugDraw::SetTextScale(uiScale); }
    ~TextScale() { DebugDraw::SetTextScale(1.0f); }
};

// The lines at scale 1, as they must be, magnified `scale` times about the window's top left
// corner: window pixel (x, y from the top) shows pixel (x / scale, y / scale) of them.
int PixelsNotMagnified(const check::Frame& drawn, const check::Frame& atOne, int scale, std::string* first)
{
    int wrong = 0;
    for (int y = 0; y < k_height; ++y)
        for (int x = 0; x < k_width; ++x)
        {
            const int fromTop = k_height - 1 - y;
            const check::Rgb want = atOne.At(x / scale, k_height - 1 - fromTop / scale);
            const check::Rgb got = drawn.At(x, y);
            if (got == want)
                continue;
            if (wrong++ == 0)
                *first = "first at (" + std::to_string(x) + ", " + std::to_string(fromTop) +
                         " from the top): " + check::ToString(got) + " where " + check::ToString(want) +
                         " belongs";
        }
    return wrong;
}

// The title, the pause notice, the statistics and a derived test's own line at a --ui-scale: the
// scale-1 picture magnified by the whole scale nearest it (1 below 1.5), in both drawings, so
// every glyph pixel is a block and the lines keep their steps apart.
TEST_F(OverlayTextTest, AtAUiScaleTheLinesAreTheScaleOnePictureMagnifiedByTheNearestWholeScale)
{
    struct WithHelp : public RestingCircles
    {
        void Step(Settings* s) override
        {
            ::Test::Step(s);
            DrawTextLine("help %d", 1);
        }
    };
    const std::vector<Line> lines = {{"Physics driven particles", 25},
                                     {"****PAUSED****", 50},
                                     {"bodies/contacts/joints = 3/1/2", 75},
                                     {"proxies/height/balance/quality = 2/1/0/2.42857", 100},
                                     {"help 1", 125}};
    const check::Frame atOne = Expected(lines);
    struct Case
    {
        float uiScale;
        int magnified;
    };
    const Case cases[] = {{0.5f, 1}, {1.0f, 1}, {1.4f, 1}, {1.5f, 2}, {2.0f, 2}, {2.6f, 3}, {4.0f, 4}};
    settings.pause = 1;
    settings.drawStats = 1;
    for (const DrawingMode mode : {DrawingMode::fast, DrawingMode::reference})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(mode == DrawingMode::fast ? "fast" : "reference") +
                         " drawing at --ui-scale " + std::to_string(c.uiScale));
            DebugDraw::SetDrawingMode(mode);
            const TextScale scale(c.uiScale);
            EXPECT_EQ(DebugDraw::TextScale(), c.magnified);
            WithHelp t;
            const check::Frame drawn = DrawnBy(
                [&]
                {
                    t.DrawTitle("Physics driven particles");
                    t.Step(&settings);
                });
            std::string first;
            EXPECT_EQ(PixelsNotMagnified(drawn, atOne, c.magnified, &first), 0) << first;
            // Ink where the last line's block begins: the magnified picture is not empty.
            EXPECT_TRUE(check::Measure(drawn, 0, k_height - 125 * c.magnified, k_width,
                                       k_height - 125 * c.magnified + 20 * c.magnified,
                                       check::NearTo(check::Stored(0.9f, 0.6f, 0.6f)))
                            .found);
        }
    DebugDraw::SetDrawingMode(DrawingMode::fast);
}
} // namespace
