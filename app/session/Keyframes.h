// The keyframes of a session: the test's memory after some of its frames, with what the shell
// holds beside the test at that frame, so that a seek restores the newest one before the frame
// asked and steps on from there instead of re-running the journal from its start.
#pragma once

#include "app/session/Journal.h"
#include "framework/Keyframe.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

struct TestEntry;

// The settings, the view and the test's tuning rows at one moment.
struct ShellSnapshot
{
    SettingValues settings;
    float zoom = 0.0f;
    b2Vec2 center{0.0f, 0.0f};
    std::vector<double> tuning; // the test's own tuning rows
};

// The state after `frame` frames: the test's memory and what lies outside it that the next
// frames read.
struct SessionKeyframe
{
    int64_t frame = 0;
    TestKeyframe test;
    ShellSnapshot held;
    int testIndex = 0;
    TestEntry* entry = nullptr;
    std::bitset<256> keysHeld;
    // The state hash when it was taken: a restore that does not give it again is not used.
    uint64_t hash = 0;
    // Which stores were alive when it was taken; see KeyframeStore::Usable.
    uint64_t epoch = 0;

    size_t Bytes() const;
};

// A keyframe not taken: frame -1.
inline SessionKeyframe NoKeyframe()
{
    SessionKeyframe k;
    k.frame = -1;
    return k;
}

// Keyframes by frame, every `Interval()` frames, within a budget: when a keyframe takes the
// store over it, every other one is dropped and the interval doubles (keyframe 0 stays while
// anything does). The interval starts at 120 frames and shortens where steps cost so much that
// the steps between two keyframes would take longer than a seek may (FollowCosts); each interval
// it takes divides the one before, so the keyframes kept stay on it. The test memory is the process's, so a
// keyframe is only taken and put back while this store is the only one alive, and only one taken since the
// stores alive last changed: another shell's test would otherwise be overwritten by a restore.
class KeyframeStore
{
  public:
    static constexpr int64_t k_firstInterval = 120;
    // The steps between two keyframes take at most this long, where the budget allows.
    static constexpr double k_longestStepsMs = 100.0;
    // A keyframe costs the run at most this share of the steps between two.
    static constexpr double k_captureShare = 0.1;
    static constexpr size_t k_defaultBudget = size_t(256) << 20;

    KeyframeStore();
    ~KeyframeStore();
    KeyframeStore(const KeyframeStore&) = delete;
    KeyframeStore& operator=(const KeyframeStore&) = delete;

    // Forgets every keyframe; the interval starts again at its first.
    void Clear();
    // Whether a keyframe after `frame` is wanted and may be taken now.
    bool Due(int64_t frame) const;
    // Takes the keyframe in, then thins the store while it is over its budget.
    void Keep(SessionKeyframe&& keyframe);
    // The newest usable keyframe at or before `frame`, or null.
    const SessionKeyframe* NewestAtOrBefore(int64_t frame) const;
    void Drop(int64_t frame);
    // Drops the keyframes after `frame`: the journal no longer holds those frames.
    void DropAfter(int64_t frame);
    // Drops the keyframes of frames `first` to `last`, both included.
    void DropBetween(int64_t first, int64_t last);

    // Off, nothing is taken (the store is cleared); seeking then re-runs the journal.
    void SetEnabled(bool enabled);
    bool Enabled() const { return m_enabled; }
    void SetBudget(size_t bytes);
    // What a step and the capture of a keyframe cost now (typical figures, in milliseconds): the
    // interval shortens, never lengthens, to the longest of 120, 60, 30, 15, 5 and 1 frames whose
    // steps take at most k_longestStepsMs, unless the capture would then cost more than
    // k_captureShare of them. Clear starts it again at 120.
    void FollowCosts(double stepMs, double captureMs);
    size_t Budget() const { return m_budget; }

    size_t Bytes() const { return m_bytes; }
    size_t Count() const { return m_kept.size(); }
    int64_t Interval() const { return m_interval; }
    // The frames kept, oldest first.
    std::vector<int64_t> Frames() const;
    // The keyframe of `frame`, to look into or damage in a check; null when none.
    SessionKeyframe* Find(int64_t frame);
    // The epoch a keyframe taken now is stamped with.
    static uint64_t Epoch();

    // Whether a keyframe taken by this store's session may be put back now.
    bool Usable(const SessionKeyframe& keyframe) const;

  private:
    void Thin();

    std::map<int64_t, SessionKeyframe> m_kept;
    size_t m_bytes = 0;
    size_t m_budget = k_defaultBudget;
    int64_t m_interval = k_firstInterval;
    // The interval before the doublings of thinning, and how many there were.
    int64_t m_base = k_firstInterval;
    int m_doublings = 0;
    bool m_enabled = true;
};
