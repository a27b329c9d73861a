#!/usr/bin/env python3
"""Worked key words for the key-words tests, computed apart from the C++ code.

Run by hand (not in CI):  python3 keywords_worked.py > keywords_worked.inc
Keyness is Dunning's G2 of the 2 x 2 table (word / other words by study /
reference), signed negative when the word is relatively rarer in the study list;
p = erfc(sqrt(|G2| / 2)); BIC = |G2| - ln(study total + reference total);
log ratio = log2((a / c) / (b / d)) with a zero count as 0.5.
"""
import math

STUDY_TOTAL, REF_TOTAL = 1000, 100000
# word: (study frequency, reference frequency); 0 = absent from that list
WORDS = {
    "ALPHA": (50, 100),
    "BETA": (20, 2000),
    "GAMMA": (8, 0),
    "DELTA": (1, 5000),
    "EPSILON": (3, 30),
    "ZETA": (0, 3000),
    "ETA": (2, 10),
    "THETA": (15, 400),
    "IOTA": (5, 2000),
    "KAPPA": (2, 1000),
}


def g2(a, b, c, d):
    cells = [[a, b], [c - a, d - b]]
    n = c + d
    rows = [a + b, n - a - b]
    cols = [c, d]
    s = 0.0
    for i in range(2):
        for j in range(2):
            o = cells[i][j]
            if o > 0:
                s += o * math.log(o / (rows[i] * cols[j] / n))
    return 2 * s


def scores(a, b):
    k = g2(a, b, STUDY_TOTAL, REF_TOTAL)
    neg = a * REF_TOTAL < b * STUDY_TOTAL
    p = math.erfc(math.sqrt(k / 2))
    bic = k - math.log(STUDY_TOTAL + REF_TOTAL)
    lr = math.log2(((a or 0.5) / STUDY_TOTAL) / ((b or 0.5) / REF_TOTAL))
    return (-k if neg else k), p, bic, lr, neg


def key_words(max_p, min_freq, max_wanted, positive_only, second_pass, min_bic=0.0, min_lr=0.0):
    found = {}
    first = set()
    passes = [0, 1] if second_pass else [0]
    for pas in passes:
        for w in sorted(WORDS):
            a, b = WORDS[w]
            walked = a if pas == 0 else b
            if walked == 0:
                continue  # the word is not in the walked list
            if walked < min_freq:
                continue
            k, p, bic, lr, neg = scores(a, b)
            if p > max_p:
                continue
            if not neg and (lr < min_lr or bic < min_bic):
                continue
            if neg and positive_only:
                continue
            if pas == 1 and w in first:
                continue
            if pas == 0:
                first.add(w)
            found[w] = (a, b, k, p, bic, lr, neg)
    rows = sorted(found.items(), key=lambda kv: (-kv[1][2], kv[0]))
    if len(rows) > max_wanted:
        # trimmed by keyness (the key-words tool's rule), then shown by keyness
        rows = rows[:max_wanted]
    return rows


CASES = [
    ("both passes, negatives kept", dict(max_p=0.01, min_freq=3, max_wanted=100, positive_only=False, second_pass=True)),
    ("positive key words only", dict(max_p=0.01, min_freq=3, max_wanted=100, positive_only=True, second_pass=True)),
    ("first pass only", dict(max_p=0.01, min_freq=3, max_wanted=100, positive_only=False, second_pass=False)),
    ("minimum frequency 1", dict(max_p=0.01, min_freq=1, max_wanted=100, positive_only=False, second_pass=False)),
    ("maximum wanted 3", dict(max_p=0.01, min_freq=3, max_wanted=3, positive_only=False, second_pass=True)),
    ("p at most 0.000001", dict(max_p=0.000001, min_freq=3, max_wanted=100, positive_only=False, second_pass=True)),
    ("minimum BIC 10", dict(max_p=0.01, min_freq=3, max_wanted=100, positive_only=False, second_pass=True, min_bic=10.0)),
    ("minimum BIC -5", dict(max_p=0.01, min_freq=3, max_wanted=100, positive_only=False, second_pass=True, min_bic=-5.0)),
]

print("// Made by keywords_worked.py; do not edit by hand.")
print("// clang-format off")
print("inline const int32_t kStudyTotal = %d, kReferenceTotal = %d;" % (STUDY_TOTAL, REF_TOTAL))
print("struct WorkedWord { const char* w; int32_t study, reference; };")
print("inline const WorkedWord kWorkedWords[] = {")
for w, (a, b) in WORDS.items():
    print('    { "%s", %d, %d },' % (w, a, b))
print("};")
print("struct WorkedKeyWord { const char* w; int32_t freq, ref_freq; double keyness, p, bic, logRatio; bool negative; };")
print("struct WorkedCase { const char* name; double maxP; int minFreq, maxWanted; bool positiveOnly, secondPass; double minBIC; std::vector<WorkedKeyWord> expected; };")
print("inline const WorkedCase kWorkedCases[] = {")
for name, o in CASES:
    rows = key_words(**o)
    print('    { "%s", %r, %d, %d, %s, %s, %r, {' % (name, o["max_p"], o["min_freq"], o["max_wanted"],
          "true" if o["positive_only"] else "false", "true" if o["second_pass"] else "false", o.get("min_bic", 0.0)))
    for w, (a, b, k, p, bic, lr, neg) in rows:
        print('        { "%s", %d, %d, %r, %r, %r, %r, %s },' % (w, a, b, k, p, bic, lr, "true" if neg else "false"))
    print("    } },")
print("};")
print("// clang-format on")
