// The session of one shell, and its modes: live (input reaches the test and is journalled),
// looking along the journal of a paused run, and replaying a session file. It is the one door
// for everything that reaches the running test or its world, it takes over from an earlier
// frame when new input comes there, and it leans on the wing's parts for the rest: the journal
// player for the state after any frame, the builder for keyframes ahead, the timeline for where
// a step goes and the speed, the recorder for the file.
#pragma once

#include "app/ShellState.h"
#include "app/session/JournalPlayer.h"
#include "app/session/KeyframeBuilder.h"
#include "app/session/Recorder.h"
#include "app/session/Timeline.h"

#include <string>
#include <vector>

enum class SessionMode
{
    Live,     // input reaches the test and is journalled
    Browsing, // live, looking at an earlier frame of the journal, or playing on what it recorded
    Replay,   // playing a session file; input for the world is ignored
};

class SessionControl
{
  public:
    explicit SessionControl(ShellState& shell);
    SessionControl(const SessionControl&) = delete;
    SessionControl& operator=(const SessionControl&) = delete;

    // Every input for the test, its world, a restart or a test switch goes through here: it is
    // journalled against the frame it takes effect on, then carried out. While replaying it is
    // dropped, but for a key the test takes as the watcher's (Test::WatcherKeyboard). While
    // browsing, a press, click, bomb, origin shift, restart or test switch takes over from the
    // frame shown (the journal after it is dropped, with a line saying so); releases and moves
    // are dropped, as what the person lets go of is released when the run goes on.
    void SubmitInput(const InputRecord& record);
    // The keyboard's bomb: picks it from the generator and submits it with what it picked; while
    // replaying it draws nothing, so the generator stays where the recording had it.
    void SubmitRandomBomb();
    // A setting (a row of k_settingRows) or a tuning row of the running test set to `value`.
    // Live it is journalled at once, in the frame to come: the frame's last word on a row is
    // what the journal keeps, and none when that is the value the last frame ended with.
    void ChangeSetting(int row, double value);
    void ChangeTuning(int row, double value);

    // The frame's step: journals the view and what else changed since the last frame that no
    // request journalled, steps and draws the test, then hashes the state; in a replay, draws
    // the frame AdvanceReplay moved to.
    void RunFrame();
    // In a playing replay, carries out the next recorded frame. The frame loop calls it before
    // the panel is built, so that the panel and the overlay name the frame that is drawn.
    void AdvanceReplay();

    // Starts a fresh journal from the shell's state now. Call it just after a test is created:
    // a session starts where a test starts.
    void BeginJournal();
    // Streams the journal to a file as the run goes (see Recorder::Open); false after saying why
    // it could not.
    bool RecordTo(const std::string& path) { return m_recorder.Open(path); }
    void StopRecording() { m_recorder.Close(); }
    // Whether the last RecordTo failed or some of what it was to record could not be written.
    bool RecordingFailed() const { return m_recorder.Failed(); }
    // Writes the journal so far under sessions/ (see Recorder::Save).
    std::string SaveSession() { return m_recorder.Save(m_player.Recorded()); }
    // Memory the journal holds (its records and hashes), in bytes.
    size_t JournalBytes() const;

    // Reads a session file; on a bad file prints the one message and returns false. The tuning
    // rows are named as the running test's section names them.
    bool LoadSession(const std::string& path, Journal* session);
    // Sets the shell up to play the session in the window; needs the test registry counted.
    // The session is taken by value: a file's is moved in, not copied beside itself.
    void StartReplay(Journal session);

    SessionMode CurrentSessionMode() const { return m_mode; }
    // Frames done: the state shown is the one after this many frames.
    int64_t CurrentFrame() const { return m_player.Frame(); }
    int64_t SessionFrameCount() const { return m_player.FrameCount(); }
    const Journal& CurrentSession() const { return m_player.Recorded(); }
    uint64_t CurrentStateHash() const { return m_player.CurrentStateHash(); }
    // The state after any frame of the journal, for runs without a window (HeadlessCheck.h).
    JournalPlayer& Player() { return m_player; }
    // The keyframes kept for seeking; a check or the benchmark may set their budget, turn them
    // off or damage one.
    KeyframeStore& Keyframes() { return m_player.Keyframes(); }

