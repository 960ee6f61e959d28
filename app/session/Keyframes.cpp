// The keyframe store: kept by frame, thinned to its budget, usable only while its test memory
// is its own.
#include "app/session/Keyframes.h"

#include <limits>

namespace
{
// Shared by every store in the process. The epoch moves on both when a store appears and when one
// goes, so a count back at 1 revives nothing: a keyframe taken at epoch 1 stays unusable after a
// second store has come (2) and gone (3).
int g_storesAlive = 0;
uint64_t g_epoch = 0;
} // namespace

size_t SessionKeyframe::Bytes() const
{
    // Capacities, not sizes, as that is what the buffers occupy. m_bytes adds this figure on Keep
    // and subtracts it on removal, so it must not change while a keyframe is kept.
    return sizeof(SessionKeyframe) + test.memory.bytes.capacity() + test.globals.capacity() +
           held.tuning.capacity() * sizeof(double);
}

KeyframeStore::KeyframeStore()
{
    ++g_storesAlive;
    ++g_epoch;
}

KeyframeStore::~KeyframeStore()
{
    --g_storesAlive;
    ++g_epoch;
}

uint64_t KeyframeStore::Epoch()
{
    return g_epoch;
}

void KeyframeStore::Clear()
{
    m_kept.clear();
    m_bytes = 0;
    m_interval = k_firstInterval;
    m_base = k_firstInterval;
    m_doublings = 0;
}

bool KeyframeStore::Usable(const SessionKeyframe& keyframe) const
{
    return g_storesAlive == 1 && keyframe.epoch == g_epoch;
}

bool KeyframeStore::Due(int64_t frame) const
{
    if (!m_enabled || g_storesAlive != 1 || frame % m_interval != 0)
        return false;
    // One taken while another store was alive is taken again.
    const auto kept = m_kept.find(frame);
    return kept == m_kept.end() || !Usable(kept->second);
}

void KeyframeStore::Keep(SessionKeyframe&& keyframe)
{
    const int64_t frame = keyframe.frame;
    // emplace leaves an existing entry alone, so an older keyframe of this frame has to go first.
    Drop(frame);
    m_bytes += keyframe.Bytes();
    m_kept.emplace(frame, std::move(keyframe));
    Thin();
}

void KeyframeStore::Thin()
{
    while (m_bytes > m_budget && !m_kept.empty())
    {
        // Frame 0 is a multiple of every interval, so doubling could never drop it and the loop
        // would not end.
        if (m_kept.size() == 1)
        {
            Clear();
            return;
        }
        // From 120, kept frames 0, 120, 240 and 360 thin to 0 and 240.
        m_interval *= 2;
        ++m_doublings;
        for (auto it = m_kept.begin(); it != m_kept.end();)
        {
            if (it->first % m_interval == 0)
            {
                ++it;
                continue;
            }
            m_bytes -= it->second.Bytes();
            it = m_kept.erase(it);
        }
    }
}

const SessionKeyframe* KeyframeStore::NewestAtOrBefore(int64_t frame) const
{
    // The first keyframe past the frame, so stepping back begins with one at the frame itself.
    auto it = m_kept.upper_bound(frame);
    while (it != m_kept.begin())
    {
        --it;
        if (Usable(it->second))
            return &it->second;
    }
    return nullptr;
}

void KeyframeStore::Drop(int64_t frame)
{
    const auto it = m_kept.find(frame);
    if (it == m_kept.end())
        return;
    m_bytes -= it->second.Bytes();
    m_kept.erase(it);
}

void KeyframeStore::DropAfter(int64_t frame)
{
    DropBetween(frame + 1, std::numeric_limits<int64_t>::max());
}

void KeyframeStore::DropBetween(int64_t first, int64_t last)
{
    for (auto it = m_kept.lower_bound(first); it != m_kept.end() && it->first <= last;)
    {
        m_bytes -= it->second.Bytes();
        it = m_kept.erase(it);
    }
}

void KeyframeStore::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled)
        Clear();
}

void KeyframeStore::FollowCosts(double stepMs, double captureMs)
{
    // Each divides the one before it.
    static constexpr int64_t bases[] = {120, 60, 30, 15, 5, 1};
    // Negated so that NaN is turned away too.
    if (!(stepMs > 0.0))
        return;
    int64_t wanted = bases[0];
    for (int64_t base : bases)
    {
        // With 2 ms steps and a 5 ms capture, 120 and 60 frames take 240 and 120 ms, and 30 take
        // 60 ms, which ends the search at 30. An 8 ms capture exceeds the 6 ms share at 30, so 60
        // stands.
        if (captureMs > k_captureShare * double(base) * stepMs)
            break;
        wanted = base;
        if (double(base) * stepMs <= k_longestStepsMs)
            break;
    }
    if (wanted >= m_base)
        return;
    m_base = wanted;
    // Doublings already made stay in force: base 30 after one doubling gives 60.
    m_interval = m_base << m_doublings;
}

void KeyframeStore::SetBudget(size_t bytes)
{
    m_budget = bytes;
    Thin();
}

std::vector<int64_t> KeyframeStore::Frames() const
{
    std::vector<int64_t> frames;
    for (const auto& kept : m_kept)
        frames.push_back(kept.first);
    return frames;
}

SessionKeyframe* KeyframeStore::Find(int64_t frame)
{
    const auto it = m_kept.find(frame);
    return it == m_kept.end() ? nullptr : &it->second;
}
