// The step map, drawn from the journal as it grows, and the playback speed.
#include "app/session/Timeline.h"

#include <algorithm>
#include <cstring>

namespace
{
// Frames a held "one frame back/forward" control waits before it plays: a quarter second at
// 60 Hz, so a press moves once.
constexpr int k_holdDelayFrames = 15;

} // namespace

void Timeline::SetSpeed(int exponent, bool backwards)
{
    // ChangeSpeed passes the speed plus a step without checking it, so the bounds are kept here.
    // Every shift count below relies on -3..3.
    m_speed = std::clamp(exponent, k_slowestSpeed, k_fastestSpeed);
    m_backwards = backwards;
}

std::string Timeline::SpeedText() const
{
    // An exponent of -2 shifts by 2 and gives "1/4x"; 0 shifts by nothing and gives "1x".
    const std::string text =
        m_speed >= 0 ? std::to_string(1 << m_speed) + "x" : "1/" + std::to_string(1 << -m_speed) + "x";
    return m_backwards ? text + " backwards" : text;
}

int64_t Timeline::FramesThisTick() const
{
    int64_t frames = 1;
    // Exponent 3 plays 8 frames each tick. Exponent -2 plays one frame on ticks divisible by 4 and
    // none on the three between, where the negation below still leaves 0.
    if (m_speed > 0)
        frames = int64_t(1) << m_speed;
    else if (m_speed < 0 && m_tick % (int64_t(1) << -m_speed) != 0)
        frames = 0;
    return m_backwards ? -frames : frames;
}

bool Timeline::LiveStepsThisTick() const
{
    // Direction and speeds above 1x are ignored here: a live run then steps once each tick.
    return m_speed >= 0 || m_tick % (int64_t(1) << -m_speed) == 0;
}

void Timeline::ExtendStepMap() const
{
    StepMap& m = m_stepMap;
    // Another generation means the frames mapped so far may no longer match, so the walk starts
    // over from frame 1.
    if (m.generation != m_player.Generation())
    {
        m = StepMap{};
        m.generation = m_player.Generation();
    }
    const Journal& j = m_player.Recorded();
    // Nothing is walked yet, so the pause state comes from the settings the session started with;
    // later changes arrive as Setting records.
    if (m.changes.empty() && m.cursor == 0)
    {
        m.pause = j.start.settings.values[k_pauseRow] != 0.0;
        m.singleStep = j.start.settings.values[k_singleStepRow] != 0.0;
    }
    // changes holds one entry per mapped frame, so its size plus one is the next frame to map, and
    // a call with no new frames costs next to nothing.
    for (int64_t f = int64_t(m.changes.size()) + 1; f <= j.FrameCount(); ++f)
    {
        bool input = false;
        // The cursor is kept between calls, so each record is looked at once per generation; this
        // relies on records lying in frame order.
        for (; m.cursor < j.records.size() && j.records[m.cursor].frame <= f; ++m.cursor)
        {
            const InputRecord& r = j.records[m.cursor];
            // The cast keeps the index in 0..255, the size of the held set, even where a code is
            // negative.
            const size_t key = size_t(static_cast<unsigned char>(r.code));
            if (r.kind == RecordKind::KeyUp && !m.held[key])
                continue;
            input = input || r.kind != RecordKind::View;
            if (r.kind == RecordKind::Key)
                m.held.set(key);
            if (r.kind == RecordKind::KeyUp)
                m.held.reset(key);
            // The new test never saw the earlier presses, so releasing one of those keys later
            // must not count as input.
            if (r.kind == RecordKind::Restart || r.kind == RecordKind::SwitchTest)
                m.held.reset();
            if (r.kind == RecordKind::Setting && r.code == k_pauseRow)
                m.pause = r.value != 0.0;
            if (r.kind == RecordKind::Setting && r.code == k_singleStepRow)
                m.singleStep = r.value != 0.0;
        }
        // As Test::Advance: paused, only a single step steps, and it is used up.
        const bool steps = !m.pause || m.singleStep;
        // With pause and single step both set at frame 5, frame 5 steps and clears the single
        // step; frame 6 then changes nothing unless input comes.
        if (m.pause)
            m.singleStep = false;
        if (input)
            m.inputFrames.push_back(f);
        m.changes.push_back(steps || input);
        if (steps || input)
            m.lastChange = f;
    }
}

