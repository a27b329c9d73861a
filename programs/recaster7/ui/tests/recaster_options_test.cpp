/*
 * Tests the recaster's option parsers and its options dialogs. ParseColumnTemplate splits a column
 * template into text pieces, each with its column number, and the removal and tag helpers turn
 * typed text into a fixed form. Each dialog is first given input it must refuse, and then it stays
 * open with ModalResult at mrNone after one message. It is then given input it accepts, and it
 * closes with mrOk and fills its specification fields. kv::ScriptedDialogs records every message
 * shown, so the refusals are counted at the end. The last test checks that OK saves a dialog's
 * control values to an INI file in the user read-write folder, and that a new dialog reads them
 * back when shown.
 */
#include <gtest/gtest.h>

#include "dialog_routines.h"
#include "recaster_options.h"
#include "kv_controls.h"
#include "kv_path_edits.h"
#include "kv_test_support.h"
#include "kvhub7.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QSettings>

using namespace recaster;

TEST(RecasterOptions, ColumnTemplateTable)
{
    // In the expected pieces this character sits wherever the template had a column number. Each
    // pair then compares the text around the number and the number itself.
    const QChar mark(0x0001);
    struct Case {
        const char* tmpl;
        std::vector<std::pair<QString, int>> pieces; // (piece, column)
    };
    // Worked cases: "1/<3>/<2>" gives three pieces, a bare mark for column 1 and "<mark>" for
    // columns 3 and 2. "<x>" has no number, so it gets column 0. In "<w0>/12" the 0 inside the tag
    // stays text, and only the "1" of "12" becomes a column, leaving mark plus "2".
    const Case cases[] = {
        { "1/<3>/<2>",
            { { QString(mark), 1 }, { QStringLiteral("<") + mark + u'>', 3 },
                { QStringLiteral("<") + mark + u'>', 2 } } },
        { "<POS=\"2\">/1",
            { { QStringLiteral("<POS=\"") + mark + QStringLiteral("\">"), 2 }, { QString(mark), 1 } } },
        { "<x>", { { QStringLiteral("<x>"), 0 } } },
        { "<w0>/12", { { QStringLiteral("<w0>"), 0 }, { mark + QStringLiteral("2"), 1 } } },
    };
    for (const Case& t : cases) {
        std::vector<std::pair<QString, int>> got;
        // Each parsed piece becomes a (text, column) pair, so the whole list compares in one
        // EXPECT and a failure prints its template.
        for (const TColumnTemplatePiece& p : ParseColumnTemplate(QString::fromUtf8(t.tmpl)))
            got.emplace_back(p.templ, p.column);
        EXPECT_EQ(got, t.pieces) << t.tmpl;
    }
}

TEST(RecasterOptions, RemovalsTagsAndJoiningCharacter)
{
    // Only the name and "=" of each name="*" group are kept. Groups may be split by ";" with or
    // without spaces, and text after the last group or before the first, such as the lone quote,
    // is dropped.
    EXPECT_EQ(ParseXMLRemovals(QStringLiteral("id=\"*\";lemma=\"*\";start=\"*\"")),
        (QStringList { "id=", "lemma=", "start=" }));
    EXPECT_EQ(ParseXMLRemovals(QStringLiteral("singer=\"*\"; duration=\"*\" tail")),
        (QStringList { "singer=", "duration=" }));
    EXPECT_EQ(ParseXMLRemovals(QStringLiteral("' a=\"*\"")), QStringList { "a=" });
    EXPECT_TRUE(ParseXMLRemovals(QStringLiteral("no group here")).isEmpty());
    // A single typed character is kept; longer or empty text falls back to an underscore.
    EXPECT_EQ(JoiningCharacter(QStringLiteral("ab")), QChar(u'_'));
    EXPECT_EQ(JoiningCharacter(QStringLiteral("+")), QChar(u'+'));
    EXPECT_EQ(JoiningCharacter(QString()), QChar(u'_'));
    // Angle_Bracketed adds brackets only when they are missing. SameTagButSwitchedOff closes the
    // tag name alone, so attributes such as pos=x are dropped.
    EXPECT_EQ(Angle_Bracketed(QStringLiteral("MWU")), QStringLiteral("<MWU>"));
    EXPECT_EQ(Angle_Bracketed(QStringLiteral("<MWU>")), QStringLiteral("<MWU>"));
    EXPECT_EQ(SameTagButSwitchedOff(QStringLiteral("MWU")), QStringLiteral("</MWU>"));
    EXPECT_EQ(SameTagButSwitchedOff(QStringLiteral("<w pos=x>")), QStringLiteral("</w>"));
}

