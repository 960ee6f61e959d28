// Recording the journal to a file as the run goes, a frame at a time, and saving the journal so
// far under sessions/. What it says goes to the terminal and the window, and while a recording
// goes on a lasting line there says so.
#pragma once

#include "app/ShellState.h"
#include "app/session/Journal.h"

#include <string>
#include <sys/types.h>
#include <vector>

class Recorder
{
  public:
    explicit Recorder(ShellState& shell) : m_shell(shell) {}
    ~Recorder() { Close(); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Streams the journal to `path` from now on. A file that cannot be made, or anything but a
    // regular file (or a link to one) standing under its name, is refused: false, after saying
    // why.
    bool Open(const std::string& path);
    void Close();
    // Whether a recording was asked for and some of it could not be written.
    bool Failed() const { return m_failed; }

    // Writes what frame `frame` added to the journal: its records and its hash. The file grows a
    // whole frame at a time: a write that fails part way is cut back to the frame before. A
    // write that fails, or a file that another program removed, replaced or changed, is said
    // and the run goes on unrecorded.
    void WriteFrame(const Journal& journal, int64_t frame);
    // The journal was cut back: the file starts over with what is left of it, put in place whole.
    void Rewrite(const Journal& journal);

    // Writes the journal to sessions/<UTC date and time>-<test name>.session and says where;
    // returns the path, or an empty string after saying why it could not.
    std::string Save(const Journal& journal);

  private:
    // The names session files give the tuning rows, those of the running test's section.
    const std::vector<std::string>& TuningNames();
    // Takes the file over as it stands, holding the journal up to `frame`.
    bool Attach(int file, int64_t frame);
    bool WriteAll(const std::string& text);
    // Takes off what a failed write left of a frame; says what the file holds then.
    std::string CutBack();
    // Nobody else has removed, replaced, cut or added to the file since the last frame was
    // written: its name still leads to it and it holds exactly what was written. Says so and
    // stops the recording otherwise.
    bool StillAsWritten();
    bool Stop(const std::string& why, const std::string& note = {});

    ShellState& m_shell;
    std::string m_path;
    int m_file = -1;
    off_t m_size = 0;        // what the file holds: the header and every frame to m_lastFrame
    int64_t m_lastFrame = 0; // the last frame written whole
    bool m_headerWritten = false;
    bool m_failed = false;
    size_t m_nextRecord = 0;
    const TestEntry* m_tuningNamesFor = nullptr;
    std::vector<std::string> m_tuningNames;
};
