/*
 * Scores how evenly a word's counts spread over divisions, and finds the division a byte position
 * falls in by binary search over ascending starts.
 */
#include "dispersion.h"

#include <algorithm>
#include <cmath>

float DispersionValue(const std::vector<int32_t>& counts)
{
    const size_t n = counts.size();
    if (n < 2)
        return 0.0f;
    double sum = 0;
    for (int32_t c : counts)
        sum += c;
    if (sum <= 0)
        return 0.0f;
    const double mean = sum / double(n);
    double var = 0;
    for (int32_t c : counts)
        var += (c - mean) * (c - mean);
    const double v = std::sqrt(var / double(n)) / mean;
    // Counts {2, 0}: mean 1 and V 1, so 1 - 1/1 gives 0; equal counts give V 0 and so 1.
    return float(std::clamp(1.0 - v / std::sqrt(double(n - 1)), 0.0, 1.0));
}

int CorrectDivision(const std::vector<int64_t>& starts, int64_t totalBytes, int64_t pos)
{
    if (starts.empty() || pos < 0 || pos >= totalBytes)
        return -1;
    // The first start above pos, less one: starts {0, 100} and pos 100 give 1, and a pos before
    // the first start gives -1.
    const auto it = std::upper_bound(starts.begin(), starts.end(), pos);
    return int(it - starts.begin()) - 1;
}
