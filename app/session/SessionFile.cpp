// Writing and reading session files. Floats are written with nine significant digits, which
// reads back to the very same float, doubles with the fewest that read back to the very same
// double; hashes as sixteen hex digits.
#include "app/session/SessionFile.h"

#include "app/OutputFile.h"
#include "app/WindowLimits.h"
#include "app/WorldLimit.h"
#include "framework/Test.h"
#include <algorithm>
#include <cctype>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr size_t k_maxLineLength = 4096;
constexpr int k_maxTuningRows = 1000;
// A day of frames at 60 a second takes some 150 MB of hash lines alone. The file is read a
// piece at a time and never held whole; what is read of it takes at most four times its size
// (a record of 32 bytes for a line of 8, "1 key 1"), and the reader a piece more.
constexpr off_t k_maxFileBytes = off_t(256) << 20;
// Restoring the generator's position draws up to it again, from the seed, on every step back:
// a session may start from no more draws than its frames use, so that restoring costs no more
// than replaying. A frame of the demo takes two draws a particle it spawns, one for each
// touching contact in its four sets, which pair one of four movers (the car, its two wheels, a
// bomb) with one of its 51 ground fixtures: 408 at most (random input, 600,000 events, took 8).
// Bomb records take what they say. A run that began its journal after other frames (a test
// program does) may have drawn up to a million before: some 15 ms to draw again.
constexpr uint64_t k_mostDrawsAFrame = 512;
constexpr uint64_t k_drawsBeforeTheJournal = uint64_t(1) << 20;

struct KindName
{
    RecordKind kind;
    const char* name;
    // The shell only ever hands on finite points, but for a release (which may carry a NaN)
    // and the view (which may hold one); Box2D asserts on a body made at a point that is no
    // number.
    bool finitePoints;
};

const KindName k_kindNames[] = {
    {RecordKind::Key, "key", true},         {RecordKind::KeyUp, "keyup", true},
    {RecordKind::MouseDown, "down", true},  {RecordKind::ShiftMouseDown, "shiftdown", true},
    {RecordKind::MouseUp, "up", false},     {RecordKind::MouseMove, "move", true},
    {RecordKind::Bomb, "bomb", true},       {RecordKind::OriginShift, "origin", true},
    {RecordKind::Restart, "restart", true}, {RecordKind::SwitchTest, "test", true},
    {RecordKind::Setting, "setting", true}, {RecordKind::View, "view", false},
    {RecordKind::Tuning, "tuning", true},
};

const char* KindNameOf(RecordKind kind)
{
    for (const KindName& k : k_kindNames)
    {
        if (k.kind == kind)
            return k.name;
    }
    return "?";
}

std::string Float(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", double(value));
    return text;
}

std::string SettingText(int row, double value)
{
    if (k_settingRows[row].field)
        return std::to_string(int32(value));
    return Float(float(value));
}

// The fewest significant digits that read back to the very same double; seventeen always do.
std::string Double(double value)
{
    char text[40];
    for (int digits = 1; digits <= 17; ++digits)
    {
        std::snprintf(text, sizeof(text), "%.*g", digits, value);
        const double back = std::strtod(text, nullptr);
        if (std::memcmp(&back, &value, sizeof(value)) == 0)
            break;
    }
    return text;
}

// The row's name, when the reader, taking the first row of a name, finds this row by it.
std::string TuningRowText(int32_t row, const std::vector<std::string>& names)
{
    if (row >= 0 && size_t(row) < names.size() &&
        std::find(names.begin(), names.end(), names[size_t(row)]) == names.begin() + row)
        return names[size_t(row)];
    return std::to_string(row);
}

std::string Point(const b2Vec2& p)
{
    return Float(p.x) + " " + Float(p.y);
}

// A failure at one line of the file being read.
struct LineError
{
    std::string what;
};

std::string TooLarge()
{
    return "is larger than " + std::to_string(k_maxFileBytes) + " bytes, the most a session file may be";
}

