// Recording the journal to a file as the run goes, and saving it whole under sessions/.
#include "app/session/Recorder.h"

#include "app/OutputFile.h"
#include "app/Picture.h"
#include "app/session/SessionFile.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr const char* k_lastingKey = "session";
} // namespace

bool Recorder::Open(const std::string& path)
{
    Close();
    m_path = path;
    m_headerWritten = false;
    m_nextRecord = 0;
    m_failed = false;
    std::string error;
    if (!Attach(OpenOutputFile(path, true, &error), 0))
    {
        Tell(&m_shell.messages, stderr, "harness: cannot record the session: " + error);
        m_failed = true;
        return false;
    }
    m_shell.messages.BeginLasting(k_lastingKey, "recording the session to " + path);
    return true;
}

void Recorder::Close()
{
    // Close may run again after a failure or from the destructor; the -1 set below keeps the
    // descriptor from being closed twice.
    if (m_file >= 0)
        close(m_file);
    m_file = -1;
    m_shell.messages.EndLasting(k_lastingKey);
}

void Recorder::WriteFrame(const Journal& journal, int64_t frame)
{
    if (m_file < 0 || !StillAsWritten())
        return;
    std::string text;
    if (!m_headerWritten)
        text = FormatSessionHeader(journal.start);
    m_headerWritten = true;
    // Relies on the records standing in frame order. With records of frames 1, 1 and 3, frame 1
    // writes two, frame 2 writes its hash alone, and frame 3 takes up the third.
    for (; m_nextRecord < journal.records.size() && journal.records[m_nextRecord].frame <= frame;
         ++m_nextRecord)
        text += FormatRecord(journal.records[m_nextRecord], RegisteredTestNames(), TuningNames());
    // Frame 1 has hashes[0], so the frame must be at least 1 and its hash already in the journal.
    text += FormatHashLine(frame, journal.hashes[size_t(frame - 1)]);
    if (!WriteAll(text))
    {
        // Kept before CutBack, whose ftruncate may change errno. CutBack also needs the file still
        // open, and it runs before Stop closes it.
        const int why = errno;
        Stop(std::strerror(why), CutBack());
        return;
    }
    // Moves on only after the whole frame is written: CutBack cuts to this length and
    // StillAsWritten compares the file with it.
    m_size += off_t(text.size());
    m_lastFrame = frame;
}

void Recorder::Rewrite(const Journal& journal)
{
    if (m_file < 0 || !StillAsWritten())
        return;
    // The old descriptor is given up before the file is written anew; Attach below then takes the
    // size and the last frame from the new one.
    close(m_file);
    m_file = -1;
    std::string error;
    if (!WriteSessionFile(m_path, journal, RegisteredTestNames(), &error, TuningNames()))
    {
        Tell(&m_shell.messages, stderr, "harness: " + error + "; the run goes on unrecorded");
        m_failed = true;
        Close();
        return;
    }
    if (!Attach(OpenOutputFile(m_path, false, &error), journal.FrameCount()))
    {
        Tell(&m_shell.messages, stderr,
             "harness: cannot record the session: " + error + "; the run goes on unrecorded");
        m_failed = true;
        Close();
        return;
    }
    m_headerWritten = true;
    // The new file already holds the header and these records, so the next WriteFrame adds only
    // what comes after them.
    m_nextRecord = journal.records.size();
}

// Owns the descriptor from the call on: it is closed here on failure, and the members are then
// left as they were.
bool Recorder::Attach(int file, int64_t frame)
{
    struct stat st;
    if (file < 0 || fstat(file, &st) != 0)
    {
        if (file >= 0)
            close(file);
        return false;
    }
    m_file = file;
    m_size = st.st_size;
    m_lastFrame = frame;
    return true;
}

bool Recorder::WriteAll(const std::string& text)
{
    const char* bytes = text.data();
    size_t left = text.size();
    while (left > 0)
    {
        // write may take only part of the bytes, so the loop goes on from where it stopped; a call
        // interrupted by a signal is simply repeated.
        const ssize_t n = write(m_file, bytes, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // A write of 0 bytes sets no errno, yet WriteFrame reads it to say why the write
            // failed.
            if (n == 0)
                errno = EIO;
            return false;
        }
        bytes += n;
        left -= size_t(n);
    }
    return true;
}

std::string Recorder::CutBack()
{
    const std::string frames = m_lastFrame == 0 ? "no frame" : "frames 1 to " + std::to_string(m_lastFrame);
    // If 300 bytes of an 800-byte frame reached a file of 5000, it goes back to 5000. When the
    // first frame fails, the header written with it goes too.
    if (ftruncate(m_file, m_size) != 0)
        return "the file could not be cut back to " + frames + ": " + std::strerror(errno);
    return "the file holds " + frames;
}

bool Recorder::StillAsWritten()
{
    // One is the file behind the descriptor, the other the file the path leads to now. The
    // descriptor outlives a removal or a replacement, so only comparing the two shows either.
    struct stat held, named;
    if (fstat(m_file, &held) != 0)
        return Stop(std::strerror(errno));
    if (stat(m_path.c_str(), &named) != 0)
        return Stop(errno == ENOENT ? "the file was removed by another program" : std::strerror(errno));
    if (named.st_dev != held.st_dev || named.st_ino != held.st_ino)
        return Stop("another file was put in its place");
    if (held.st_size < m_size)
        return Stop("another program cut the file short, to " + std::to_string(held.st_size) + " of the " +
                    std::to_string(m_size) + " bytes written");
    if (held.st_size > m_size)
        return Stop("another program wrote to the file");
    return true;
}

// The result is false in every case, so that a check can report, close and fail in one return
// statement.
bool Recorder::Stop(const std::string& why, const std::string& note)
{
    Tell(&m_shell.messages, stderr,
         "harness: " + m_path + ": cannot record the session: " + why + "; the run goes on unrecorded" +
             (note.empty() ? "" : " (" + note + ")"));
    m_failed = true;
    Close();
    return false;
}

// Leaves the recording's descriptor and its failed flag alone, so a save can be made while a
// recording goes on.
std::string Recorder::Save(const Journal& journal)
{
    const ShellState& s = m_shell;
    std::string error;
    if (!MakeOutputFolder("sessions", &error))
    {
        Tell(&m_shell.messages, stderr, "harness: cannot write the session: " + error);
        return {};
    }
    // Named as screenshots and videos are, with the test's name.
    const std::string stem = TimestampedPath("sessions", "", s.entry ? s.entry->name : "session");
    std::string path = stem + ".session";
    // A name already taken gets a number, from 2 up: stem.session, then stem-2.session.
    for (int n = 2; access(path.c_str(), F_OK) == 0; ++n)
        path = stem + "-" + std::to_string(n) + ".session";
    if (!WriteSessionFile(path, journal, RegisteredTestNames(), &error, TuningNames()))
    {
        Tell(&m_shell.messages, stderr, "harness: " + error);
        return {};
    }
    Tell(&m_shell.messages, stdout, "Session saved to " + path);
    return path;
}

const std::vector<std::string>& Recorder::TuningNames()
{
    const ShellState& s = m_shell;
    // Asked for with each record written, so the names are gathered again only when the entry
    // changes. Without a test, the names last gathered are returned, or none.
    if (s.test && s.entry != m_tuningNamesFor)
    {
        m_tuningNames = TuningRowNames(s.test);
        m_tuningNamesFor = s.entry;
    }
    return m_tuningNames;
}
