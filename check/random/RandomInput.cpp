// Seeded random input for the whole shell: keys, special keys with every modifier, mouse
// buttons in any order, motion and wheel anywhere, resizes, panel clicks and typing, restarts,
// pauses and single steps, interleaved with frames, through the same routing freeglut calls.
// After every frame it checks the shell's invariants and names the seed of any failure, and
// writes the session of the run up to the broken invariant, for --replay to show; a run the
// application ends before its last event is a failure too.
#include "app/Callbacks.h"
#include "app/ControlPanel.h"
#include "app/EventRouter.h"
#include "app/Shell.h"
#include "app/session/HeadlessCheck.h"
#include "app/session/SessionControl.h"
#include "app/session/SessionFile.h"
#include "check/random/Invariants.h"
#include "check/support/GlWindow.h"

#include <GL/freeglut.h>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <imgui.h>
#include <imgui_internal.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// The panel's clock. ImGui takes its frame time from glutGet(GLUT_ELAPSED_TIME), and key
// repeats in a text field follow it, so on the machine's clock a seed would type different
// values on a slower or busier machine. Here every frame is one timer period later than the
// one before, and a seed replays exactly. (The link wraps glutGet for this binary alone.)
namespace
{
int panelClockMs = 0;
}
extern "C" int __real_glutGet(GLenum query);
extern "C" int __wrap_glutGet(GLenum query)
{
    return query == GLUT_ELAPSED_TIME ? panelClockMs : __real_glutGet(query);
}

