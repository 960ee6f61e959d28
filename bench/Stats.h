// Summaries of timing samples: median, quartiles and extremes, and the clock they are read with.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace bench
{
struct Summary
{
    double median = 0.0;
    double q1 = 0.0;
    double q3 = 0.0;
    double min = 0.0;
    double max = 0.0;
    size_t count = 0;
};

Summary Summarise(std::vector<double> samples);

using Clock = std::chrono::steady_clock;

inline double MillisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}
} // namespace bench
