/*
 * Tests TLinguaKvane, a list of Tfixed_lang_details32 records, and the unit functions around it.
 * Records are built with language(), which zeroes every byte, so whole records can be compared
 * with memcmp after a round trip. The list is written as UTF-16 INI text with one section per
 * language. It is read back from strings or from files in several encodings and sorted by
 * preference on loading. It refuses to overwrite a file it failed to read. The last tests cover
 * start-up, preference texts and how the system code pages follow the main language.
 */
#include <gtest/gtest.h>

#include "suite_languages.h"
#include "resource_strings.h"
#include "ansi_text.h"
#include "tool_tables.h"
#include "codepages.h"
#include "kv_test_support.h"
#include "kvhub7.h"
#include "locale_order.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <functional>

#include <sys/stat.h>

namespace {

using Details = Tfixed_lang_details32;

// Zeroes padding and reserved bytes too before it sets the name, LCID and preference, so two
// records built the same way compare equal byte for byte.
Details language(const QString& name, int32_t lcid, uint8_t preference)
{
    Details d;
    std::memset(&d, 0, sizeof d);
    kv::setFixedString(d.languageName, std::size(d.languageName), name);
    d.lcid = lcid;
    d.preference = preference;
    return d;
}

QString nameOf(const Details& d)
{
    return kv::fixedString(d.languageName, std::size(d.languageName));
}

QString nameAt(const TLinguaKvane& list, int i)
{
    // Items(i) returns nullptr when i is out of range, so this is only called with valid indexes.
    return nameOf(list.Items(i)->data);
}

QStringList namesOf(const TLinguaKvane& list)
{
    // SkipEmptyParts drops empty names, which is why a nameless section counts in Count() but is
    // missing here.
    return list.NamesOfAllLanguages().split(u'\t', Qt::SkipEmptyParts);
}

// The FF FE mark, then the raw UTF-16 code units in host order. This matches the file bytes only
// on a little-endian host.
QByteArray utf16LeWithBom(const QString& text)
{
    QByteArray out("\xFF\xFE", 2);
    out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return out;
}

} // namespace

TEST(LanguagesFile, WritesTheSectionsAndReadsBackTheSameLanguages)
{
    // A language the system names, one it does not (LCID 0 keeps its own name),
    // non-ASCII texts, every field set, the longest texts the record holds.
    const QString german = kv::lcidDisplayName(1031);
    ASSERT_FALSE(german.isEmpty());
    Details de = language(german, 1031, lpAlternative);
    de.windowsCodePage = 1252;
    de.dosCodePage = 850;
    de.hyphenBreaksWord = 1;
    de.fontCharset = 0;
    de.fontSize = 11;
    kv::setFixedString(de.fontName, std::size(de.fontName), QStringLiteral("DejaVu Sans"));
    kv::setFixedString(de.extraSymbols, std::size(de.extraSymbols), QStringLiteral("'-"));

    // 11 characters plus 39 'x' make 50, the longest name the record holds (the parse test cuts
    // sixty characters to 50). LCID 0 keeps this name.
    Details own = language(QStringLiteral("Ŋorth Sámi ") + QString(39, u'x'), 0, lpMain);
    own.windowsCodePage = 65001;
    own.dosCodePage = 437;
    own.fontCharset = 204;
    own.fontSize = 30;
    own.extraSymbolsAtStart = 1;
    own.extraSymbolsAtEnd = 1;
    kv::setFixedString(own.fontName, std::size(own.fontName), QString(100, u'F'));
    // Ten UTF-16 units, with 𝔸 taking two, which fills extraSymbols.
    kv::setFixedString(own.extraSymbols, std::size(own.extraSymbols), QStringLiteral("ʼ·&𝔸'\"=[]"));

    Details greek = language(kv::lcidDisplayName(1032), 1032, lpAvailable);
    greek.windowsCodePage = 1253;

    // They are added in rising preference so that the read must reorder them.
    TLinguaKvane written;
    written.AddALanguage(greek);
    written.AddALanguage(de);
    written.AddALanguage(own);

    kv::test::ScratchDir dir;
    const QString file = dir.file(QStringLiteral("KV7_language_choices.ini"));
    ASSERT_TRUE(written.SavedToFile(file));

    // Expected text of one section: the name as the header and as a key, each key on its own CRLF
    // line in this order, flags as YES/NO, and a blank line after.
    const QString germanSection = u'[' + german + "]\r\n" + "language name=" + german
        + "\r\n"
          "sort as in=1031\r\n"
          "preference=alternative language\r\n"
          "hyphen breaks word=YES\r\n"
          "Windows codepage=1252\r\n"
          "Dos codepage=850\r\n"
          "font name=DejaVu Sans\r\n"
          "font character set=0\r\n"
          "font size=11\r\n"
          "extra ANSI symbols within a word='-\r\n"
          "allow extra symbols at start of word=NO\r\n"
          "allow extra symbols at end of word=NO\r\n"
          "\r\n";
    const QByteArray bytes = kv::test::readAll(file);
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    // mid(2) drops the mark so the section is found inside the body.
    EXPECT_TRUE(bytes.contains(utf16LeWithBom(germanSection).mid(2))) << "the German section as written";

    TLinguaKvane read;
    ASSERT_TRUE(read.LoadedFromFile(file));
    ASSERT_EQ(read.Count(), 3);
    // Sorted by preference, highest first; the main language is current.
    const Details expected[] = { own, de, greek };
    for (int i = 0; i < 3; ++i) {
        Details got;
        ASSERT_TRUE(read.GetLanguageDetails(i, got));
        EXPECT_EQ(std::memcmp(&got, &expected[i], sizeof got), 0)
            << "language " << i << " " << nameOf(got).toStdString();
    }
    EXPECT_EQ(read.CurrentLangNum, 0);

    // Saving what was read gives the same file again.
    const QString again = dir.file(QStringLiteral("again.ini"));
    ASSERT_TRUE(read.SavedToFile(again));
    // This list is added in the order the read produced, so SaveToStrings gives the lines the
    // second file should hold: joined with CRLF and ending with one CRLF after a mark.
    TLinguaKvane sorted;
    sorted.AddALanguage(own);
    sorted.AddALanguage(de);
    sorted.AddALanguage(greek);
    QStringList lines;
    sorted.SaveToStrings(lines);
    EXPECT_EQ(kv::test::readAll(again), utf16LeWithBom(lines.join(QStringLiteral("\r\n")) + "\r\n"));
}

