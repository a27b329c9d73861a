#include <gtest/gtest.h>

#include <QString>

#include "text_case.h"

using namespace kv;

namespace {

QString q(const char16_t* s)
{
    return QString::fromUtf16(s);
}

std::string show(const QString& s)
{
    std::string out;
    for (QChar c : s)
        out += QString::asprintf("%04X ", c.unicode()).toStdString();
    return out;
}

} // namespace

TEST(TextCase, FoldComposesPrecomposedCharacters)
{
    struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        { u"e\u0301", u"\u00E9" },
        { u"Cafe\u0301 au lait", u"Caf\u00E9 au lait" },
        { u"A\u030A", u"\u00C5" },
        { u"a\u0302\u0323", u"\u1EAD" }, // marks in either order give one letter
        { u"a\u0323\u0302", u"\u1EAD" },
        { u"\u212B", u"\u00C5" }, // Angstrom sign folds to the letter
        { u"\u1100\u1161", u"\uAC00" }, // Hangul jamo to syllable
        { u"q\u0301", u"q\u0301" }, // no precomposed form: left as it is
        { u"\u0301a", u"\u0301a" }, // a mark with nothing before it
        { u"\u00E9t\u00E9", u"\u00E9t\u00E9" },
        { u"", u"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(show(foldPrecomposed(q(c.in))), show(q(c.out))) << show(q(c.in));
}

TEST(TextCase, FoldInSlicesNeverSplitsACompositionRun)
{
    const QString unit = q(u"xe\u0301\u0327 a\u0323\u0302\U0001F600\u1100\u1161\u11A8 ");
    QString text;
    for (int i = 0; i < 40; ++i)
        text += unit;
    const QString whole = detail::foldPrecomposedInSlices(text, text.size() + 1);
    EXPECT_LT(whole.size(), text.size());
    for (qsizetype slice = 3; slice <= 9; ++slice) // the longest run here is 3 units
        EXPECT_EQ(show(detail::foldPrecomposedInSlices(text, slice)), show(whole)) << "slice " << slice;
}

// A text folded piece by piece, whatever the cuts, folds as the whole: marks,
// jamo and surrogate pairs cut off by a piece's end join the next piece.
TEST(TextCase, FoldingPieceByPieceMatchesTheWhole)
{
    const QString texts[] = {
        q(u"xe\u0301\u0327 a\u0323\u0302\U0001F600\u1100\u1161\u11A8 \u201Cq\u201D\u2013\u212B"),
        q(u"plain ASCII and caf\u00E9 with \u20AC and \u2019 only"),
        q(u"\u0301\u0301e"), // marks before any base
        q(u"e\u0301"),
    };
    for (const QString& text : texts) {
        const QString whole = foldPrecomposed(text);
        for (qsizetype piece = 1; piece <= 5; ++piece) {
            PrecomposedFolder folder;
            QString out;
            for (qsizetype at = 0; at < text.size(); at += piece)
                folder.fold(QStringView(text).mid(at, piece), false, out);
            folder.fold({}, true, out);
            EXPECT_EQ(show(out), show(whole)) << "pieces of " << piece << ": " << show(text);
        }
    }
}

TEST(TextCase, SimpleCasingKeepsLengthAndPlaces)
{
    struct {
        const char16_t* in;
        const char16_t* upper;
        const char16_t* lower;
    } cases[] = {
        { u"Stra\u00DFe", u"STRA\u00DFE", u"stra\u00DFe" }, // sharp s has no one-letter capital
        { u"\u1E9E", u"\u1E9E", u"\u00DF" }, // capital sharp s
        { u"\u0131i", u"II", u"\u0131i" }, // dotless and dotted small i
        { u"\u0130I", u"\u0130I", u"ii" }, // dotted capital I lowers to plain i
        { u"\u03BF\u03B4\u03CC\u03C2", u"\u039F\u0394\u038C\u03A3", u"\u03BF\u03B4\u03CC\u03C2" },
        { u"\u039F\u0394\u039F\u03A3", u"\u039F\u0394\u039F\u03A3",
            u"\u03BF\u03B4\u03BF\u03C3" }, // no final form made
        { u"\u01C5", u"\u01C4", u"\u01C6" }, // titlecase digraph
        { u"\u0149\uFB01\u0587", u"\u0149\uFB01\u0587", u"\u0149\uFB01\u0587" }, // only full mappings exist
        { u"\u00FF\u0444", u"\u0178\u0424", u"\u00FF\u0444" },
        { u"\U00010428x", u"\U00010400X", u"\U00010428x" }, // supplementary letters as pairs
        { u"\U00010400", u"\U00010400", u"\U00010428" },
        { u"a\xD801z\xDC00", u"A\xD801Z\xDC00", u"a\xD801z\xDC00" }, // lone halves untouched
        { u"Mixed 42 \u00C9t\u00C9!", u"MIXED 42 \u00C9T\u00C9!", u"mixed 42 \u00E9t\u00E9!" },
    };
    for (const auto& c : cases) {
        const QString in = q(c.in);
        const QString up = upperKeepLength(in);
        const QString low = lowerKeepLength(in);
        EXPECT_EQ(show(up), show(q(c.upper))) << show(in);
        EXPECT_EQ(show(low), show(q(c.lower))) << show(in);

        std::u16string buf(c.in);
        upperInPlace(buf.data(), buf.size());
        EXPECT_EQ(show(QString::fromStdU16String(buf)), show(up)) << show(in);
        buf = c.in;
        lowerInPlace(buf.data(), buf.size());
        EXPECT_EQ(show(QString::fromStdU16String(buf)), show(low)) << show(in);
    }
}

TEST(TextCase, InPlaceStopsAtTheGivenLength)
{
    // A pair cut by the length is two lone halves: nothing past n changes.
    std::u16string buf = u"ab\U00010428cd";
    upperInPlace(buf.data(), 3);
    EXPECT_EQ(buf, std::u16string(u"AB\U00010428cd"));
}

// Capitals in the text's language, one unit for one unit.
TEST(TextCase, CapitalsInALanguageKeepTheLength)
{
    struct {
        const char* locale;
        const char16_t* in;
        const char16_t* upper;
    } cases[] = {
        { "tr_TR", u"istanbul \u0131l\u0131k \u011Fi", u"\u0130STANBUL ILIK \u011E\u0130" },
        { "az_Latn_AZ", u"bir", u"B\u0130R" },
        { "tr-TR", u"i", u"\u0130" }, // a language tag names the language too
        { "tr_TR", u"stra\u00DFe \uFB01", u"STRA\u00DFE \uFB01" }, // longer capitals: the one-to-one one
        { "tr_TR", u"\U00010428i", u"\U00010400\u0130" },
        { "tr_TR", u"a\xD801i", u"A\xD801\u0130" }, // a lone half stays
        { "el_GR", u"\u03AC\u03BB\u03C6\u03B1 \u03C2", u"\u0391\u039B\u03A6\u0391 \u03A3" }, // no tonos
        { "en_US", u"istanbul \u0131l\u0131k", u"ISTANBUL ILIK" },
        { "", u"istanbul \u03AC", u"ISTANBUL \u0386" },
        { "de_DE", u"stra\u00DFe", u"STRA\u00DFE" },
    };
    for (const auto& c : cases) {
        std::u16string buf(c.in);
        upperInPlace(buf.data(), buf.size(), QByteArray(c.locale));
        EXPECT_EQ(show(QString::fromStdU16String(buf)), show(q(c.upper))) << c.locale << ": " << show(q(c.in));
    }
    // The length given ends the work, in a special language as in others.
    std::u16string buf = u"iii";
    upperInPlace(buf.data(), 2, "tr");
    EXPECT_EQ(buf, std::u16string(u"\u0130\u0130i"));
}
