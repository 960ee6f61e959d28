// The library's own reading, from gettimeofday, unless the clock is held.
#include "check/support/FixedProfileClock.h"

#include <box2d/b2_timer.h>
#include <sys/time.h>

namespace
{
bool clockHeld = false;
}

void check::HoldProfileClock(bool held) { clockHeld = held; }

float b2Timer::GetMilliseconds() const
{
    if (clockHeld)
        return check::k_fixedProfileMs;
    timeval t;
    gettimeofday(&t, nullptr);
    long long seconds = t.tv_sec - (long long)m_start_sec;
    long long micros = t.tv_usec - (long long)m_start_usec;
    return float(seconds) * 1000.0f + float(micros) * 0.001f;
}