    // Moves to the state after `frame` frames (clamped), by the player's nearest way. Live, only
    // while paused; it then browses the journal, paused.
    void SeekToFrame(int64_t frame);
    // The window's seek (the slider, the buttons to either end, the jumps to input): a seek that
    // would step more than k_quickSeekFrames, or for longer than k_quickSeekMs at what steps cost
    // now, waits, the frame shown staying and its line saying where it goes, while keyframes are
    // built towards it (in a replay's child, else between frames), and lands once it is quick.
    // Another seek takes its place. Otherwise, and wherever nothing can be built, it is
    // SeekToFrame.
    static constexpr int64_t k_quickSeekFrames = KeyframeBuilder::k_quickSeekFrames;
    static constexpr double k_quickSeekMs = KeyframeBuilder::k_quickSeekMs;
    void SeekWhenQuick(int64_t frame);
    // The frame a waiting seek will land on, or -1.
    int64_t SeekWaiting() const { return m_seekWaiting; }
    // The frame a waiting seek goes to, else the frame shown.
    int64_t FrameAskedFor() const { return m_seekWaiting >= 0 ? m_seekWaiting : CurrentFrame(); }
    // Waiting on what is built between frames: a seek waiting, or a replay paused.
    bool WaitsOnBuilding() const
    {
        return m_seekWaiting >= 0 || (m_mode == SessionMode::Replay && !m_playing);
    }
    bool CanSeek() const;
    bool ReplayPlaying() const { return m_playing; }
    void SetReplayPlaying(bool playing);

    // One step of the simulation back or forward (Timeline::OneStepBackFrom).
    void StepBack();
    void StepForward();
    // Where StepBack and StepForward would go now; the frame asked for when they would not move.
    int64_t FrameOfStepBack() const;
    int64_t FrameOfStepForward() const;
    // The frame whose step or input made the state shown; 0 for none.
    int64_t FrameThatMadeTheStateShown() const;
    // Called on every frame a "one frame back/forward" control is held (direction -1 or +1):
    // the first frame moves once, and after a short hold it moves once a frame, playing.
    void HoldStep(int direction);
    // Whether HoldStep would move now.
    bool HoldStepWouldMove(int direction) const { return m_timeline.HoldWouldMove(direction); }
    // A press of a "one step back/forward" key: one step for each, however many come in one
    // frame; the hold of the last one starts there.
    void PressStep(int direction);
    // The frames that hold input, and the jumps to the one before or after the frame asked for.
    const std::vector<int64_t>& InputFrames() const { return m_timeline.InputFrames(); }
    uint64_t InputFramesGeneration() const { return m_timeline.InputFramesGeneration(); }
    void JumpToPreviousInput();
    void JumpToNextInput();
    // Where they would go now; -1 for nowhere.
    int64_t FrameOfPreviousInput() const;
    int64_t FrameOfNextInput() const;

    // Playback speed (Timeline::SetSpeed).
    static constexpr int k_slowestSpeed = Timeline::k_slowestSpeed;
    static constexpr int k_fastestSpeed = Timeline::k_fastestSpeed;
    void SetSpeed(int exponent, bool backwards) { m_timeline.SetSpeed(exponent, backwards); }
    void ChangeSpeed(int by) { m_timeline.ChangeSpeed(by); }
    void ReverseDirection() { m_timeline.ReverseDirection(); }
    int SpeedExponent() const { return m_timeline.SpeedExponent(); }
    bool Backwards() const { return m_timeline.Backwards(); }
    std::string SpeedText() const { return m_timeline.SpeedText(); }

