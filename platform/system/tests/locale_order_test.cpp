#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include <unicode/ucol.h>

#include <QStringList>

#include "locale_order.h"

using namespace kv;

TEST(LocaleOrder, LcidsAndLocaleNamesRoundTrip)
{
    struct {
        uint32_t lcid;
        const char* name;
        const char* english;
        const char16_t* native;
    } cases[] = {
        { 1033, "en_US", "English (United States)", u"English (United States)" },
        { 1031, "de_DE", "German (Germany)", u"Deutsch (Deutschland)" },
        { 1053, "sv_SE", "Swedish (Sweden)", u"svenska (Sverige)" },
        { 3082, "es_ES", "Spanish (Spain)", u"espa\u00F1ol (Espa\u00F1a)" },
        { 1034, "es_ES@collation=traditional", nullptr, nullptr },
        { 1028, "zh_Hant_TW", "Chinese (Traditional, Taiwan)", nullptr },
        { 1049, "ru_RU", "Russian (Russia)",
            u"\u0440\u0443\u0441\u0441\u043A\u0438\u0439 (\u0420\u043E\u0441\u0441\u0438\u044F)" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lcidToLocaleName(c.lcid), QString::fromLatin1(c.name)) << c.lcid;
        EXPECT_EQ(localeNameToLcid(QString::fromLatin1(c.name)), c.lcid) << c.name;
        if (c.english) {
            EXPECT_EQ(lcidDisplayName(c.lcid), QString::fromUtf8(c.english)) << c.lcid;
        }
        if (c.native) {
            EXPECT_EQ(lcidDisplayName(c.lcid, true), QString::fromUtf16(c.native)) << c.lcid;
        }
    }
    // Other spellings of a name.
    EXPECT_EQ(localeNameToLcid("de-DE"), 1031u);
    EXPECT_EQ(localeNameToLcid("de_de"), 1031u);
    EXPECT_EQ(localeNameToLcid("de"), 7u);
    // Names and numbers of no language.
    for (uint32_t lcid : { 0u, 0xFEu, 0xFFFFu, 0x12345678u }) {
        EXPECT_EQ(lcidToLocaleName(lcid), QString()) << lcid;
        EXPECT_EQ(lcidDisplayName(lcid), QString()) << lcid;
    }
    for (const char* name : { "", "xx_YY", "root", "not a locale" })
        EXPECT_EQ(localeNameToLcid(QString::fromLatin1(name)), 0u) << name;
}

TEST(LocaleOrder, WordsSortInTheLanguagesOrder)
{
    struct {
        uint32_t lcid;
        std::vector<const char16_t*> sorted; // strictly ascending, case-sensitive
    } cases[] = {
        { 1033, { u"a", u"A", u"cote", u"cot\u00E9", u"c\u00F4te", u"c\u00F4t\u00E9", u"Zulu" } },
        // German: umlauts sort with their base letter.
        { 1031, { u"\u00E4hnlich", u"Apfel", u"\u00C4pfel", u"B\u00E4r", u"Bart", u"Zebra" } },
        // Swedish: a ring, a diaeresis and o diaeresis follow z.
        { 1053, { u"apa", u"vy", u"wok", u"zebra", u"\u00E5sna", u"\u00E4pple", u"\u00F6l" } },
        // Spanish (modern): n tilde is a letter after n; ch is c then h.
        { 3082, { u"chico", u"cuna", u"nada", u"nube", u"\u00F1u", u"oso" } },
        // Spanish (traditional): ch is a letter after c.
        { 1034, { u"cuna", u"curso", u"chico", u"dado" } },
        // No language: the root order still puts accented letters with their base.
        { 0, { u"apple", u"\u00E4rger", u"banana" } },
    };
    for (const auto& c : cases) {
        const Collator& coll = Collator::forLcid(c.lcid, true);
        for (size_t i = 0; i + 1 < c.sorted.size(); ++i) {
            const QString a = QString::fromUtf16(c.sorted[i]);
            const QString b = QString::fromUtf16(c.sorted[i + 1]);
            EXPECT_EQ(coll.compare(a, b), -1)
                << c.lcid << ": " << a.toStdString() << " < " << b.toStdString();
            EXPECT_EQ(coll.compare(b, a), 1) << c.lcid;
            EXPECT_LT(coll.sortKey(a), coll.sortKey(b)) << c.lcid << ": " << a.toStdString();
        }
    }
    EXPECT_EQ(Collator::forLcid(0, true).localeName(), QString());
    EXPECT_EQ(Collator::forLcid(1053, true).localeName(), "sv_SE");
}

