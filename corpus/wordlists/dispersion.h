#pragma once
// How evenly a word's occurrences spread over equal divisions of a corpus: the
// division a byte position falls in, and the dispersion of a word's counts per
// division, which a word list keeps with each word.
//
//   const int d = CorrectDivision(starts, totalBytes, pos);   // -1: outside
//   if (d >= 0)
//       ++counts[size_t(d)];
//   entry.dispersion = DispersionValue(counts);
#include <cstdint>
#include <vector>

// Dispersion of counts over equal divisions: Juilland's D, 1 - V / sqrt(n - 1)
// where V is the coefficient of variation (population standard deviation /
// mean) of the counts; 0 for fewer than two divisions or no occurrence, and
// clipped to 0..1. Written down in docs/formats.md.
float DispersionValue(const std::vector<int32_t>& counts);

// Division of byte position pos (0-based) among the division starts; -1 outside.
int CorrectDivision(const std::vector<int64_t>& starts, int64_t totalBytes, int64_t pos);
