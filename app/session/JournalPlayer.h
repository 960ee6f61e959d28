// The journal player: the journal of one run and the state after any of its frames. It carries
// the journal's records out on the shell's test and steps it, takes keyframes as it goes and
// puts them back, runs the journal again from its start where no keyframe serves, and checks
// where a move lands against the recorded hash. It knows no modes, draws nothing and makes no
// GL call; what it finds (a parting, a test it cannot keep) it says in the messages it is given.
// Its steps' and captures' costs set its keyframes' interval.
#pragma once

#include "app/ShellState.h"
#include "app/session/Journal.h"
#include "app/session/Keyframes.h"

#include <string>
#include <vector>

class JournalPlayer
{
  public:
    explicit JournalPlayer(ShellState& shell) : m_shell(shell) {}
    JournalPlayer(const JournalPlayer&) = delete;
    JournalPlayer& operator=(const JournalPlayer&) = delete;

    // Where what it finds is said; none (a check without a window) says nothing.
    void SayFindingsIn(Messages* messages) { m_messages = messages; }
    // What a step typically takes, Box2D's own time, over the last steps.
    double TypicalStepMs() const { return m_costs.StepMs(); }

    const Journal& Recorded() const { return m_journal; }
    // Frames done: the state shown is the one after this many frames.
    int64_t Frame() const { return m_frame; }
    int64_t FrameCount() const { return m_journal.FrameCount(); }
    // Another number each time the journal is replaced or cut short; while it stays the same,
    // the journal only grows.
    uint64_t Generation() const { return m_generation; }

    // An empty journal at frame 0, no keyframes.
    void Forget();
    // A fresh journal that starts from the shell's state now, just after its test was made.
    void BeginAtShell();
    // The journal to play, from its start; the shell is set to it by Resimulate(0).
    void Begin(Journal journal);

    // The live run's side of the journal. Records are stamped with the frame to come; moves of
    // the pointer within a frame keep only the last, the only one that leaves a trace.
    void Append(const InputRecord& record);
    // The record of the frame to come of that kind and code, if one is journalled; null if not.
    InputRecord* RecordOfTheFrameToCome(RecordKind kind, int32_t code);
    void EraseRecordOfTheFrameToCome(const InputRecord* record);
    // Input carried out since the last step belongs to the frame to come, and only the state it
    // changed holds it: a move that puts a recorded frame back takes it away.
    void DropRecordsOfTheFrameToCome();
    // After the live step: the frame's hash, and a keyframe when one is due.
    void EndLiveFrame();
    // The run goes on from the frame shown: the journal after it is gone.
    void CutAfterFrameShown();
    // The window's size the journal starts with; a replay opens at it.
    void SetStartWindow(int width, int height);

    // The next recorded frame: its records, then its step, without drawing. The window loads
    // the view between the two, as it did live.
    void CarryOutRecordsOfNextFrame();
    void StepCarriedOutFrame();
    void StepRecordedFrame();

    // The state after `frame` frames by the nearest way: the newest keyframe at or before it,
    // or on from the frame shown when that is nearer, then stepping the journal; without a
    // keyframe, by running it again from its start. A landing off the recorded hash is not
    // shown: what it went on from is dropped, with a line on standard error, and it goes again
    // from further back, from the start at last, where what it lands on is the recording's own
    // parting.
    void MoveTo(int64_t frame);
    // The state after `frame` frames, by running the journal again from its start; each frame
    // on the way is compared with the recording.
    void Resimulate(int64_t frame);
    // A move to `frame` steps on from the frame shown: it lies on the way, and no keyframe is
    // nearer. MoveTo and StepsOfMoveTo both ask it, so the cost told is the cost paid.
    bool MoveGoesOnFromShown(int64_t frame) const;
    // Frames a move to `frame` steps from where it would start.
    int64_t StepsOfMoveTo(int64_t frame) const;
    // Compares the state after the frame just stepped with the recording; the first frame that
    // differs is the parting, told to the watcher.
    void CompareWithRecording();
    // The first frame known to differ from the recording; 0 while none. A move to it or beyond
    // cannot land on the recorded hash, and does not try.
    int64_t PartedAt() const { return m_partedAt; }