TEST(LocaleOrder, CaseInsensitiveEqualityIsNotTheSameWord)
{
    const Collator& cs = Collator::forLcid(kDefaultLcid, true);
    const Collator& ci = Collator::forLcid(kDefaultLcid, false);
    EXPECT_EQ(cs.compare(u"cat", u"Cat"), -1);
    EXPECT_EQ(ci.compare(u"cat", u"Cat"), 0);
    EXPECT_EQ(ci.compare(u"cat", u"c\u00E1t"), -1); // accents still count
    EXPECT_EQ(ci.sortKey(u"CAT"), ci.sortKey(u"cat"));

    EXPECT_FALSE(sameWord(ci, u"Cat", u"cat"));
    EXPECT_TRUE(sameWord(ci, u"cat", u"cat"));
    // A control character the collator ignores still makes another word.
    EXPECT_EQ(cs.compare(u"cat", u"ca\u0001t"), 0);
    EXPECT_FALSE(sameWord(cs, u"cat", u"ca\u0001t"));

    EXPECT_EQ(compareStringW(kDefaultLcid, NORM_IGNORECASE, u"Cat", -1, u"cat", 3), CSTR_EQUAL);
    EXPECT_EQ(compareStringW(kDefaultLcid, 0, u"cat", -1, u"Cat", -1), CSTR_LESS_THAN);
    EXPECT_EQ(compareStringW(1053, 0, u"\u00E4", 1, u"z", 1), CSTR_GREATER_THAN);
    EXPECT_EQ(compareStringW(1031, 0, u"\u00E4", 1, u"z", 1), CSTR_LESS_THAN);
    EXPECT_EQ(compareStringW(1033, 0, u"abc", 2, u"abd", 2), CSTR_EQUAL); // lengths are honoured
    EXPECT_EQ(compareStringW(1033, 0, nullptr, 0, u"", -1), CSTR_EQUAL);
    EXPECT_EQ(compareStringW(1033, 0, nullptr, 1, u"a", 1), 0);
    EXPECT_EQ(compareStringW(1033, 0, u"a", -2, u"a", 1), 0);
    EXPECT_EQ(compareStringA(1053, NORM_IGNORECASE, "\u00C4PPLE", "\u00E4pple"), CSTR_EQUAL);
}

TEST(LocaleOrder, WordOrderIsTotalAndMatchesItsSortKeys)
{
    const QStringList words = { "cat", "Cat", "CAT", "c\u00E1t", "ca\u0001t", "cat\u200D", "co-op", "coop",
        "Co-op", "", "a", "\u00E4", "ae", "\U0001D400", "cats",
        // Words that differ by a trailing mark only, beginning with code units
        // whose high byte is not 0.
        "\u4E2D", "\u4E2D\u0301", "\u0430", "\u0430\u0301", "\u0430\u0300" };
    for (bool caseSensitive : { true, false }) {
        const Collator& coll = Collator::forLcid(1031, caseSensitive);
        for (const QString& a : words) {
            for (const QString& b : words) {
                const int r = compareWords(coll, a, b);
                EXPECT_EQ(r == 0, a == b) << a.toStdString() << " / " << b.toStdString();
                EXPECT_EQ(r, -compareWords(coll, b, a));
                const int c = coll.compare(a, b);
                if (c != 0) {
                    EXPECT_EQ(r, c) << "the collator's order is kept";
                }
                const QByteArray ka = wordSortKey(coll, a), kb = wordSortKey(coll, b);
                EXPECT_EQ(r, ka < kb ? -1 : (kb < ka ? 1 : 0)) << a.toStdString() << " / " << b.toStdString();
            }
        }
        // Sorting by key and by comparison give the same list.
        QStringList byCompare = words, byKey = words;
        std::sort(byCompare.begin(), byCompare.end(),
            [&](const QString& a, const QString& b) { return compareWords(coll, a, b) < 0; });
        std::sort(byKey.begin(), byKey.end(),
            [&](const QString& a, const QString& b) { return wordSortKey(coll, a) < wordSortKey(coll, b); });
        EXPECT_EQ(byCompare, byKey);
    }
}

// Keys are appended after what the buffer holds, short ones and ones longer
// than the collator is first asked for alike.
TEST(LocaleOrder, SortKeysAppendAfterWhatIsThere)
{
    const Collator& coll = Collator::forLcid(1033, true);
    const QString longWord = QString(400, u'a');
    const QStringList words = { "cat", "", longWord + "c", longWord + "b", "Cat" };
    QByteArray all("held");
    QList<QByteArray> keys;
    for (const QString& w : words) {
        const qsizetype before = all.size();
        const size_t n = coll.appendSortKey(w, all);
        keys << all.mid(before);
        EXPECT_EQ(keys.back().size(), qsizetype(n));
        EXPECT_EQ(keys.back(), coll.sortKey(w)) << w.size();
    }
    EXPECT_TRUE(all.startsWith("held"));
    EXPECT_GT(keys[2].size(), 256);
    EXPECT_LT(keys[3], keys[2]);
    EXPECT_LT(keys[0], keys[4]);
}

