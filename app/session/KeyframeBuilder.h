// Building keyframes ahead of the frame shown, on top of the journal player: in a process of
// its own forked from this one, or in what is left of a tick, the frame shown put back exactly
// after; and the keyframes' interval, which follows what steps cost. It tells a quick seek from
// one that must wait for it.
#pragma once

#include "app/session/JournalPlayer.h"
#include "app/session/KeyframeChild.h"

#include <chrono>
#include <vector>

class KeyframeBuilder
{
  public:
    using Clock = std::chrono::steady_clock;
    // Nothing is built in a tick with less than this left.
    static constexpr Clock::duration k_leastTimeAhead = std::chrono::milliseconds(2);
    // A seek steps at most this many frames, for at most this long at what steps cost now, or
    // it waits for keyframes built towards it.
    static constexpr int64_t k_quickSeekFrames = 600;
    static constexpr double k_quickSeekMs = 48.0;

    KeyframeBuilder(ShellState& shell, JournalPlayer& player) : m_shell(shell), m_player(player) {}

    // Forgets what it built and stops the child: the journal is another.
    void Forget();

    // Builds towards the seek waiting (`seekWaiting`, -1 for none), else towards the journal's
    // end, until `deadline`, without waiting. In a replay (`inReplay`), which has keyframes only
    // of the frames it played, the first call forks a child that steps the journal on from the
    // newest keyframe to its end on another core, and every call takes in the keyframes it has
    // sent; a seek the child has passed, or that lies before where it started, is built here.
    // Here, where no child can be had (or SetBuildsInAChild turned it off), the journal is
    // stepped on from the newest start before the target, keeping keyframes, and the frame shown
    // is put back as it was (the picture, the settings and the generator too); nothing is done
    // with less than k_leastTimeAhead left.
    void Build(bool inReplay, int64_t seekWaiting, Clock::time_point deadline);
    void SetBuildsInAChild(bool inAChild) { m_buildInAChild = inAChild; }
    // Whether anything can be built: keyframes are kept, and the frame shown has always come back.
    bool CanBuild() const;
    // The frame up to which a replay's keyframes are built: every frame before it is one
    // interval or less from a keyframe. The journal's end once nothing is left to build.
    int64_t BuiltTo() const;

    // A seek to `frame` is quick already, or waiting would not make it so (nothing is built).
    bool SeekNeedNotWait(int64_t frame) const;

  private:
    bool SeekIsQuick(int64_t frame) const;
    // Whether the child is still on its way to `frame`.
    bool ChildBuildsTowards(int64_t frame) const;
    // False when no child can do it; then it is done between frames.
    bool BuildInAChild();
    void BuildAsTheChild(KeyframeSender& out);
    void TakeTheChildsKeyframe(SessionKeyframe&& keyframe);
    void BuildInThisTick(Clock::time_point deadline, int64_t target);

    ShellState& m_shell;
    JournalPlayer& m_player;
    KeyframeChild m_child;
    bool m_buildInAChild = true;
    // Whether it has stopped for good because the frame shown did not come back.
    bool m_stopped = false;
    // Whether its last try could not get further (nothing to go on from, or the frame shown
    // could not be taken).
    bool m_stuck = false;
    // The child: whether it was started for this journal, whether it could not be, where it
    // started and the newest frame it has sent a keyframe of.
    bool m_childStarted = false;
    bool m_childFailed = false;
    int64_t m_childFrom = 0;
    int64_t m_childBuiltTo = 0;
};