TEST(LanguagesFile, ParsesKeyLines)
{
    struct Case {
        const char* what;
        QStringList lines;
        std::function<void(const Details&)> check;
    };
    const QString sixty = QString(50, u'a') + QString(10, u'b');
    // Each case loads lines under one [x] header into a fresh list and checks its one language.
    const Case cases[] = {
        { "blanks before '=' are dropped, those after it stay",
            { "[x]", "  language name   =  Spaced  ", "font name\t= Arial" },
            [](const Details& d) {
                // The value loses its trailing blanks but keeps its leading ones, so '  Spaced  '
                // reads as '  Spaced'. The tab before '=' is dropped like the spaces.
                EXPECT_EQ(nameOf(d), "  Spaced");
                EXPECT_EQ(kv::fixedString(d.fontName, 101), " Arial");
            } },
        { "keys are case-sensitive; unknown keys and lines without '=' are ignored",
            { "[x]", "language name=Kept", "Language Name=Other", "colour=red", "language name Other",
                "language name", "language name=" },
            [](const Details& d) { EXPECT_EQ(nameOf(d), "Kept"); } },
        { "bad numbers leave the field as it was",
            { "[x]", "Windows codepage=1250", "Windows codepage=12x5", "Dos codepage=852", "Dos codepage=",
                "font size=9", "font size=nine", "sort as in=99999999999", "font character set=- 1" },
            [](const Details& d) {
                // Each field keeps its last good value. '12x5', an empty value, 'nine' and '- 1'
                // (a blank after the sign) are rejected. 99999999999 does not fit in 32 bits, so
                // lcid stays 0.
                EXPECT_EQ(d.windowsCodePage, 1250);
                EXPECT_EQ(d.dosCodePage, 852);
                EXPECT_EQ(d.fontSize, 9);
                EXPECT_EQ(d.lcid, 0);
                EXPECT_EQ(d.fontCharset, 0);
            } },
        { "numbers keep their low 16 or 8 bits; a blank after '=' is allowed",
            { "[x]", "Windows codepage=70000", "Dos codepage=-1", "font character set=  461",
                "font size=+300" },
            [](const Details& d) {
                // 70000 & 0xFFFF is 4464, and -1 becomes 0xFFFF in the 16-bit fields. 461 & 0xFF
                // is 205 and 300 & 0xFF is 44 in the 8-bit fields. A leading '+' and blanks before
                // the digits are accepted.
                EXPECT_EQ(d.windowsCodePage, 70000 & 0xFFFF);
                EXPECT_EQ(d.dosCodePage, 0xFFFF);
                EXPECT_EQ(d.fontCharset, 461 & 0xFF);
                EXPECT_EQ(d.fontSize, 300 & 0xFF);
            } },
        { "texts are cut to what the record holds",
            { "[x]", "language name=" + sixty, "font name=" + QString(120, u'f'),
                "extra ANSI symbols within a word=0123456789ABC" },
            [&](const Details& d) {
                // Each text is cut to one unit less than the size passed to fixedString, leaving
                // room for the terminator.
                EXPECT_EQ(nameOf(d), sixty.left(50));
                EXPECT_EQ(kv::fixedString(d.fontName, 101), QString(100, u'f'));
                EXPECT_EQ(kv::fixedString(d.extraSymbols, 11), "0123456789");
            } },
        { "a cut never splits a surrogate pair", { "[x]", "extra ANSI symbols within a word=012345678𝔸" },
            [](const Details& d) { EXPECT_EQ(kv::fixedString(d.extraSymbols, 11), "012345678"); } },
        { "yes in any case, and the localised word, set a flag; other words do not",
            { "[x]", "hyphen breaks word=yes", "allow extra symbols at start of word=" + _KVYes.toUpper(),
                "allow extra symbols at end of word=JA" },
            [](const Details& d) {
                // Lower-case 'yes' and the upper-cased localised word both set a flag; 'JA' does
                // not.
                EXPECT_EQ(d.hyphenBreaksWord, 1);
                EXPECT_EQ(d.extraSymbolsAtStart, 1);
                EXPECT_EQ(d.extraSymbolsAtEnd, 0);
            } },
        { "only the exact preference texts count",
            { "[x]", "preference=Main language", "preference= main language" },
            [](const Details& d) { EXPECT_EQ(d.preference, lpNotInstalled); } },
        { "a name the user gave is kept, whatever locale it sorts as",
            { "[x]", "language name=My German", "sort as in=1031" },
            [](const Details& d) {
                // Unlike the next case, this stored name is not the system's name of another
                // locale, so it survives the 1031 sort locale.
                EXPECT_EQ(d.lcid, 1031);
                EXPECT_EQ(nameOf(d), "My German");
            } },
        { "a stored name that is the system's name of another locale gives way to the system's name",
            { "[x]", "language name=" + kv::lcidDisplayName(1036), "sort as in=1031" },
            [](const Details& d) { EXPECT_EQ(nameOf(d), kv::lcidDisplayName(1031)); } },
        { "a language without a name takes the system's name", { "[x]", "sort as in=1031" },
            [](const Details& d) { EXPECT_EQ(nameOf(d), kv::lcidDisplayName(1031)); } },
        { "a locale the system does not name keeps the stored name",
            { "[x]", "sort as in=0", "language name=Klingon" },
            [](const Details& d) { EXPECT_EQ(nameOf(d), "Klingon"); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLinguaKvane list;
        list.LoadFromStrings(c.lines);
        // One header always yields exactly one language, even when every key line is rejected.
        ASSERT_EQ(list.Count(), 1);
        c.check(list.Items(0)->data);
    }
}

// A language the user made from another keeps its own name when read back, beside the one it
// was made from: nothing is merged, nothing is written twice, and each keeps its own details.
TEST(LanguagesFile, ALanguageTheUserNamedComesBackUnderItsName)
{
    const QString russian = kv::lcidDisplayName(1049);
    ASSERT_FALSE(russian.isEmpty());
    Details system = language(russian, 1049, lpMain);
    system.fontSize = 10;
    kv::setFixedString(system.fontName, std::size(system.fontName), QStringLiteral("Sans A"));
    kv::setFixedString(system.extraSymbols, std::size(system.extraSymbols), QStringLiteral("-"));
    Details own = language(QStringLiteral("Russian old style"), 1049, lpAlternative);
    own.fontSize = 14;
    kv::setFixedString(own.fontName, std::size(own.fontName), QStringLiteral("Sans B"));
    kv::setFixedString(own.extraSymbols, std::size(own.extraSymbols), QStringLiteral("\u0463"));

    kv::test::ScratchDir dir;
    const QString file = dir.file(QStringLiteral("KV7_language_choices.ini"));
    TLinguaKvane written;
    written.AddALanguage(own);
    written.AddALanguage(system);
    ASSERT_TRUE(written.SavedToFile(file));

    // The second round reads the file the first round saved, so a save after a load must still
    // keep both sections apart.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        TLinguaKvane read;
        ASSERT_TRUE(read.LoadedFromFile(file));
        // The main language comes first even though own was added first.
        ASSERT_EQ(namesOf(read), QStringList({ russian, QStringLiteral("Russian old style") }));
        const int mine = read.IndexOfLanguageName(QStringLiteral("Russian old style"));
        ASSERT_EQ(mine, 1);
        EXPECT_EQ(kv::fixedString(read.Items(mine)->data.fontName, 101), "Sans B");
        EXPECT_EQ(read.Items(mine)->data.fontSize, 14);
        EXPECT_EQ(kv::fixedString(read.Items(mine)->data.extraSymbols, 11), QStringLiteral("\u0463"));
        EXPECT_EQ(kv::fixedString(read.Items(read.IndexOfLanguageName(russian))->data.fontName, 101), "Sans A");
        // Saved again, the file holds one section of each name.
        ASSERT_TRUE(read.SavedToFile(file));
        const QString text = kv::decodeTextFile(kv::test::readAll(file), 1252);
        // Each header appears once, so the same-locale pair was neither merged nor written twice.
        EXPECT_EQ(text.count(u'[' + russian + u']'), 1);
        EXPECT_EQ(text.count(QStringLiteral("[Russian old style]")), 1);
    }

    // Two sections that name other locales do not both become the one language they sort as.
    TLinguaKvane two;
    // Both sections store another locale's system name and sort as 1049. By the rule above, each
    // would take 1049's name, so the list must keep one of them distinct.
    two.LoadFromStrings({ "[a]", "language name=" + kv::lcidDisplayName(1031), "sort as in=1049", "[b]",
        "language name=" + kv::lcidDisplayName(1036), "sort as in=1049" });
    const QStringList names = namesOf(two);
    ASSERT_EQ(names.size(), 2);
    // Compared ignoring case, since name lookup ignores case too.
    EXPECT_NE(names[0].compare(names[1], Qt::CaseInsensitive), 0) << names.join(u'|').toStdString();
    EXPECT_TRUE(names.contains(russian));
}

TEST(LanguagesFile, SectionsSortAndLinesOutsideSectionsAreIgnored)
{
    TLinguaKvane list;
    // Lines before the first header are dropped. '[ignored header text]' still starts a section,
    // named by its key, and '[]' starts a section with no keys.
    list.LoadFromStrings({ "language name=Orphan", "preference=main language", "", "[b]",
        "language name=beta", "preference=alternative language", "[ignored header text]",
        "language name=Alpha", "preference=alternative language", "[c]", "language name=gamma",
        "preference=main language", "[d]", "language name=Delta", "preference=main language", "[]" });
    // Main languages first, then alternatives, each group by name ignoring case (Delta before
    // gamma, Alpha before beta). The '[]' section has no name to list.
    EXPECT_EQ(namesOf(list), QStringList({ "Delta", "gamma", "Alpha", "beta" }));
    EXPECT_EQ(list.Count(), 5) << "an empty section is still a language";
    // Two main languages are both read as main; the first is current.
    EXPECT_EQ(list.Items(0)->data.preference, lpMain);
    EXPECT_EQ(list.Items(1)->data.preference, lpMain);
    EXPECT_EQ(list.CurrentLangNum, 0);

    TLinguaKvane none;
    none.LoadFromStrings({ "[x]", "language name=Only", "preference=available language" });
    // With no main language, no language is current.
    EXPECT_EQ(none.CurrentLangNum, -1);
}

TEST(LanguagesFile, ReadsEveryEncodingAndTellsMissingFromEmpty)
{
    kv::test::ScratchDir dir;
    const QString body = QStringLiteral("[x]\r\nlanguage name=Français\r\npreference=main language\r\n");
    QByteArray ansi;
    // The same text in code page 1252 with no mark, for the ANSI case.
    ASSERT_TRUE(kv::encodeCodePage(1252, body, ansi));
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        { "UTF-16 with mark", utf16LeWithBom(body) },
        { "UTF-8 with mark", "\xEF\xBB\xBF" + body.toUtf8() },
        { "UTF-8 without mark", body.toUtf8() },
        { "ANSI without mark", ansi },
        { "LF line ends", body.toUtf8().replace("\r\n", "\n") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = dir.file(QStringLiteral("lang.ini"));
        ASSERT_TRUE(kv::test::writeAll(file, c.bytes));
        TLinguaKvane list;
        ASSERT_TRUE(list.LoadedFromFile(file));
        ASSERT_EQ(list.Count(), 1);
        // 'ç' checks that the non-ASCII letter decodes correctly from every encoding.
        EXPECT_EQ(nameAt(list, 0), "Français");
        EXPECT_EQ(list.CurrentLangNum, 0);
    }

    // An empty file is a file with no languages; a missing one is a failure. Both
    // leave an empty list, whatever it held before.
    TLinguaKvane list;
    // The list is filled first to show that loading clears it.
    list.AddALanguage(language("Old", 0, lpMain));
    list.CurrentLangNum = 0;
    const QString empty = dir.file(QStringLiteral("empty.ini"));
    ASSERT_TRUE(kv::test::writeAll(empty, {}));
    EXPECT_TRUE(list.LoadedFromFile(empty));
    EXPECT_EQ(list.Count(), 0);
    list.AddALanguage(language("Old", 0, lpMain));
    list.CurrentLangNum = 0;
    // A missing file returns false, yet it still empties the list and sets CurrentLangNum to -1.
    EXPECT_FALSE(list.LoadedFromFile(dir.file(QStringLiteral("missing.ini"))));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.CurrentLangNum, -1);
}

