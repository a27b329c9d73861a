/*
 * Computes the association scores of a word pair from its 2 x 2 contingency table, the keyness of
 * a word between a study and a reference list, the Dice coefficient, Juilland's dispersion, and
 * nearly equal byte divisions with a lookup of the division a position falls in. One G2 helper
 * serves both the log-likelihood pair measure and log-likelihood keyness. Results come back
 * through Checked or an explicit guard, so a value that cannot be computed is returned as
 * kNotApplicable. KWStatsCalculated chains the keyness steps: it validates the input, computes one
 * unsigned statistic, then derives the sign, p value, BIC and log ratio from it.
 */
#include "corpus_statistics.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

// A value that is finite, or kNotApplicable.
double Checked(double v)
{
    // NaN and both infinities fail isfinite, so a stray division by zero or log of zero becomes
    // the marker value.
    return std::isfinite(v) ? v : kNotApplicable;
}

// O ln(O / E), with 0 ln 0 = 0.
double Term(double o, double e)
{
    // Skipping o = 0 avoids 0 * log(0), which would be NaN. When o is positive, e is positive too,
    // because o is part of both its row total and its column total.
    return o > 0.0 ? o * std::log(o / e) : 0.0;
}

// G2 of a 2 x 2 table of non-negative cells: 2 * sum O ln(O / E), E = row
// total * column total / N. kNotApplicable when a cell is negative or N is 0.
double G2(double o11, double o12, double o21, double o22)
{
    if (o11 < 0 || o12 < 0 || o21 < 0 || o22 < 0)
        return kNotApplicable;
    const double n = o11 + o12 + o21 + o22;
    if (n <= 0)
        return kNotApplicable;
    const double r1 = o11 + o12, r2 = o21 + o22, c1 = o11 + o21, c2 = o12 + o22;
    const double sum = Term(o11, r1 * c1 / n) + Term(o12, r1 * c2 / n) + Term(o21, r2 * c1 / n)
        + Term(o22, r2 * c2 / n);
    // The clamp keeps a sum that rounds to slightly below zero from giving a negative G2.
    return Checked(std::max(0.0, 2.0 * sum));
}

// Relative frequency with a zero count replaced by 0.5.
double AdjustedRate(double count, double total)
{
    // Keeps the log ratio finite when one side is absent: a count of 0 out of 100 becomes 0.005.
    // The total must be positive, and callers check this.
    return (count > 0 ? count : 0.5) / total;
}

} // namespace

double RelationshipComputation(int measure, int64_t joint, int64_t f1, int64_t f2, int64_t corpusSize,
    uint32_t horizons)
{
    const double J = double(joint), F1 = double(f1), F2 = double(f2), N = double(corpusSize);
    // The contingency table of the pair. Within a span a word can meet another
    // more often than the other occurs ("aa bb aa": AA-BB twice, BB once), so a
    // cell can be negative: then only the measures built on the whole table
    // (log-likelihood, log ratio, Delta P) have no value.
    const double o12 = F1 - J, o21 = F2 - J, o22 = N - F1 - F2 + J;
    // Only J and N are tested here; negative cells are handled measure by measure through `table`.
    if (J < 0 || N <= 0)
        return kNotApplicable;
    const bool table = o12 >= 0 && o21 >= 0 && o22 >= 0;
    // The left span is in the low 16 bits and the right span in the high 16. (4, 4) gives a window
    // of 8, (0, 4) a window of 4, and 0 gives 1.
    const int window = std::max(1, int(horizons & 0xFFFF) + int(horizons >> 16));
    const double E = F1 * F2 * window / N; // pairs expected within the window by chance
    // Example: F1 = 50, F2 = 40, N = 10000 and a window of 4 give E = 0.8. With J = 10, MI =
    // log2(12.5), about 3.64, and a window of 8 lowers it by exactly 1.
    switch (measure) {
    case rs_Dice:
        return F1 + F2 > 0 ? Checked(2.0 * J / (F1 + F2)) : kNotApplicable;
    case rs_MI:
        return J > 0 && E > 0 ? Checked(std::log2(J / E)) : kNotApplicable;
    case rs_MI3:
        return J > 0 && E > 0 ? Checked(std::log2(J * J * J / E)) : kNotApplicable;
    case rs_ZScore:
        return E > 0 ? Checked((J - E) / std::sqrt(E)) : kNotApplicable;
    case rs_LogLikelihood:
        return table ? G2(J, o12, o21, o22) : kNotApplicable;
    case rs_TScore:
        return J > 0 ? Checked((J - E) / std::sqrt(J)) : kNotApplicable;
    case rs_LogRatio:
        // When J and o21 are both zero, both rates would rest on the 0.5 substitute alone, so the
        // pair gets no value.
        if (!table || F1 <= 0 || N - F1 <= 0 || (J == 0 && o21 == 0))
            return kNotApplicable;
        // The rate of word 2 beside word 1 (J / F1) against its rate elsewhere (o21 / (N - F1)).
        return Checked(std::log2(AdjustedRate(J, F1) / AdjustedRate(o21, N - F1)));
    case rs_ConditionalProbabilityA:
        return F1 > 0 ? Checked(J / F1) : kNotApplicable;
    case rs_ConditionalProbabilityB:
        return F2 > 0 ? Checked(J / F2) : kNotApplicable;
    case rs_DeltaPA:
        return table && F1 > 0 && N - F1 > 0 ? Checked(J / F1 - o21 / (N - F1)) : kNotApplicable;
    case rs_DeltaPB:
        // B mirrors A with the roles swapped, so o12, word 1 without word 2, takes o21's place.
        return table && F2 > 0 && N - F2 > 0 ? Checked(J / F2 - o12 / (N - F2)) : kNotApplicable;
    default:
        return kNotApplicable;
    }
}