// Where the reader takes its lines from: a text held whole, or a file read a piece at a time,
// whose text is then never held whole beside the session made of it.
class LineSource
{
  public:
    enum class Next
    {
        Line,
        End,
        CutShort, // the source ends inside a line
        TooLong,  // a line longer than k_maxLineLength
        Failed,   // the source itself failed: Failure() says why
    };

    virtual ~LineSource() = default;
    // The next line without its newline, valid until the next call.
    virtual Next Take(std::string_view* line) = 0;
    // Back to the first line; false when the source cannot go back.
    virtual bool Rewind() = 0;
    virtual std::string Failure() const { return {}; }
};

class TextLines : public LineSource
{
  public:
    explicit TextLines(const std::string& text) : m_text(text) {}

    Next Take(std::string_view* line) override
    {
        if (m_offset >= m_text.size())
            return Next::End;
        const size_t end = m_text.find('\n', m_offset);
        if (end == std::string::npos)
            return Next::CutShort;
        *line = std::string_view(m_text).substr(m_offset, end - m_offset);
        m_offset = end + 1;
        return line->size() > k_maxLineLength ? Next::TooLong : Next::Line;
    }

    bool Rewind() override
    {
        m_offset = 0;
        return true;
    }

  private:
    const std::string& m_text;
    size_t m_offset = 0;
};

// A file read in pieces into a buffer that holds a piece and the longest line; a line longer
// is passed over to its end, so that it is told apart from one the file ends inside.
class FileLines : public LineSource
{
  public:
    explicit FileLines(int fd) : m_fd(fd), m_buffer(k_pieceBytes + k_maxLineLength + 1) {}

    Next Take(std::string_view* line) override
    {
        for (;;)
        {
            const char* start = m_buffer.data() + m_start;
            const void* newline = std::memchr(start, '\n', m_end - m_start);
            if (newline)
            {
                const size_t length = size_t(static_cast<const char*>(newline) - start);
                *line = std::string_view(start, length);
                m_start += length + 1;
                const bool tooLong = m_passingOver || length > k_maxLineLength;
                m_passingOver = false;
                return tooLong ? Next::TooLong : Next::Line;
            }
            if (m_end - m_start > k_maxLineLength)
            {
                m_passingOver = true;
                m_start = m_end;
            }
            const Next filled = Fill();
            if (filled != Next::Line)
                return filled;
        }
    }

