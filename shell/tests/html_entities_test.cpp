/*
 * Tests the HTML entity table and the text helpers built on it. Entities are decoded in place in a
 * NUL-terminated UTF-16 buffer. Table entries are parsed from text lines, and the user's
 * html_entities.txt replaces the three defaults, being read at most once per table. Characters are
 * escaped for HTML, and tags are wrapped in coloured font elements. Shared state lives in the
 * global HtmlEntities table and in a local table that holds only the defaults.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include "html_entities.h"
#include "kv_folders.h"
#include "kv_test_support.h"

namespace {

// A function-local table loaded with the defaults when first used. Decoding tests therefore rely
// on only "&gt;", "&lt;" and "&ast;", whatever the user file holds.
TEntityRecList& defaultsTable()
{
    static TEntityRecList table;
    if (table.Count() == 0)
        table.LoadUpDefaults();
    return table;
}

QStringList describe(const TEntityRecList& table)
{
    QStringList out;
    for (int i = 0; i < table.Count(); ++i)
        out << QStringLiteral("%1=%2").arg(table.Items(i).data.human).arg(table.Items(i).data.char_num);
    return out;
}

} // namespace

TEST(HtmlEntities, StartsWithTheThreeDefaults)
{
    // The global table starts with exactly these three entries, in this order; len counts the
    // characters of the name, so "&gt;" is 4.
    EXPECT_EQ(describe(HtmlEntities), QStringList({ "&gt;=62", "&lt;=60", "&ast;=42" }));
    EXPECT_EQ(HtmlEntities.Items(0).data.len, 4);
}

TEST(HtmlEntities, DecodingInPlace)
{
    const QString smile = QString::fromUcs4(U"\U0001F600", 1);
    struct Case {
        const char* what;
        QString text;
        QString decoded;
    };
    // Numeric references decode with or without ';', with x or X for hexadecimal. Code 0, codes
    // above U+10FFFF and values too large for 32 bits stay as text. Named entities match the table
    // ignoring case, and only in the ';'-terminated form.
    const Case cases[] = {
        { "no entity", "plain text", "plain text" },
        { "named", "a &gt; b", "a > b" },
        { "named in capitals", "&GT;&Lt;", "><" },
        { "named, not in the table", "&amp;", "&amp;" },
        { "named, blank-terminated form not in the table", "&gt x", "&gt x" },
        { "named, unterminated", "x &gt", "x &gt" },
        { "decimal", "&#62;", ">" },
        { "decimal without ';'", "&#62x", ">x" },
        { "hexadecimal", "&#x3E;&#x3e;&#X3E;", ">>>" },
        { "leading zeros", "&#0062;", ">" },
        { "above U+FFFF as a surrogate pair", "[&#128512;&#x1F600]", "[" + smile + smile + "]" },
        { "code 0 kept", "a&#0;b", "a&#0;b" },
        { "beyond Unicode kept", "&#x110000;", "&#x110000;" },
        { "too large for 32 bits kept", "&#99999999999;", "&#99999999999;" },
        { "no digits kept", "&#;&#x;", "&#;&#x;" },
        { "'&' alone at the end is dropped", "fish &", "fish " },
        { "'&' alone", "&", "" },
        { "'&' before an entity", "&&gt;", "&>" },
        { "'&#' at the end", "a&#", "a&#" },
    };
    for (const Case& c : cases) {
        std::u16string buffer = c.text.toStdU16String();
        // The text past the first NUL must be ignored. The returned length is the new text length,
        // and a NUL must be written at that position.
        buffer.append(u"\0tail", 5); // bytes past the terminator are not text
        const int32_t length = DecodeEntitiesInPlace(buffer.data(), defaultsTable());
        EXPECT_EQ(QString::fromUtf16(buffer.data(), length), c.decoded) << c.what;
        EXPECT_EQ(buffer[static_cast<size_t>(length)], u'\0') << c.what;
    }
}

TEST(HtmlEntities, EntriesOfTheTable)
{
    struct Case {
        QString entry;
        QString added; // "" when the entry is ignored
    };
    // With a tab present, the tab ends the name, so the name may hold blanks. A value is read as
    // decimal, as hex with $ or 0x, or as a negative number. Otherwise the code of its first
    // character is taken. Trace: "99999999999" overflows, so '9' gives 57. Lines lacking a value
    // or a leading '&' are ignored.
    const Case cases[] = {
        { "&nbsp; 160", "&nbsp;=160" },
        { "&nbsp;\t160", "&nbsp;=160" },
        { "&sp;\t 32 ", "&sp;=32" },
        { "&two words\t5", "&two words=5" },
        { "&eacute; " + QString(QChar(0xE9)), "&eacute;=233" },
        { "&hex; $41", "&hex;=65" },
        { "&hex2; 0x42", "&hex2;=66" },
        { "&neg; -1", "&neg;=-1" },
        { "&dash; -", "&dash;=45" },
        { "&big; 99999999999", "&big;=57" },
        { "& 7", "&=7" },
        { "&nbsp;", "" },
        { "nbsp; 160", "" },
        { " &x; 1", "" },
    };
    for (const Case& c : cases) {
        TEntityRecList table;
        table.AddIfFormatOK(c.entry);
        EXPECT_EQ(describe(table).join(""), c.added) << c.entry.toStdString();
    }
}

TEST(HtmlEntities, AnEntityOfCodeZeroNeverCutsTheText)
{
    TEntityRecList table;
    // All three lines are accepted into the table, but codes 0 and -5 are never substituted while
    // decoding, so their names stay in the text.
    table.ParseAnsiText(u"&nul; 0\n&neg; -5\n&ok; 65");
    ASSERT_EQ(table.Count(), 3);
    EXPECT_EQ(kv::entitiesDecoded(u"a&nul;b&neg;c&ok;", table), "a&nul;b&neg;cA");
}

TEST(HtmlEntities, DecodingKeepsALeadingByteOrderMark)
{
    TEntityRecList table;
    table.ParseAnsiText(u"&amp; 38");
    // Both byte-order mark values at the start must survive; only the text after them is decoded.
    for (const char16_t first : { u'\uFEFF', u'\uFFFE' }) {
        const QString text = QString(QChar(first)) + QStringLiteral("x&amp;y");
        EXPECT_EQ(kv::entitiesDecoded(text, table), QString(QChar(first)) + QStringLiteral("x&y"))
            << int(first);
    }
}

TEST(HtmlEntities, TheUsersFileReplacesTheDefaultsOnce)
{
    kv::test::ScratchDir dir;
    const QString file = dir.file("html_entities.txt");
    // UTF-8 with its mark, a comment, blank lines and a duplicate whose first
    // entry stays in force.
    ASSERT_TRUE(kv::test::writeAll(file,
        "\xEF\xBB\xBF&nbsp; 160\r\n; comment, &gt; 62\r\n\r\n&eacute;\t\xC3\xA9\r\n&NBSP; 32\r\n&amp; "
        "38\r\n"));

    TEntityRecList table;
    table.LoadUpDefaults();
    EXPECT_TRUE(kv::ensureUserHtmlEntitiesLoaded(table, dir.path()));
    // The defaults are gone, so "&gt;" is no longer decoded.
    EXPECT_EQ(describe(table), QStringList({ "&nbsp;=160", "&eacute;=233", "&NBSP;=32", "&amp;=38" }));
    EXPECT_EQ(kv::entitiesDecoded(u"&amp;&gt;&Nbsp;&eacute;", table), "&&gt;\u00A0\u00E9");

    // Later calls (one per text) do not read the file again.
    ASSERT_TRUE(kv::test::writeAll(file, "&x; 1\n"));
    EXPECT_TRUE(kv::ensureUserHtmlEntitiesLoaded(table, dir.path()));
    EXPECT_EQ(table.Count(), 4);
}

TEST(HtmlEntities, WithoutAUsableUserFileTheDefaultsStay)
{
    kv::test::ScratchDir dir;
    TEntityRecList missing;
    missing.LoadUpDefaults();
    // A missing file still marks the table as tried, so a file appearing later is never read for
    // it.
    EXPECT_FALSE(kv::ensureUserHtmlEntitiesLoaded(missing, dir.path()));
    EXPECT_TRUE(missing.UserFileTried());
    EXPECT_EQ(missing.Count(), 3);
    // The file appearing later is not picked up: the table is settled.
    ASSERT_TRUE(kv::test::writeAll(dir.file("html_entities.txt"), "&x; 1\n"));
    EXPECT_FALSE(kv::ensureUserHtmlEntitiesLoaded(missing, dir.path()));
    EXPECT_EQ(missing.Count(), 3);

    kv::test::ScratchDir emptyDir;
    // A one-byte file is too short to load, and the defaults stay.
    ASSERT_TRUE(kv::test::writeAll(emptyDir.file("html_entities.txt"), "a"));
    TEntityRecList tooShort;
    tooShort.LoadUpDefaults();
    EXPECT_FALSE(kv::ensureUserHtmlEntitiesLoaded(tooShort, emptyDir.path()));
    EXPECT_EQ(tooShort.Count(), 3);

    // A direct load of a missing file empties the table, as the caller asked.
    TEntityRecList direct;
    direct.LoadUpDefaults();
    EXPECT_FALSE(direct.LoadedFromFile(dir.file("absent.txt")));
    EXPECT_EQ(direct.Count(), 0);
}

TEST(HtmlEntities, TheUsersFileIsFoundInTheSuitesUserFolder)
{
    const QString folder = kv::suiteFolder("user");
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(kv::test::writeAll(folder + "/html_entities.txt",
        QByteArray("\xFF\xFE&\0x\0 \0"
                   "1\0",
            10)));
    TEntityRecList table;
    // Without a folder argument, the suite's user folder is searched; the file is removed
    // afterwards because that folder is real.
    EXPECT_TRUE(kv::ensureUserHtmlEntitiesLoaded(table));
    EXPECT_EQ(describe(table), QStringList({ "&x=1" }));
    QFile::remove(folder + "/html_entities.txt");
}

TEST(HtmlEntities, Escaping)
{
    struct Case {
        QString text;
        QString escaped;
    };
    // Only characters 160 to 255 become numeric references; 159, 256 and the apostrophe pass
    // unchanged.
    const Case cases[] = {
        { "a<b>c", "a&lt;b&gt;c" },
        { "\"&\"", "&quot;&amp;&quot;" },
        { "C:\\x", "C:&#92;x" },
        { QString(QChar(233)), "&#233;" },
        { QString(QChar(160)) + QChar(255), "&#160;&#255;" },
        { QString(QChar(159)) + QChar(256) + "'", QString(QChar(159)) + QChar(256) + "'" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(HtmlEscaped(c.text), c.escaped);
}

TEST(HtmlEntities, TagsAsColouredHtml)
{
    struct Case {
        QString text;
        int32_t colour;
        QString html;
    };
    // Each "<...>" span is escaped, quotes included, and wrapped with the colour as upper-case hex
    // of at least six digits; -1 gives FFFFFFFF. A tag ends at its first '>'. Text outside tags,
    // including a trailing unclosed "<", is left raw.
    const Case cases[] = {
        { "a<b>c", 0xFF0000, "a<font color = \"#FF0000\">&lt;b&gt;</font>c" },
        { "<p>x & y</p>", 0x12,
            "<font color = \"#000012\">&lt;p&gt;</font>x & y<font color = \"#000012\">&lt;/p&gt;</font>" },
        { "<a title=\"<i>\">", 0xABCDEF, "<font color = \"#ABCDEF\">&lt;a title=&quot;&lt;i&gt;</font>\">" },
        { "<script>alert(1)</script", 0, "<font color = \"#000000\">&lt;script&gt;</font>alert(1)</script" },
        { "no tags > here", 0, "no tags > here" },
        { "<>", -1, "<font color = \"#FFFFFFFF\">&lt;&gt;</font>" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TagsAsColouredHtml(c.text, c.colour), c.html) << c.text.toStdString();
}
