// Each frame of a replay runs, in this order: the empty frame, the demo's Step on a test of
// its own, the frame's parts drawn again from that test's state, and the whole frame on the
// shell's test. Every line keeps its own random stream and gets the same keys.
#include "bench/FrameLines.h"

#include "app/ControlPanel.h"
#include "app/PanelPicture.h"
#include "app/Shell.h"
#include "app/View.h"
#include "bench/ShellKeys.h"
#include "bench/Stats.h"
#include "bench/Window.h"
#include "tests/PhysicsDrivenParticles.h"

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <memory>

namespace bench
{
namespace
{
using Demo = zandrel_PhysicsDrivenParticles;
// Both lines start from this seed at each repetition, so their separate streams yield the same
// numbers.
constexpr unsigned k_seed = 1;
// The frame is rebuilt eight times over for its parts, so only every few frames.
constexpr size_t k_partsEvery = 6;

template <typename Work> double TimeFinished(Work work, double* threadCpu = nullptr)
{
    // Drawing queued earlier is finished before the clocks start, and the second glFinish waits
    // for the work's own drawing, so the time covers just this work.
    glFinish();
    const double cpuStart = ThreadCpuMilliseconds();
    const Clock::time_point start = Clock::now();
    work();
    glFinish();
    const double wall = MillisecondsBetween(start, Clock::now());
    // Read after the wall time is taken, so that asking for the CPU time does not add to it.
    if (threadCpu)
        *threadCpu = ThreadCpuMilliseconds() - cpuStart;
    return wall;
}

double PhysicsMilliseconds(const Test& test)
{
    // The profile holds the world's latest step only, so it has to be read before that world steps
    // again.
    return double(test.m_world->GetProfile().step);
}

// What Resize does for the shell's view, for a test stepped outside the shell.
void LoadViewOf(const ShellState& s, const Settings& settings)
{
    glViewport(s.viewportX, s.viewportY, s.viewportWidth, s.viewportHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const ViewBounds b =
        ComputeViewBounds(settings.viewCenter, s.viewZoom, s.viewportWidth, s.viewportHeight);
    // gluOrtho2D multiplies the current matrix, hence the identity loaded first.
    gluOrtho2D(b.lower.x, b.upper.x, b.lower.y, b.upper.y);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// The demo's own drawing of one fixture, as its Step issues it (the scene has polygons and
// circles only).
void DrawFixture(DebugDraw& draw, b2Fixture* fixture, const b2Color& color)
{
    const b2Transform& xf = fixture->GetBody()->GetTransform();
    const b2Shape* shape = fixture->GetShape();
    if (shape->GetType() == b2Shape::e_circle)
    {
        const b2CircleShape* circle = static_cast<const b2CircleShape*>(shape);
        // The axis is a direction, so it takes the body's rotation without its position.
        draw.DrawSolidCircle(b2Mul(xf, circle->m_p), circle->m_radius, b2Mul(xf.q, b2Vec2(1.0f, 0.0f)),
                             color);
    }
    else if (shape->GetType() == b2Shape::e_polygon)
    {
        const b2PolygonShape* polygon = static_cast<const b2PolygonShape*>(shape);
        b2Vec2 vertices[b2_maxPolygonVertices];
        // Box2D keeps vertices in the body's own frame; the drawing wants world positions.
        for (int32 i = 0; i < polygon->m_count; ++i)
            vertices[i] = b2Mul(xf, polygon->m_vertices[i]);
        draw.DrawSolidPolygon(vertices, polygon->m_count, color);
    }
}

void DrawGround(Demo& demo)
{
    // Friction tells the two surfaces apart: above 0.5 is drawn as concrete, the rest as dirt.
    for (b2Fixture* f : demo.m_groundFixtures)
        DrawFixture(demo.m_debugDraw, f, f->GetFriction() > 0.5f ? concreteColor : dirtColor);
}

void DrawCarAndWheels(Demo& demo)
{
    for (b2Fixture* f : demo.m_wheelFixtures)
        DrawFixture(demo.m_debugDraw, f, wheelColor);
    DrawFixture(demo.m_debugDraw, demo.m_carFixture, carColor);
}

void DrawParticleKind(const zandrel_PhysicsDrivenParticles::ParticleSet& particles, const b2Color& color)
{
    // The point size has to be set before glBegin, as OpenGL does not accept it between glBegin
    // and glEnd.
    glPointSize(8.0f);
    glBegin(GL_POINTS);
    for (const simpleParticle* p : particles)
    {
        // Written as a negation so that a NaN life is skipped as well.
        if (!(p->life > 0.0f))
            continue;
        glColor4f(color.r, color.g, color.b, p->life);
        glVertex2f(p->body->GetPosition().x, p->body->GetPosition().y);
    }
    glEnd();
}

void DrawParticles(Demo& demo)
{
    // A particle's life is its alpha, which has no effect without blending.
    glEnable(GL_BLEND);
    DrawParticleKind(demo.m_smokeParticles, wheelColor);
    DrawParticleKind(demo.m_sparkParticles, sparkColor);
    DrawParticleKind(demo.m_dirtParticles, dirtColor);
}

void DrawHelpText(Demo& demo)
{
    demo.m_debugDraw.DrawString(5, 50,
                                "Keys: a/s/d = left/brake/right, 4 = toggle 4wd, f = toggle follow car");
    demo.m_debugDraw.DrawString(5, 75, "4wd is %s", demo.m_fourWheelDrive ? "on" : "off");
}

// Volatile, so that the compiler has to keep the stores and the results they need.
volatile int g_sizeSink = 0;

void QueryWindowSize()
{
    g_sizeSink = glutGet(GLUT_WINDOW_WIDTH) + glutGet(GLUT_WINDOW_HEIGHT);
}

// Every DrawString asks freeglut for the window size; a frame draws three lines.
double TimeSizeQueriesOfOneFrame()
{
    const Clock::time_point start = Clock::now();
    // Three lines of text at two queries each make the six the row's name speaks of. No GL work is
    // issued, so no glFinish is needed.
    for (int i = 0; i < 3; ++i)
        QueryWindowSize();
    return MillisecondsBetween(start, Clock::now());
}

// The frame's drawing rebuilt from the Step line's state, in the frame's order. Leaving one
// part out shows what that part costs inside a whole frame, flush and swap included.
enum Part
{
    // The values are also the drawing order, the index into the times without each part, and the
    // offset of each part's row.
    k_ground,
    k_car,
    k_particles,
    k_help,
    k_title,
    k_panel,
    k_partCount
};

void DrawPart(Shell& shell, Demo& demo, int part)
{
    switch (part)
    {
    case k_ground:
        DrawGround(demo);
        break;
    case k_car:
        DrawCarAndWheels(demo);
        break;
    case k_particles:
        DrawParticles(demo);
        break;
    case k_help:
        DrawHelpText(demo);
        break;
    case k_title:
        demo.m_debugDraw.DrawString(5, 25, "%s", shell.State().entry->name);
        break;
    case k_panel:
        shell.Panel().PanelBeginFrame();
        shell.Panel().PanelRender();
        break;
    default:
        break;
    }
}

// Neither value equals a part's number. -1 therefore leaves nothing out, while -2 is tested by the
// loop itself and draws no part at all.
constexpr int k_allParts = -1;
constexpr int k_noParts = -2;

double TimeRebuiltFrame(Shell& shell, Demo& demo, const Settings& settings, int leftOut)
{
    // The view is loaded outside the timed work, so its cost is in none of the rebuilt frames.
    LoadViewOf(shell.State(), settings);
    return TimeFinished(
        [&]
        {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            for (int p = 0; p < k_partCount && leftOut != k_noParts; ++p)
                if (p != leftOut)
                    DrawPart(shell, demo, p);
            glutSwapBuffers();
        });
}

enum PartRow
{
    k_rebuiltFrame,
    k_clearAndSwap,
    k_firstPartRow,
    // The six parts take rows 2 to 7, which puts the size queries at 8 and makes nine rows. A part
    // added before k_partCount moves these along, but needs its own case in DrawPart and name in
    // NamedParts.
    k_sizeQueryRow = k_firstPartRow + k_partCount,
    k_rowCount
};

std::vector<PartSamples> NamedParts(const Demo& demo)
{
    std::vector<PartSamples> rows(k_rowCount);
    rows[k_rebuiltFrame].name = "drawing of the frame, rebuilt";
    rows[k_clearAndSwap].name = "  of it: clear and swap";
    // The count is read from the demo, so a demo must exist before the rows are named.
    rows[k_firstPartRow + k_ground].name =
        "  of it: ground, " + std::to_string(demo.m_groundFixtures.size()) + " solid polygons";
    rows[k_firstPartRow + k_car].name = "  of it: car and wheels";
    rows[k_firstPartRow + k_particles].name = "  of it: particles (points)";
    rows[k_firstPartRow + k_help].name = "  of it: help text, 2 lines";
    rows[k_firstPartRow + k_title].name = "  of it: title text";
    rows[k_firstPartRow + k_panel].name = "  of it: panel (ImGui frame)";
    rows[k_sizeQueryRow].name = "glutGet(window size) x6, no GL";
    return rows;
}

void MeasureParts(Shell& shell, Demo& demo, const Settings& settings, std::vector<PartSamples>& rows)
{
    // The whole frame is timed on both sides of the partial ones and averaged, so that a slow
    // drift of the machine's speed largely cancels out.
    const double before = TimeRebuiltFrame(shell, demo, settings, k_allParts);
    double without[k_partCount];
    for (int p = 0; p < k_partCount; ++p)
        without[p] = TimeRebuiltFrame(shell, demo, settings, p);
    const double after = TimeRebuiltFrame(shell, demo, settings, k_allParts);
    const double whole = 0.5 * (before + after);

    rows[k_rebuiltFrame].ms.push_back(whole);
    rows[k_clearAndSwap].ms.push_back(TimeRebuiltFrame(shell, demo, settings, k_noParts));
    // With whole frames of 4.0 and 4.4 ms the average is 4.2; a frame of 3.7 without the panel
    // gives the panel 0.5 ms. Noise can push a cheap part below zero, and such samples are kept.
    for (int p = 0; p < k_partCount; ++p)
        rows[k_firstPartRow + p].ms.push_back(whole - without[p]);
    rows[k_sizeQueryRow].ms.push_back(TimeSizeQueriesOfOneFrame());
}

void ApplyVariant(const FrameVariant& variant, Settings& settings)
{
    if (!variant.everyDrawSwitch)
        return;
    // Pointers to members let one loop set all the switches; a new draw switch has to be added to
    // this list to be covered.
    for (int32 Settings::*field :
         {&Settings::drawShapes, &Settings::drawJoints, &Settings::drawAABBs, &Settings::drawContactPoints,
          &Settings::drawContactNormals, &Settings::drawContactImpulse, &Settings::drawFrictionImpulse,
          &Settings::drawCOMs, &Settings::drawStats, &Settings::drawProfile})
        settings.*field = 1;
}

// The demo stepped by itself, with the shell's view but its own settings and test.
struct StepLine
{
    // Null until the first Restart, which has to come before any step.
    std::unique_ptr<Demo> demo;
    Settings settings;
    RandStream rand{k_seed};
    // The replay keeps a reference to the script, so the script must outlive the line.
    DriveReplay keys;

    explicit StepLine(const DriveScript& script) : keys(script) {}

    // The key replay is not touched here, so the caller resets it too; otherwise it would still
    // count a key as held that the new demo never saw pressed.
    void Restart()
    {
        demo.reset(static_cast<Demo*>(Demo::Create()));
        settings = Settings();
        rand.Reseed(k_seed);
    }
};

// The whole frame, on the shell's own test, with keys through the shell's bindings.
struct FrameLine
{
    RandStream rand{k_seed};
    // This line has no test or settings of its own: those are in the shell's state and are reset
    // there.
    DriveReplay keys;

    explicit FrameLine(const DriveScript& script) : keys(script) {}
};
} // namespace

SizeResults MeasureSize(Shell& shell, int width, int height, const DriveScript& script, int repetitions,
                        const FrameVariant& variant)
{
    SizeResults results;
    results.width = width;
    results.height = height;
    // When the window does not take the size, the results go back with resized false and no
    // samples.
    results.resized = ResizeShellWindow(shell, width, height);
    if (!results.resized)
        return results;

    ShellState& state = shell.State();
    const KeySink shellKeys = KeysOf(shell);
    StepLine stepLine(script);
    FrameLine frameLine(script);
    FrameSamples& lines = results.lines;
    // The mode is static, so it reaches the demo's drawing and the shell's alike; it is set back
    // to fast at the end.
    DebugDraw::SetDrawingMode(variant.referenceDrawing ? DrawingMode::reference : DrawingMode::fast);

    for (int rep = 0; rep < repetitions; ++rep)
    {
        // The releases go nowhere: the demo that held the keys is replaced next, and in the first
        // repetition there is none yet.
        stepLine.keys.Reset([](unsigned char, bool) {});
        stepLine.Restart();
        // Has to follow Restart, which puts the settings back to their defaults.
        ApplyVariant(variant, stepLine.settings);
        ReleaseDriveKeys(shell, frameLine.keys);
        shell.Restart();
        state.settings = Settings();
        ApplyVariant(variant, state.settings);
        frameLine.rand.Reseed(k_seed);
        // Named once, when the first demo exists; later repetitions add their samples to the same
        // rows.
        if (results.parts.empty())
            results.parts = NamedParts(*stepLine.demo);

        for (size_t i = 0; i < script.size(); ++i)
        {
            double renderCpu = 0.0;
            // The floor is taken anew in every frame, so the ratio below compares times measured
            // close together.
            const double render = TimeFinished(
                []
                {
                    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                    glutSwapBuffers();
                },
                &renderCpu);

            Demo& demo = *stepLine.demo;
            // The keys go straight to the demo, without the shell's bindings.
            stepLine.keys.Apply(long(i),
                                [&demo](unsigned char key, bool down)
                                {
                                    if (down)
                                        demo.Keyboard(key);
                                    else
                                        demo.KeyboardUp(key);
                                });
            LoadViewOf(state, stepLine.settings);
            // Clearing stays out of the Step line's time: TimeFinished waits for it before
            // starting the clock.
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            const double step = TimeFinished(
                [&]
                {
                    // The stream is in use for this Step only, so the shell's frame below cannot
                    // take numbers from it.
                    RandStream::Use use(stepLine.rand);
                    demo.Step(&stepLine.settings);
                });
            lines.stepPhysics.push_back(PhysicsMilliseconds(demo));

            // Follows the Step so that the parts show its new state. Frames 0, 6, 12 and so on are
            // measured: a script of 1020 steps gives 170 samples a row in each repetition.
            if (variant.measureParts && i % k_partsEvery == 0)
                MeasureParts(shell, demo, stepLine.settings, results.parts);

            frameLine.keys.Apply(long(i), shellKeys);
            // LoadViewOf has replaced the viewport and projection, so the shell's own view is
            // loaded again, outside the timed work.
            shell.Resize(state.width, state.height);
            double frameCpu = 0.0;
            const double frame = TimeFinished(
                [&]
                {
                    RandStream::Use use(frameLine.rand);
                    shell.SimulationLoop();
                },
                &frameCpu);
            // Taken right after the loop, so that it belongs to the same frame as the time above.
            const double physics = PhysicsMilliseconds(*state.test);
            lines.panelKept.push_back(shell.Panel().Picture().PanelPictureShare());
            lines.frameCpu.push_back(frameCpu);
            lines.renderCpu.push_back(renderCpu);

            lines.render.push_back(render);
            lines.step.push_back(step);
            lines.frame.push_back(frame);
            lines.physics.push_back(physics);
            // An empty frame of 1 ms, physics of 2 ms and a whole frame of 4.5 ms give 1.5: half
            // as much again as the least the frame could take.
            lines.frameRatio.push_back(frame / (render + physics));
        }
    }
    stepLine.keys.Reset([](unsigned char, bool) {});
    ReleaseDriveKeys(shell, frameLine.keys);
    // The shell is left with default settings and fast drawing, so that this variant does not
    // carry over into what runs next.
    state.settings = Settings();
    DebugDraw::SetDrawingMode(DrawingMode::fast);
    return results;
}
} // namespace bench