namespace
{
struct DriverOptions
{
    unsigned seed = 1;
    long events = 100000;
    long quitAt = -1; // event at which the application quits, to show that the run then fails
    // An extra invariant a test can make fail on purpose: at most this many bodies.
    int mostBodies = -1;
    // Event at which the driver changes the world behind the journal's back, to show that the
    // run's own replay then parts from it.
    long unjournalledAt = -1;
};

// Where the run is, for the exit hook: a process that ends before the run has said its
// result (the application quitting, from its panel or its keys) is a failed run.
struct Progress
{
    unsigned seed = 0;
    long event = 0;
    bool finished = false;
};
Progress progress;

// The run's working folder, removed on every way out: the end of main, an early end through
// exit, and SIGINT or SIGTERM, which end the run at its next event.
std::string workFolder;
volatile sig_atomic_t stopSignal = 0;

void RemoveWorkFolder()
{
    if (workFolder.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(workFolder, ignored);
    workFolder.clear();
}

void OnStopSignal(int number)
{
    stopSignal = number;
}

// The handler resets itself, so a second signal ends a run that no longer reaches its next
// event. A signal the driver was started ignoring stays ignored.
void CatchStopSignals()
{
    for (const int number : {SIGINT, SIGTERM})
    {
        struct sigaction old = {};
        if (sigaction(number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = OnStopSignal;
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(number, &action, nullptr);
    }
}

// After a stop signal: removes the folder, then ends the process as the signal would have.
void EndBySignalIfStopped()
{
    if (stopSignal == 0)
        return;
    RemoveWorkFolder();
    fprintf(stderr, "random input: stopped by signal %d after event %ld (seed %u)\n", int(stopSignal),
            progress.event, progress.seed);
    fflush(stderr);
    signal(stopSignal, SIG_DFL);
    raise(stopSignal);
}

void FailIfEndedEarly()
{
    if (progress.finished)
        return;
    RemoveWorkFolder();
    fflush(stdout);
    fprintf(stderr, "random input: the application ended the run after event %ld (seed %u); replay with --seed %u --events %ld\n",
            progress.event, progress.seed, progress.seed, progress.event + 1);
    fflush(stderr);
    _exit(1);
}

// The artifacts folder: $HARNESS_ARTIFACTS, else the build's own.
std::string ArtifactsFolder()
{
    const char* folder = getenv("HARNESS_ARTIFACTS");
    return folder && *folder ? folder : HARNESS_ARTIFACTS_DIR;
}

void WriteFailureSession(const Journal& session, unsigned seed)
{
    const std::string folder = ArtifactsFolder();
    mkdir(folder.c_str(), 0777);
    const std::string path = folder + "/random-input-seed" + std::to_string(seed) + ".session";
    std::string error;
    if (WriteSessionFile(path, session, RegisteredTestNames(), &error))
        fprintf(stderr, "random input: the session up to that frame is in %s (harness --replay shows it)\n",
                path.c_str());
    else
        fprintf(stderr, "random input: %s\n", error.c_str());
}

class RandomInput
{
public:
    RandomInput(Shell& shell, const DriverOptions& options)
        : m_shell(shell), m_options(options), m_rng(options.seed)
    {
    }

    int Run()
    {
        progress.seed = m_options.seed;
        // The run records itself as --record does, so its end can replay the very file.
        if (!m_shell.Session().RecordTo(OwnSessionPath()))
            return Finish(1);
        for (m_event = 0; m_event < m_options.events; ++m_event)
        {
            progress.event = m_event;
            if (stopSignal != 0)
                return Finish(1); // main removes the folder, then ends the process by the signal
            if (m_event == m_options.quitAt)
                m_shell.Exit(0); // where the panel's "Quit" and the Escape key end
            NextEvent();
            if (m_options.unjournalledAt >= 0 && m_event >= m_options.unjournalledAt && !m_changedUnjournalled)
                ChangeTheWorldUnjournalled();
            if (Chance(10))
                Frame();
            if (m_broken)
            {
                ReplayOwnSession();
                return Finish(1);
            }
        }
        Frame();
        if (m_broken)
        {
            ReplayOwnSession();
            return Finish(1);
        }
        printf("random input: seed %u, %ld events, %ld frames: every invariant held\n", m_options.seed,
               m_options.events, m_frames);
        return Finish(ReplayOwnSession() ? 0 : 1);
    }

private:
    static constexpr unsigned char k_escape = 27;

    // What a fault that escapes the journal does: the world changes and no record says so. In
    // a live run that steps, so that the change is in the frame it journals next.
    void ChangeTheWorldUnjournalled()
    {
        const ShellState& s = m_shell.State();
        if (m_shell.Session().CurrentSessionMode() != SessionMode::Live || s.settings.pause != 0)
            return;
        m_changedUnjournalled = true;
        for (b2Body* body = m_shell.State().test->m_world->GetBodyList(); body; body = body->GetNext())
        {
            if (body->GetType() == b2_dynamicBody)
                body->SetLinearVelocity(body->GetLinearVelocity() + b2Vec2(0.0f, 5.0f));
        }
    }

    static std::string OwnSessionPath() { return workFolder + "/run.session"; }

    // The session the run recorded, replayed without a window from its file, every frame's
    // hash compared with the one the run recorded: a recording that does not replay fails the
    // run, naming the seed and the frame where the replay parts from it.
    bool ReplayOwnSession()
    {
        SessionControl& session = m_shell.Session();
        session.StopRecording();
        const long long frames = session.SessionFrameCount();
        Journal recorded;
        if (!session.LoadSession(OwnSessionPath(), &recorded))
        {
            fprintf(stderr, "random input: the run's own session cannot be read back (seed %u)\n", m_options.seed);
            return false;
        }
        if (recorded.FrameCount() != frames)
        {
            fprintf(stderr, "random input: the run's own session holds %lld of its %lld frames (seed %u)\n",
                    static_cast<long long>(recorded.FrameCount()), frames, m_options.seed);
            return false;
        }
        const HeadlessVerdict verdict = CheckSessionHeadless(session.Player(), recorded);
        if (verdict.parted.frame != 0)
        {
            fprintf(stderr,
                    "random input: the run's own session parts from its replay at frame %lld (seed %u): recorded "
                    "hash %016llx, replayed %016llx; replay with --seed %u --events %ld\n",
                    static_cast<long long>(verdict.parted.frame), m_options.seed,
                    static_cast<unsigned long long>(verdict.parted.recorded),
                    static_cast<unsigned long long>(verdict.parted.replayed), m_options.seed, m_options.events);
            WriteFailureSession(recorded, m_options.seed);
            return false;
        }
        // A broken invariant the run saw it has reported already; one it did not see is new.
        if (!verdict.broken.empty() && !m_broken)
        {
            fprintf(stderr, "random input: the replay of the run's own session: %s (seed %u)\n",
                    verdict.broken.c_str(), m_options.seed);
            return false;
        }
        printf("random input: seed %u: the run's own session replays, %lld frames identical\n", m_options.seed,
               static_cast<long long>(verdict.frames));
        return true;
    }

    static int Finish(int status)
    {
        progress.finished = true;
        return status;
    }

    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_rng); }
    bool Chance(int oneIn) { return Uniform(1, oneIn) == 1; }

    int Width() const { return m_shell.State().width; }
    int Height() const { return m_shell.State().height; }

    // Inside the window most of the time, sometimes outside, sometimes far outside.
    int Coordinate(int extent)
    {
        switch (Uniform(0, 9))
        {
        case 0:
            return Uniform(-extent - 50, -1);
        case 1:
            return Uniform(extent, 2 * extent + 50);
        case 2:
            return Uniform(-100000, 100000);
        default:
            return Uniform(0, std::max(extent - 1, 0));
        }
    }

    int Modifiers() { return Uniform(0, 7); }

    // Every frame counts, those inside an event too: the first broken invariant fails the
    // run once the event is over.
    void Frame()
    {
        panelClockMs += k_timerPeriodMs;
        m_shell.SimulationLoop();
        ++m_frames;
        std::string broken = CheckShellInvariants(m_shell.State());
        if (broken.empty() && m_options.mostBodies >= 0 &&
            m_shell.State().test->m_world->GetBodyCount() > m_options.mostBodies)
            broken = "the world holds more than " + std::to_string(m_options.mostBodies) + " bodies";
        if (broken.empty() || m_broken)
            return;
        m_broken = true;
        fprintf(stderr, "random input: %s after event %ld, frame %lld (seed %u); replay with --seed %u --events %ld\n",
                broken.c_str(), m_event, static_cast<long long>(m_shell.Session().CurrentFrame()),
                m_options.seed, m_options.seed, m_event + 1);
        WriteFailureSession(m_shell.Session().CurrentSession(), m_options.seed);
    }

    void NextEvent()
    {
        switch (Uniform(0, 15))
        {
        case 0:
        case 1:
            KeyPress();
            break;
        case 2:
            m_shell.OnKeyboardUp(static_cast<unsigned char>(Uniform(0, 255)), Coordinate(Width()),
                                 Coordinate(Height()));
            break;
        case 3:
            SpecialKey();
            break;
        case 4:
        case 5:
            MouseButton();
            break;
        case 6:
        case 7:
            m_shell.OnMotion(Coordinate(Width()), Coordinate(Height()));
            break;
        case 8:
            m_shell.OnPassiveMotion(Coordinate(Width()), Coordinate(Height()));
            break;
        case 9:
            Wheel();
            break;
        case 10:
            if (Chance(8))
                Reshape();
            break;
        case 11:
            PanelClick();
            break;
        case 12:
            TypeNumber();
            break;
        case 13:
            DriveKeys();
            break;
        case 14:
            PanelAction();
            break;
        default:
            m_shell.OnMotion(Uniform(0, Width()), Uniform(0, Height()));
            break;
        }
    }

    // Every byte but Escape, which quits.
    void KeyPress()
    {
        unsigned char key = static_cast<unsigned char>(Uniform(0, 255));
        if (key == k_escape)
            key = 'z';
        m_shell.OnKeyboard(key, Coordinate(Width()), Coordinate(Height()));
    }

    // The car's keys held and released in runs, so it really drives and particles fly.
    void DriveKeys()
    {
        static const unsigned char keys[] = {'a', 'd', 's', '4', 'f', ' '};
        const unsigned char key = keys[Uniform(0, 5)];
        if (Chance(2))
            m_shell.OnKeyboard(key, 0, 0);
        else
            m_shell.OnKeyboardUp(key, 0, 0);
    }

    // F12, F5 and F6 are left out: each screenshot's PNG takes longer to encode than hundreds
    // of events take to run, a saved session writes the whole journal, and a video would record
    // the rest of the run; their own checks cover them. F3 is bound to nothing.
    void SpecialKey()
    {
        static const int keys[] = {GLUT_KEY_F1,       GLUT_KEY_F3,        GLUT_KEY_F11,       GLUT_KEY_LEFT,
                                   GLUT_KEY_UP,       GLUT_KEY_RIGHT,     GLUT_KEY_DOWN,      GLUT_KEY_PAGE_UP,
                                   GLUT_KEY_PAGE_DOWN, GLUT_KEY_HOME,     GLUT_KEY_END,       GLUT_KEY_INSERT,
                                   GLUT_KEY_NUM_LOCK, GLUT_KEY_DELETE,    GLUT_KEY_SHIFT_L,   GLUT_KEY_CTRL_R,
                                   GLUT_KEY_ALT_L,    GLUT_KEY_SUPER_R,   -1,                 0,
                                   4096};
        const int key = keys[Uniform(0, int(sizeof(keys) / sizeof(keys[0])) - 1)];
        m_shell.RouteSpecial(key, Coordinate(Width()), Coordinate(Height()), Modifiers());
        if (Chance(2))
            m_shell.OnSpecialUp(key, 0, 0);
    }

    void MouseButton()
    {
        const int button = Chance(10) ? Uniform(5, 7) : Uniform(0, 4);
        const int state = Uniform(0, 1);
        const int x = Coordinate(Width());
        const int y = Coordinate(Height());
        if (state == GLUT_DOWN && button == GLUT_LEFT_BUTTON)
        {
            LeftPress(x, y);
            return;
        }
        m_shell.RouteMouse(button, state, x, y, Modifiers());
    }

    // The panel samples the buttons once a frame, at wherever the pointer is by then: a press
    // checked here and followed by motion over "Quit" before the next frame would click
    // "Quit". So the frame that sees a left press comes at once, the pointer still where it
    // was checked; every fourth event the release comes first, a quick click between two
    // frames. (No draw from the generator here: a seed sends the events it always sent.)
    void LeftPress(int x, int y)
    {
        if (!SafeToPressAt(x, y))
            return;
        const int modifiers = Modifiers();
        m_shell.RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, modifiers);
        if (m_event % 4 == 0)
            m_shell.RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, x, y, modifiers);
        Frame();
    }