TEST(LanguagesFile, SaveFailsWhenTheFileCannotBeWritten)
{
    kv::test::ScratchDir dir;
    TLinguaKvane list;
    list.AddALanguage(language("One", 0, lpMain));
    // A folder that does not exist, and the scratch folder itself used as the file, both fail.
    EXPECT_FALSE(list.SavedToFile(dir.file(QStringLiteral("no such folder/lang.ini"))));
    EXPECT_FALSE(list.SavedToFile(dir.path()));
}

TEST(SuiteLanguageList, PreferencesKeepOneMainLanguage)
{
    TLinguaKvane list;
    list.AddALanguage(language("English", 1033, lpAvailable));
    list.AddALanguage(language("Español", 3082, lpMain));
    list.AddALanguage(language("Deutsch", 1031, lpMain));
    list.AddALanguage(language("Suomi", 1035, lpAlternative));
    auto preferences = [&] {
        std::vector<int> p;
        for (int i = 0; i < list.Count(); ++i)
            p.push_back(list.Items(i)->data.preference);
        return p;
    };

    list.SetLangPreference("english", lpMain);
    // Making English main turns the other two main languages into alternatives, and the name
    // lookup ignores case.
    EXPECT_EQ(preferences(), (std::vector<int> { 3, 2, 2, 2 }));
    list.SetLangPreference("SUOMI", lpAvailable);
    list.SetLangPreference("nobody", lpMain);
    // 'nobody' matches no language, so only Suomi changed.
    EXPECT_EQ(preferences(), (std::vector<int> { 3, 2, 2, 1 }));
    list.SetLangPreference("ESPAÑOL", lpMain);
    EXPECT_EQ(preferences(), (std::vector<int> { 2, 3, 2, 1 }));
    list.SetCurrentNumToPreferred();
    // The preferred language is the single main one, Español, at index 1.
    EXPECT_EQ(list.CurrentLangNum, 1);

    EXPECT_EQ(list.IndexOfLanguageName("deutsch"), 2);
    // Only a whole name matches.
    EXPECT_EQ(list.IndexOfLanguageName("Deutsc"), -1);
    // The names keep the order they were added in; setting preferences does not re-sort the list.
    EXPECT_EQ(list.NamesOfAllLanguages(), "English\tEspañol\tDeutsch\tSuomi");
}

