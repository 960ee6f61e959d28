// The drive script and the per-line random streams.
#include "bench/Drive.h"

namespace bench
{
DriveScript ScriptOf(const std::vector<DrivePhase>& phases)
{
    DriveScript script;
    for (const DrivePhase& phase : phases)
        script.insert(script.end(), static_cast<size_t>(phase.steps), phase.key);
    return script;
}

DriveScript StandardDrive()
{
    return ScriptOf({{'a', 150}, {'d', 600}, {'a', 120}, {'d', 150}});
}

void DriveReplay::Apply(long step, const KeySink& sink)
{
    // Steps past the end start the script over: with the standard 1020 steps, step 1020 reads
    // index 0 again. The script must not be empty, since its size is the divisor.
    const unsigned char wanted = m_script[static_cast<size_t>(step) % m_script.size()];
    if (wanted == m_held)
        return;
    // The old key goes up before the new one goes down, so a sink never has two of this replay's
    // keys down at once.
    if (m_held != 0)
        sink(m_held, false);
    m_held = wanted;
    if (m_held != 0)
        sink(m_held, true);
}

void DriveReplay::Reset(const KeySink& sink)
{
    if (m_held != 0)
        sink(m_held, false);
    m_held = 0;
}

void RandStream::Reseed(unsigned seed)
{
    const RandomState previous = CaptureRandomState();
    SeedRandom(seed);
    m_state = CaptureRandomState();
    RestoreRandomState(previous);
}

RandStream::Use::Use(RandStream& stream) : m_stream(stream), m_previous(CaptureRandomState())
{
    RestoreRandomState(stream.m_state);
}

RandStream::Use::~Use()
{
    // The advanced state is kept before the generator is handed back, so the next Use carries on
    // where this one stopped.
    m_stream.m_state = CaptureRandomState();
    RestoreRandomState(m_previous);
}
} // namespace bench