    void Wheel()
    {
        // Sometimes a long run one way, far enough to reach the limits of a float.
        const int direction = Chance(2) ? 1 : -1;
        const int turns = Chance(50) ? Uniform(200, 1200) : 1;
        for (int i = 0; i < turns; ++i)
            m_shell.OnMouseWheel(0, direction, Coordinate(Width()), Coordinate(Height()));
    }

    void Reshape()
    {
        static const int sizes[][2] = {{0, 0}, {1, 1}, {8000, 8000}, {1280, 720}, {300, 200}, {1280, 0}, {100, 720}};
        const auto& size = sizes[Uniform(0, int(sizeof(sizes) / sizeof(sizes[0])) - 1)];
        m_shell.OnReshape(size[0], size[1]);
    }

    // The panel's "Quit" would end the process, "Record video" would record the rest of the
    // run, and "Screenshot" costs what F12 does; every other control is fair game. Whether the
    // pointer is over one is asked of the panel itself, after a frame with the pointer there.
    // While one of its items is active (a field being edited, a button held) the panel hovers
    // no other item, so its answer says nothing about what lies under the pointer, yet a press
    // there ends the edit and clicks what it is over: only the active item itself is then
    // known to be safe.
    bool SafeToPressAt(int x, int y)
    {
        SettlePointerAt(x, y);
        if (!m_shell.State().OverPanel(x, y))
            return true;
        // Which window is under the pointer the panel finds from the window rectangles of the
        // frame before: after a resize the first frame still answers for the old layout.
        Frame();
        Frame();
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        if (g.IO.MousePos.x != float(x) || g.IO.MousePos.y != float(y))
            return false;
        ImGuiWindow* panel = ImGui::FindWindowByName("Panel");
        if (!panel)
            return true;
        if (g.ActiveId != 0 && g.HoveredId != g.ActiveId)
            return false;
        auto hovered = [&g](ImGuiID id) { return g.HoveredId == id || g.HoveredIdPreviousFrame == id; };
        if (hovered(panel->GetID("Quit")))
            return false;
        // The capture buttons are the tools window's; its identifier stack may be empty between
        // frames.
        if (ImGuiWindow* tools = ImGui::FindWindowByName("Tools (F2)###Tools"))
            if (hovered(ImHashStr("Record video", 0, tools->ID)) ||
                hovered(ImHashStr("Screenshot", 0, tools->ID)))
                return false;
        return true;
    }