TEST(SuiteLanguageList, RemovingTheMainLanguageMakesTheFirstMain)
{
    TLinguaKvane list;
    list.AddALanguage(language("A", 0, lpAvailable));
    list.AddALanguage(language("B", 0, lpAlternative));
    list.AddALanguage(language("C", 0, lpMain));
    list.SetCurrentNumToPreferred();
    ASSERT_EQ(list.CurrentLangNum, 2);

    EXPECT_FALSE(list.RemoveALanguage("D"));
    EXPECT_EQ(list.Count(), 3);

    // Removing another language moves the current index with the main one.
    EXPECT_TRUE(list.RemoveALanguage("a"));
    EXPECT_EQ(namesOf(list), QStringList({ "B", "C" }));
    // The current index follows C from 2 to 1.
    EXPECT_EQ(list.CurrentLangNum, 1);

    EXPECT_TRUE(list.RemoveALanguage("C"));
    EXPECT_EQ(namesOf(list), QStringList({ "B" }));
    EXPECT_EQ(list.CurrentLangNum, 0);
    // Removing the main language makes the first remaining language main and current.
    EXPECT_EQ(list.Items(0)->data.preference, lpMain);

    EXPECT_TRUE(list.RemoveALanguage("B"));
    EXPECT_EQ(list.Count(), 0);
    // An emptied list has no current language.
    EXPECT_EQ(list.CurrentLangNum, -1);
}

