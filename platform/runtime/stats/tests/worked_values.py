#!/usr/bin/env python3
"""Worked values for the statistics tests, computed apart from the C++ code.

Run by hand (not in CI):  python3 worked_values.py > worked_values.inc
Each formula is written out here from its textbook definition (see the
"Statistics" section of docs/formats.md); NA stands for the not-applicable value.
"""
import math

NA = -999999.0


def g2(cells):
    """Dunning's G2 of a 2 x 2 table [[o11, o12], [o21, o22]]."""
    (o11, o12), (o21, o22) = cells
    if min(o11, o12, o21, o22) < 0:
        return NA
    n = o11 + o12 + o21 + o22
    if n <= 0:
        return NA
    rows = (o11 + o12, o21 + o22)
    cols = (o11 + o21, o12 + o22)
    total = 0.0
    for i, row in enumerate(cells):
        for j, o in enumerate(row):
            e = rows[i] * cols[j] / n
            if o > 0:
                total += o * math.log(o / e)
    return max(0.0, 2 * total)


def relationship(j, f1, f2, n, left, right):
    o12, o21, o22 = f1 - j, f2 - j, n - f1 - f2 + j
    if j < 0 or n <= 0:
        return [NA] * 11
    # Within a span a word can meet another more often than the other occurs:
    # the table then has a negative cell, and only the measures built on the
    # table (log-likelihood, log ratio, Delta P) have no value.
    table = min(o12, o21, o22) >= 0
    w = max(1, left + right)
    e = f1 * f2 * w / n
    dice = 2 * j / (f1 + f2) if f1 + f2 > 0 else NA
    mi = math.log2(j / e) if j > 0 and e > 0 else NA
    mi3 = math.log2(j ** 3 / e) if j > 0 and e > 0 else NA
    z = (j - e) / math.sqrt(e) if e > 0 else NA
    ll = g2([[j, o12], [o21, o22]]) if table else NA
    t = (j - e) / math.sqrt(j) if j > 0 else NA
    if not table or f1 <= 0 or n - f1 <= 0 or (j == 0 and o21 == 0):
        lr = NA
    else:
        lr = math.log2(((j if j > 0 else 0.5) / f1) / ((o21 if o21 > 0 else 0.5) / (n - f1)))
    cpa = j / f1 if f1 > 0 else NA
    cpb = j / f2 if f2 > 0 else NA
    dpa = j / f1 - o21 / (n - f1) if table and f1 > 0 and n - f1 > 0 else NA
    dpb = j / f2 - o12 / (n - f2) if table and f2 > 0 and n - f2 > 0 else NA
    return [dice, mi, mi3, z, ll, t, lr, cpa, cpb, dpa, dpb]


def keyness(a, b, c, d, chi=False):
    """(keyness signed, p, BIC, log ratio, negative)"""
    if not (c > 0 and d > 0 and 0 <= a <= c and 0 <= b <= d and a + b > 0):
        return (NA, NA, NA, NA, False)
    cells = [[a, b], [c - a, d - b]]
    if chi:
        n = c + d
        r1, r2, c1, c2 = a + b, n - a - b, c, d
        den = r1 * r2 * c1 * c2
        if den <= 0:
            return (NA, NA, NA, NA, False)
        k = n * (a * (d - b) - b * (c - a)) ** 2 / den
    else:
        k = g2(cells)
    neg = a * d < b * c
    p = math.erfc(math.sqrt(k / 2))
    bic = k - math.log(c + d)
    lr = math.log2(((a if a > 0 else 0.5) / c) / ((b if b > 0 else 0.5) / d))
    return (-k if neg else k, p, bic, lr, neg)


def dispersion(counts):
    n = len(counts)
    if n < 2 or any(v < 0 for v in counts) or sum(counts) <= 0:
        return NA
    mean = sum(counts) / n
    sd = math.sqrt(sum((v - mean) ** 2 for v in counts) / n)
    return 1 - (sd / mean) / math.sqrt(n - 1)


def num(v):
    return "kNA" if v == NA else repr(float(v))


print("// Made by worked_values.py; do not edit by hand.")
print("// clang-format off")
print("struct RelationshipCase { int64_t j, f1, f2, n; int left, right; double scores[11]; };")
print("inline const RelationshipCase kRelationshipCases[] = {")
for args in [
    (10, 50, 40, 10000, 5, 5),
    (3, 3, 200, 50000, 0, 4),
    (1, 1000, 1000, 1000000, 1, 1),
    (0, 20, 30, 1000, 2, 2),
    (120, 400, 300, 20000, 0, 0),
    (7, 7, 7, 7, 1, 0),
    (5, 4, 10, 100, 1, 1),
    (2, 2, 1, 3, 0, 5),
    (2, 3, 4, 0, 1, 1),
]:
    print("    { %d, %d, %d, %d, %d, %d, { %s } }," % (*args, ", ".join(num(v) for v in relationship(*args))))
print("};")
print("struct KeynessCase { int64_t a, b, c, d; bool chi; double keyness, p, bic, logRatio; bool negative; };")
print("inline const KeynessCase kKeynessCases[] = {")
for a, b, c, d in [
    (50, 100, 10000, 1000000),
    (5, 0, 2000, 500000),
    (0, 300, 5000, 1000000),
    (10, 1000, 5000, 1000000),
    (20, 4, 1000, 200),
    (1, 1, 100, 100),
    (0, 0, 100, 100),
    (3, 1, 0, 100),
    (101, 1, 100, 100),
]:
    for chi in (False, True):
        k, p, bic, lr, neg = keyness(a, b, c, d, chi)
        print("    { %d, %d, %d, %d, %s, %s, %s, %s, %s, %s }," % (
            a, b, c, d, "true" if chi else "false", num(k), num(p), num(bic), num(lr), "true" if neg else "false"))
print("};")
print("struct PValueCase { double keyness, p; };")
print("inline const PValueCase kPValueCases[] = {")
for k in [0.0, 3.841458820694124, 6.634896601021214, 10.827566170662733, 15.136705226623606, -10.827566170662733]:
    print("    { %s, %s }," % (num(k), num(math.erfc(math.sqrt(abs(k) / 2)))))
print("};")
print("struct DispersionCase { std::vector<double> counts; double d; };")
print("inline const DispersionCase kDispersionCases[] = {")
for counts in [[5, 5, 5, 5], [10, 0, 0, 0, 0], [1, 2, 3, 4, 5, 6, 7, 8], [0, 3, 0, 1], [4], [0, 0, 0], [1, -1, 2]]:
    print("    { { %s }, %s }," % (", ".join(str(float(v)) for v in counts), num(dispersion(counts))))
print("};")
print("// clang-format on")
