// Format: every conversion, width/precision/star/index, and the fault cases
// (missing, mismatched and extra arguments, malformed conversions, huge widths).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kv_format.h"

namespace {

// One table row: a format string, the arguments handed to kv::formatArgs, and the exact text it
// must render.
struct Case {
    const char* fmt;
    std::vector<kv::FormatArg> args;
    const char* expected;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << '"' << c.fmt << '"';
}

// A parameterised fixture: each INSTANTIATE_TEST_SUITE_P below runs RendersAsExpected once for
// every Case in its list.
class FormatTable : public ::testing::TestWithParam<Case> { };

TEST_P(FormatTable, RendersAsExpected)
{
    const Case& c = GetParam();
    // Both strings go through QString::fromUtf8, so multi-byte UTF-8 rows compare as decoded text
    // rather than as raw bytes.
    EXPECT_EQ(kv::formatArgs(QString::fromUtf8(c.fmt), c.args), QString::fromUtf8(c.expected));
}

// A fixed address that is never dereferenced. %p renders it like %x, as upper-case hex,
// zero-padded to 16 digits. The %u and %x rows show that an int argument keeps its 32-bit width
// while a long long uses 64 bits.
const void* const kPointer = reinterpret_cast<const void*>(std::uintptr_t { 0x1234abcd });

// clang-format off
INSTANTIATE_TEST_SUITE_P(Integers, FormatTable, ::testing::Values(
    Case{"%d", {42}, "42"},
    Case{"%d", {-42}, "-42"},
    Case{"%D", {7}, "7"},
    Case{"[%5d]", {42}, "[   42]"},
    Case{"[%-5d]", {42}, "[42   ]"},
    Case{"%.4d", {-42}, "-0042"},
    Case{"%.2d:%.2d", {5, 7}, "05:07"},
    Case{"%.4d\\%.2d\\", {2024, 3}, "2024\\03\\"},
    Case{"%d", {std::numeric_limits<long long>::min()}, "-9223372036854775808"},
    Case{"%d", {std::numeric_limits<unsigned long long>::max()}, "18446744073709551615"},
    Case{"%u", {-1}, "4294967295"},
    Case{"%u", {-1LL}, "18446744073709551615"},
    Case{"%x", {255}, "FF"},
    Case{"%.6x,", {0xabc}, "000ABC,"},
    Case{"%x", {-1}, "FFFFFFFF"},
    Case{"%x", {-1LL}, "FFFFFFFFFFFFFFFF"},
    Case{"%p", {kPointer}, "000000001234ABCD"}));

// Default %f precision is two places. Ties at the last kept digit round away from zero: 2.5 gives
// 3, -2.5 gives -3 and 0.125 gives 0.13. A value that rounds to zero loses its minus sign, so
// -0.001 gives " 0.00". %n and %m group thousands, "%0.n" reads as precision 0, and a width
// smaller than the text never cuts it. %e precision counts significant digits, and its exponent
// always has a sign and three digits.
INSTANTIATE_TEST_SUITE_P(Floats, FormatTable, ::testing::Values(
    Case{"%f", {3.14159}, "3.14"},
    Case{"%.3f", {3.14159}, "3.142"},
    Case{"%1.3f", {0.12345}, "0.123"},
    Case{"[%5.2f]", {-1.5}, "[-1.50]"},
    Case{"[%5.2f]", {-0.001}, "[ 0.00]"},
    Case{"[%8.2f]", {-12.345}, "[  -12.35]"},
    Case{"[%-8.1f]", {-7.04}, "[-7.0    ]"},
    Case{"%.0f", {2.5}, "3"},
    Case{"%.0f", {-2.5}, "-3"},
    Case{"%.0f", {9.5}, "10"},
    Case{"%.1f", {0.25}, "0.3"},
    Case{"%.2f", {0.125}, "0.13"},
    Case{"%.1f", {3}, "3.0"},
    Case{"%n", {1234567.891}, "1,234,567.89"},
    Case{"%.0n", {1234567}, "1,234,567"},
    Case{"%.0n", {-1234.0}, "-1,234"},
    Case{"%.0n", {999}, "999"},
    Case{"%0.n ", {1234.4}, "1,234 "},
    Case{"(%0.n) %s", {3, "a.txt"}, "(3) a.txt"},
    Case{"%.2n %%", {12.5}, "12.50 %"},
    Case{"%4.2n", {1234.5}, "1,234.50"},
    Case{"%m", {1234.5}, "1,234.50"},
    Case{"%e", {1234.5}, "1.23450000000000E+003"},
    Case{"%.3e", {1234.5}, "1.23E+003"},
    Case{"%.3e", {-0.0625}, "-6.25E-002"},
    Case{"%g", {123.456}, "123.456"},
    Case{"%g", {0.5}, "0.5"},
    Case{"%g", {1e20}, "1E+020"},
    Case{"%g", {1e-6}, "1E-006"},
    Case{"%f", {std::nan("")}, "NAN"},
    Case{"%f", {-std::numeric_limits<double>::infinity()}, "-INF"}));

// %S behaves as %s. Precision counts UTF-16 units, and a surrogate pair that would be split is
// dropped whole, so "%.1s" of text starting with U+1F600 gives "[]". A null const char* renders as
// empty, and single char and char16_t arguments render as one-character strings.
INSTANTIATE_TEST_SUITE_P(Strings, FormatTable, ::testing::Values(
    Case{"%s", {"abc"}, "abc"},
    Case{"%S", {QStringLiteral("x")}, "x"},
    Case{"[%5s]", {"ab"}, "[   ab]"},
    Case{"[%-5s]", {"ab"}, "[ab   ]"},
    Case{"%.2s", {"abcdef"}, "ab"},
    Case{"[%.1s]", {u"\U0001F600x"}, "[]"},
    Case{"%s", {"\xC3\xA9"}, "\xC3\xA9"},
    Case{"%s", {static_cast<const char*>(nullptr)}, ""},
    Case{"%s%s", {'a', u'b'}, "ab"}));

// An explicit "n:" index picks that argument, and the next plain conversion continues after it, so
// "%1:s %s" takes b and then c. A star takes width or precision from the next argument, and a
// negative star width left-justifies. In "%*:s" the star supplies the index itself: argument 0 is
// 1, which selects "a".
INSTANTIATE_TEST_SUITE_P(IndexAndStar, FormatTable, ::testing::Values(
    Case{"%1:s %0:s", {"a", "b"}, "b a"},
    Case{"%1:s %s", {"a", "b", "c"}, "b c"},
    Case{"%0:s%0:s", {"a"}, "aa"},
    Case{"[%*d]", {5, 42}, "[   42]"},
    Case{"[%-*d]", {4, 7}, "[7   ]"},
    Case{"[%*d]", {-4, 7}, "[7   ]"},
    Case{"%.*f", {1, 3.14159}, "3.1"},
    Case{"[%*.*f]", {7, 2, 3.14159}, "[   3.14]"},
    Case{"%*:s", {1, "a", "b"}, "a"}));

// Every missing, out-of-range or mismatched argument renders as "<?>" but still uses up its slot,
// so "%d %s" with "x","y" gives "<?> y". Extra arguments are ignored. A "%" that does not begin a
// complete conversion is copied literally and scanning resumes after it, so "%z%d" gives "%z1" and
// "%-%d" gives "%-1".
INSTANTIATE_TEST_SUITE_P(Faults, FormatTable, ::testing::Values(
    Case{"%d %d", {1}, "1 <?>"},
    Case{"%s", {}, "<?>"},
    Case{"[%*d]", {}, "[<?>]"},
    Case{"%*d", {"x", 1}, "<?>"},
    Case{"%d", {"x"}, "<?>"},
    Case{"%d", {1.5}, "<?>"},
    Case{"%x", {1.0}, "<?>"},
    Case{"%s", {1}, "<?>"},
    Case{"%f", {"x"}, "<?>"},
    Case{"%p", {"x"}, "<?>"},
    Case{"%d %s", {"x", "y"}, "<?> y"},
    Case{"%5:d", {1}, "<?>"},
    Case{"%d", {1, 2, 3}, "1"},
    Case{"no conversions", {1}, "no conversions"},
    Case{"%%", {}, "%"},
    Case{"100%", {}, "100%"},
    Case{"%d%", {1}, "1%"},
    Case{"%5", {1}, "%5"},
    Case{"100% x", {}, "100% x"},
    Case{"%z%d", {1}, "%z1"},
    Case{"%-%d", {1}, "%-1"}));
// clang-format on

TEST(Format, HugeWidthsAndPrecisionsAreCapped)
{
    // A width too large for any integer type is still clamped to kv::kFormatMaxWidth instead of
    // wrapping.
    EXPECT_EQ(Format("%99999999999999999999d", { 1 }).size(), kv::kFormatMaxWidth);
    // Star widths are clamped the same way.
    EXPECT_EQ(Format("%*s", { 2000000000, "x" }).size(), kv::kFormatMaxWidth);
    // Integer precision pads with zeros, so it is clamped to the same maximum.
    EXPECT_EQ(Format("%.99999999d", { 1 }).size(), kv::kFormatMaxWidth);
    // String precision only cuts and never pads, so a huge value leaves "abc" as it is.
    EXPECT_EQ(Format("%.99999999s", { "abc" }), "abc");
    // Floating precision stops at 18 digits.
    EXPECT_EQ(Format("%.50f", { 0.5 }), "0.500000000000000000");
}

TEST(Format, LocaleSeparatorsApplyToEveryFloatingConversion)
{
    // FormatLocale takes the decimal separator first and the grouping separator second, as the
    // "1.234.567,50" result shows.
    const kv::FormatLocale german { QStringLiteral(","), QStringLiteral(".") };
    EXPECT_EQ(Format(german, "%n", { 1234567.5 }), "1.234.567,50");
    EXPECT_EQ(Format(german, "%.2f", { 3.14159 }), "3,14");
    EXPECT_EQ(Format(german, "%.3e", { 1234.5 }), "1,23E+003");
    EXPECT_EQ(Format(german, "%g", { 0.5 }), "0,5");
    // No grouping at all when the separator is empty; integers are never grouped.
    const kv::FormatLocale plain { QStringLiteral("."), QString() };
    EXPECT_EQ(Format(plain, "%.0n|%d", { 1234567, 1234567 }), "1234567|1234567");
}

} // namespace