    // Builds keyframes towards a waiting seek, and in a replay ahead of the frame shown, until
    // `deadline` (KeyframeBuilder::Build). Called every tick, it makes the whole replay quick to
    // seek while the person looks. Nothing is done otherwise.
    using Clock = KeyframeBuilder::Clock;
    static constexpr Clock::duration k_leastTimeAhead = KeyframeBuilder::k_leastTimeAhead;
    void BuildKeyframesAhead(Clock::time_point deadline);
    void SetBuildsAheadInAChild(bool inAChild) { m_builder.SetBuildsInAChild(inAChild); }
    int64_t KeyframesBuiltTo() const { return m_builder.BuiltTo(); }

    // Hands the test the release of every character of `key` (KeyOfCharacter; k_everyKey: of
    // every key) that it holds.
    void ReleaseHeldKeys(int key);

    // Forgets the journal, stops recording and leaves replay.
    void ResetSession();

  private:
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

    // Forgets the session's state, what was built ahead and the watcher's own choices; the
    // player is begun anew by the caller.
    void ForgetSession();
    void RememberBaseline() { m_baseline = m_player.TakeSnapshot(); }
    // A setting or tuning row as the journal has it for the frame to come: journalled when it
    // differs from the last frame's, the record of this frame updated or dropped otherwise.
    void JournalRow(RecordKind kind, int row, double value, const double* lastFrames);
    void JournalChangesSinceLastFrame();
    // What of the drawing switches and the view differs from the recorded frame shown was the
    // person's doing: that part is theirs from now on.
    void TakeOverThePersonsPicture();
    // The drawing switches alone: those that differ from `recorded` are the person's from now on.
    void TakeOverThePersonsSwitches(const SettingValues& recorded);
    void PutBackThePersonsSwitches();
    // Before a seek or a frame of a live run's journal being looked along.
    void TakeOverTheSwitchesSetWhileLooking();
    // Puts what the person made their own back over what the recording says.
    void PutBackThePersonsPicture();
    // The recorded settings and tuning hold again, but for the picture the person took over.
    void SettleReplaySettings();
    void SayIfKeyframesAreOff();
    void LandWaitingSeekIfQuick();
    // Whether the person changed a setting or tuning row of the world while browsing; the
    // drawing switches are none.
    bool PersonChangedTheWorld() const;
    // New input at an earlier frame: the journal after it is dropped, and that is said.
    void TakeOverFromBrowsedFrame();
    void PlayJournal(int64_t frames);
    void CheckReplayedInvariants();
    // What Box2D cannot take is not carried out, and a line on standard error says so.
    bool KeepWithinWorldLimit(InputRecord* record);
    // What the test holds and the person no longer holds in the window is released: for a run
    // that goes on from a state that the person's hands did not make.
    void ReleaseWhatIsNotHeld();
    void DrawFrameLine(const char* what);
    // "live: frame N" (with the speed when a live run is slowed), N the frame that made the state.
    void DrawLiveFrameLine();
    void RunLiveFrame();
    void RunReplayFrame();
    void GoOnFromBrowsedFrame();
    void RunBrowsingFrame();
    // Back where the run stands: live again, without what the person let go of while looking.
    void BackToLive();

    ShellState& m_shell;
    JournalPlayer m_player{m_shell};
    KeyframeBuilder m_builder{m_shell, m_player};
    Timeline m_timeline{m_player};
    Recorder m_recorder{m_shell};

    SessionMode m_mode = SessionMode::Live;
    // Live: the settings and view after the last frame, to find what changed since.
    ShellSnapshot m_baseline;
    OwnPicture m_own;
    bool m_playing = false;
    int64_t m_seekWaiting = -1;
    bool m_brokenInvariantReported = false;
    bool m_keyframesOffSaid = false;
    // Whether the drag going on has said that its moves beyond the world's limit are ignored.
    bool m_farMovesReported = false;
};