    // A release the panel holds back (its press not yet seen by a frame) reaches it with a
    // later frame and puts its pointer back where the release was: at the frame meant to see
    // a press, that would be somewhere never checked. A request not yet carried out (a pause,
    // say) changes what the panel lays out from the frame after the one that carries it out,
    // and so where its controls lie. Frames until neither is left, then the pointer goes to
    // (x, y), and nothing is left to move it before the press.
    void SettlePointerAt(int x, int y)
    {
        while (m_shell.Events().PanelHoldsReleases() || !m_shell.State().requests.Empty())
            Frame();
        m_shell.OnPassiveMotion(x, y);
    }

    void PanelClick()
    {
        const int x = Uniform(Width() - k_panelWidth, Width() - 1);
        const int y = Uniform(0, std::max(Height() - 1, 0));
        if (!SafeToPressAt(x, y))
            return;
        m_shell.RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, 0);
        Frame();
        m_shell.RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, x, y, 0);
    }

    // Typed into whatever field has the focus: values inside, at and beyond the limits.
    void TypeNumber()
    {
        static const char* numbers[] = {"0", "1", "3", "5", "8", "100", "101", "200", "500",
                                        "1000", "-5", "1e9", "-1e30", "3.5", "nan", "inf", "99999999999"};
        const char* text = numbers[Uniform(0, int(sizeof(numbers) / sizeof(numbers[0])) - 1)];
        for (int i = 0; i < 12; ++i)
            m_shell.OnKeyboard(8, 0, 0); // backspace
        for (const char* c = text; *c; ++c)
            m_shell.OnKeyboard(static_cast<unsigned char>(*c), 0, 0);
        if (Chance(2))
            m_shell.OnKeyboard(13, 0, 0);
    }

    void PanelAction()
    {
        switch (Uniform(0, 3))
        {
        case 0:
            m_shell.State().requests.Ask(RequestKind::Restart);
            break;
        case 1:
            m_shell.State().requests.Ask(RequestKind::Pause);
            break;
        case 2:
            m_shell.State().requests.Ask(RequestKind::SingleStep);
            break;
        default:
            m_shell.State().testSelection = 0;
            break;
        }
    }

    Shell& m_shell;
    DriverOptions m_options;
    std::mt19937 m_rng;
    long m_event = 0;
    long m_frames = 0;
    bool m_broken = false; // the first broken invariant ends the run
    bool m_changedUnjournalled = false;
};