// ---- The resource-string catalogue: its texts are Format strings callers fill.

#include <QRegularExpression>
#include <QSet>

#include "resource_strings.h"

namespace {

// Filled during static initialisation of this file: the catalogue must already be there.
const QString earlyCopy = _KVError;

// earlyCopy is filled during dynamic initialisation of this translation unit. Its order relative
// to other translation units is unspecified, so an empty copy would show that the catalogue
// depends on being built first.
TEST(ResourceStrings, AreReadyBeforeOtherGlobals)
{
    EXPECT_FALSE(earlyCopy.isEmpty());
    EXPECT_EQ(earlyCopy, _KVError);
}

TEST(ResourceStrings, EveryEntryIsNamedOnceAndHoldsOnlyWellFormedConversions)
{
    // Matches "%%" or one whole conversion: an optional "index:", an optional "-", width digits,
    // an optional "." precision, then a conversion letter in either case. The pattern has no "*",
    // so a star in a catalogue text counts as a stray %.
    static const QRegularExpression conversion(
        QStringLiteral("%%|%(\\d+:)?-?\\d*(\\.\\d*)?[dDuUxXeEfFgGnNmMpPsS]"));
    QSet<QString> names;
    for (const kv::ResourceString& entry : kv::resourceStrings()) {
        const QString name = QString::fromUtf16(entry.name);
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(name.startsWith(QStringLiteral("_KV")));
        // Each name may appear only once. SCOPED_TRACE puts the offending name in the failure
        // message.
        EXPECT_FALSE(names.contains(name));
        names.insert(name);
        EXPECT_FALSE(entry.text->trimmed().isEmpty());
        QString rest = *entry.text;
        // Removing every well-formed conversion leaves any malformed or lone % behind for the next
        // check.
        rest.remove(conversion);
        EXPECT_FALSE(rest.contains(u'%')) << "a stray % in: " << entry.text->toStdString();
    }
    // A lower bound, so that an empty or partly registered catalogue cannot pass trivially.
    EXPECT_GT(names.size(), 400);
}

TEST(ResourceStrings, TakeTheArgumentsTheirCallersPass)
{
    // text binds by reference to the catalogue string. mustContain lists pieces of the expected
    // output; for example, "1,234" shows that the text groups both the integer and the floating
    // 1234.
    struct Use {
        const QString& text;
        std::vector<kv::FormatArg> args;
        QStringList mustContain;
    };
    const Use uses[] = {
        { _KVBugReport, { "Saving", "SaveToFile" }, { "Saving", "SaveToFile" } },
        { _KVClosingATool, { "Twinspot7" }, { "Twinspot7" } },
        { _KVBasedOnNmanyFiles, { 1234 }, { "1,234" } },
        { _KVBasedOnNmanyFiles, { 1234.0 }, { "1,234" } },
        { _KVNManyXedOutOfN, { 3, "copied unchanged", 10 }, { "3", "copied unchanged", "10" } },
        { _KVNManyX, { 2.0, _KVFiles }, { "2", _KVFiles } },
        { _KVDiceCoefficientIs, { 10, 20, 3, 0.5 }, { "10", "20", "3", "0.500" } },
        { _KVItemNOfNAndLineNofN, { 1.0, 2.0, 3.0, 4.0 }, { "1", "2", "3", "4" } },
        { _KVLanguageFonts, { "English", 2057 }, { "English", "2057" } },
        { _KVMinimumFloatIs, { _KVLogRatio, 1.5 }, { _KVLogRatio, "1.500" } },
        { _KVXReachedYourPresetLimitsY, { _KVEntries, "1,000" }, { _KVEntries, "1,000" } },
        { _KVTextX, { " (1) a.txt" }, { " (1) a.txt" } },
        { _KVBatchXZipname, { "wordlist" }, { "wordlist" } },
        { _KVTookX, { "02:05" }, { "02:05" } },
        { _KVRewriteNTextsAsUTF16, { 1200.0 }, { "1,200", ".original" } },
        { _KVNotAValidNumberX, { "12a" }, { "12a" } },
    };
    // Each use renders its text with the listed arguments. The result must be free of
    // kFormatMarker and hold every expected piece, and SCOPED_TRACE prints it in full on failure.
    for (const Use& use : uses) {
        const QString out = kv::formatArgs(use.text, use.args);
        SCOPED_TRACE(out.toStdString());
        EXPECT_FALSE(out.contains(QString::fromUtf16(kv::kFormatMarker)));
        for (const QString& part : use.mustContain)
            EXPECT_TRUE(out.contains(part)) << part.toStdString();
    }
}

} // namespace
