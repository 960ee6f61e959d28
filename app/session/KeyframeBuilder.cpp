// Keyframes built ahead: the child's work and what the parent takes of it, the fallback within
// the tick, and the costs that set the interval and tell a quick seek.
#include "app/session/KeyframeBuilder.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

void KeyframeBuilder::Forget()
{
    m_child.Stop();
    m_stopped = false;
    m_stuck = false;
    m_childStarted = false;
    m_childFailed = false;
    m_childFrom = 0;
    m_childBuiltTo = 0;
}

bool KeyframeBuilder::CanBuild() const
{
    return m_player.KeyframesWanted() && m_player.Keyframes().Enabled() && !m_stopped;
}

int64_t KeyframeBuilder::BuiltTo() const
{
    const int64_t last = m_player.FrameCount();
    const SessionKeyframe* start = m_player.StartAtOrBefore(last);
    const int64_t built = start ? start->frame : 0;
    if (!m_childStarted || m_childFailed)
        return built;
    return m_child.Done() ? last : std::max(built, m_childBuiltTo);
}

bool KeyframeBuilder::ChildBuildsTowards(int64_t frame) const
{
    return m_childStarted && !m_childFailed && m_child.Running() && !m_child.Stuck() &&
           frame > std::max(m_childFrom, m_childBuiltTo);
}

void KeyframeBuilder::Build(bool inReplay, int64_t seekWaiting, Clock::time_point deadline)
{
    if (!CanBuild())
        return;
    if (inReplay && m_buildInAChild && BuildInAChild())
    {
        if (seekWaiting < 0 || ChildBuildsTowards(seekWaiting))
            return;
    }
    BuildInThisTick(deadline, seekWaiting >= 0 ? seekWaiting : m_player.FrameCount());
}

bool KeyframeBuilder::BuildInAChild()
{
    if (!m_childStarted)
    {
        m_childStarted = true;
        const SessionKeyframe* from = m_player.Keyframes().NewestAtOrBefore(m_player.FrameCount());
        m_childFrom = from ? from->frame : 0;
        m_childFailed = !m_child.Start([this](KeyframeSender& out) { BuildAsTheChild(out); });
        if (m_childFailed)
            std::fprintf(stderr,
                         "harness: replay: no process to build keyframes ahead in (%s); they are built "
                         "between frames\n",
                         std::strerror(errno));
    }
    if (m_childFailed)
        return false;
    m_child.Collect([this](SessionKeyframe&& k) { TakeTheChildsKeyframe(std::move(k)); });
    m_stuck = m_child.Stuck();
    // Stuck, the work falls to the ticks here.
    return !m_stuck;
}

// In the child: from the newest keyframe on to the journal's end, a keyframe every interval of
// the store as it stands, each sent as soon as it is taken. Nothing is kept here.
void KeyframeBuilder::BuildAsTheChild(KeyframeSender& out)
{
    m_player.SetKeyframesWanted(false);
    const int64_t last = m_player.FrameCount();
    const int64_t interval = m_player.Keyframes().Interval();
    const SessionKeyframe* start = m_player.Keyframes().NewestAtOrBefore(last);
    if (!start || !m_player.PutBack(*start))
    {
        out.SayStuck();
        return;
    }
    while (m_player.Frame() < last)
    {
        m_player.StepRecordedFrame();
        if (m_player.Frame() % interval != 0)
            continue;
        SessionKeyframe k;
        if (!m_player.CaptureNow(&k))
        {
            out.SayStuck();
            return;
        }
        if (!out.Send(k))
            return;
    }
    out.SayDone();
}

void KeyframeBuilder::TakeTheChildsKeyframe(SessionKeyframe&& k)
{
    // Taken while the stores alive were others than now: its memory may not be this test's.
    if (k.epoch != KeyframeStore::Epoch())
    {
        m_child.Stop();
        m_stuck = true;
        return;
    }
    m_childBuiltTo = std::max(m_childBuiltTo, k.frame);
    if (m_player.Keyframes().Due(k.frame))
        m_player.Keyframes().Keep(std::move(k));
}

void KeyframeBuilder::BuildInThisTick(Clock::time_point deadline, int64_t last)
{
    ShellState& s = m_shell;
    JournalPlayer& p = m_player;
    // With nothing to go on from or the frame shown not to be taken, it cannot get further:
    // a seek waiting for it lands the slow way. That is known with no time left too.
    const SessionKeyframe* start = p.StartAtOrBefore(last);
    m_stuck = !start;
    if (!start || start->frame >= last || Clock::now() + k_leastTimeAhead > deadline)
        return;

    // The frame shown, whole: what the person made their own of the picture is in the settings.
    // The states taken here are put back soon, the frame shown before this returns: raw, they
    // cost a copy alone (the one at the journal's end stays, the mark that all is built).
    SessionKeyframe shown;
    m_stuck = !p.CaptureNow(&shown, ImageKind::Raw);
    if (m_stuck)
        return;
    const Settings settings = s.settings;
    const float settingsHz = s.settingsHz;
    const int testSelection = s.testSelection;
    const ShellSnapshot held = p.Held();

    if (p.PutBack(*start))
    {
        // At least a frame: a call let in always gets further.
        do
            p.StepRecordedFrame();
        while (p.Frame() < last && Clock::now() < deadline);
        // A stop on a keyframe is that keyframe; elsewhere the state is kept to go on from,
        // at the journal's end too, where it says that nothing is left to build.
        const SessionKeyframe* newest = p.Keyframes().NewestAtOrBefore(last);
        if (p.Frame() < p.FrameCount() && newest && newest->frame == p.Frame())
            p.DropAhead();
        else
            p.CaptureAhead();
    }
    else if (start == &p.Ahead())
    {
        p.DropAhead();
    }
    else
    {
        std::fprintf(
            stderr,
            "harness: the keyframe of frame %" PRId64
            " does not give back its state; it is dropped and keyframes are built from an earlier one\n",
            start->frame);
        p.Keyframes().Drop(start->frame);
    }

    if (!p.PutBack(shown))
    {
        // Never a picture other than the frame's: it is made again from the start.
        m_stopped = true;
        std::fprintf(stderr,
                     "harness: replay: frame %" PRId64
                     " did not come back after building keyframes ahead; it is run again "
                     "and nothing more is built ahead\n",
                     shown.frame);
        p.Resimulate(shown.frame);
    }
    s.settings = settings;
    s.settingsHz = settingsHz;
    s.testSelection = testSelection;
    p.SetHeld(held);
}

bool KeyframeBuilder::SeekIsQuick(int64_t frame) const
{
    const int64_t steps = m_player.StepsOfMoveTo(frame);
    return steps <= k_quickSeekFrames && double(steps) * m_player.TypicalStepMs() <= k_quickSeekMs;
}

bool KeyframeBuilder::SeekNeedNotWait(int64_t frame) const
{
    return !CanBuild() || m_stuck || SeekIsQuick(frame);
}