QString RelationshipAsString(int measure)
{
    // The entries are indexed by measure, so their order must match the values of
    // TRelationshipStats.
    static const char* const names[kRelationshipMeasures] = {
        QT_TRANSLATE_NOOP("kv::stats", "Dice coefficient"),
        QT_TRANSLATE_NOOP("kv::stats", "MI"),
        QT_TRANSLATE_NOOP("kv::stats", "MI3"),
        QT_TRANSLATE_NOOP("kv::stats", "Z score"),
        QT_TRANSLATE_NOOP("kv::stats", "log likelihood"),
        QT_TRANSLATE_NOOP("kv::stats", "T score"),
        QT_TRANSLATE_NOOP("kv::stats", "log ratio"),
        QT_TRANSLATE_NOOP("kv::stats", "conditional probability A"),
        QT_TRANSLATE_NOOP("kv::stats", "conditional probability B"),
        QT_TRANSLATE_NOOP("kv::stats", "Delta P A"),
        QT_TRANSLATE_NOOP("kv::stats", "Delta P B"),
    };
    if (measure < 0 || measure >= kRelationshipMeasures)
        return QString();
    return QCoreApplication::translate("kv::stats", names[measure]);
}

QString KeynessProcedureAsString(TKeynessProcedure procedure)
{
    return procedure == TKeynessProcedure::ChiSquare ? QCoreApplication::translate("kv::stats", "chi-square")
                                                     : QCoreApplication::translate("kv::stats", "log likelihood");
}

// ---- Keyness --------------------------------------------------------------------

namespace {

// a, b: frequencies in the study and the reference list; c, d: their totals.
bool KeynessInputsValid(int64_t a, int64_t b, int64_t c, int64_t d)
{
    // a + b > 0 rejects a word absent from both lists. a <= c and b <= d keep the cells c - a and
    // d - b non-negative.
    return c > 0 && d > 0 && a >= 0 && b >= 0 && a <= c && b <= d && a + b > 0;
}

} // namespace

double LogLikelihoodKeyness(int64_t a, int64_t b, int64_t c, int64_t d)
{
    if (!KeynessInputsValid(a, b, c, d))
        return kNotApplicable;
    // Rows are the word and all other words; columns are the study list and the reference list.
    return G2(double(a), double(b), double(c - a), double(d - b));
}

double ChiSquareKeyness(int64_t a, int64_t b, int64_t c, int64_t d)
{
    if (!KeynessInputsValid(a, b, c, d))
        return kNotApplicable;
    const double o11 = double(a), o12 = double(b), o21 = double(c - a), o22 = double(d - b);
    const double n = o11 + o12 + o21 + o22;
    const double r1 = o11 + o12, r2 = o21 + o22, c1 = o11 + o21, c2 = o12 + o22;
    // The product is zero when any row or column total is 0, for instance a word that makes up
    // every token of both lists.
    const double denominator = r1 * r2 * c1 * c2;
    if (denominator <= 0)
        return kNotApplicable;
    const double cross = o11 * o22 - o12 * o21;
    // The 2 x 2 shortcut for Pearson's X2. Example: a = 10, b = 5, c = d = 100 give cross = 10*95
    // - 5*90 = 500 and X2 = 200 * 250000 / (15*185*100*100), about 1.80.
    return Checked(n * cross * cross / denominator);
}

double BICScore(double keyness, int64_t totalTokens)
{
    if (keyness == kNotApplicable || !std::isfinite(keyness) || totalTokens <= 0)
        return kNotApplicable;
    // Example: a keyness of 20 over 100000 tokens gives 20 - ln(100000), about 8.49.
    return Checked(keyness - std::log(double(totalTokens)));
}

