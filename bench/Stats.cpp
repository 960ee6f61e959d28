// Order statistics with linear interpolation between neighbouring samples.
#include "bench/Stats.h"

#include <algorithm>

namespace bench
{
namespace
{
double Quantile(const std::vector<double>& sorted, double q)
{
    const double position = q * double(sorted.size() - 1);
    const size_t below = static_cast<size_t>(position);
    const size_t above = std::min(below + 1, sorted.size() - 1);
    const double share = position - double(below);
    return sorted[below] + share * (sorted[above] - sorted[below]);
}
} // namespace

Summary Summarise(std::vector<double> samples)
{
    Summary s;
    s.count = samples.size();
    if (samples.empty())
        return s;
    std::sort(samples.begin(), samples.end());
    s.median = Quantile(samples, 0.5);
    s.q1 = Quantile(samples, 0.25);
    s.q3 = Quantile(samples, 0.75);
    s.min = samples.front();
    s.max = samples.back();
    return s;
}
} // namespace bench