    bool Rewind() override
    {
        if (lseek(m_fd, 0, SEEK_SET) != 0)
        {
            m_failure = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        m_start = m_end = 0;
        m_bytesRead = 0;
        m_passingOver = false;
        return true;
    }

    std::string Failure() const override { return m_failure; }

  private:
    static constexpr size_t k_pieceBytes = size_t(256) << 10;

    // Moves the line begun to the buffer's start and reads more after it: Line when it did,
    // else how the file ended or failed. A file that grows past the most is too large.
    Next Fill()
    {
        std::memmove(m_buffer.data(), m_buffer.data() + m_start, m_end - m_start);
        m_end -= m_start;
        m_start = 0;
        for (;;)
        {
            const ssize_t got = read(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
            {
                m_failure = std::string("cannot be read: ") + std::strerror(errno);
                return Next::Failed;
            }
            if (got == 0)
                return m_end == 0 && !m_passingOver ? Next::End : Next::CutShort;
            m_bytesRead += size_t(got);
            if (m_bytesRead > size_t(k_maxFileBytes))
            {
                m_failure = TooLarge();
                return Next::Failed;
            }
            m_end += size_t(got);
            return Next::Line;
        }
    }

    int m_fd;
    std::vector<char> m_buffer;
    size_t m_start = 0;
    size_t m_end = 0;
    size_t m_bytesRead = 0;
    bool m_passingOver = false;
    std::string m_failure;
};

// Lines of hashes and the others, so that the session's records and hashes are made once at
// their size: grown by doubling, a vector holds up to three times what it keeps while it grows.
struct LineCounts
{
    size_t hashes = 0;
    size_t others = 0;
};

LineCounts CountLines(LineSource& source)
{
    LineCounts counts;
    std::string_view line;
    while (source.Take(&line) == LineSource::Next::Line)
    {
        const size_t space = line.find(' ');
        if (space != std::string_view::npos && line.substr(space + 1, 5) == "hash ")
            ++counts.hashes;
        else
            ++counts.others;
    }
    return counts;
}

class Reader
{
  public:
    Reader(const std::string& fileName, LineSource& lines, const std::vector<std::string>& testNames,
           const std::string& linkedBox2d, Journal* session, const std::vector<std::string>& tuningNames)
        : m_fileName(fileName), m_lines(lines), m_testNames(testNames), m_linkedBox2d(linkedBox2d),
          m_session(session), m_tuningNames(tuningNames)
    {
    }

    SessionReadResult Read()
    {
        SessionReadResult result;
        try
        {
            MakeRoom();
            if (!NextLine())
            {
                m_line = 1;
                Fail("the file is empty");
            }
            ReadHeader();
            while (NextLine())
                ReadRecordLine();
            if (!m_session->records.empty() && m_session->records.back().frame > m_session->FrameCount())
                Fail("the file ends inside frame " + std::to_string(m_session->records.back().frame) +
                     ", before its hash line");
            KeepDrawsToWhatTheFramesUse();
            result.ok = true;
        }
        catch (const LineError& e)
        {
            result.error = m_fileName + ":" + std::to_string(m_line) + ": " + e.what;
        }
        result.warnings = m_warnings;
        return result;
    }

  private:
    [[noreturn]] static void Fail(const std::string& what) { throw LineError{what}; }

    // A failure of the file as a whole: line 0.
    [[noreturn]] void FailSource()
    {
        m_line = 0;
        Fail(m_lines.Failure());
    }

    // The records and hashes made at the size the lines give, before they are read.
    void MakeRoom()
    {
        const LineCounts counts = CountLines(m_lines);
        if (!m_lines.Rewind())
            FailSource();
        m_session->records.reserve(counts.others);
        m_session->hashes.reserve(counts.hashes);
    }

    // Moves to the next line and splits it at spaces; false at the end of the text.
    bool NextLine()
    {
        const LineSource::Next next = m_lines.Take(&m_current);
        if (next == LineSource::Next::End)
            return false;
        ++m_line;
        if (next == LineSource::Next::Failed)
            FailSource();
        if (next == LineSource::Next::CutShort)
            Fail("the line is cut short (the file ends in the middle of it)");
        if (next == LineSource::Next::TooLong)
            Fail("the line is longer than " + std::to_string(k_maxLineLength) + " bytes");
        m_words.clear();
        size_t start = 0;
        while (start <= m_current.size())
        {
            size_t space = m_current.find(' ', start);
            if (space == std::string::npos)
                space = m_current.size();
            m_words.push_back(m_current.substr(start, space - start));
            start = space + 1;
        }
        return true;
    }

    // The kept globals' lines ("follow 1"), in any order; a global without one keeps the value
    // it was declared with. True with the line after them read, false at the end of the text.
    bool ReadKeptLines(SessionStart& start)
    {
        const std::vector<KeptGlobalInfo>& declared = KeptGlobalsDeclared();
        start.kept = KeptGlobalInitialValues();
        std::vector<bool> seen(declared.size(), false);
        while (NextLine())
        {
            const auto named = std::find_if(declared.begin(), declared.end(),
                                            [&](const KeptGlobalInfo& g) { return g.name == m_words[0]; });
            if (named == declared.end())
                return true;
            const size_t i = size_t(named - declared.begin());
            if (seen[i])
                Fail("a second '" + named->name + "' line");
            seen[i] = true;
            ExpectWords(2, named->name);
            start.kept[i] = Integer(m_words[1], named->name.c_str(), named->least, named->most);
        }
        return false;
    }

    // Reads the next line, or takes the one read already (m_lineTaken), and expects `keyword`.
    void ExpectLine(const char* keyword, size_t words)
    {
        const bool taken = m_lineTaken;
        m_lineTaken = false;
        if (!taken && !NextLine())
            Fail(std::string("the file ends before its '") + keyword + "' line");
        if (m_words[0] != keyword)
            Fail(std::string("expected the '") + keyword + "' line, found '" + Shown(m_words[0]) + "'");
        ExpectWords(words, keyword);
    }

    void ExpectWords(size_t count, const std::string& what)
    {
        if (m_words.size() != count)
            Fail("'" + what + "' takes " + std::to_string(count - 1) + " fields, found " +
                 std::to_string(m_words.size() - 1));
    }

    // A word fit to quote in a message: printable, and not too long.
    static std::string Shown(std::string_view word)
    {
        std::string shown;
        for (unsigned char c : word.substr(0, 40))
        {
            if (c >= 32 && c < 127)
                shown += char(c);
            else
            {
                char hex[8];
                std::snprintf(hex, sizeof(hex), "\\x%02x", c);
                shown += hex;
            }
        }
        return word.size() > 40 ? shown + "..." : shown;
    }

    // The C library's conversions read a string that ends in a NUL; a NUL inside the word ends
    // the conversion short of the word's end, as it should.
    int64_t Integer(std::string_view word, const char* field, int64_t low, int64_t high)
    {
        const std::string text(word);
        errno = 0;
        char* end = nullptr;
        const bool looksNumeric =
            !text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-');
        const long long value = looksNumeric ? std::strtoll(text.c_str(), &end, 10) : 0;
        if (!looksNumeric || end != text.c_str() + text.size())
            Fail(std::string(field) + ": '" + Shown(word) + "' is not a whole number");
        if (errno == ERANGE || value < low || value > high)
            Fail(std::string(field) + ": " + Shown(word) + " is out of range " + std::to_string(low) + ".." +
                 std::to_string(high));
        return value;
    }

    // Any float the shell can hold, NaN and infinities included; a finite number too large
    // for a float is out of range.
    float FloatField(std::string_view word, const char* field)
    {
        const std::string text(word);
        errno = 0;
        char* end = nullptr;
        const float value = text.empty() ? 0.0f : std::strtof(text.c_str(), &end);
        if (text.empty() || end != text.c_str() + text.size() ||
            std::isspace(static_cast<unsigned char>(text[0])))
            Fail(std::string(field) + ": '" + Shown(word) + "' is not a number");
        if (errno == ERANGE && std::isinf(value))
            Fail(std::string(field) + ": " + Shown(word) + " is out of the range of a float");
        return value;
    }

    double FiniteDouble(std::string_view word, const char* field)
    {
        const std::string text(word);
        errno = 0;
        char* end = nullptr;
        const double value = text.empty() ? 0.0 : std::strtod(text.c_str(), &end);
        if (text.empty() || end != text.c_str() + text.size() ||
            std::isspace(static_cast<unsigned char>(text[0])))
            Fail(std::string(field) + ": '" + Shown(word) + "' is not a number");
        if (!std::isfinite(value))
            Fail(std::string(field) + ": " + Shown(word) + " is not a finite number");
        return value;
    }

    b2Vec2 PointAt(size_t index, const char* field, bool finite = false)
    {
        const b2Vec2 p(FloatField(m_words[index], field), FloatField(m_words[index + 1], field));
        if (finite && !p.IsValid())
            Fail(std::string(field) + ": " + Shown(m_words[index]) + " " + Shown(m_words[index + 1]) +
                 " is not a finite point");
        return p;
    }

    int TestIndex(std::string_view name)
    {
        for (size_t i = 0; i < m_testNames.size(); ++i)
        {
            if (m_testNames[i] == name)
                return int(i);
        }
        Fail("unknown test '" + Shown(name) + "'");
    }

    // The rest of the line after its first `words` words.
    std::string_view Rest(size_t words) const
    {
        size_t at = 0;
        for (size_t i = 0; i < words; ++i)
            at = m_current.find(' ', at) + 1;
        return m_current.substr(at);
    }

    // Within the panel's limits, as the panel keeps it.
    double SettingValue(int row, std::string_view word)
    {
        const SettingRow& r = k_settingRows[row];
        if (r.field)
            return double(Integer(word, r.name, int64_t(r.low), int64_t(r.high)));
        const double value = double(FloatField(word, r.name));
        if (!(value >= r.low && value <= r.high))
            Fail(std::string(r.name) + ": " + Shown(word) + " is out of range " + Float(float(r.low)) + ".." +
                 Float(float(r.high)));
        return value;
    }

    int SettingRowOf(std::string_view name)
    {
        const int row = SettingRowNamed(name);
        if (row < 0)
            Fail("unknown setting '" + Shown(name) + "'");
        return row;
    }

    // From its first line, taken already.
    void ReadHeader()
    {
        SessionStart& start = m_session->start;
        if (m_words[0] != k_sessionFormat)
            Fail(std::string("not a session file (its first line is not '") + k_sessionFormat + " " +
                 std::to_string(k_sessionVersion) + "')");
        ExpectWords(2, k_sessionFormat);
        const int64_t version = Integer(m_words[1], "format version", 0, INT32_MAX);
        if (version != k_sessionVersion)
            Fail("format version " + std::to_string(version) +
                 " is not read by this build (it reads version " + std::to_string(k_sessionVersion) + ")");

        ExpectLine("box2d", 2);
        start.box2dVersion = std::string(m_words[1]);
        if (start.box2dVersion != m_linkedBox2d)
            m_warnings.push_back(m_fileName + ":" + std::to_string(m_line) + ": recorded with Box2D " +
                                 Shown(start.box2dVersion) + ", this build links Box2D " + m_linkedBox2d +
                                 "; the replay may differ");

        if (!NextLine() || m_words[0] != "test" || m_words.size() < 2)
            Fail("expected the 'test' line with the test's name");
        start.test = std::string(Rest(1));
        TestIndex(start.test);

        ExpectLine("window", 3);
        start.width = int(Integer(m_words[1], "window width", 0, k_maxWindowExtent));
        start.height = int(Integer(m_words[2], "window height", 0, k_maxWindowExtent));

        ExpectLine("random", 3);
        m_randomLine = m_line;
        start.random.seed = unsigned(Integer(m_words[1], "random seed", 0, UINT32_MAX));
        start.random.draws = uint64_t(Integer(m_words[2], "random draws", 0, INT64_MAX));

        m_lineTaken = ReadKeptLines(start);
        for (int row = 0; row < k_settingCount; ++row)
        {
            ExpectLine("setting", 3);
            if (m_words[1] != k_settingRows[row].name)
                Fail(std::string("expected setting '") + k_settingRows[row].name + "', found '" +
                     Shown(m_words[1]) + "'");
            start.settings.values[row] = SettingValue(row, m_words[2]);
        }

        ExpectLine("view", 4);
        start.zoom = FloatField(m_words[1], "view zoom");
        start.center = PointAt(2, "view centre");
    }

    // A tuning row by its name, or by its number as older files wrote it.
    int32_t TuningRow(std::string_view word)
    {
        if (!word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-'))
            return int32_t(Integer(word, "tuning row", 0, k_maxTuningRows));
        const auto named = std::find(m_tuningNames.begin(), m_tuningNames.end(), word);
        if (named == m_tuningNames.end())
            Fail("unknown tuning row '" + Shown(word) + "'");
        return int32_t(named - m_tuningNames.begin());
    }

    const KindName& KindNamed(std::string_view name)
    {
        for (const KindName& k : k_kindNames)
        {
            if (name == k.name)
                return k;
        }
        Fail("unknown kind of record '" + Shown(name) + "'");
    }

    void ReadRecordLine()
    {
        if (m_words.size() < 2)
            Fail("a record needs a frame and a kind");
        const int64_t frame = Integer(m_words[0], "frame", 1, INT64_MAX);
        const int64_t expected = m_session->FrameCount() + 1;
        if (frame < expected)
            Fail("frame " + std::to_string(frame) + " goes backwards (frame " + std::to_string(expected - 1) +
                 " has ended)");
        if (frame > expected)
            Fail("frame " + std::to_string(frame) + " skips ahead (frame " + std::to_string(expected) +
                 " has no hash line yet)");

        if (m_words[1] == "hash")
        {
            ExpectWords(3, "hash");
            m_session->hashes.push_back(Hash(m_words[2]));
            return;
        }

        const KindName& kind = KindNamed(m_words[1]);
        InputRecord r;
        r.frame = frame;
        r.kind = kind.kind;
        switch (kind.kind)
        {
        case RecordKind::Key:
        case RecordKind::KeyUp:
            ExpectWords(3, kind.name);
            r.code = int32_t(Integer(m_words[2], "key", 0, 255));
            break;
        case RecordKind::Bomb:
            ExpectWords(7, kind.name);
            r.point = PointAt(2, "bomb position", true);
            r.velocity = PointAt(4, "bomb velocity", true);
            r.code = int32_t(Integer(m_words[6], "bomb draws", 0, 1));
            break;
        case RecordKind::Restart:
            ExpectWords(2, kind.name);
            break;
        case RecordKind::SwitchTest:
            if (m_words.size() < 3)
                Fail("'test' takes the test's name");
            r.code = TestIndex(Rest(2));
            break;
        case RecordKind::Setting:
            ExpectWords(4, kind.name);
            r.code = SettingRowOf(m_words[2]);
            r.value = SettingValue(r.code, m_words[3]);
            break;
        case RecordKind::Tuning:
            ExpectWords(4, kind.name);
            r.code = TuningRow(m_words[2]);
            r.value = FiniteDouble(m_words[3], "tuning value");
            break;
        case RecordKind::View:
            ExpectWords(5, kind.name);
            r.value = FloatField(m_words[2], "view zoom");
            r.point = PointAt(3, "view centre");
            break;
        default:
            ExpectWords(4, kind.name);
            r.point = PointAt(2, kind.name, kind.finitePoints);
            break;
        }
        KeepWithinWorldLimit(r, kind.name);
        m_session->records.push_back(r);
    }

    // Known once the frames are counted; the fault is the 'random' line's.
    void KeepDrawsToWhatTheFramesUse()
    {
        uint64_t bombDraws = 0;
        for (const InputRecord& r : m_session->records)
            bombDraws += r.kind == RecordKind::Bomb ? uint64_t(r.code) : 0;
        const uint64_t frames = uint64_t(m_session->FrameCount());
        const uint64_t most = k_drawsBeforeTheJournal + frames * k_mostDrawsAFrame + bombDraws;
        const uint64_t draws = m_session->start.random.draws;
        if (draws <= most)
            return;
        m_line = m_randomLine;
        Fail("random draws: " + std::to_string(draws) + " is more than the " + std::to_string(most) +
             " that a session of " + std::to_string(frames) + " frames can start from");
    }

    // World input Box2D cannot take is refused, as the door refuses it in a live run; the
    // origin is followed through the shifts as the world follows it, from 0 in every new test.
    void KeepWithinWorldLimit(const InputRecord& r, const char* kindName)
    {
        // The point's words are the 3rd and 4th, the velocity's (of a bomb) the 5th and 6th.
        auto words = [this](size_t at) { return Shown(m_words[at]) + " " + Shown(m_words[at + 1]); };
        const std::string field = r.kind == RecordKind::Bomb ? "bomb position" : kindName;
        switch (CheckWorldLimit(r, m_origin))
        {
        case WorldLimitVerdict::Within:
            break;
        case WorldLimitVerdict::PointBeyond:
            Fail(field + ": " + words(2) + " lies outside " + WorldLimitWords());
        case WorldLimitVerdict::VelocityBeyond:
            Fail("bomb velocity: " + words(4) + " lies outside " + WorldLimitWords());
        case WorldLimitVerdict::OriginBeyond:
            Fail(field + ": " + words(2) + " moves the world's origin to " + Point(m_origin + r.point) +
                 ", outside " + WorldLimitWords());
        }
        if (r.kind == RecordKind::OriginShift)
            m_origin += r.point;
        if (r.kind == RecordKind::Restart || r.kind == RecordKind::SwitchTest)
            m_origin.SetZero();
    }

    uint64_t Hash(std::string_view word)
    {
        if (word.size() != 16 || word.find_first_not_of("0123456789abcdef") != std::string_view::npos)
            Fail("hash: '" + Shown(word) + "' is not sixteen hex digits");
        return std::strtoull(std::string(word).c_str(), nullptr, 16);
    }

    const std::string& m_fileName;
    LineSource& m_lines;
    const std::vector<std::string>& m_testNames;
    const std::string& m_linkedBox2d;
    Journal* m_session;
    const std::vector<std::string>& m_tuningNames;
    std::vector<std::string> m_warnings;
    int m_line = 0;
    std::string_view m_current;
    std::vector<std::string_view> m_words;
    b2Vec2 m_origin{0.0f, 0.0f}; // the sum of the origin shifts since the test was made
    int m_randomLine = 0;
    // Whether the line in m_words is read and waits for ExpectLine.
    bool m_lineTaken = false;
};
} // namespace

std::string FormatSessionHeader(const SessionStart& start)
{
    std::string text = std::string(k_sessionFormat) + " " + std::to_string(k_sessionVersion) + "\n";
    text += "box2d " + start.box2dVersion + "\n";
    text += "test " + start.test + "\n";
    text += "window " + std::to_string(start.width) + " " + std::to_string(start.height) + "\n";
    text += "random " + std::to_string(start.random.seed) + " " + std::to_string(start.random.draws) + "\n";
    const std::vector<KeptGlobalInfo>& kept = KeptGlobalsDeclared();
    for (size_t i = 0; i < kept.size() && i < start.kept.size(); ++i)
        text += kept[i].name + " " + std::to_string(start.kept[i]) + "\n";
    for (int row = 0; row < k_settingCount; ++row)
        text += std::string("setting ") + k_settingRows[row].name + " " +
                SettingText(row, start.settings.values[row]) + "\n";
    text += "view " + Float(start.zoom) + " " + Point(start.center) + "\n";
    return text;
}

std::string FormatRecord(const InputRecord& r, const std::vector<std::string>& testNames,
                         const std::vector<std::string>& tuningNames)
{
    std::string text = std::to_string(r.frame) + " " + KindNameOf(r.kind);
    switch (r.kind)
    {
    case RecordKind::Key:
    case RecordKind::KeyUp:
        text += " " + std::to_string(r.code);
        break;
    case RecordKind::Bomb:
        text += " " + Point(r.point) + " " + Point(r.velocity) + " " + std::to_string(r.code);
        break;
    case RecordKind::Restart:
        break;
    case RecordKind::SwitchTest:
        text += " " + testNames.at(size_t(r.code));
        break;
    case RecordKind::Setting:
        text += std::string(" ") + k_settingRows[r.code].name + " " + SettingText(r.code, r.value);
        break;
    case RecordKind::View:
        text += " " + Float(float(r.value)) + " " + Point(r.point);
        break;
    case RecordKind::Tuning:
        text += " " + TuningRowText(r.code, tuningNames) + " " + Double(r.value);
        break;
    default:
        text += " " + Point(r.point);
        break;
    }
    return text + "\n";
}

std::string TuningRowName(const std::string& group, const std::string& label)
{
    std::string name;
    for (const std::string* part : {&group, &label})
    {
        if (part == &label)
            name += '.';
        bool gap = false;
        for (const unsigned char c : *part)
        {
            if (!std::isalnum(c))
            {
                gap = true;
                continue;
            }
            if (gap && !name.empty() && name.back() != '.')
                name += '-';
            gap = false;
            name += char(std::tolower(c));
        }
    }
    return name;
}

const std::vector<std::string>& RegisteredTestNames()
{
    static const std::vector<std::string> names = []
    {
        std::vector<std::string> list;
        for (int i = 0; g_testEntries[i].create != nullptr; ++i)
            list.push_back(g_testEntries[i].name);
        return list;
    }();
    return names;
}

std::vector<std::string> TuningRowNames(Test* test)
{
    TestSection section;
    test->DescribeSection(&section);
    std::vector<std::string> names;
    for (const SectionTuning& row : section.tuning)
        names.push_back(TuningRowName(row.group, row.label));
    return names;
}

std::string FormatHashLine(int64_t frame, uint64_t hash)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%" PRId64 " hash %016" PRIx64 "\n", frame, hash);
    return text;
}

SessionReadResult ReadSessionText(const std::string& fileName, const std::string& text,
                                  const std::vector<std::string>& testNames, const std::string& linkedBox2d,
                                  Journal* session, const std::vector<std::string>& tuningNames)
{
    *session = Journal{};
    TextLines lines(text);
    return Reader(fileName, lines, testNames, linkedBox2d, session, tuningNames).Read();
}

namespace
{
const char* KindOfFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a file";
}

// Empty when the open file is a regular file of at most k_maxFileBytes, else why not.
std::string UnfitToRead(int fd)
{
    struct stat info;
    if (fstat(fd, &info) != 0)
        return std::string("cannot be read: ") + std::strerror(errno);
    if (!S_ISREG(info.st_mode))
        return std::string("is not a regular file (") + KindOfFile(info.st_mode) + ")";
    if (info.st_size > k_maxFileBytes)
        return TooLarge();
    return {};
}

} // namespace

