// The engine against a plain regular-expression rendering of the same search
// words, on generated texts: every hit (offset and length) must agree.
#include "search_engine.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <random>
#include <vector>

using namespace kv;

namespace {

using Hits = std::vector<std::pair<qsizetype, qsizetype>>;

// One character that counts as part of a word in the generated texts.
const QString kWord = QStringLiteral("[A-Za-z0-9]");
// Holds everywhere except between two word characters, so it acts as a word edge that also accepts
// a non-word neighbour.
const QString kNoEdge = QStringLiteral("(?!(?<=[A-Za-z0-9])[A-Za-z0-9])");

// The typed search word as a regular expression, for a text written in the
// alphabet below (no apostrophes, tags or other middle characters).
QString rendered(QString typed, uint8_t flags, bool wordSearch)
{
    typed.replace(QRegularExpression("\\*+"), "*"); // "**" is one "*"
    QString body;
    const bool leadingStar = typed.startsWith(u'*');
    // The size test makes a lone "*" count only as a leading star.
    const bool trailingStar = typed.size() > 1 && typed.endsWith(u'*');
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QChar c = typed[i];
        const bool first = i == 0;
        const bool last = i == typed.size() - 1;
        if (c == u'*') {
            // In a word search, a trailing star that is not also first possessively takes the rest
            // of the word, and any other star lazily takes 0 to 1000 word characters. In a rule
            // search, a star at either end adds nothing and only frees that edge, while an inner
            // star lazily takes up to 1000 characters of any kind.
            if (wordSearch)
                body += (last && !first) ? kWord + "*+" : kWord + "{0,1000}?";
            else if (!first && !last)
                body += "[\\s\\S]{0,1000}?";
        } else if (c == u'?') {
            // The letters, digits and punctuation of the text alphabet; blanks and line breaks are
            // left out.
            body += "[A-Za-z0-9.,;]";
        } else if (c == u'^') {
            body += "[A-Za-z]";
        } else if (c == u'#') {
            // Digits, with a single "." or "," allowed only between digits: "1,000.5" matches
            // whole, and in "3.14." the final "." is not taken.
            body += "\\d(?:[.,]?\\d)*";
        } else if (c == u' ') {
            // Possessive, so one blank takes the whole run of blanks and line breaks.
            body += "\\s++";
        } else {
            body += QRegularExpression::escape(QString(c));
        }
    }
    // A star at an end frees that end and binds the other end even without the whole-word flag:
    // "walk*" with flags 0 gives left true and right false.
    bool left = flags & sw_whole_word;
    bool right = left;
    if (leadingStar || trailingStar) {
        left = !leadingStar;
        right = !trailingStar;
    }
    QString re = (left ? kNoEdge : QString()) + "(?:" + body + ")" + (right ? kNoEdge : QString());
    // A leading star in a word search must start at the start of a word, so no word character may
    // come just before the match.
    if (wordSearch && leadingStar)
        re = "(?<![A-Za-z0-9])" + re;
    return re;
}

// Collects the non-overlapping matches left to right and drops empty ones, since the engine
// reports no hit of length zero.
Hits regexHits(const QString& re, bool caseSensitive, const QString& text)
{
    QRegularExpression rx(
        re, caseSensitive ? QRegularExpression::NoPatternOption : QRegularExpression::CaseInsensitiveOption);
    EXPECT_TRUE(rx.isValid()) << re.toStdString();
    Hits out;
    auto it = rx.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.capturedLength() > 0)
            out.push_back({ m.capturedStart(), m.capturedLength() });
    }
    return out;
}

Hits engineHits(const QString& typed, uint8_t flags, bool wordSearch, const QString& text)
{
    // Both engines are built on each call. The word engine is used through its TSearchAndDoEngine
    // base, so a single call site serves both modes.
    TWLSearchAndDo words(1033);
    TSearchAndDoEngine rules(true, true, 1033);
    TSearchAndDoEngine& engine = wordSearch ? static_cast<TSearchAndDoEngine&>(words) : rules;
    Hits out;
    engine.PrepareFirst(
        reinterpret_cast<const char16_t*>(text.utf16()), text.size(), [&](const TSearchFoundRec& h) {
            out.push_back({ h.position, h.length });
            return true;
        });
    // The item is built the way a typed word is: the typed text, its translation and the flags.
    engine.SearchAndDo(TSearchWordItem(typed, TranslatedSearchWord(typed), flags));
    return out;
}

} // namespace