// Words of the letters a to z alone may be keyed without asking ICU: their
// keys stay ICU's own, in languages that join or weigh these letters in
// their own way (Czech ch, Danish aa and upper case first, Lithuanian y,
// Estonian z, traditional Spanish ch, reordered scripts, French accents
// backwards) as in those that do not, for every length and either case rule;
// and so do those of the letters A to Z alone.
TEST(LocaleOrder, KeysOfPlainLettersAreIcusOwn)
{
    std::vector<QString> words;
    for (char16_t x = u'a'; x <= u'z'; ++x) {
        words.push_back(QString(QChar(x)));
        for (char16_t y = u'a'; y <= u'z'; ++y)
            words.push_back(QString(QChar(x)) + QChar(y));
    }
    std::mt19937 rng(3);
    for (int length = 1; length <= 70; ++length)
        for (int i = 0; i < 20; ++i) {
            QString w;
            for (int k = 0; k < length; ++k)
                w += QChar(char16_t(u'a' + rng() % 26));
            words.push_back(w);
        }
    for (const char* w : { "chata", "aarhus", "yra", "zoo", "llama", "dzsungel", "Cat", "caT", "c\u00E1t", "", "a-b", "a1" })
        words.push_back(QString::fromUtf8(w));
    // The same words in capitals (words counted in capitals are keyed so too).
    for (size_t i = 0, n = words.size(); i < n; ++i)
        words.push_back(words[i].toUpper());
    for (const char* w : { "CHATA", "Ch", "AARHUS", "Aa", "DZS" })
        words.push_back(QString::fromUtf8(w));
    for (const uint32_t lcid : { 1033u, 1029u, 1030u, 1063u, 1061u, 1034u, 1038u, 1049u, 2052u, 1036u, 3084u, 0u }) {
        for (const bool caseSensitive : { true, false }) {
            const Collator& coll = Collator::forLcid(lcid, caseSensitive);
            UErrorCode status = U_ZERO_ERROR;
            const QByteArray locale = coll.localeName().isEmpty() ? QByteArray("root") : coll.localeName().toLatin1();
            UCollator* icu = ucol_open(locale.constData(), &status);
            ASSERT_TRUE(U_SUCCESS(status)) << lcid;
            ucol_setStrength(icu, caseSensitive ? UCOL_TERTIARY : UCOL_SECONDARY);
            for (const QString& w : words) {
                uint8_t key[1024];
                const int32_t n = ucol_getSortKey(icu, reinterpret_cast<const UChar*>(w.utf16()), int32_t(w.size()), key, 1024);
                ASSERT_GT(n, 0);
                EXPECT_EQ(coll.sortKey(w), QByteArray(reinterpret_cast<const char*>(key), n - 1))
                    << lcid << (caseSensitive ? " case-sensitive: " : ": ") << w.toStdString();
            }
            ucol_close(icu);
        }
    }
}

TEST(LocaleOrder, EachThreadHasItsOwnCollator)
{
    const Collator* mine = &Collator::forLcid(1053, true);
    EXPECT_EQ(&Collator::forLcid(1053, true), mine);
    EXPECT_NE(&Collator::forLcid(1053, false), mine);

    std::vector<const Collator*> theirs(4, nullptr);
    std::vector<int> wrong(theirs.size(), 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < theirs.size(); ++t) {
        threads.emplace_back([&, t] {
            theirs[t] = &Collator::forLcid(1053, true);
            for (int i = 0; i < 2000; ++i) {
                if (compareStringW(1053, 0, u"\u00E4pple", -1, u"zebra", -1) != CSTR_GREATER_THAN
                    || Collator::forLcid(1053, true).compare(u"apa", u"\u00F6l") != -1)
                    ++wrong[t];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (size_t t = 0; t < theirs.size(); ++t) {
        EXPECT_NE(theirs[t], mine);
        EXPECT_EQ(wrong[t], 0);
    }
}

TEST(LocaleOrder, TheCaseInsensitiveKeyStartsTheCaseSensitiveOne)
{
    // Words that differ by case, accents, width, ignorable characters and
    // script, in languages with their own rules (French accents backwards,
    // traditional Spanish, Turkish dotted i, Japanese kana).
    const QStringList words = { "", "a", "A", "cote", "C\u00F4te", "c\u00F4t\u00E9", "CH", "chico", "Ira",
        "\u0130stanbul", "\u0131rmak", "Stra\u00DFe", "STRASSE", "\uFF21\uFF22", "\u30A2\u3042", "\u200D",
        "x\u00ADy", "\u0410\u0431\u0432", "\u03A3\u03C3\u03C2", "n\u0301", "1\uFF11", "\U0001D400b" };
    for (const uint32_t lcid : { 0u, 1033u, 3084u, 1034u, 1055u, 1041u, 1053u }) {
        const Collator& sensitive = Collator::forLcid(lcid, true);
        const Collator& insensitive = Collator::forLcid(lcid, false);
        for (const QString& w : words) {
            const QByteArray full = sensitive.sortKey(w);
            const size_t n = sensitive.caseInsensitiveLength(full.constData(), size_t(full.size()));
            EXPECT_EQ(full.left(qsizetype(n)), insensitive.sortKey(w)) << lcid << " " << w.toStdString();
        }
    }
}
