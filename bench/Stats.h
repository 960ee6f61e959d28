// Summaries of timing samples: median, quartiles and extremes, and the clock they are read with.
#pragma once

#include <chrono>
#include <cstddef>
#include <ctime>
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
// The q-quantile (0 to 1) of the samples, 0 for none.
double Quantile(std::vector<double> samples, double q);
double Mean(const std::vector<double>& samples);

using Clock = std::chrono::steady_clock;

inline double MillisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// CPU time the calling thread has used, user and system: with a software rasteriser the
// frame's wall time is this thread's work plus what it waits for (rasterising threads, the
// X server).
inline double ThreadCpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}
} // namespace bench