// A whole decimal number, no sign, nothing after it.
bool ParseCount(const char* text, unsigned long* value)
{
    if (!isdigit(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    *value = strtoul(text, &end, 10);
    return errno == 0 && *end == '\0';
}

enum class Parsed
{
    k_run,
    k_help,
    k_bad,
};

Parsed ParseOptions(int argc, char** argv, DriverOptions* options)
{
    for (int i = 1; i < argc; ++i)
    {
        unsigned long value = 0;
        if (strcmp(argv[i], "--help") == 0)
            return Parsed::k_help;
        if (i + 1 >= argc || !ParseCount(argv[i + 1], &value))
            return Parsed::k_bad;
        const char* name = argv[i++];
        if (strcmp(name, "--seed") == 0 && value <= 0xffffffffUL)
            options->seed = unsigned(value);
        else if (strcmp(name, "--events") == 0 && value <= 1000000000UL)
            options->events = long(value);
        else if (strcmp(name, "--quit-at") == 0 && value <= 1000000000UL)
            options->quitAt = long(value);
        else if (strcmp(name, "--most-bodies") == 0 && value <= 1000000UL)
            options->mostBodies = int(value);
        else if (strcmp(name, "--unjournalled-at") == 0 && value <= 1000000000UL)
            options->unjournalledAt = long(value);
        else
            return Parsed::k_bad;
    }
    return Parsed::k_run;
}

void Usage(FILE* out, const char* program)
{
    fprintf(out,
            "usage: %s [--seed N] [--events N] [--quit-at N] [--most-bodies N] [--unjournalled-at N]\n"
            "Random input for the whole shell, its invariants checked after every frame.\n"
            "  --seed N     seed of the input (default 1)\n"
            "  --events N   events to send (default 100000)\n"
            "  --quit-at N  make the application quit at event N (the run must then fail)\n"
            "  --most-bodies N  an invariant of its own: at most N bodies (to show a failure's session)\n"
            "  --unjournalled-at N  change the world at event N without a record (the replay must part)\n"
            "At its end the run replays the session it recorded and compares every frame's hash.\n",
            program);
}
} // namespace

int main(int argc, char** argv)
{
    DriverOptions options;
    switch (ParseOptions(argc, argv, &options))
    {
    case Parsed::k_help:
        Usage(stdout, argv[0]);
        return 0;
    case Parsed::k_bad:
        Usage(stderr, argv[0]);
        return 2;
    case Parsed::k_run:
        break;
    }
    printf("random input: seed %u, %ld events\n", options.seed, options.events);
    fflush(stdout);
    progress.seed = options.seed;
    atexit(FailIfEndedEarly);
    at_quick_exit(FailIfEndedEarly);
    CatchStopSignals();

    // Screenshots that F12 and the panel take go to a folder of the run's own, in $TMPDIR.
    const char* tmp = getenv("TMPDIR");
    std::string folderTemplate = std::string(tmp && *tmp ? tmp : "/tmp") + "/harness-random-XXXXXX";
    char* folder = folderTemplate.data();
    if (!mkdtemp(folder))
    {
        perror("random input: no working folder");
        return 1;
    }
    workFolder = folder;
    if (chdir(folder) != 0)
    {
        perror("random input: no working folder");
        RemoveWorkFolder();
        return 1;
    }

    int glutArgc = 1;
    char* glutArgv[] = {argv[0], nullptr};
    int status = 0;
    {
        // The driver's own shell, let go of while its window and GL context still stand.
        Shell shell;
        shell.CreateFirstTest();
        shell.OpenMainWindow(&glutArgc, glutArgv);
        check::QuietModifierWarnings();
        RegisterCallbacks(shell);
        shell.Panel().CreatePanel();
        shell.OnReshape(shell.State().width, shell.State().height);
        status = RandomInput(shell, options).Run();
        ReleaseShell();
    }
    glutExit();
    RemoveWorkFolder();
    EndBySignalIfStopped();
    return status;
}
