#pragma once
// Unit: Maths_routines (association measures, keyness and dispersion)
// Statistics of the corpus engine: the eleven association measures of a word
// pair, keyness of a word in a study list against a reference list with its p
// value, BIC and log ratio, the Dice coefficient of two sets, the dispersion of
// counts over corpus divisions and the divisions themselves.
//
// Every formula and its source is written down in docs/formats.md
// ("Statistics"). A score that cannot be computed (a zero or negative cell, a
// total that is not positive) is kNotApplicable, never NaN or infinity, so
// threshold tests never pass or fail by accident.
#include <QString>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

// The value numeric cells hold when a figure does not apply; grids and exports show
// it as an empty cell.
inline constexpr double kNotApplicable = -999999.0;

namespace kv {

// The association measures, in their fixed order (the stored score arrays keep it).
enum TRelationshipStats : int {
    rs_Dice = 0,
    rs_MI = 1,
    rs_MI3 = 2,
    rs_ZScore = 3,
    rs_LogLikelihood = 4,
    rs_TScore = 5,
    rs_LogRatio = 6,
    rs_ConditionalProbabilityA = 7,
    rs_ConditionalProbabilityB = 8,
    rs_DeltaPA = 9,
    rs_DeltaPB = 10,
};
inline constexpr int kRelationshipMeasures = 11;

// The horizons argument: the left horizon in the low and the right one in the
// high 16 bits.
constexpr uint32_t RelationshipHorizons(uint16_t left, uint16_t right)
{
    return uint32_t(left) | (uint32_t(right) << 16);
}

// Score `measure` (0..10) of a pair of words: `joint` co-occurrences, word 1
// occurring f1 times, word 2 f2 times, in a corpus of `corpusSize` tokens, pairs
// counted within the horizons. A horizons value of 0 counts as a window of one
// (adjacent pairs, or co-occurrence in the same unit). "A" is word 1's side:
// conditional probability A = P(word 2 | word 1), Delta P A = P(word 2 | word 1)
// - P(word 2 | not word 1); B the same from word 2's side.
double RelationshipComputation(int measure, int64_t joint, int64_t f1, int64_t f2, int64_t corpusSize,
    uint32_t horizons);

// The name of a measure ("" for a number outside 0..10).
QString RelationshipAsString(int measure);

// ---- Keyness --------------------------------------------------------------------

// Which keyness statistic: log-likelihood unless a setting asks for chi-square.
enum class TKeynessProcedure : uint8_t { LogLikelihood = 0, ChiSquare = 1 };

QString KeynessProcedureAsString(TKeynessProcedure procedure);

// What the keyness routine answers for one word.
struct TKeynessScores {
    double keyness = kNotApplicable; // signed: negative when relatively rarer in the study list
    double p = kNotApplicable; // p value of |keyness| (chi-square, one degree of freedom)
    double BIC = kNotApplicable; // keyness - ln(total of both lists)
    double logRatio = kNotApplicable; // log2 of the ratio of relative frequencies
    bool negative = false; // relatively rarer in the study list than in the reference list
    bool computable = false; // false: totals not positive, or a frequency above its total
};

// Keyness of a word with frequencies (study, reference) in lists of totals
// (study, reference). A frequency of 0 on one side is a valid input (the word is
// absent from that list); the log ratio then uses 0.5 in its place.
TKeynessScores KWStatsCalculated(std::pair<int64_t, int64_t> freqs, std::pair<int64_t, int64_t> totals,
    TKeynessProcedure procedure = TKeynessProcedure::LogLikelihood);

// The p value of a keyness value: the upper tail of chi-square with one degree
// of freedom at |keyness|; kNotApplicable for kNotApplicable or a non-finite value.
double KeynessPValue(double keyness);

// The parts of the keyness routine, for callers that need one of them.
double LogLikelihoodKeyness(int64_t a, int64_t b, int64_t c, int64_t d); // unsigned G2
double ChiSquareKeyness(int64_t a, int64_t b, int64_t c, int64_t d); // unsigned Pearson X2
double BICScore(double keyness, int64_t totalTokens);
double KeynessLogRatio(int64_t a, int64_t b, int64_t c, int64_t d);

// ---- Dice, dispersion, divisions -------------------------------------------------

// 2 * shared / (n1 + n2); kNotApplicable when n1 + n2 is not positive or shared
// is negative or above the smaller set.
double Dice_Coefficient(int64_t shared, int64_t n1, int64_t n2);

// Dispersion of counts over n equal parts of a corpus (Juilland's D): 1 - V /
// sqrt(n - 1), V the coefficient of variation with the population standard
// deviation; 1 is perfectly even, 0 all in one part. kNotApplicable for fewer
// than two parts, no counts at all, a negative count or a negative result.
double DispersionValue(std::span<const double> counts);

// Upper bounds (exclusive) of `parts` nearly equal divisions of `total` bytes;
// the first (total mod parts) divisions are one byte longer. Empty when total
// or parts is not positive.
std::vector<int64_t> ComputedByteDivisions(int64_t total, int parts);

// The division (0-based) a byte position lies in, or -1 when it lies outside
// all of them.
int CorrectDivision(int64_t position, const std::vector<int64_t>& bounds);

} // namespace kv
