// Seeded random input for the whole shell: keys, special keys with every modifier, mouse
// buttons in any order, motion and wheel anywhere, resizes, panel clicks and typing, restarts,
// pauses and single steps, interleaved with frames, through the same routing freeglut calls.
// After every frame it checks the shell's invariants and names the seed of any failure.
#include "app/Events.h"
#include "app/Panel.h"
#include "app/Shell.h"
#include "check/random/Invariants.h"
#include "check/support/GlWindow.h"

#include <GL/freeglut.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <imgui.h>
#include <imgui_internal.h>
#include <random>
#include <string>
#include <unistd.h>

namespace
{
struct Options
{
    unsigned seed = 1;
    long events = 100000;
};

class RandomInput
{
public:
    explicit RandomInput(const Options& options) : m_options(options), m_rng(options.seed) {}

    int Run()
    {
        for (m_event = 0; m_event < m_options.events; ++m_event)
        {
            NextEvent();
            if (Chance(10) && !Frame())
                return 1;
        }
        if (!Frame())
            return 1;
        printf("random input: seed %u, %ld events, %ld frames: every invariant held\n", m_options.seed,
               m_options.events, m_frames);
        return 0;
    }

private:
    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_rng); }
    bool Chance(int oneIn) { return Uniform(1, oneIn) == 1; }

    int Width() const { return TheShell().width; }
    int Height() const { return TheShell().height; }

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

    bool Frame()
    {
        SimulationLoop();
        ++m_frames;
        const std::string broken = CheckShellInvariants();
        if (broken.empty())
            return true;
        fprintf(stderr, "random input: %s after event %ld (seed %u); replay with --seed %u --events %ld\n",
                broken.c_str(), m_event, m_options.seed, m_options.seed, m_event + 1);
        return false;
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
            OnKeyboardUp(static_cast<unsigned char>(Uniform(0, 255)), Coordinate(Width()), Coordinate(Height()));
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
            OnMotion(Coordinate(Width()), Coordinate(Height()));
            break;
        case 8:
            OnPassiveMotion(Coordinate(Width()), Coordinate(Height()));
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
            OnMotion(Uniform(0, Width()), Uniform(0, Height()));
            break;
        }
    }

    // Every byte but Escape, which quits.
    void KeyPress()
    {
        unsigned char key = static_cast<unsigned char>(Uniform(0, 255));
        if (key == 27)
            key = 'z';
        OnKeyboard(key, Coordinate(Width()), Coordinate(Height()));
    }

    // The car's keys held and released in runs, so it really drives and particles fly.
    void DriveKeys()
    {
        static const unsigned char keys[] = {'a', 'd', 's', '4', 'f', ' '};
        const unsigned char key = keys[Uniform(0, 5)];
        if (Chance(2))
            OnKeyboard(key, 0, 0);
        else
            OnKeyboardUp(key, 0, 0);
    }

    // F12 is left out: each screenshot's PNG takes longer to encode than hundreds of events
    // take to run, and its own checks cover it.
    void SpecialKey()
    {
        static const int keys[] = {GLUT_KEY_F1,       GLUT_KEY_F5,        GLUT_KEY_F11,       GLUT_KEY_LEFT,
                                   GLUT_KEY_UP,       GLUT_KEY_RIGHT,     GLUT_KEY_DOWN,      GLUT_KEY_PAGE_UP,
                                   GLUT_KEY_PAGE_DOWN, GLUT_KEY_HOME,     GLUT_KEY_END,       GLUT_KEY_INSERT,
                                   GLUT_KEY_NUM_LOCK, GLUT_KEY_DELETE,    GLUT_KEY_SHIFT_L,   GLUT_KEY_CTRL_R,
                                   GLUT_KEY_ALT_L,    GLUT_KEY_SUPER_R,   -1,                 0,
                                   4096};
        const int key = keys[Uniform(0, int(sizeof(keys) / sizeof(keys[0])) - 1)];
        RouteSpecial(key, Coordinate(Width()), Coordinate(Height()), Modifiers());
        if (Chance(2))
            OnSpecialUp(key, 0, 0);
    }

    void MouseButton()
    {
        const int button = Chance(10) ? Uniform(5, 7) : Uniform(0, 4);
        const int state = Uniform(0, 1);
        const int x = Coordinate(Width());
        const int y = Coordinate(Height());
        if (state == GLUT_DOWN && button == GLUT_LEFT_BUTTON && !SafeToPressAt(x, y))
            return;
        RouteMouse(button, state, x, y, Modifiers());
    }

    void Wheel()
    {
        // Sometimes a long run one way, far enough to reach the limits of a float.
        const int direction = Chance(2) ? 1 : -1;
        const int turns = Chance(50) ? Uniform(200, 1200) : 1;
        for (int i = 0; i < turns; ++i)
            OnMouseWheel(0, direction, Coordinate(Width()), Coordinate(Height()));
    }

    void Reshape()
    {
        static const int sizes[][2] = {{0, 0}, {1, 1}, {8000, 8000}, {1280, 720}, {300, 200}, {1280, 0}, {100, 720}};
        const auto& size = sizes[Uniform(0, int(sizeof(sizes) / sizeof(sizes[0])) - 1)];
        OnReshape(size[0], size[1]);
    }

    // The panel's "Quit" would end the process, "Record video" would record the rest of the
    // run, and "Screenshot" costs what F12 does; every other control is fair game. Whether the pointer is over one is asked of
    // the panel itself, after a frame with the pointer there.
    bool SafeToPressAt(int x, int y)
    {
        if (!InPanelStrip(x, Width()))
            return true;
        OnPassiveMotion(x, y);
        Frame();
        ImGuiWindow* panel = ImGui::FindWindowByName("Panel");
        if (!panel)
            return true;
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        auto hovered = [&g](ImGuiID id) { return g.HoveredId == id || g.HoveredIdPreviousFrame == id; };
        if (hovered(panel->GetID("Quit")))
            return false;
        // A child's identifiers hash from its own; its identifier stack may be empty between
        // frames.
        for (ImGuiWindow* w : g.Windows)
            if (std::strncmp(w->Name, "Panel/Below_", 12) == 0 &&
                (hovered(ImHashStr("Record video", 0, w->ID)) || hovered(ImHashStr("Screenshot", 0, w->ID))))
                return false;
        return true;
    }

    void PanelClick()
    {
        const int x = Uniform(Width() - k_panelWidth, Width() - 1);
        const int y = Uniform(0, std::max(Height() - 1, 0));
        if (!SafeToPressAt(x, y))
            return;
        RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, 0);
        Frame();
        RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, x, y, 0);
    }

    // Typed into whatever field has the focus: values inside, at and beyond the limits.
    void TypeNumber()
    {
        static const char* numbers[] = {"0", "1", "3", "5", "8", "100", "101", "200", "500",
                                        "1000", "-5", "1e9", "-1e30", "3.5", "nan", "inf", "99999999999"};
        const char* text = numbers[Uniform(0, int(sizeof(numbers) / sizeof(numbers[0])) - 1)];
        for (int i = 0; i < 12; ++i)
            OnKeyboard(8, 0, 0); // backspace
        for (const char* c = text; *c; ++c)
            OnKeyboard(static_cast<unsigned char>(*c), 0, 0);
        if (Chance(2))
            OnKeyboard(13, 0, 0);
    }

    void PanelAction()
    {
        switch (Uniform(0, 3))
        {
        case 0:
            Restart(0);
            break;
        case 1:
            Pause(0);
            break;
        case 2:
            SingleStep(0);
            break;
        default:
            TheShell().testSelection = 0;
            break;
        }
    }

    Options m_options;
    std::mt19937 m_rng;
    long m_event = 0;
    long m_frames = 0;
};

bool ParseOptions(int argc, char** argv, Options* options)
{
    for (int i = 1; i < argc; ++i)
    {
        if (strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
            options->seed = unsigned(strtoul(argv[++i], nullptr, 10));
        else if (strcmp(argv[i], "--events") == 0 && i + 1 < argc)
            options->events = strtol(argv[++i], nullptr, 10);
        else
            return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, &options))
    {
        fprintf(stderr, "usage: %s [--seed N] [--events N]\n", argv[0]);
        return 2;
    }
    printf("random input: seed %u, %ld events\n", options.seed, options.events);
    fflush(stdout);

    // Screenshots that F12 and the panel take go to a folder of the run's own.
    char folder[] = "/tmp/harness-random-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0)
    {
        perror("random input: no working folder");
        return 1;
    }

    int glutArgc = 1;
    char* glutArgv[] = {argv[0], nullptr};
    CreateFirstTest();
    OpenMainWindow(&glutArgc, glutArgv);
    check::QuietModifierWarnings();
    RegisterCallbacks();
    CreatePanel();
    OnReshape(TheShell().width, TheShell().height);

    const int status = RandomInput(options).Run();
    glutExit();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
