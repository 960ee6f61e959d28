// The one door for everything that reaches the running test or its world, and what hangs off
// it: the journal of the run, recording to a file, replay, stepping backwards by re-running
// the journal from its start without drawing, and the headless determinism check.
#pragma once

#include "app/Journal.h"
#include "app/ShellState.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

enum class SessionMode
{
    Live,     // input reaches the test and is journalled
    Browsing, // live and paused, looking at an earlier frame of the journal
    Replay,   // playing a session file; input for the world is ignored
};

// The first frame of a replay whose state hash is not the recorded one; frame 0 while none is.
struct Divergence
{
    int64_t frame = 0;
    uint64_t recorded = 0;
    uint64_t replayed = 0;
};

// The session of one shell: its journal, recording, replay and seeking. It changes the shell's
// state and reloads the view after it moved the state; it calls nothing above it.
class SessionControl
{
  public:
    explicit SessionControl(ShellState& shell);
    ~SessionControl();
    SessionControl(const SessionControl&) = delete;
    SessionControl& operator=(const SessionControl&) = delete;

    // Every input for the test, its world, a restart or a test switch goes through here: it is
    // journalled against the frame it takes effect on, then carried out. While replaying or
    // browsing it is dropped.
    void SubmitInput(const InputRecord& record);
    // The keyboard's bomb: picks it from the generator and submits it with what it picked; while
    // replaying it draws nothing, so the generator stays where the recording had it.
    void SubmitRandomBomb();

    // The frame's step: journals the settings and view changes made since the last frame, steps
    // and draws the test, then hashes the state; in a replay, draws the frame AdvanceReplay moved
    // to.
    void RunFrame();
    // In a playing replay, carries out the next recorded frame. The frame loop calls it before
    // the panel is built, so that the panel and the overlay name the frame that is drawn.
    void AdvanceReplay();

    // Starts a fresh journal from the shell's state now. Call it just after a test is created:
    // a session starts where a test starts.
    void BeginJournal();
    // Streams the journal to a file as the run goes. A file that cannot be made, or anything
    // but a regular file (or a link to one) standing under its name, is refused: false, after
    // printing why. A write that fails later is reported and the run goes on unrecorded.
    bool RecordTo(const std::string& path);
    void StopRecording();
    // Memory the journal holds (its records and hashes), in bytes.
    size_t JournalBytes() const;

    // Reads a session file; on a bad file prints the one message and returns false. The tuning
    // rows are named as the running test's section names them.
    bool LoadSession(const std::string& path, Session* session);
    // Sets the shell up to play the session in the window; needs the test registry counted.
    void StartReplay(const Session& session);
    // Without a window: runs the session, comparing every frame's hash with the recorded one
    // when `check`, and prints the bodies after frame `dumpFrame` when it is 0 or more (then,
    // without `check`, it stops there). Neither asked, it runs every frame and compares nothing.
    // Returns the exit status.
    int RunSessionHeadless(const Session& session, bool check, int64_t dumpFrame);

    SessionMode CurrentSessionMode() const { return m_st.mode; }
    // Frames done: the state shown is the one after this many frames.
    int64_t CurrentFrame() const { return m_st.frame; }
    int64_t SessionFrameCount() const { return m_st.journal.FrameCount(); }
    const Session& CurrentSession() const { return m_st.journal; }

    // Moves to the state after `frame` frames (clamped): forward by stepping, backward by
    // re-running from the start. Live, only while paused; it then browses the journal.
    void SeekToFrame(int64_t frame);
    bool CanSeek() const;
    bool ReplayPlaying() const { return m_st.playing; }
    void SetReplayPlaying(bool playing);

    // Writes the journal to sessions/<test name>-<UTC date and time>.session and prints where;
    // returns the path, or an empty string after printing why it could not.
    std::string SaveSession();

    // The state hash after the frame just run: the test's state and the generator's position.
    uint64_t CurrentStateHash() const;
    // The state after `frame` in a stable text form: its hash and whether the replay has parted
    // from the recording by then, the world's counts and the generator, the test's own state and
    // every body by its name.
    void DumpState(FILE* out, int64_t frame, const Divergence& parted) const;

    // Hands the test the release of every character of `key` (KeyOfCharacter; k_everyKey: of
    // every key) that it holds.
    void ReleaseHeldKeys(int key);

    // Forgets the journal, stops recording and leaves replay.
    void ResetSession();

  private:
    // The settings, the view and the test's tuning rows at one moment.
    struct ShellSnapshot
    {
        SettingValues settings;
        float zoom = 0.0f;
        b2Vec2 center{0.0f, 0.0f};
        std::vector<double> tuning; // the test's own tuning rows
    };

    // In a replay, the parts of the picture the person watching has changed and so made their
    // own; the parts they left alone show as recorded.
    struct OwnPicture
    {
        bool switches = false; // the drawing switches
        bool view = false;     // zoom and centre
        SettingValues values;
        float zoom = 1.0f;
        b2Vec2 center{0.0f, 0.0f};
    };

    struct SessionState
    {
        SessionMode mode = SessionMode::Live;
        Session journal;
        int64_t frame = 0;
        size_t cursor = 0; // next record to carry out when stepping a recorded frame
        // Live: the settings and view after the last frame, to find what changed since.
        ShellSnapshot baseline;
        // Replay and browsing: the recorded settings and view after `frame`.
        ShellSnapshot held;
        OwnPicture own;
        bool playing = false;
        bool divergenceReported = false;
        bool brokenInvariantReported = false;
    };

    // Streams the journal to its file, a frame at a time, as the run goes.
    class Recorder;

    // The names session files give the tuning rows, those of the running test's section; with
    // one test in the registry, they are the rows of every tuning record.
    const std::vector<std::string>& TuningNames();
    ShellSnapshot TakeSnapshot() const;
    void RememberBaseline();
    void Journal(const InputRecord& record);
    void JournalChangesSinceLastFrame();
    void HoldRecordedState();
    void RestoreHeldState();
    // What of the drawing switches and the view differs from the recorded frame shown was the
    // person's doing: that part is theirs from now on.
    void TakeOverThePersonsPicture();
    // Puts what the person made their own back over what the recording says.
    void PutBackThePersonsPicture();
    // The recorded settings and tuning hold again, but for the picture the person took over.
    void SettleReplaySettings();
    void ApplyRecordsOf(int64_t frame);
    void StepRecordedFrame(bool inWindow);
    void Resimulate(int64_t frame);
    void CheckReplayedHash();
    // "frame N breaks an invariant: what broke", or empty while the test's invariants hold.
    std::string BrokenInvariantLine() const;
    void CheckReplayedInvariants();
    // What Box2D cannot take is not carried out, and a line on standard error says so.
    bool KeepWithinWorldLimit(InputRecord* record);
    // What the test holds and the person no longer holds in the window is released: for a run
    // that goes on from a state that the person's hands did not make.
    void ReleaseWhatIsNotHeld();
    void DrawFrameLine(const char* what);
    void RunLiveFrame();
    void RunReplayFrame();
    void GoOnFromBrowsedFrame();
    void RunBrowsingFrame();

    ShellState& m_shell;
    SessionState m_st;
    std::unique_ptr<Recorder> m_recorder;
    // Whether the drag going on has said that its moves beyond the world's limit are ignored.
    bool m_farMovesReported = false;
    const TestEntry* m_tuningNamesFor = nullptr;
    std::vector<std::string> m_tuningNames;
};