TEST(RecasterOptions, DialogsRefuseOrCloseWithOK)
{
    kv::ScriptedDialogs dialogs;
    TFormColumnTagged column;
    column.EditTemplate->setText(QStringLiteral("<x>"));
    column.ButtonOKClick();
    EXPECT_EQ(column.ModalResult(), TTMSStylableForm::mrNone) << "no column: the dialog stays";
    column.EditTemplate->setText(QStringLiteral("1/<3>"));
    column.ButtonOKClick();
    EXPECT_EQ(column.ModalResult(), TTMSStylableForm::mrOk);
    // "1/<3>" holds two column numbers, so it gives two templates.
    EXPECT_EQ(column.Templates.size(), 2);

    TFormInsertNumbering numbering;
    numbering.EditTemplate->setText(QStringLiteral("<p>"));
    numbering.ElPopupButtonOKClick();
    EXPECT_EQ(numbering.ModalResult(), TTMSStylableForm::mrNone);
    // The numbering template is taken once it holds "#"; "<p>" without one was refused.
    numbering.EditTemplate->setText(QStringLiteral("<p n=#>"));
    numbering.EditRequired->setText(QStringLiteral("  poem "));
    numbering.ElPopupButtonOKClick();
    EXPECT_EQ(numbering.ModalResult(), TTMSStylableForm::mrOk);
    // The required text is trimmed. The test sets neither the minimum nor the paragraph-start
    // choice, so 50 and true are what the form holds already.
    EXPECT_EQ(numbering.specifications.required_text, QStringLiteral("poem"));
    EXPECT_EQ(numbering.specifications.min_characters, 50);
    EXPECT_TRUE(numbering.specifications.at_para_start);

    TFormMWUHandling mwu;
    mwu.ElPopupButtonOKClick();
    EXPECT_EQ(mwu.ModalResult(), TTMSStylableForm::mrNone) << "a file is needed";
    mwu.ElFileNameEditMWU->setFileName(QStringLiteral("mwu.txt"));
    mwu.EditJoiningCharacter->setText(QStringLiteral("ab"));
    mwu.EditTag->setText(QStringLiteral("MWU"));
    mwu.ElPopupButtonOKClick();
    EXPECT_EQ(mwu.ModalResult(), TTMSStylableForm::mrOk);
    // "ab" is two characters and falls back to "_". "MWU" is bracketed for the opening tag and
    // closed for the other. GetWordListClusterTag then reports the same opening tag, so accepting
    // the dialog also sets that value.
    EXPECT_EQ(mwu.specifications.underscore_character, QChar(u'_'));
    EXPECT_EQ(mwu.specifications.tag_on, QStringLiteral("<MWU>"));
    EXPECT_EQ(mwu.specifications.tag_off, QStringLiteral("</MWU>"));
    EXPECT_EQ(GetWordListClusterTag(), QStringLiteral("<MWU>"));

    TFormReplaceCharsOrWords replace;
    replace.ButtonOKClick();
    EXPECT_EQ(replace.ModalResult(), TTMSStylableForm::mrNone) << "no group ticked";
    replace.GroupWords->setChecked(true);
    replace.ElFileNameEditMatchList->setFileName(QStringLiteral("/no/such/list.txt"));
    replace.ButtonOKClick();
    // With the word group ticked, a match-list path that does not exist is also refused.
    EXPECT_EQ(replace.ModalResult(), TTMSStylableForm::mrNone) << "a missing match list";
    replace.GroupWords->setChecked(false);
    replace.GroupCharacters->setChecked(true);
    replace.EditCharactersToReplace->setText(QStringLiteral("#@"));
    // The replacement is trimmed to "-", both in replace_char and in the edit box itself.
    replace.EditWithThisCharacter->setText(QStringLiteral("  - "));
    replace.ButtonOKClick();
    EXPECT_EQ(replace.ModalResult(), TTMSStylableForm::mrOk);
    EXPECT_TRUE(replace.replacing_characters);
    EXPECT_EQ(replace.replace_char, QChar(u'-'));
    EXPECT_EQ(replace.EditWithThisCharacter->text(), QStringLiteral("-"));

    TFormSimplifyXML xml;
    xml.EditStart->setText(QStringLiteral("SONG"));
    xml.ButtonOKClick();
    // This dialog refuses nothing here. "SONG" gets its "<" prefix, and the removals are the
    // dialog's own starting list.
    EXPECT_EQ(xml.XML_Simplifications.XML_start, QStringLiteral("<SONG"));
    EXPECT_EQ(xml.XML_Simplifications.Removals, (QStringList { "id=", "lemma=", "start=" }));
    // One refusal each from the column, numbering and multi-word dialogs and two from the replace
    // dialog make five.
    EXPECT_EQ(dialogs.shown().size(), 5u); // the five refusals above
    EXPECT_EQ(dialogs.unexpected(), 0u);
}

// The dialogs are destroyed at the end of the inner block, so whatever they save is on disk before
// the files are checked.
TEST(RecasterOptions, SettingsFilesKeepControlValues)
{
    {
        TFormSimplifyXML xml;
        xml.EditEnd->setText(QStringLiteral("</SONG>"));
        xml.ButtonOKClick();
        TFormReplaceCharsOrWords replace;
        replace.GroupCharacters->setChecked(true);
        replace.ButtonOKClick();
    }
    const QString ini = QDir(GetUserReadWriteFolder()).filePath(QStringLiteral("FormSimplifyXML.ini"));
    ASSERT_TRUE(QFileInfo::exists(ini));
    // The value is stored under the section "FormSimplifyXML.Controls", with the control's name as
    // key.
    EXPECT_EQ(QSettings(ini, QSettings::IniFormat)
                  .value(QStringLiteral("FormSimplifyXML.Controls/EditEnd"))
                  .toString(),
        QStringLiteral("</SONG>"));
    // The replace dialog was accepted as well, yet it leaves no settings file of its own.
    EXPECT_FALSE(QFileInfo::exists(
        QDir(GetUserReadWriteFolder()).filePath(QStringLiteral("FormReplaceCharsOrWords.ini"))));
    // A fresh dialog loads the saved value when it is shown.
    TFormSimplifyXML again;
    again.show();
    EXPECT_EQ(again.EditEnd->text(), QStringLiteral("</SONG>"));
}
