/*
 * Tests the window-free rules the language window builds on. They cover charsets and charset
 * groups for language ids, copying the detail controls into a language record while counting
 * changes, and the close question with the step each answer leads to. They also cover the check on
 * new names, records made for system languages, which installed face a language is offered, and
 * the per-group lists of installed fonts. Every test works on plain values except FontLists, which
 * fills and frees the shared font lists itself.
 */
#include <gtest/gtest.h>

#include "resource_strings.h"
#include "charset_groups.h"
#include "installed_fonts.h"
#include "kv_test_support.h"
#include "tonguepick_work.h"

namespace {

// The SetAllDefaults record serves as the starting state: size 10, hyphens joining words, no
// symbols, face DejaVu Sans.
Tfixed_lang_details32 english()
{
    Tfixed_lang_details32 d;
    d.SetAllDefaults();
    return d;
}

} // namespace

// Each lcid maps to a charset, and that charset maps to a group; 511 has a set of its own that
// lands in the Western group 14.
TEST(CharsetForLanguage, LanguageIdToCharsetToGroup)
{
    struct Case {
        int32_t lcid;
        uint8_t charset;
        int group;
    };
    const Case cases[] = {
        { 1049, 204, 8 }, // Russian
        { 2057, 0, 14 }, // English (United Kingdom)
        { 3098, 204, 8 }, // Serbian, Cyrillic
        { 0x081A, 238, 9 }, // Serbian, Latin
        { 0x0804, 134, 4 }, // Chinese (PRC): simplified
        { 0x1004, 134, 4 }, // Chinese (Singapore): simplified
        { 0x0404, 136, 3 }, // Chinese (Taiwan): traditional
        { 0x0C04, 136, 3 }, // Chinese (Hong Kong): traditional
        { 0x0412, 129, 2 }, // Korean: Hangeul
        { 1025, 178, 6 }, // Arabic
        { 1065, 178, 6 }, // Farsi
        { 1045, 238, 9 }, // Polish
        { 1055, 162, 11 }, // Turkish
        { 1063, 186, 10 }, // Lithuanian
        { 1066, 163, 0 }, // Vietnamese
        { 1041, 128, 5 }, // Japanese
        { 1037, 177, 12 }, // Hebrew
        { 1054, 222, 13 }, // Thai
        { 1032, 161, 7 }, // Greek
        { 1031, 0, 14 }, // German
        { 0x01FF, 254, 14 }, // 511: a set of its own, offered Western fonts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lcid);
        EXPECT_EQ(CharsetForLanguage(c.lcid), c.charset);
        EXPECT_EQ(CharsetGroup(CharsetForLanguage(c.lcid)), c.group);
    }
    // Every group's own set finds its group (the Johab group too).
    for (int g = 0; g < kv::kCharsetGroupCount; ++g)
        EXPECT_EQ(CharsetGroup(kv::charsetGroups()[std::size_t(g)].charset), g);
}

