// Order statistics with linear interpolation between neighbouring samples.
#include "bench/Stats.h"

#include <algorithm>

namespace bench
{
namespace
{
// Needs sorted, non-empty input, since size() - 1 would wrap round on an empty vector, and q from
// 0 to 1. For 1, 2, 3, 4 and q = 0.25 the position is 0.75, which gives 1.75.
double QuantileOfSorted(const std::vector<double>& sorted, double q)
{
    const double position = q * double(sorted.size() - 1);
    const size_t below = static_cast<size_t>(position);
    // At q = 1 there is no sample above, so the last one stands in.
    const size_t above = std::min(below + 1, sorted.size() - 1);
    const double share = position - double(below);
    return sorted[below] + share * (sorted[above] - sorted[below]);
}
} // namespace

// Sorts its own copy, so the caller's samples keep their order; no samples leave every figure at
// 0.
Summary Summarise(std::vector<double> samples)
{
    Summary s;
    s.count = samples.size();
    if (samples.empty())
        return s;
    std::sort(samples.begin(), samples.end());
    s.median = QuantileOfSorted(samples, 0.5);
    s.q1 = QuantileOfSorted(samples, 0.25);
    s.q3 = QuantileOfSorted(samples, 0.75);
    s.min = samples.front();
    s.max = samples.back();
    return s;
}

double Quantile(std::vector<double> samples, double q)
{
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    return QuantileOfSorted(samples, q);
}

double Mean(const std::vector<double>& samples)
{
    double sum = 0.0;
    for (double s : samples)
        sum += s;
    return samples.empty() ? 0.0 : sum / double(samples.size());
}
} // namespace bench