TEST(SuiteLanguageList, DetailsAreCopiedInAndOut)
{
    TLinguaKvane list;
    Details d = language("Eesti", 1061, lpAlternative);
    d.reserved72[10] = 0x5A; // bytes the list does not know travel unchanged
    EXPECT_EQ(list.AddALanguage(d), 0);
    d.fontSize = 99;
    Details got;
    ASSERT_TRUE(list.GetLanguageDetails(0, got));
    EXPECT_EQ(got.fontSize, 0) << "the list keeps its own copy";
    EXPECT_EQ(got.reserved72[10], 0x5A);
    // GetTheLCID returns the stored record's lcid.
    EXPECT_EQ(list.Items(0)->GetTheLCID(), 1061);

    ASSERT_TRUE(list.SetLanguageDetails(0, d));
    ASSERT_TRUE(list.GetLanguageDetails(0, got));
    EXPECT_EQ(std::memcmp(&got, &d, sizeof d), 0);

    Details untouched = got;
    EXPECT_FALSE(list.GetLanguageDetails(1, got));
    EXPECT_FALSE(list.GetLanguageDetails(-1, got));
    // Failed gets leave the output record untouched.
    EXPECT_EQ(std::memcmp(&got, &untouched, sizeof got), 0);
    EXPECT_FALSE(list.SetLanguageDetails(1, d));
    // A set out of range fails without adding an item.
    EXPECT_EQ(list.Items(1), nullptr);

    list.CurrentLangNum = 0;
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // Clear also resets the current index.
    EXPECT_EQ(list.CurrentLangNum, -1);
}

