// The timeline over the journal: which frames change the state (a step, or input carried out)
// and which hold input, where one step back or forward goes, the hold of a step control, and
// the playback speed. It reads the journal and moves nothing: the session seeks where it says.
#pragma once

#include "app/session/JournalPlayer.h"

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

class Timeline
{
  public:
    explicit Timeline(const JournalPlayer& player) : m_player(player) {}

    // A tick of the window: the slowed speeds and the held controls count them.
    void Tick() { ++m_tick; }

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
    bool AtOneX() const { return m_speed == 0 && !m_backwards; }
    // "1x", "1/4x", "2x backwards".
    std::string SpeedText() const;
    // This tick's frames of playback: positive forwards, negative backwards.
    int64_t FramesThisTick() const;
    // Whether a live run steps in this tick: slowed, once every 2, 4 or 8 ticks.
    bool LiveStepsThisTick() const;

    // Whether frame `f` (1-based) of the journal stepped the world or carried input out.
    bool FrameChangesState(int64_t f) const;
    // The frame whose step or input made the state after `frame`: `frame` but for the frames
    // before it in which the run did not step and no input came (a pause); 0 for none.
    int64_t FrameThatMadeTheStateAfter(int64_t frame) const;
    // Where one step of the simulation back or forward from the state after `frame` goes: frames
    // in which the run did not step and no input came are passed over, so a long pause is one
    // move.
    int64_t OneStepBackFrom(int64_t frame) const;
    int64_t OneStepForwardFrom(int64_t frame) const;
    // The frames that hold input for the test or its world (every record but view moves and
    // releases of keys the test did not hold), oldest first; kept as the journal grows, so that
    // asking every frame costs nothing.
    const std::vector<int64_t>& InputFrames() const;
    // Another number each time the input frames are made anew (the journal replaced or cut
    // short); while it stays the same they only grow.
    uint64_t InputFramesGeneration() const { return m_player.Generation(); }
    // The frame with input before or after `frame`; -1 for none.
    int64_t InputBefore(int64_t frame) const;
    int64_t InputAfter(int64_t frame) const;

    // A "one step back/forward" control held (direction -1 or +1), asked every frame it is held:
    // whether it moves now. The first frame moves once, and after a short hold once a frame.
    bool HoldMoves(int direction);
    // Whether it would, asked now.
    bool HoldWouldMove(int direction) const;
    // A press of the step key: it moves, and the hold of it starts here.
    void Press(int direction) { m_hold = {direction, m_tick, 0}; }

  private:
    // For frame f, at [f - 1]: whether it carried input out (a release of what the test did not
    // hold is none) and whether it stepped the world; filled lazily from the journal, with the
    // walk's place kept, and made anew when the journal is another.
    struct StepMap
    {
        uint64_t generation = 0;
        std::vector<int64_t> inputFrames;
        std::vector<bool> changes;
        size_t cursor = 0;
        // The newest frame mapped that changes the state; 0 while none does.
        int64_t lastChange = 0;
        bool pause = false;
        bool singleStep = false;
        std::bitset<256> held;
    };
    void ExtendStepMap() const;

    struct Hold
    {
        int direction = 0;
        int64_t tick = -1;
        int count = 0;
    };

    const JournalPlayer& m_player;
    mutable StepMap m_stepMap;
    int m_speed = 0;
    bool m_backwards = false;
    // Ticks of the window so far, for the slowed speeds and the held controls.
    int64_t m_tick = 0;
    Hold m_hold;
};