TEST(SearchDifferential, AgreesWithRegularExpressions)
{
    // A fixed seed makes any failure repeat on the next run.
    std::mt19937 rng(20261213);
    const auto pick = [&](const char* from) {
        const size_t n = std::strlen(from);
        return QChar(from[std::uniform_int_distribution<size_t>(0, n - 1)(rng)]);
    };
    int compared = 0;
    for (int round = 0; round < 1000; ++round) {
        QString text;
        const int len = std::uniform_int_distribution<int>(0, 300)(rng);
        for (int i = 0; i < len; ++i)
            text += pick("aaabbAB12 . ,;\n");
        QString sw;
        const int parts = std::uniform_int_distribution<int>(1, 6)(rng);
        for (int i = 0; i < parts; ++i)
            sw += pick("abAB1aab*?^# ");
        // Double blanks are skipped as well, because rendered turns each blank into a run of its
        // own.
        sw = sw.trimmed();
        // a search word needs one literal; blanks next to a "*" are left out
        if (!sw.contains(QRegularExpression("[abAB1]")) || sw.contains(QRegularExpression("\\* | \\*|  ")))
            continue;
        // The two flags are drawn independently, which gives all four combinations.
        const uint8_t flags = uint8_t(std::uniform_int_distribution<int>(0, 1)(rng) ? sw_whole_word : 0)
            | uint8_t(std::uniform_int_distribution<int>(0, 1)(rng) ? sw_case_sensitive : 0);
        for (bool wordSearch : { false, true }) {
            // word searches keep "*" inside a word
            if (wordSearch && sw.contains(QRegularExpression("\\*[^A-Za-z0-9]|[^A-Za-z0-9]\\*")))
                continue;
            const QString re = rendered(sw, flags, wordSearch);
            EXPECT_EQ(engineHits(sw, flags, wordSearch, text), regexHits(re, flags & sw_case_sensitive, text))
                << "search word '" << sw.toStdString() << "' flags " << int(flags) << " word " << wordSearch
                << "\nregex " << re.toStdString() << "\ntext '" << text.toStdString() << "'";
            ++compared;
        }
    }
    // Makes sure the filters above still leave a real number of comparisons out of the up to 2000
    // tried.
    EXPECT_GT(compared, 200);
}

TEST(SearchDifferential, AnyWordsBetweenAgreesWithRegularExpressions)
{
    std::mt19937 rng(77);
    const auto pick = [&](const char* from) {
        const size_t n = std::strlen(from);
        return QChar(from[std::uniform_int_distribution<size_t>(0, n - 1)(rng)]);
    };
    const auto part = [&] {
        QString p;
        for (int i = std::uniform_int_distribution<int>(1, 3)(rng); i > 0; --i)
            p += pick("aab1?^#");
        return p;
    };
    // One word followed by its separators; the repeat count that comes after it bounds how many
    // words the gap may hold.
    const QString gapWords = "(?:[A-Za-z0-9]+[^A-Za-z0-9]+)";
    for (int round = 0; round < 1000; ++round) {
        QString text;
        const int len = std::uniform_int_distribution<int>(0, 200)(rng);
        for (int i = 0; i < len; ++i)
            text += pick("aab1  .,ab");
        const QString left = part();
        const QString right = part();
        const bool counted = std::uniform_int_distribution<int>(0, 1)(rng);
        // "~2~" allows at most two words in between, and " ~ " allows the default of 25.
        const QString sw = left + (counted ? "~2~" : " ~ ") + right;
        const uint8_t flags = std::uniform_int_distribution<int>(0, 1)(rng) ? sw_whole_word : 0;
        // Both parts are rendered without the whole-word flag. The left part must end at a word
        // edge, then come separators and up to n gap words taken lazily, and the right part must
        // begin a word.
        const QString re = rendered(left, flags & ~sw_whole_word, false) + kNoEdge + "[^A-Za-z0-9]*"
            + gapWords + (counted ? "{0,2}?" : "{0,25}?") + "(?<![A-Za-z0-9])(?=[A-Za-z0-9])"
            + rendered(right, flags & ~sw_whole_word, false);
        // The whole-word flag binds only the outer ends of the whole phrase.
        const QString bounded = (flags & sw_whole_word) ? kNoEdge + "(?:" + re + ")" + kNoEdge : re;
        // Both engines must give the same hits. The case flag is never drawn here, so the regular
        // expression ignores case.
        for (bool wordSearch : { false, true })
            EXPECT_EQ(engineHits(sw, flags, wordSearch, text), regexHits(bounded, false, text))
                << "search word '" << sw.toStdString() << "' flags " << int(flags) << "\nregex "
                << bounded.toStdString() << "\ntext '" << text.toStdString() << "'";
    }
}
