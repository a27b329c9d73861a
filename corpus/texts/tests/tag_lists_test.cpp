/*
 * Reads tag lists from user files and from their temporary copies and checks every resulting
 * entry: keep lists with options and colours, exclude and translation lists, refused lines
 * answered through scripted dialogs, and web colour names. Files are written raw into a scratch
 * folder, as UTF-16 with a byte-order mark from utf16 where needed, then read through
 * ReadFromUserSpecifiedFile or LoadFromTempFile and compared field by field.
 */
#include "dialog_routines.h"
#include "tag_handler.h"
#include "char_types.h"
#include "kv_test_support.h"
#include "tag_lists.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// A byte-order mark, then each UTF-16 unit as two bytes, high byte first when big.
QByteArray utf16(const QString& s, bool big)
{
    QByteArray b;
    b.append(big ? "\xFE\xFF" : "\xFF\xFE", 2);
    for (const QChar c : s) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        b.append(big ? hi : lo).append(big ? lo : hi);
    }
    return b;
}

// A failed ASSERT here only returns from this helper; the calling test goes on.
void writeFile(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(TagLists, KeepFileEntriesAndOptions)
{
    kv::test::ScratchDir dir;
    // A comment line, options with quoted values holding commas, two tags sharing a line, a
    // description missing its closing quote, an on/off pair, and a line without brackets.
    const QString text = "; a comment, with a comma\r\n"
                         "<b> /colour=\"Red ON Cream\" /description \"bold, strong\"\r\n"
                         "<i>, <u> /play media /tagstring_only\n"
                         "<s> /color=\"grey ON Grey\"\n"
                         "<x> /description \"no close\n"
                         "<p>\n"
                         "</p>\n"
                         "ab\n";
    struct Want {
        const char* tag;
        int32_t fg, bg;
        const char* description;
        bool media, stringOnly;
        uint8_t type;
        int16_t partner;
    } want[] = {
        { "<b>", 0x0000FF, 0xF0FFFF, "bold, strong", false, false, unique_tag, -1 },
        { "<i>", kDefaultTagForeground, kDefaultTagBackground, "", false, false, unique_tag, -1 },
        { "<u>", kDefaultTagForeground, kDefaultTagBackground, "", true, true, unique_tag, -1 },
        { "<s>", 0, 0xFFFFFF, "", false, false, unique_tag, -1 },
        { "<p>", kDefaultTagForeground, kDefaultTagBackground, "", false, false, on_tag, 5 },
        { "</p>", kDefaultTagForeground, kDefaultTagBackground, "", false, false, off_tag, 4 },
    };
    // Both byte orders must give the same six entries.
    for (const bool big : { false, true }) {
        TTagsToKeepList list(0x809, 1252);
        writeFile(dir.file("keep.txt"), utf16(text, big));
        ASSERT_TRUE(list.ReadFromUserSpecifiedFile(dir.file("keep.txt")));
        ASSERT_EQ(list.Count(), 6) << big;
        EXPECT_EQ(list.bad_lines, 1); // the description without its closing quote
        for (int i = 0; i < 6; ++i) {
            const TStoredTagRec r = list.Item(i);
            EXPECT_EQ(r.tag, want[i].tag);
            EXPECT_EQ(r.foreground_colour, want[i].fg) << i;
            EXPECT_EQ(r.background_colour, want[i].bg) << i;
            EXPECT_EQ(r.description, want[i].description);
            EXPECT_EQ(r.isMediaTag, want[i].media);
            EXPECT_EQ(r.isTagForTagStringOnlyDisplay, want[i].stringOnly);
            EXPECT_EQ(r.tag_type, want[i].type) << i;
            EXPECT_EQ(r.partner, want[i].partner) << i;
        }
    }
}

TEST(TagLists, AnsiFileWithHoleAndTagWithoutBrackets)
{
    kv::test::ScratchDir dir;
    // 18 bytes with a NUL after "<c>"; reading stops there, so "<d>" is never seen.
    writeFile(dir.file("k.txt"), QByteArray("<a>\nbold\n<c>\0<d>\n", 18));
    {
        kv::ScriptedDialogs dialogs;
        // The answers are given in order; unexpected() at 0 shows no further dialog appeared.
        dialogs.answer(kv::DialogAnswer::Yes).answer(kv::DialogAnswer::Cancel);
        TTagsToKeepList list(0x809, 1252);
        ASSERT_TRUE(list.ReadFromUserSpecifiedFile(dir.file("k.txt")));
        ASSERT_EQ(list.Count(), 2); // "bold" refused, "<d>" after the hole never read
        EXPECT_EQ(list.Item(1).tag, "<c>");
        EXPECT_EQ(dialogs.unexpected(), 0u);
    }
    {
        kv::ScriptedDialogs dialogs;
        // Answering No leaves the list empty, though the file still reads.
        dialogs.answer(kv::DialogAnswer::No);
        TTagsToKeepList list(0x809, 1252);
        ASSERT_TRUE(list.ReadFromUserSpecifiedFile(dir.file("k.txt")));
        EXPECT_EQ(list.Count(), 0);
    }
    TTagsToKeepList list(0x809, 1252);
    // A missing file makes the read fail.
    EXPECT_FALSE(list.ReadFromUserSpecifiedFile(dir.file("missing.txt")));
}

TEST(TagLists, ExcludeAndTranslationEntries)
{
    kv::test::ScratchDir dir;
    writeFile(dir.file("x.txt"), "<note>*</note> /description \"notes\"\n<head>\n");
    TTagsToDeleteList ex(0x809, 1252);
    ASSERT_TRUE(ex.ReadFromUserSpecifiedFile(dir.file("x.txt")));
    ASSERT_EQ(ex.Count(), 1);
    EXPECT_EQ(ex.Item(0).tag, "<note>*</note>");
    EXPECT_EQ(ex.Item(0).description, "notes");
    // The pattern with "*" between an opening and a closing tag is stored as
    // on_middle_and_off_again_tag.
    EXPECT_EQ(ex.Item(0).tag_type, on_middle_and_off_again_tag);
    EXPECT_EQ(ex.bad_lines, 1);

    // Nine lines, three good and six bad; dialogs appear for the first five bad lines only.
    kv::ScriptedDialogs dialogs; // warnings for the first five format errors only
    writeFile(dir.file("e.txt"), "&amp; &\n&euro; #8364\n&x; {x41\n&y; #\nbad \nq1 #\nq2 #\nq3 #\nq4 #\n");
    TTagsToTranslateList tr(0x809, 1252);
    ASSERT_TRUE(tr.ReadFromUserSpecifiedFile(dir.file("e.txt")));
    ASSERT_EQ(tr.Count(), 3);
    EXPECT_EQ(tr.items[1].short_form, u'\u20ac');
    EXPECT_EQ(tr.items[2].short_form, u'A');
    EXPECT_EQ(tr.items[2].short_C1, kv::charType(u'A'));
    EXPECT_EQ(tr.bad_lines, 6);
    EXPECT_EQ(dialogs.shown().size(), 5u);
}

TEST(TagLists, CopyFilesRoundTripAndRefuseDamage)
{
    TTagsToKeepList keep(0x809, 1252);
    for (const char* t : { "<a>", "<b>", "<c>" }) {
        TStoredTagRec r;
        r.tag = t;
        keep.items.push_back({ r });
    }
    keep.items[1].data.description = "section";
    ASSERT_TRUE(keep.SavedToTempfile());
    const QByteArray bytes = kv::test::readAll(keep.TempFilename());
    // The saved copy begins with these eight fixed bytes.
    EXPECT_EQ(bytes.left(8), QByteArray("\xFD\xFF\xFF\xFF\x01\x00\x00\x00", 8));
    TTagsToKeepList back(0x809, 1252);
    ASSERT_TRUE(back.LoadFromTempFile());
    ASSERT_EQ(back.Count(), 3);
    // The described middle entry comes back equal to what was saved.
    EXPECT_EQ(back.Item(1), keep.Item(1));

    // An old copy (count first, 12-byte records) still reads.
    QByteArray old("\x01\x00\x00\x00", 4);
    old += QByteArray("\x01\xFF\xFF\x00\x01\x02\x03\x00\x04\x05\x06\x00", 12);
    old += QByteArray("\x03\x00\x00\x00<\0q\0>\0\x00\x00\x00\x00", 14);
    // Written over the temporary copy, then read back through the same path.
    writeFile(keep.TempFilename(), old);
    ASSERT_TRUE(back.LoadFromTempFile());
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.Item(0).tag, "<q>");
    EXPECT_EQ(back.Item(0).foreground_colour, 0x030201);

    // A damaged copy leaves nothing half read.
    writeFile(keep.TempFilename(), bytes.left(bytes.size() - 3));
    EXPECT_FALSE(back.LoadFromTempFile());
    EXPECT_EQ(back.Count(), 0);

    // Translation lists go through their temporary copy and come back equal.
    TTagsToTranslateList tr(0x809, 1252);
    tr.items.push_back({ u'&', kv::charType(u'&'), "&amp;" });
    ASSERT_TRUE(tr.SavedToTempfile());
    TTagsToTranslateList tr2(0x809, 1252);
    ASSERT_TRUE(tr2.LoadFromTempFile());
    EXPECT_EQ(tr2.items, tr.items);
}

TEST(TagLists, ColourNames)
{
    struct Case {
        const char* name;
        int32_t colour;
    } cases[] = {
        { "Cream", 0xF0FFFF },
        { "dollar green", 0xC0DCC0 },
        { "Grey-Green", 0x8FBC8F },
        { "Light Purple", 0xD670DA },
        { "Dark Grey", 0xA9A9A9 },
        { "Medium Grey", 0xA4A0A0 },
        { "Sky Blue", 0xEBCE87 },
        { "Red", 0x0000FF },
    };
    for (const auto& c : cases) {
        int32_t v = -1;
        EXPECT_TRUE(NameToWebColour(c.name, v)) << c.name;
        EXPECT_EQ(v, c.colour) << c.name;
    }
    int32_t v = 0;
    // An unknown name is refused.
    EXPECT_FALSE(NameToWebColour("Nocolour", v));
}

} // namespace
