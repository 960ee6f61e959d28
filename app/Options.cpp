// One table of options, walked both by the parser and by the usage text.
#include "app/Options.h"

#include "app/InputBindings.h"
#include "app/OutputFile.h"
#include "app/Picture.h"
#include "app/WindowLimits.h"
#include "framework/Test.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace
{
// The parser and the usage text both read these rows. A null argument also tells the parser to
// leave the next word alone and to call `set` with a null value.
struct OptionRow
{
    const char* name;     // with its two dashes
    const char* argument; // the value's name, or null for a switch
    const char* help;
    // Stores the value; false when the value is not acceptable.
    bool (*set)(Options& options, const char* value);
};

// A positive whole number in decimal digits, small enough for a long.
bool ParseFrames(const char* text, long* frames)
{
    // strtol would skip blanks and take a sign, so " 5" and "+5" are refused here first.
    if (*text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an old error would refuse a good
    // number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value <= 0)
        return false;
    *frames = value;
    return true;
}

bool ParseUiScale(const char* text, float* scale)
{
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    // end == text catches a value with no number in it, the empty one included. isfinite is there
    // for "nan", which strtof accepts and which would pass both range comparisons, as each is
    // false for it.
    if (end == text || *end != '\0' || !std::isfinite(value) || value < k_minUiScale || value > k_maxUiScale)
        return false;
    *scale = value;
    return true;
}

// X11's window geometry, [=][W][{xX}H][{+-}X{+-}Y], as XParseGeometry reads it.
struct Geometry
{
    // Kept apart from 0, which SetGeometry refuses, while it fills a size not given with the
    // default.
    long width = -1; // -1 where the text does not give it
    long height = -1;
    std::string position; // "+X-Y" as given, or empty
};

constexpr long k_farthestPosition = 32767; // X11 places windows in 16-bit coordinates

// Digits into a value that stops growing past any size a window can have; false on no digits.
bool ReadDigits(const char** text, long* value)
{
    const char* p = *text;
    if (*p < '0' || *p > '9')
        return false;
    *value = 0;
    // Digits past the cap are still consumed, so a very long number ends up at 1000000000 and is
    // refused by the callers' limits, not by a leftover digit.
    for (; *p >= '0' && *p <= '9'; ++p)
        *value = std::min(*value * 10 + (*p - '0'), 1000L * 1000 * 1000);
    *text = p;
    return true;
}

bool ReadOffset(const char** text, std::string* position)
{
    // The sign is kept as a character because "-0" and "+0" are different places in X11, the right
    // or bottom edge against the left or top, and a number would lose that. Leading zeros do go:
    // "+007" is written as "+7".
    const char sign = **text;
    if (sign != '+' && sign != '-')
        return false;
    ++*text;
    long offset = 0;
    if (!ReadDigits(text, &offset) || offset > k_farthestPosition)
        return false;
    *position += sign + std::to_string(offset);
    return true;
}

bool ParseGeometry(const char* text, Geometry* g)
{
    const char* p = text;
    if (*p == '=')
        ++p;
    const char* start = p;
    // For "800x600+10-20" the steps read width 800, height 600 and position "+10-20". The width
    // may be missing only where an x or a sign stands in its place; an empty text fails in
    // ReadDigits.
    if (*p != '+' && *p != '-' && *p != 'x' && *p != 'X' && !ReadDigits(&p, &g->width))
        return false;
    // The comma steps over the x before the digits are read, so "800x" is refused, while "800"
    // alone leaves the height at -1.
    if ((*p == 'x' || *p == 'X') && (++p, !ReadDigits(&p, &g->height)))
        return false;
    // Offsets come in pairs: "+10" alone is refused.
    if ((*p == '+' || *p == '-') && !(ReadOffset(&p, &g->position) && ReadOffset(&p, &g->position)))
        return false;
    return *p == '\0' && p != start;
}

// The -geometry value freeglut is given in place of `value`, which freeglut would take a
// missing size of for zero; false with the reason when it is no size the window can have.
bool SetGeometry(std::string* handedOn, const char* value, std::string* error)
{
    Geometry g;
    const std::string quoted = std::string("'") + value + "'";
    if (!ParseGeometry(value, &g))
    {
        *error = "-geometry " + quoted +
                 " is no window geometry (WxH, WxH+X+Y or +X+Y, the position within " +
                 std::to_string(k_farthestPosition) + ")";
        return false;
    }
    // A missing size is -1 and passes this check and the next. With the default filled in,
    // "x600+5+5" becomes "1280x600+5+5".
    if (g.width == 0 || g.height == 0)
    {
        *error = "-geometry " + quoted + ": a window is at least 1x1";
        return false;
    }
    if (g.width > k_maxWindowExtent || g.height > k_maxWindowExtent)
    {
        *error = "-geometry " + quoted + ": the largest window is " + std::to_string(k_maxWindowExtent) +
                 "x" + std::to_string(k_maxWindowExtent);
        return false;
    }
    *handedOn = std::to_string(g.width > 0 ? g.width : k_defaultWindowWidth) + "x" +
                std::to_string(g.height > 0 ? g.height : k_defaultWindowHeight) + g.position;
    return true;
}

bool SetPath(std::string* path, const char* value)
{
    *path = value;
    // An empty path stands for an option that was not given, as CombinationError reads it, so it
    // cannot be accepted as a value.
    return !path->empty();
}

bool SetFrame(long long* frame, const char* value)
{
    errno = 0;
    char* end = nullptr;
    *frame = std::strtoll(value, &end, 10);
    // Frame 0 is allowed, unlike in ParseFrames. A sign is not, since a negative dumpFrame means
    // the option was not given. The check of the first character also refuses an empty value.
    return *value >= '0' && *value <= '9' && *end == '\0' && errno == 0;
}

// A switch's setter returns the value it assigns, true, so one expression both stores it and
// reports success. The usage text lists the rows in this order.
const OptionRow k_options[] = {
    {"--help", nullptr, "print this text and exit", [](Options& o, const char*) { return o.help = true; }},
    {"--screenshot", "FILE", "write a PNG of the window to FILE after --frames (default 60), exit",
     [](Options& o, const char* v) { return SetPath(&o.screenshot, v); }},
    {"--frames", "N", "run N frames (a positive whole number), then exit",
     [](Options& o, const char* v) { return ParseFrames(v, &o.frames); }},
    {"--video", "FILE", "record the window to FILE (MP4, 60 frames a second) until --frames or quit",
     [](Options& o, const char* v) { return SetPath(&o.video, v); }},
    {"--world-only", nullptr,
     "pictures and videos (F12 and F6 too) of the world alone: no panel, tools window or messages",
     [](Options& o, const char*) { return o.worldOnly = true; }},
    {"--ui-scale", "F", "scale the panel by F and the overlay text by F rounded, 0.5 to 4 (default 1)",
     [](Options& o, const char* v) { return ParseUiScale(v, &o.uiScale); }},
    {"--record", "FILE", "write the session to FILE as the run goes",
     [](Options& o, const char* v) { return SetPath(&o.recordPath, v); }},
    {"--replay", "FILE", "play the session in FILE in the window",
     [](Options& o, const char* v) { return SetPath(&o.replayPath, v); }},
    {"--check", nullptr, "with --replay: run it without a window and compare every frame's hash",
     [](Options& o, const char*) { return o.check = true; }},
    {"--dump-state", "N", "with --replay: print the state after frame N, each body named, and exit",
     [](Options& o, const char* v) { return SetFrame(&o.dumpFrame, v); }},
    {"--test", "NAME", "start on the test of this name (one of the tests above), not the first",
     [](Options& o, const char* v) { return SetPath(&o.testName, v); }},
};

// Two outputs given one file would share its partial file, or one would replace the other.
std::string SharedOutputError(const Options& o)
{
    struct Output
    {
        const char* option;
        const std::string& path;
    };
    const Output outputs[] = {
        {"--screenshot", o.screenshot}, {"--video", o.video}, {"--record", o.recordPath}};
    for (size_t i = 0; i < std::size(outputs); ++i)
        for (size_t k = i + 1; k < std::size(outputs); ++k)
        {
            const Output& a = outputs[i];
            const Output& b = outputs[k];
            // Two options not given both have empty paths and must not count as a match. The
            // comparison is between what WrittenFile gives, not between the paths as typed.
            if (!a.path.empty() && !b.path.empty() && WrittenFile(a.path) == WrittenFile(b.path))
                return std::string(a.option) + " '" + a.path + "' and " + b.option + " '" + b.path +
                       "' are one file: give each output a file of its own";
        }
    return {};
}

// The registry's names, each in quotes, for the usage text and the error of an unknown one.
std::string TestNamesInQuotes(const char* separator)
{
    std::string names;
    // The separator goes before each name but the first, so the list has none at either end.
    for (int i = 0; g_testEntries[i].create != nullptr; ++i)
        names += (i > 0 ? separator : "") + std::string("\"") + g_testEntries[i].name + "\"";
    return names;
}

// Options that only make sense together, or not at all together.
std::string CombinationError(const Options& o)
{
    if (o.check && o.replayPath.empty())
        return "--check needs --replay FILE";
    if (o.dumpFrame >= 0 && o.replayPath.empty())
        return "--dump-state needs --replay FILE";
    if (!o.recordPath.empty() && !o.replayPath.empty())
        return "--record and --replay cannot go together";
    if (!o.testName.empty() && !o.replayPath.empty())
        return "--test and --replay cannot go together: a session names its own test";
    if (!o.testName.empty() && TestIndexNamed(g_testEntries, o.testName) < 0)
        return "no test is named '" + o.testName + "'; the tests: " + TestNamesInQuotes(", ");
    // Without a window there is no picture to take.
    const bool capture = !o.screenshot.empty() || !o.video.empty();
    if (o.check && capture)
        return "--check runs without a window: it cannot take --screenshot or --video";
    if (o.dumpFrame >= 0 && capture)
        return "--dump-state runs without a window: it cannot take --screenshot or --video";
    return SharedOutputError(o);
}

// The help below spells the sizes out as literals; changing a limit stops the build here until the
// text and the assertion are brought in line.
static_assert(k_maxWindowExtent == 8192 && k_defaultWindowWidth == 1280 && k_defaultWindowHeight == 720,
              "the usage text of -geometry names these sizes");

// freeglut's own options, handed on to glutInit (-geometry's value written out whole).
struct ToolkitOptionRow
{
    const char* name;
    const char* argument;
    const char* help;
};

// The parser skips a value word only if the row names an argument, and an option of freeglut's
// that has no row here is refused as unknown.
const ToolkitOptionRow k_toolkitOptions[] = {
    {"-display", "DISPLAY", "the X display to open"},
    {"-geometry", "WxH+X+Y", "the window's size (default 1280x720, at most 8192x8192) and position"},
    {"-direct", nullptr, "insist on direct rendering"},
    {"-indirect", nullptr, "use indirect rendering"},
    {"-iconic", nullptr, "start with the window iconified"},
    {"-gldebug", nullptr, "report OpenGL errors after each frame"},
    {"-sync", nullptr, "synchronous X protocol, for debugging"},
};

template <typename Row, size_t N> const Row* FindRow(const Row (&rows)[N], const char* name)
{
    // Names must match whole: "--frame" or "--frames=60" finds nothing. The result points into the
    // table, so it stays valid.
    for (const Row& row : rows)
    {
        if (std::strcmp(row.name, name) == 0)
            return &row;
    }
    return nullptr;
}

std::string Spelling(const char* name, const char* argument)
{
    std::string text = name;
    if (argument)
        text += std::string(" ") + argument;
    return text;
}

void PrintRow(FILE* out, const char* name, const char* argument, const char* help)
{
    std::fprintf(out, "  %-22s %s\n", Spelling(name, argument).c_str(), help);
}

// Removes the words at `indexes` (in rising order) from argv, which stays null-terminated.
void TakeOut(const std::vector<int>& indexes, int* argc, char** argv)
{
    // kept never passes i, so words are moved only over places already read. With four words and
    // index 2, word 3 moves to place 2, place 3 becomes null and argc becomes 3.
    int kept = 0;
    size_t next = 0;
    for (int i = 0; i < *argc; ++i)
    {
        if (next < indexes.size() && indexes[next] == i)
            ++next;
        else
            argv[kept++] = argv[i];
    }
    for (int i = kept; i < *argc; ++i)
        argv[i] = nullptr;
    *argc = kept;
}

CommandLineResult Refuse(std::string error)
{
    return {CommandLineVerdict::UsageError, std::move(error)};
}
} // namespace

CommandLineResult ParseCommandLine(int* argcInOut, char** argv, Options* parsed)
{
    const int argc = *argcInOut;
    // Places are noted instead of written at once, because a second -geometry assigns
    // parsed->geometry again and may move its characters, which would leave an earlier argv entry
    // pointing at freed memory.
    std::vector<int> geometryValues; // where argv holds them
    std::vector<int> taken;          // freeglut's options the shell carries out itself
    for (int i = 1; i < argc; ++i)
    {
        const char* word = argv[i];
        if (const ToolkitOptionRow* toolkit = FindRow(k_toolkitOptions, word))
        {
            // The value is stepped over here, so a value that looks like an option is not read as
            // one.
            if (toolkit->argument && ++i >= argc)
                return Refuse(std::string(word) + " needs a value");
            if (std::strcmp(word, "-geometry") == 0)
            {
                std::string error;
                if (!SetGeometry(&parsed->geometry, argv[i], &error))
                    return Refuse(error);
                geometryValues.push_back(i);
            }
            if (std::strcmp(word, "-iconic") == 0)
            {
                parsed->iconic = true;
                taken.push_back(i);
            }
            continue;
        }
        const OptionRow* row = FindRow(k_options, word);
        if (!row)
            return Refuse(std::string("unknown option '") + word + "'");
        const char* value = nullptr;
        if (row->argument)
        {
            if (++i >= argc)
                return Refuse(std::string(word) + " needs a value (" + row->argument + ")");
            value = argv[i];
        }
        // Appending a null value to the message would be undefined, but null is passed for
        // switches only, and their setters return true.
        if (!row->set(*parsed, value))
            return Refuse(std::string("bad value '") + value + "' for " + word);
    }
    // freeglut takes the last one, as it is complete now.
    for (int i : geometryValues)
        argv[i] = parsed->geometry.data();
    // Taking words out shifts the later ones, so it has to follow the writes that use the noted
    // places. argv now points into parsed->geometry: the Options must live, with that string
    // unchanged, as long as argv is read. An error in the loop returns before argv is touched.
    TakeOut(taken, argcInOut, argv);
    // Help comes before the combination rules, so "--help --check" prints the usage; a bad word
    // anywhere on the line has already been refused.
    if (parsed->help)
        return {CommandLineVerdict::ShowHelp, {}};
    const std::string combination = CombinationError(*parsed);
    if (!combination.empty())
        return Refuse(combination);
    return {};
}

int TestIndexNamed(const TestEntry* entries, const std::string& name)
{
    // An exact name wins even if an earlier entry matches by tag, so the first tag match is only
    // remembered while the search goes on.
    int tagged = -1;
    for (int i = 0; entries[i].create != nullptr; ++i)
    {
        if (name == entries[i].name)
            return i;
        if (tagged < 0 && !name.empty() && FileNameTag(name) == FileNameTag(entries[i].name))
            tagged = i;
    }
    return tagged;
}

void PrintUsage(FILE* out)
{
    std::fputs("Usage: harness [OPTION]...\n"
               "A Box2D physics test harness: steps and draws a test in an OpenGL window at a fixed\n"
               "rate, with a control panel at the right edge.\n\nTests (the first starts unless --test "
               "names another; [ and ] go through them):\n",
               out);
    for (int i = 0; g_testEntries[i].create != nullptr; ++i)
        std::fprintf(out, "  %s\n", g_testEntries[i].name);
    std::fputs("\nOptions:\n", out);
    for (const OptionRow& row : k_options)
        PrintRow(out, row.name, row.argument, row.help);
    std::fputs("\nfreeglut's options:\n", out);
    for (const ToolkitOptionRow& row : k_toolkitOptions)
        PrintRow(out, row.name, row.argument, row.help);
    std::fputs("\nKeys:\n", out);
    for (const KeyLine& line : Keys())
        std::fprintf(out, "  %-15s %s\n", line.keys, line.action);
    std::fputs("\nThe README describes every key, the mouse and the panel.\n", out);
}

int ReadCommandLine(int* argc, char** argv, Options* options)
{
    const CommandLineResult result = ParseCommandLine(argc, argv, options);
    switch (result.verdict)
    {
    case CommandLineVerdict::ShowHelp:
        PrintUsage(stdout);
        return 0;
    case CommandLineVerdict::UsageError:
        std::fprintf(stderr, "harness: %s\n\n", result.error.c_str());
        PrintUsage(stderr);
        return 2;
    case CommandLineVerdict::Run:
        break;
    }
    // Reached only with the Run verdict; -1 cannot be confused with the statuses 0 and 2 above.
    return -1;
}