    // The recorded settings, view and tuning after the frame shown.
    const ShellSnapshot& Held() const { return m_held; }
    void SetHeld(const ShellSnapshot& held) { m_held = held; }
    // Puts the recorded settings and tuning of the frame shown back; what was changed in them
    // since is dropped.
    void RestoreHeldState();
    // The shell's settings, view and tuning now.
    ShellSnapshot TakeSnapshot() const;

    // The keyframes kept for moving; a check or the benchmark may set their budget, turn them
    // off or damage one.
    KeyframeStore& Keyframes() { return m_keyframes; }
    const KeyframeStore& Keyframes() const { return m_keyframes; }
    // Off, no keyframe is taken (runs without a window: nothing moves there).
    void SetKeyframesWanted(bool wanted) { m_keyframesWanted = wanted; }
    bool KeyframesWanted() const { return m_keyframesWanted; }
    // A keyframe of the state now; false when the test memory cannot be captured, or when the
    // test holds memory of the ordinary heap (told to the watcher).
    bool CaptureNow(SessionKeyframe* keyframe, ImageKind kind = ImageKind::Compressed);
    // Puts a keyframe back with the shell's side of it; true when it gives its hash again.
    bool PutBack(const SessionKeyframe& keyframe);
    void KeepKeyframeIfDue();
    // Where a move to `frame` may start: the newest usable keyframe at or before it, or the
    // state building ahead stopped at, where that is newer; null when neither is there.
    const SessionKeyframe* StartAtOrBefore(int64_t frame) const;
    // The state building ahead stopped at, kept to go on from (frame -1 while none): taken
    // raw, so that it costs a copy alone.
    const SessionKeyframe& Ahead() const { return m_ahead; }
    bool CaptureAhead();
    void DropAhead() { m_ahead = NoKeyframe(); }
    void DropAheadBetween(int64_t first, int64_t last);

    // The state hash after the frame just run: the test's state and the generator's position.
    uint64_t CurrentStateHash() const;
    const Test& RunningTest() const { return *m_shell.test; }
    // "frame N breaks an invariant: what broke", or empty while the test's invariants hold.
    std::string BrokenInvariantLine() const;

  private:
    bool RestoreNewestKeyframe(int64_t frame);
    // Whether the state shown has the recorded hash of its frame, or cannot be asked to.
    bool LandedAsRecorded() const;
    void AimAtTheStart();
    void PlaceTextLines();
    void HoldRecordedState() { m_held = TakeSnapshot(); }

    // The last steps and captures, their medians the typical cost.
    class Costs
    {
      public:
        void AddStep(double ms) { Add(m_steps, &m_nextStep, ms); }
        void AddCapture(double ms) { Add(m_captures, &m_nextCapture, ms); }
        double StepMs() const { return Median(m_steps); }
        double CaptureMs() const { return Median(m_captures); }

      private:
        static constexpr size_t k_kept = 31;
        static void Add(std::vector<double>& ring, size_t* next, double ms);
        static double Median(std::vector<double> values);
        std::vector<double> m_steps, m_captures;
        size_t m_nextStep = 0, m_nextCapture = 0;
    };

    // Every so many steps the keyframes' interval follows what they cost.
    void NoteStep();
    void SayPartedFromRecording();
    void SayTestHoldsHeapMemory();

    ShellState& m_shell;
    Messages* m_messages = nullptr;
    Costs m_costs;
    size_t m_stepsSeen = 0;
    bool m_heapMemorySaid = false; // once a journal
    Journal m_journal;
    int64_t m_frame = 0;
    size_t m_cursor = 0; // the next record to carry out when stepping a recorded frame
    ShellSnapshot m_held;
    int64_t m_partedAt = 0;
    uint64_t m_generation = 0;
    KeyframeStore m_keyframes;
    SessionKeyframe m_ahead = NoKeyframe();
    bool m_keyframesWanted = true;
};