// Opened without blocking, so that a FIFO with no writer is refused rather than waited on. The
// file is read twice, a piece at a time: its lines counted, then read.
SessionReadResult ReadSessionFile(const std::string& path, const std::vector<std::string>& testNames,
                                  const std::string& linkedBox2d, Journal* session,
                                  const std::vector<std::string>& tuningNames)
{
    *session = Journal{};
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const std::string unfit =
        fd < 0 ? std::string("cannot be read: ") + std::strerror(errno) : UnfitToRead(fd);
    if (!unfit.empty())
    {
        if (fd >= 0)
            close(fd);
        SessionReadResult result;
        result.error = path + ":0: " + unfit;
        return result;
    }
    FileLines lines(fd);
    SessionReadResult result = Reader(path, lines, testNames, linkedBox2d, session, tuningNames).Read();
    close(fd);
    return result;
}

bool WriteSessionFile(const std::string& path, const Journal& session,
                      const std::vector<std::string>& testNames, std::string* error,
                      const std::vector<std::string>& tuningNames)
{
    std::string text = FormatSessionHeader(session.start);
    size_t next = 0;
    for (int64_t frame = 1; frame <= session.FrameCount(); ++frame)
    {
        for (; next < session.records.size() && session.records[next].frame == frame; ++next)
            text += FormatRecord(session.records[next], testNames, tuningNames);
        text += FormatHashLine(frame, session.hashes[size_t(frame - 1)]);
    }
    std::string reason;
    if (WriteWholeFile(path, text.data(), text.size(), &reason))
        return true;
    *error = "cannot write the session: " + reason;
    return false;
}