// Each case starts from controls filled by DetailControlsFor, edits them and checks how many
// fields ApplyDetailControls counts as changed. Size 5 is stored as 8, and an empty font choice
// leaves the face alone and counts nothing. A 120-letter face is cut to 100, and 13 symbols are
// cut to 10. "<tab>" is stored as a tab and shown back as "<Tab>". Start and end count as two
// changes.
TEST(ApplyDetailControls, CountsAndStoresEachChange)
{
    struct Case {
        const char* what;
        void (*change)(TLanguageDetailControls&);
        int changes;
        void (*check)(const Tfixed_lang_details32&);
    };
    const Case cases[] = {
        { "nothing", [](TLanguageDetailControls&) {}, 0, [](const Tfixed_lang_details32&) {} },
        { "size 10 to 12", [](TLanguageDetailControls& c) { c.fontSize = 12; }, 1,
            [](const Tfixed_lang_details32& d) { EXPECT_EQ(d.fontSize, 12); } },
        { "size below 8", [](TLanguageDetailControls& c) { c.fontSize = 5; }, 1,
            [](const Tfixed_lang_details32& d) { EXPECT_EQ(d.fontSize, 8); } },
        { "another font", [](TLanguageDetailControls& c) { c.selectedFont = QStringLiteral("Other Face"); },
            1,
            [](const Tfixed_lang_details32& d) { EXPECT_EQ(FontFaceOf(d), QStringLiteral("Other Face")); } },
        { "no font selected", [](TLanguageDetailControls& c) { c.selectedFont.clear(); }, 0,
            [](const Tfixed_lang_details32& d) { EXPECT_EQ(FontFaceOf(d), QStringLiteral("DejaVu Sans")); } },
        { "a 120-letter face", [](TLanguageDetailControls& c) { c.selectedFont = QString(120, u'F'); }, 1,
            [](const Tfixed_lang_details32& d) { EXPECT_EQ(FontFaceOf(d), QString(100, u'F')); } },
        { "start and end", [](TLanguageDetailControls& c) { c.allowAtStart = c.allowAtEnd = true; }, 2,
            [](const Tfixed_lang_details32& d) {
                EXPECT_EQ(d.extraSymbolsAtStart, 1);
                EXPECT_EQ(d.extraSymbolsAtEnd, 1);
            } },
        { "symbols, cut to ten",
            [](TLanguageDetailControls& c) { c.symbols = QStringLiteral("'&_0123456789"); }, 1,
            [](const Tfixed_lang_details32& d) {
                EXPECT_EQ(StoredSymbolsOf(d), QStringLiteral("'&_0123456"));
            } },
        { "symbols in readable form",
            [](TLanguageDetailControls& c) { c.symbols = QStringLiteral("'<tab>-"); }, 1,
            [](const Tfixed_lang_details32& d) {
                EXPECT_EQ(StoredSymbolsOf(d), QStringLiteral("'\t-"));
                EXPECT_EQ(SymbolsForEdit(d), QStringLiteral("'<Tab>-"));
            } },
        { "hyphens no longer allowed", [](TLanguageDetailControls& c) { c.hyphensAllowedInWords = false; }, 1,
            [](const Tfixed_lang_details32& d) { EXPECT_EQ(d.hyphenBreaksWord, 1); } },
        { "all six",
            [](TLanguageDetailControls& c) {
                c.fontSize = 14;
                c.selectedFont = QStringLiteral("X");
                c.allowAtStart = c.allowAtEnd = true;
                c.symbols = QStringLiteral("'");
                c.hyphensAllowedInWords = false;
            },
            6, [](const Tfixed_lang_details32&) {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tfixed_lang_details32 d = english(); // size 10, hyphens join words, no symbols
        TLanguageDetailControls controls = DetailControlsFor(d);
        EXPECT_TRUE(controls.hyphensAllowedInWords);
        c.change(controls);
        EXPECT_EQ(ApplyDetailControls(controls, d), c.changes);
        c.check(d);
        // The record now matches what the controls show: applying again changes nothing,
        // except a size the record raised to its minimum.
        if (controls.fontSize >= kMinFontSize) {
            EXPECT_EQ(ApplyDetailControls(controls, d), 0);
        }
    }
}

// The question is skipped only with a main language and nothing unsaved. Its text is built in a
// fixed order: no-main sentence, unsaved sentence, the question, then what each answer does. The
// no-main text ends by telling how to mark a main language.
TEST(CloseQuestion, AskedUnlessThereIsAMainLanguageAndNothingUnsaved)
{
    EXPECT_FALSE(CloseQuestionFor(true, false).ask);
    const TCloseQuestion noMain = CloseQuestionFor(false, false);
    EXPECT_TRUE(noMain.ask);
    EXPECT_TRUE(noMain.text.startsWith(
        QStringLiteral("No language is marked as the main one. Save this list and close?")));
    EXPECT_FALSE(noMain.text.contains(QStringLiteral("not saved")));
    EXPECT_TRUE(noMain.text.endsWith(QStringLiteral("to mark one as the main language.")));
    const TCloseQuestion unsaved = CloseQuestionFor(true, true);
    EXPECT_TRUE(unsaved.ask);
    EXPECT_TRUE(unsaved.text.startsWith(
        QStringLiteral("The list has changes that are not saved. Save this list and close?")));
    EXPECT_FALSE(unsaved.text.contains(QStringLiteral("main")));
    const TCloseQuestion both = CloseQuestionFor(false, true);
    EXPECT_TRUE(
        both.text.startsWith(QStringLiteral("No language is marked as the main one. The list "
                                            "has changes that are not saved. Save this list and close?")));
    // Each answer is said in full sentences.
    for (const TCloseQuestion& q : { noMain, unsaved, both })
        EXPECT_TRUE(q.text.contains(QStringLiteral("Yes saves and closes, No closes without saving, "
                                                   "Cancel keeps the window open")))
            << q.text.toStdString();

    EXPECT_EQ(CloseStepFor(kv::DialogAnswer::Yes), TCloseStep::SaveThenClose);
    EXPECT_EQ(CloseStepFor(kv::DialogAnswer::No), TCloseStep::CloseWithoutSaving);
    EXPECT_EQ(CloseStepFor(kv::DialogAnswer::Cancel), TCloseStep::KeepOpen);
}

// "ENGLISH" is taken because the comparison ignores case. The long name is cut to its first 50
// units, "English" plus 43 x's, which differ from "English".
TEST(NewLanguage, EmptyOrTakenNamesAreRefused)
{
    TLinguaKvane languages;
    languages.AddALanguage(english());
    EXPECT_EQ(NewLanguageNameProblem(QString(), languages), TNewNameProblem::Empty);
    EXPECT_EQ(NewLanguageNameProblem(QStringLiteral("ENGLISH"), languages), TNewNameProblem::InUse);
    // A long name is compared by the 50 units that would be stored.
    EXPECT_EQ(NewLanguageNameProblem(QStringLiteral("English") + QString(50, u'x'), languages),
        TNewNameProblem::None);
    EXPECT_EQ(NewLanguageNameProblem(QStringLiteral("Klingon"), languages), TNewNameProblem::None);
}

// The 60-letter name is stored as 50. The lcid, alternative status, code pages 1251/866 and
// charset 204 follow from 1049, while the size 13 comes from the template.
TEST(NewLanguage, ASystemLanguageTakesItsOwnCodePagesAndCharset)
{
    Tfixed_lang_details32 templ = english();
    templ.fontSize = 13;
    const Tfixed_lang_details32 d = DetailsForSystemLanguage(templ, QString(60, u'R'), 1049);
    EXPECT_EQ(LanguageNameOf(d), QString(50, u'R'));
    EXPECT_EQ(d.lcid, 1049);
    EXPECT_EQ(d.preference, lpAlternative);
    EXPECT_EQ(d.windowsCodePage, 1251);
    EXPECT_EQ(d.dosCodePage, 866);
    EXPECT_EQ(d.fontCharset, 204);
    EXPECT_EQ(d.fontSize, 13); // the rest is the template's
}

// Empty names are dropped and the types follow the names they belong to. The stored face is found
// without case ("beta" gives 1). A missing face takes the first fallback present, Tahoma (2); with
// ("None", "Beta") the absent one is skipped, giving 1. With no stored face and no fallbacks the
// first face is chosen, and an empty list gives -1.
TEST(FontFill, StoredFaceThenFallbacksThenFirst)
{
    const TFontList list { { QStringLiteral("Alpha"), 4 }, { QString(), 4 }, { QStringLiteral("Beta"), 1 },
        { QStringLiteral("Tahoma"), 4 } };
    const QStringList fallbacks { QStringLiteral("Tahoma"), QStringLiteral("Beta") };

    TFontChoice c = FontsForLanguage(list, QStringLiteral("Alpha"), fallbacks);
    EXPECT_EQ(c.names, (QStringList { "Alpha", "Beta", "Tahoma" })); // empty names left out
    EXPECT_EQ(c.fontTypes, (QList<int> { 4, 1, 4 }));
    EXPECT_EQ(c.selected, 0); // the stored face is the first name and stays
    EXPECT_EQ(FontsForLanguage(list, QStringLiteral("beta"), fallbacks).selected, 1);
    EXPECT_EQ(FontsForLanguage(list, QStringLiteral("Gone"), fallbacks).selected, 2);
    EXPECT_EQ(
        FontsForLanguage(list, QStringLiteral("Gone"), { QStringLiteral("None"), QStringLiteral("Beta") })
            .selected,
        1);
    EXPECT_EQ(FontsForLanguage(list, QString(), {}).selected, 0);

    const TFontChoice none = FontsForLanguage(TFontList {}, QStringLiteral("Alpha"), fallbacks);
    EXPECT_TRUE(none.noFonts());
    EXPECT_EQ(none.selected, -1);
}

// A name added again in other case is kept once, as first added. The Cyrillic group sorts without
// case, so "alpha" comes before "Zeta". Names starting with "@" are skipped, leaving group 5
// empty. Charset 77 goes to group 14 with its full name.
TEST(FontLists, EnumeratedFacesGoToTheirGroupSortedOnce)
{
    CreateOrFreeFontLists(1);
    AddEnumeratedFont(QStringLiteral("Zeta Cyrillic"), 204, 4);
    AddEnumeratedFont(QStringLiteral("alpha Cyrillic"), 204, 4);
    AddEnumeratedFont(QStringLiteral("Alpha Cyrillic"), 204, 1); // the same name again
    AddEnumeratedFont(QStringLiteral("@Vertical Gothic"), 128, 4); // vertical faces are skipped
    AddEnumeratedFont(QStringLiteral("A Face Whose Name Is Longer Than Thirty-Two Letters"), 77, 4);

    const TFontList& cyrillic = FontListOfGroup(8);
    ASSERT_EQ(cyrillic.size(), 2u);
    EXPECT_EQ(cyrillic[0].name, QStringLiteral("alpha Cyrillic"));
    EXPECT_EQ(cyrillic[1].name, QStringLiteral("Zeta Cyrillic"));
    EXPECT_TRUE(FontListOfGroup(5).empty());
    ASSERT_EQ(FontListOfGroup(14).size(), 1u); // an unknown set lands in the Western group, name whole
    EXPECT_EQ(
        FontListOfGroup(14)[0].name, QStringLiteral("A Face Whose Name Is Longer Than Thirty-Two Letters"));
    EXPECT_TRUE(FontListOfGroup(15).empty());

    // After freeing, lookups return an empty list rather than failing.
    CreateOrFreeFontLists(0);
    EXPECT_FALSE(FontListsExist());
    EXPECT_TRUE(FontListOfGroup(8).empty());
}