double KeynessLogRatio(int64_t a, int64_t b, int64_t c, int64_t d)
{
    if (!KeynessInputsValid(a, b, c, d))
        return kNotApplicable;
    return Checked(std::log2(AdjustedRate(double(a), double(c)) / AdjustedRate(double(b), double(d))));
}

double KeynessPValue(double keyness)
{
    if (keyness == kNotApplicable || !std::isfinite(keyness))
        return kNotApplicable;
    // The upper tail of chi-square with one degree of freedom at x equals erfc(sqrt(x / 2)); at
    // 3.84 this is about 0.05.
    return std::erfc(std::sqrt(std::fabs(keyness) / 2.0));
}

TKeynessScores KWStatsCalculated(std::pair<int64_t, int64_t> freqs, std::pair<int64_t, int64_t> totals,
    TKeynessProcedure procedure)
{
    TKeynessScores s;
    const auto [a, b] = freqs;
    const auto [c, d] = totals;
    // On invalid input the scores keep their defaults: every value is kNotApplicable and
    // computable is false.
    if (!KeynessInputsValid(a, b, c, d))
        return s;
    const double unsignedKeyness = procedure == TKeynessProcedure::ChiSquare ? ChiSquareKeyness(a, b, c, d)
                                                                           : LogLikelihoodKeyness(a, b, c, d);
    if (unsignedKeyness == kNotApplicable)
        return s;
    // Rarer in the study list, relatively: a / c < b / d.
    s.negative = double(a) * double(d) < double(b) * double(c);
    // Cross-multiplication avoids a division. Example: 10 of 100 against 40 of 100 gives 1000 <
    // 4000, so the word is negative and its keyness is negated.
    s.keyness = s.negative ? -unsignedKeyness : unsignedKeyness;
    s.p = KeynessPValue(unsignedKeyness);
    // BIC is kept unsigned; the list's BIC sort negates it for a negative key word.
    s.BIC = BICScore(unsignedKeyness, c + d);
    s.logRatio = KeynessLogRatio(a, b, c, d);
    s.computable = true;
    return s;
}

// ---- Dice, dispersion, divisions -------------------------------------------------

double Dice_Coefficient(int64_t shared, int64_t n1, int64_t n2)
{
    // A shared count above the smaller set would give a coefficient above 1.
    if (n1 < 0 || n2 < 0 || n1 + n2 <= 0 || shared < 0 || shared > std::min(n1, n2))
        return kNotApplicable;
    return 2.0 * double(shared) / double(n1 + n2);
}

double DispersionValue(std::span<const double> counts)
{
    const size_t n = counts.size();
    // With one part, sqrt(n - 1) would be zero.
    if (n < 2)
        return kNotApplicable;
    double sum = 0;
    for (double v : counts) {
        // !(v >= 0) also rejects NaN, which fails every comparison.
        if (!(v >= 0) || !std::isfinite(v))
            return kNotApplicable;
        sum += v;
    }
    if (sum <= 0)
        return kNotApplicable;
    const double mean = sum / double(n);
    double squares = 0;
    for (double v : counts)
        squares += (v - mean) * (v - mean);
    const double sd = std::sqrt(squares / double(n));
    // Example: {2, 1, 0} gives mean 1 and sd sqrt(2/3), so D = 1 - sqrt(2/3) / sqrt(2) = 1 -
    // sqrt(1/3).
    const double d = 1.0 - (sd / mean) / std::sqrt(double(n - 1));
    // A tiny negative from rounding is kept and clamped to 0; anything below -1e-12 is rejected.
    if (!std::isfinite(d) || d < -1e-12)
        return kNotApplicable;
    return std::clamp(d, 0.0, 1.0);
}

std::vector<int64_t> ComputedByteDivisions(int64_t total, int parts)
{
    std::vector<int64_t> bounds;
    if (total <= 0 || parts <= 0)
        return bounds;
    bounds.reserve(size_t(parts));
    // Example: 10 bytes in 3 parts give base 3 and extra 1, so the first division is 4 long and
    // the bounds are 4, 7, 10.
    const int64_t base = total / parts, extra = total % parts;
    int64_t end = 0;
    for (int i = 0; i < parts; ++i) {
        end += base + (i < extra ? 1 : 0);
        bounds.push_back(end);
    }
    return bounds;
}

int CorrectDivision(int64_t position, const std::vector<int64_t>& bounds)
{
    // Bounds are exclusive, so the last bound itself lies outside every division.
    if (position < 0 || bounds.empty() || position >= bounds.back())
        return -1;
    // upper_bound finds the first bound above the position: with {4, 7, 10}, position 3 maps to 0
    // and position 4 maps to 1.
    const auto it = std::upper_bound(bounds.begin(), bounds.end(), position);
    return int(it - bounds.begin());
}

} // namespace kv
