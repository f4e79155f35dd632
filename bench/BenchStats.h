#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// The value below which the given share of the values lies, interpolated between neighbours.
inline double Quantile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    const double at = share * double(values.size() - 1);
    const size_t below = size_t(at);
    const size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - double(below));
}

// The middle value, or the mean of the two middle ones.
inline double Median(const std::vector<double> &values)
{
    return Quantile(values, 0.5);
}