bool Timeline::FrameChangesState(int64_t f) const
{
    ExtendStepMap();
    // Frames count from 1 and the map from 0. Frame 0 and frames past the journal's end answer
    // false before the map is indexed.
    return f >= 1 && size_t(f) <= m_stepMap.changes.size() && m_stepMap.changes[size_t(f - 1)];
}

int64_t Timeline::FrameThatMadeTheStateAfter(int64_t frame) const
{
    ExtendStepMap();
    // At the journal's end, however long a pause has gone on there, without a walk back.
    if (frame >= m_player.FrameCount())
        return m_stepMap.lastChange;
    int64_t made = frame;
    // Stops at 0, the state before the first frame, when nothing up to here changed anything.
    while (made > 0 && !FrameChangesState(made))
        --made;
    return made;
}

int64_t Timeline::OneStepForwardFrom(int64_t frame) const
{
    const int64_t last = m_player.FrameCount();
    int64_t next = frame + 1;
    while (next < last && !FrameChangesState(next))
        ++next;
    // Nothing changes after it: that picture is the run's end, which is where it goes.
    int64_t after = next + 1;
    // Looks for a second change after the one found. With changes at 2, 8 and 10 of 12 frames, a
    // step from 2 goes to 8; without the change at 10 it goes to 12.
    while (after <= last && !FrameChangesState(after))
        ++after;
    return after > last ? last : next;
}

int64_t Timeline::OneStepBackFrom(int64_t frame) const
{
    // The frame that made the state shown, then the one that made the state before it.
    const int64_t made = FrameThatMadeTheStateAfter(frame);
    // With changes at 1, 2 and 8, a step back from frame 7 finds 2 as the maker and goes to 1.
    // From frame 1 it goes to 0.
    int64_t before = made - 1;
    while (before > 0 && !FrameChangesState(before))
        --before;
    return std::max<int64_t>(before, 0);
}

const std::vector<int64_t>& Timeline::InputFrames() const
{
    ExtendStepMap();
    return m_stepMap.inputFrames;
}

int64_t Timeline::InputBefore(int64_t frame) const
{
    const std::vector<int64_t>& frames = InputFrames();
    // Both searches need the ascending order the map is built in, and both leave out the frame
    // itself: with input at 10, 20 and 30, frame 20 has 10 before it and 30 after.
    const auto it = std::lower_bound(frames.begin(), frames.end(), frame);
    return it != frames.begin() ? *(it - 1) : -1;
}

int64_t Timeline::InputAfter(int64_t frame) const
{
    const std::vector<int64_t>& frames = InputFrames();
    const auto it = std::upper_bound(frames.begin(), frames.end(), frame);
    return it != frames.end() ? *it : -1;
}

bool Timeline::HoldWouldMove(int direction) const
{
    // The hold was already counted or pressed in this tick, so a second question must not move
    // again.
    if (m_hold.tick == m_tick && m_hold.direction == direction)
        return false;
    const bool stillHeld = m_hold.direction == direction && m_hold.tick == m_tick - 1;
    const int count = stillHeld ? m_hold.count + 1 : 0;
    // First asked at tick 100, a control moves there, waits through ticks 101 to 114, and moves on
    // every tick from 115. A tick without asking starts the count over.
    return count == 0 || count >= k_holdDelayFrames;
}

bool Timeline::HoldMoves(int direction)
{
    if (m_hold.tick == m_tick && m_hold.direction == direction)
        return false;
    // Asked before the hold is updated, since the answer depends on the previous tick's count.
    const bool moves = HoldWouldMove(direction);
    const bool stillHeld = m_hold.direction == direction && m_hold.tick == m_tick - 1;
    m_hold.count = stillHeld ? m_hold.count + 1 : 0;
    m_hold.direction = direction;
    m_hold.tick = m_tick;
    return moves;
}
