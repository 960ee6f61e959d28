// The one door for everything that reaches the running test or its world, and what hangs off
// it: the journal of the run, recording to a file, replay, seeking from keyframes (or by
// re-running the journal from its start without drawing), playback speed, the frames that hold
// input, and the headless determinism check.
#pragma once

#include "app/session/Journal.h"
#include "app/session/KeyframeChild.h"
#include "app/session/Keyframes.h"
#include "app/ShellState.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

enum class SessionMode
{
    Live,     // input reaches the test and is journalled
    Browsing, // live, looking at an earlier frame of the journal, or playing on what it recorded
    Replay,   // playing a session file; input for the world is ignored
};

// The names of the test registry, in its order: what session files name their test by.
const std::vector<std::string>& RegisteredTestNames();

// The first frame of a replay whose state hash is not the recorded one; frame 0 while none is.
struct Divergence
{
    int64_t frame = 0;
    uint64_t recorded = 0;
    uint64_t replayed = 0;
};

// What a headless replay found: how far it went, and the first frame whose hash differs or
// whose state breaks an invariant, where it stopped.
struct HeadlessVerdict
{
    int64_t frames = 0;
    Divergence parted;
    std::string broken; // "frame N breaks an invariant: what broke", or empty
    bool Identical() const { return parted.frame == 0 && broken.empty(); }
};
// "N frames identical", or the broken invariant and the differing hashes, on standard output.
void PrintVerdict(const HeadlessVerdict& verdict);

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
    // journalled against the frame it takes effect on, then carried out. While replaying it is
    // dropped. While browsing, a press, click, bomb, origin shift, restart or test switch takes
    // over from the frame shown (the journal after it is dropped, with a line saying so);
    // releases and moves are dropped, as what the person lets go of is released when the run
    // goes on.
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
    // printing why. The file grows a frame at a time and never holds part of one. A write that
    // fails later (a full disk), or a file that another program removed, replaced or changed,
    // is reported and the run goes on unrecorded.
    bool RecordTo(const std::string& path);
    void StopRecording();
    // Whether the last RecordTo failed or some of what it was to record could not be written.
    bool RecordingFailed() const;
    // Memory the journal holds (its records and hashes), in bytes.
    size_t JournalBytes() const;

    // Reads a session file; on a bad file prints the one message and returns false. The tuning
    // rows are named as the running test's section names them.
    bool LoadSession(const std::string& path, Session* session);
    // Sets the shell up to play the session in the window; needs the test registry counted.
    // The session is taken by value: a file's is moved in, not copied beside itself.
    void StartReplay(Session session);
    // Without a window: runs the session, comparing every frame's hash with the recorded one
    // when `check`, and prints the bodies after frame `dumpFrame` when it is 0 or more (then,
    // without `check`, it stops there). Neither asked, it runs every frame and compares nothing.
    // Returns the exit status.
    int RunSessionHeadless(Session session, bool check, int64_t dumpFrame);
    // Without a window: runs the session from its start until its end or the first frame that
    // parts from it (its hash or an invariant). The journal and the test are the session's after.
    HeadlessVerdict CheckSessionHeadless(Session session);

    SessionMode CurrentSessionMode() const { return m_st.mode; }
    // Frames done: the state shown is the one after this many frames.
    int64_t CurrentFrame() const { return m_st.frame; }
    int64_t SessionFrameCount() const { return m_st.journal.FrameCount(); }
    const Session& CurrentSession() const { return m_st.journal; }

    // Moves to the state after `frame` frames (clamped): from the newest keyframe at or before
    // it, or on from the frame shown when that is nearer, stepping the journal to it; without a
    // keyframe, by re-running from the start. Live, only while paused; it then browses the
    // journal, paused. A keyframe that does not restore to its hash is dropped with a line on
    // standard error and an older one (or the start) is used.
    void SeekToFrame(int64_t frame);
    // The window's seek (the slider, the buttons to either end, the jumps to input): a seek that
    // would step more than k_quickSeekFrames, or for longer than k_quickSeekMs at what steps cost
    // now, waits, the frame shown staying and its line saying where it goes, while keyframes are
    // built towards it (in a replay's child, else between frames), and lands once it is quick.
    // Another seek takes its place. Otherwise, and wherever nothing can be built, it is
    // SeekToFrame.
    static constexpr int64_t k_quickSeekFrames = 600;
    static constexpr double k_quickSeekMs = 48.0;
    void SeekWhenQuick(int64_t frame);
    // The frame a waiting seek will land on, or -1.
    int64_t SeekWaiting() const { return m_st.seekWaiting; }
    // The frame a waiting seek goes to, else the frame shown.
    int64_t FrameAskedFor() const { return m_st.seekWaiting >= 0 ? m_st.seekWaiting : m_st.frame; }
    // Waiting on what is built between frames: a seek waiting, or a replay paused.
    bool WaitsOnBuilding() const
    {
        return m_st.seekWaiting >= 0 || (m_st.mode == SessionMode::Replay && !m_st.playing);
    }
    bool CanSeek() const;
    bool ReplayPlaying() const { return m_st.playing; }
    void SetReplayPlaying(bool playing);

    // One step of the simulation back or forward: frames in which the run did not step and no
    // input came are passed over, so a long pause is one move.
    void StepBack();
    void StepForward();
    // The frame whose step or input made the state shown: the frame shown but for the frames
    // since in which the run did not step and no input came (a pause); 0 for none.
    int64_t FrameThatMadeTheStateShown() const;
    // Called on every frame a "one frame back/forward" control is held (direction -1 or +1):
    // the first frame moves once, and after a short hold it moves once a frame, playing.
    void HoldStep(int direction);
    // A press of a "one step back/forward" key: one step for each, however many come in one
    // frame; the hold of the last one starts there.
    void PressStep(int direction);
    // The frames that hold input for the test or its world (every record but view moves and
    // releases of keys the test did not hold), oldest first, and the jumps to the one before or
    // after the frame shown.
    // Kept as the journal grows, so that asking every frame costs nothing.
    const std::vector<int64_t>& InputFrames() const;
    // Another number each time the input frames are made anew (the journal cut short or
    // replaced); while it stays the same they only grow.
    uint64_t InputFramesGeneration() const { return m_stepMapGeneration; }
    void JumpToPreviousInput();
    void JumpToNextInput();

    // Playback speed: 2^exponent times the recorded rate, exponent -3..3, forwards or backwards.
    // A replay (and a browsed journal played on) above 1x steps several frames a tick; below,
    // one frame every 2, 4 or 8 ticks. A live run only slows (one step every N ticks, never a
    // shorter time step): faster or backwards, it runs at 1x.
    static constexpr int k_slowestSpeed = -3;
    static constexpr int k_fastestSpeed = 3;
    void SetSpeed(int exponent, bool backwards);
    void ChangeSpeed(int by) { SetSpeed(m_speed + by, m_backwards); }
    void ReverseDirection() { SetSpeed(m_speed, !m_backwards); }
    int SpeedExponent() const { return m_speed; }
    bool Backwards() const { return m_backwards; }
    // "1x", "1/4x", "2x backwards".
    std::string SpeedText() const;

    // The keyframes kept for seeking; a check or the benchmark may set their budget, turn them
    // off or damage one.
    KeyframeStore& Keyframes() { return m_keyframes; }

    // A seek waiting (see SeekWhenQuick) is built towards from the newest keyframe before it,
    // between frames, as below; and in a replay:
    // A replay opened from a file has keyframes only of the frames it played: the first call
    // forks a child that steps the journal on from the newest one on another core, and every
    // call takes in the keyframes it has sent, without waiting. Where no child can be had (or
    // SetBuildsAheadInAChild turned it off), this steps the journal on here until `deadline`,
    // keeping keyframes, then puts the frame shown back as it was (the picture, the settings and
    // the generator too); nothing is done then with less than k_leastTimeAhead left. Called
    // every tick, it makes the whole replay quick to seek while the person looks. Nothing is
    // done outside a replay.
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration k_leastTimeAhead = std::chrono::milliseconds(2);
    void BuildKeyframesAhead(Clock::time_point deadline);
    void SetBuildsAheadInAChild(bool inAChild) { m_buildInAChild = inAChild; }
    // The frame up to which a replay's keyframes are built: every frame before it is one
    // interval or less from a keyframe. The journal's end once nothing is left to build.
    int64_t KeyframesBuiltTo() const;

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
    // Forgets the session's state, its keyframes and the watching person's own camera follow.
    void ForgetSession();
    // Headless runs take no keyframes, nothing seeks there; the window's are wanted again after.
    struct KeyframesOff
    {
        explicit KeyframesOff(bool& wanted) : m_wanted(wanted) { m_wanted = false; }
        ~KeyframesOff() { m_wanted = true; }
        KeyframesOff(const KeyframesOff&) = delete;
        KeyframesOff& operator=(const KeyframesOff&) = delete;
        bool& m_wanted;
    };
    void BeginHeadlessReplay(Session session);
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
        // The first frame known to differ from the recording, which is then said; 0 while none.
        // A seek to it or beyond cannot land on the recorded hash, and does not try.
        int64_t partedAt = 0;
        bool brokenInvariantReported = false;
        bool heapMemoryReported = false;
        // Building ahead: where it stopped last (frame -1 while it has not), and whether it has
        // stopped for good because the frame shown did not come back.
        SessionKeyframe ahead = NoKeyframe();
        bool aheadStopped = false;
        // Whether its last try could not get further (nothing to go on from, or the frame
        // shown could not be taken).
        bool aheadStuck = false;
        int64_t seekWaiting = -1;
        // Building ahead in a child: whether it was started for this replay, whether it could
        // not be, and the newest frame it has sent a keyframe of.
        bool childStarted = false;
        bool childFailed = false;
        int64_t childBuiltTo = 0;
        int64_t childFrom = 0;
    };

    // What the last steps and keyframe captures took (Box2D's own time for a step), for the
    // keyframes' interval and to tell a quick seek from one that must wait.
    class Costs
    {
      public:
        void AddStep(double ms) { Add(m_steps, &m_nextStep, ms); }
        void AddCapture(double ms) { Add(m_captures, &m_nextCapture, ms); }
        double StepMs() const { return Median(m_steps); }
        double CaptureMs() const { return Median(m_captures); }
        size_t StepsSeen() const { return m_stepsSeen; }

      private:
        static constexpr size_t k_kept = 31;
        void Add(std::vector<double>& ring, size_t* next, double ms)
        {
            if (&ring == &m_steps)
                ++m_stepsSeen;
            if (ring.size() < k_kept)
                ring.push_back(ms);
            else
                ring[*next] = ms;
            *next = (*next + 1) % k_kept;
        }
        static double Median(std::vector<double> values);
        std::vector<double> m_steps, m_captures;
        size_t m_nextStep = 0, m_nextCapture = 0, m_stepsSeen = 0;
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
    // The drawing switches alone: those that differ from `recorded` are the person's from now on.
    void TakeOverThePersonsSwitches(const SettingValues& recorded);
    void PutBackThePersonsSwitches();
    // Before a seek or a frame of a live run's journal being looked along.
    void TakeOverTheSwitchesSetWhileLooking();
    // Puts what the person made their own back over what the recording says.
    void PutBackThePersonsPicture();
    // The recorded settings and tuning hold again, but for the picture the person took over.
    void SettleReplaySettings();
    void ApplyRecordsOf(int64_t frame);
    void StepRecordedFrame(bool inWindow);
    void AimAtTheStart();
    void Resimulate(int64_t frame);
    // The state after `frame` by the nearest way (see SeekToFrame), without the mode's changes.
    void MoveTo(int64_t frame);
    // Whether the state shown has the recorded hash of its frame, or cannot be asked to.
    bool LandedAsRecorded() const;
    void KeepKeyframeIfDue();
    void SayIfKeyframesAreOff();
    // A keyframe of the state now; false when the test memory cannot be captured, or when the
    // test holds memory of the ordinary heap, which is said once.
    bool CaptureNow(SessionKeyframe* keyframe, ImageKind kind = ImageKind::Compressed);
    void SayTheTestHoldsHeapMemory();
    // Puts a keyframe back with the shell's side of it; true when it gives its hash again.
    bool PutBack(const SessionKeyframe& keyframe);
    void PlaceTextLines();
    bool RestoreNewestKeyframe(int64_t frame);
    // Forgets the state built towards a seek when it is of a frame from `first` to `last`.
    void DropAheadBetween(int64_t first, int64_t last);
    // Whether keyframes can be built here now: kept at all, and in a replay or towards a seek.
    bool BuildsAhead() const;
    bool SeekIsQuick(int64_t frame) const;
    // The frame keyframes are built towards: the seek waiting, else the journal's end.
    int64_t BuildTarget() const;
    // Whether the replay's child is still on its way to `frame`.
    bool ChildBuildsTowards(int64_t frame) const;
    void NoteStepCost();
    // False when no child can do it; then it is done between frames.
    bool BuildInAChild();
    void BuildAsTheChild(KeyframeSender& out);
    void TakeTheChildsKeyframe(SessionKeyframe&& keyframe);
    void BuildAheadInThisTick(Clock::time_point deadline, int64_t target);
    // A seek to `frame` steps on from the frame shown: it lies on the way, and no keyframe is
    // nearer. MoveTo and StepsOfSeekTo both ask it, so the cost told is the cost paid.
    bool SeekGoesOnFromShown(int64_t frame) const;
    // Frames a seek to `frame` steps from where it would start.
    int64_t StepsOfSeekTo(int64_t frame) const;
    // A seek to `frame` is quick already, or waiting would not make it so (nothing is built).
    bool SeekNeedNotWait(int64_t frame) const;
    void LandWaitingSeekIfQuick();
    // Where building towards `target` goes on from: its own last state or the newest keyframe
    // at or before it, whichever is later; null when neither can be put back.
    const SessionKeyframe* AheadStart(int64_t target) const;
    // Whether frame `f` (1-based) of the journal stepped the world or carried input out.
    bool FrameChangesState(int64_t f) const;
    void ExtendStepMap() const;
    // Whether the person changed a setting or tuning row of the world while browsing; the
    // drawing switches are none.
    bool PersonChangedTheWorld() const;
    // The records journalled for the frame not yet run, whose effect a seek takes away.
    void DropInputOfTheFrameToCome();
    // New input at an earlier frame: the journal after it is dropped, and that is said.
    void TakeOverFromBrowsedFrame();
    // This tick's frames of playback at the speed: positive forwards, negative backwards.
    int64_t FramesThisTick() const;
    void PlayJournal(int64_t frames);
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
    // "live: frame N" (with the speed when a live run is slowed), N the frame that made the state.
    void DrawLiveFrameLine();
    void RunLiveFrame();
    void RunReplayFrame();
    void GoOnFromBrowsedFrame();
    void RunBrowsingFrame();
    // Back where the run stands: live again, without what the person let go of while looking.
    void BackToLive();

    ShellState& m_shell;
    SessionState m_st;
    KeyframeStore m_keyframes;
    KeyframeChild m_child;
    Costs m_costs;
    bool m_buildInAChild = true;
    // Headless checks take no keyframes: nothing seeks there.
    bool m_keyframesWanted = true;
    bool m_keyframesOffSaid = false;
    int m_speed = 0;
    bool m_backwards = false;
    // Frames of the window run so far (RunFrame calls), for the slowed speeds and held controls.
    int64_t m_tick = 0;
    struct Hold
    {
        int direction = 0;
        int64_t tick = -1;
        int count = 0;
    } m_hold;
    // For frame f, at [f - 1]: whether it carried input out (a release of what the test did not
    // hold is none) and whether it stepped the world or did so; filled lazily from the journal,
    // with the walk's place kept.
    struct StepMap
    {
        std::vector<int64_t> inputFrames;
        std::vector<bool> changes;
        size_t cursor = 0;
        // The newest frame mapped that changes the state; 0 while none does.
        int64_t lastChange = 0;
        bool pause = false;
        bool singleStep = false;
        std::bitset<256> held;
    };
    mutable StepMap m_stepMap;
    uint64_t m_stepMapGeneration = 0;
    std::unique_ptr<Recorder> m_recorder;
    // Whether the drag going on has said that its moves beyond the world's limit are ignored.
    bool m_farMovesReported = false;
    const TestEntry* m_tuningNamesFor = nullptr;
    std::vector<std::string> m_tuningNames;
};