namespace {

// Makes `path` a name that exists but cannot be read as a file: a file without
// read permission or, where permissions do not stop this user, a named pipe.
bool makeUnreadable(const QString& path, const QByteArray& content)
{
    if (!kv::test::writeAll(path, content))
        return false;
    QFile::setPermissions(path, QFileDevice::Permissions());
    QFile probe(path);
    // If the open fails, the permissions took effect and the file stays.
    if (!probe.open(QIODevice::ReadOnly))
        return true;
    probe.close();
    QFile::remove(path);
    // Reached only when this user can still read the file; returns false if the FIFO cannot be
    // made.
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

ino_t inodeOf(const QString& path)
{
    struct stat st { };
    // lstat reports the path's own inode, or 0 on failure. An unchanged inode shows the file was
    // not replaced.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

TEST(LanguagesFile, AFileThatFailedToLoadIsNeverReplaced)
{
    kv::test::ScratchDir dir;
    const QString bad = dir.file(QStringLiteral("KV7_language_choices.ini"));
    ASSERT_TRUE(makeUnreadable(bad, utf16LeWithBom("[x]\r\nlanguage name=Precious\r\n")));
    const ino_t before = inodeOf(bad);

    TLinguaKvane list;
    EXPECT_FALSE(list.LoadedFromFile(bad));
    EXPECT_EQ(list.Count(), 0);
    // The failed load recorded a guard for this path.
    EXPECT_TRUE(list.keepsUnreadableFile(bad));

    // Neither the empty list nor a new one replaces it, under any spelling of its name.
    EXPECT_FALSE(list.SavedToFile(bad));
    list.AddALanguage(language("New", 0, lpMain));
    // The '/./' spelling and a symbolic link are both refused, so the way the path is written does
    // not matter.
    EXPECT_FALSE(list.SavedToFile(dir.path() + "/./KV7_language_choices.ini"));
    const QString link = dir.file(QStringLiteral("link.ini"));
    ASSERT_TRUE(QFile::link(bad, link));
    EXPECT_FALSE(list.SavedToFile(link));
    EXPECT_EQ(inodeOf(bad), before);

    // Loading another file keeps the guard; other files save as usual.
    const QString other = dir.file(QStringLiteral("other.ini"));
    ASSERT_TRUE(list.SavedToFile(other));
    // Loading other.ini succeeds, yet the guard on bad is kept.
    EXPECT_TRUE(list.LoadedFromFile(other));
    EXPECT_FALSE(list.SavedToFile(bad));
    EXPECT_EQ(inodeOf(bad), before);

    // Once the unreadable file is gone, the name may be written again.
    ASSERT_TRUE(QFile::remove(bad));
    EXPECT_FALSE(list.keepsUnreadableFile(bad));
    // With nothing left to protect, saving works, and works again over its own file.
    EXPECT_TRUE(list.SavedToFile(bad));
    EXPECT_TRUE(list.SavedToFile(bad));

    // A file that is simply missing sets no guard.
    TLinguaKvane fresh;
    const QString missing = dir.file(QStringLiteral("missing.ini"));
    // Missing, not unreadable, so no guard is set and the later save creates the file.
    EXPECT_FALSE(fresh.LoadedFromFile(missing));
    fresh.AddALanguage(language("First", 0, lpMain));
    EXPECT_TRUE(fresh.SavedToFile(missing));
    EXPECT_TRUE(fresh.LoadedFromFile(missing));
    EXPECT_EQ(nameAt(fresh, 0), "First");
}

// A file that holds text but no language is damaged: it does not read, is not
// replaced, and a reload from it keeps the list that was there.
TEST(LanguagesFile, ADamagedFileIsNotReadAndAReloadKeepsTheList)
{
    kv::test::ScratchDir dir;
    QByteArray noise;
    for (int i = 0; i < 300; ++i) {
        // 151 is odd, so the first 256 bytes take every byte value once. Any '[' becomes 'x' so no
        // line can start a section.
        const char c = char((i * 151 + 7) % 256);
        noise += c == '[' ? 'x' : c; // no line can look like a section
    }
    const struct {
        const char* what;
        QByteArray bytes;
    } damaged[] = {
        { "bytes that are no text", noise },
        { "key lines without a section", utf16LeWithBom("language name=Lost\r\npreference=main language\r\n") },
        { "another file's text", "<html><body>not languages</body></html>" },
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.what);
        const QString file = dir.file(QStringLiteral("KV7_language_choices.ini"));
        ASSERT_TRUE(kv::test::writeAll(file, c.bytes));
        TLinguaKvane list;
        list.AddALanguage(language("Kept", 0, lpMain));
        list.CurrentLangNum = 0;
        // The failed replace leaves the list and its current index as they were.
        EXPECT_FALSE(list.ReplacedFromFile(file));
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(nameAt(list, 0), "Kept");
        EXPECT_EQ(list.CurrentLangNum, 0);

        TLinguaKvane fresh;
        EXPECT_FALSE(fresh.LoadedFromFile(file));
        EXPECT_EQ(fresh.Count(), 0);
        EXPECT_FALSE(fresh.SavedToFile(file)) << "the empty list never replaces it";
        // The damaged bytes are left unchanged.
        EXPECT_EQ(kv::test::readAll(file), c.bytes);
        ASSERT_TRUE(QFile::remove(file));
    }
    // A sound file replaces the list.
    const QString good = dir.file(QStringLiteral("good.ini"));
    TLinguaKvane written;
    written.AddALanguage(language("Other", 0, lpMain));
    ASSERT_TRUE(written.SavedToFile(good));
    TLinguaKvane list;
    list.AddALanguage(language("Kept", 0, lpAlternative));
    // A sound file does replace the list, and its main language becomes current.
    EXPECT_TRUE(list.ReplacedFromFile(good));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(nameAt(list, 0), "Other");
    EXPECT_EQ(list.CurrentLangNum, 0);
}

TEST(LanguagesUnit, StartUpMakesTheListAndTheSystemLocaleIds)
{
    ASSERT_EQ(SuiteLanguages, nullptr);
    EXPECT_TRUE(kv::systemLocaleIds().empty());
    kv::createSuiteLanguages();
    ASSERT_NE(SuiteLanguages, nullptr);
    EXPECT_EQ(SuiteLanguages->Count(), 0);
    EXPECT_EQ(SuiteLanguages->CurrentLangNum, -1);

    const std::vector<uint32_t>& ids = kv::systemLocaleIds();
    ASSERT_FALSE(ids.empty());
    // adjacent_find with >= finds any pair that does not strictly rise; finding none means
    // ascending with no repeats, which binary_search below relies on.
    EXPECT_TRUE(std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<>()) == ids.end())
        << "distinct and ascending";
    EXPECT_NE(ids.front(), 0u);
    for (uint32_t lcid : { 1031u, 1033u, 1041u, 2052u })
        EXPECT_TRUE(std::binary_search(ids.begin(), ids.end(), lcid)) << lcid;

    kv::freeSuiteLanguages();
    EXPECT_EQ(SuiteLanguages, nullptr);
    // Freeing the list also empties the locale IDs.
    EXPECT_TRUE(kv::systemLocaleIds().empty());

    EXPECT_EQ(kv::languagesFileName(), GetUserReadWriteFolder() + "/KV7_language_choices.ini");
}

TEST(LanguagesUnit, PreferenceTexts)
{
    EXPECT_EQ(PreferenceText(0), "language not installed in system");
    EXPECT_EQ(PreferenceText(1), "available language");
    EXPECT_EQ(PreferenceText(2), "alternative language");
    EXPECT_EQ(PreferenceText(3), "main language");
    // A value out of range gives an empty text.
    EXPECT_EQ(PreferenceText(4), "");
}

// The "system" code pages follow the main language: the languages file's main
// language, else the hub's current language; a page left at 0 is the locale's.
TEST(LanguagesUnit, TheSystemCodePagesAreTheMainLanguages)
{
    SetupKvhubSharing(ttTonguepick);
    // The text settings are saved here and restored at the end, with the code pages, so later
    // tests see the hub as before.
    TTextsett_rec32 saved;
    GetTextSettings(saved);
    auto withPages = [](Details d, uint16_t windows, uint16_t dos) {
        d.windowsCodePage = windows;
        d.dosCodePage = dos;
        return d;
    };
    const QString file = kv::languagesFileName();
    ASSERT_FALSE(file.isEmpty());
    // With no languages file, the hub's language decides.
    QFile::remove(file);

    // No languages file: the hub's language.
    SetLangDetails(withPages(language("Russian", 1049, lpMain), 1251, 866));
    EXPECT_EQ(kv::followMainLanguageCodePages(), 1251);
    EXPECT_EQ(kv::systemOemCodePage(), 866);
    // CP_ACP conversion now follows 1251 as well.
    EXPECT_EQ(kv::MultiByteToWideChar(kv::CP_ACP, "\xCF"), QString(QChar(0x041F)));

    // The file's main language wins over the hub's; an alternative one does not count.
    TLinguaKvane languages;
    languages.AddALanguage(withPages(language("Greek", 1032, lpAlternative), 1253, 737));
    languages.AddALanguage(withPages(language("Japanese", 1041, lpMain), 932, 932));
    ASSERT_TRUE(languages.SavedToFile(file));
    EXPECT_EQ(kv::followMainLanguageCodePages(), 932);
    EXPECT_EQ(kv::systemOemCodePage(), 932);
    EXPECT_EQ(kv::mainLanguageDetails().lcid, 1041);

    // A list in memory (the language settings program's, before it is saved).
    TLinguaKvane edited;
    edited.AddALanguage(withPages(language("Polish", 1045, lpMain), 0, 0));
    // Pages left at 0 take the locale's own: 1045 gives 1250 and 852.
    EXPECT_EQ(kv::followMainLanguageCodePages(&edited), 1250);
    EXPECT_EQ(kv::systemOemCodePage(), 852);

    // A file without a main language: the hub's again.
    TLinguaKvane noMain;
    noMain.AddALanguage(withPages(language("Greek", 1032, lpAlternative), 1253, 737));
    ASSERT_TRUE(noMain.SavedToFile(file));
    // The file exists but has no main language, so the hub's Russian pages come back.
    EXPECT_EQ(kv::followMainLanguageCodePages(), 1251);

    QFile::remove(file);
    SetTextSettings(saved);
    // The pages are set back explicitly because followMainLanguageCodePages changed them.
    kv::setSystemCodePages(1252, 850);
}
