/*
 * Tests the language-choosing window from end to end. Each test writes a languages file through
 * the fixture, opens the window, drives its controls and then checks several things: the shared
 * SuiteLanguages list, the rows the window draws, the dialogs it shows, the file on disk and the
 * language read back through GetTextSettings. Calls go in the order writeTwoLanguages, open, then
 * act, because the window reads the file when it is shown. Dialogs are answered from a queue
 * filled before the call that asks. unexpected() and pendingAnswers() let a test check that each
 * question came exactly when it was scripted.
 */
#include <gtest/gtest.h>

#include "language_window.h"
#include "dialog_routines.h"
#include "resource_strings.h"
#include "suite_languages.h"
#include "tool_tables.h"
#include "installed_fonts.h"
#include "kv_controls.h"
#include "kv_test_controller.h"
#include "kv_test_support.h"
#include "locale_order.h"
#include "data_module.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QToolButton>
#include <QCoreApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTreeView>
#include <QtTest/QTest>

#include <algorithm>

namespace {

using kv::DialogAnswer;

// The window over a languages file of two languages (English main, Russian
// alternative), with made-up installed fonts, a stand-in controller and
// dialogs answered by the test.
class LanguageWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("KELVANE_BIN_DIR", bin.path().toUtf8());
        SetCurrentTool(ttTonguepick);
        SetupKvhubSharing(ttTonguepick);
        kv::createSuiteLanguages();
        // The font lists must exist before fonts are added. Fake Cyrillic goes in with charset
        // 204, the set the work tests give Russian (1049), so it is the only font offered for
        // Russian while the other two are offered for English.
        CreateOrFreeFontLists(1);
        AddEnumeratedFont(QStringLiteral("Fake Sans"), 0, 4);
        AddEnumeratedFont(QStringLiteral("Fake Serif"), 0, 4);
        AddEnumeratedFont(QStringLiteral("Fake Cyrillic"), 204, 4);
        controller = std::make_unique<kv::test::StandInController>();
        dataModule = std::make_unique<TDataModuleKelvane>();
        // The names come from lcidDisplayName, so the tests compare against whatever name the
        // platform gives rather than fixed text.
        english = kv::lcidDisplayName(1033);
        russian = kv::lcidDisplayName(1049);
    }
    // The form is destroyed first, while the data module, controller and font lists it may use
    // still exist. The shared list is cleared so the next test starts with no languages.
    void TearDown() override
    {
        form.reset();
        dataModule.reset();
        controller.reset();
        CreateOrFreeFontLists(0);
        SuiteLanguages->Clear();
        qunsetenv("KELVANE_BIN_DIR");
    }
    // English is the SetAllDefaults record with face Fake Serif. Russian reuses the same record
    // and changes only its lcid, preference, code page and face, so every other detail (size 10,
    // for one) is the same as English's.
    void writeTwoLanguages(const QString& russianFont = QStringLiteral("Fake Cyrillic"))
    {
        TLinguaKvane list;
        Tfixed_lang_details32 d;
        d.SetAllDefaults();
        kv::setFixedString(d.fontName, 101, QStringLiteral("Fake Serif"));
        list.AddALanguage(d);
        d.lcid = 1049;
        d.preference = lpAlternative;
        d.windowsCodePage = 1251;
        kv::setFixedString(d.fontName, 101, russianFont);
        list.AddALanguage(d);
        // The folder is made in case it does not exist yet. An ASSERT inside a void helper leaves
        // only the helper, not the calling test.
        QDir().mkpath(QFileInfo(kv::languagesFileName()).absolutePath());
        ASSERT_TRUE(list.SavedToFile(kv::languagesFileName()));
    }
    // Events are run after show() so that work the window does once it is on screen, such as the
    // missing-file message, has happened before the test checks.
    void open()
    {
        form = std::make_unique<TFormChooseLangs>();
        form->show();
        QCoreApplication::processEvents();
    }
    // A language's index in SuiteLanguages is also its row on screen; the tests use it as a model
    // row. It is -1 once the language is gone.
    int rowOf(const QString& name) const { return SuiteLanguages->IndexOfLanguageName(name); }
    // value() gives an empty string for a column past the end, which is how an unmarked cell
    // compares equal to QString().
    QString cell(int row, int column) const { return form->ListViewChosenLanguagesData(row).value(column); }
    // Looks up the available entry by the lcid stored under Qt::UserRole, returning -1 when no
    // entry has it.
    int availableRow(uint32_t lcid) const
    {
        for (int i = 0; i < form->ListBoxAvailableLanguages->count(); ++i)
            if (form->ListBoxAvailableLanguages->item(i)->data(Qt::UserRole).toUInt() == lcid)
                return i;
        return -1;
    }
    // Reads back the language the window last sent through the text settings, so a test can see a
    // change arrive before anything is saved.
    Tfixed_lang_details32 hubLanguage() const
    {
        TTextsett_rec32 settings;
        GetTextSettings(settings);
        return settings.lang;
    }
    // Takes the codes the controller has collected, so each call looks only at codes that arrived
    // since the previous take.
    bool received(uint16_t code)
    {
        const auto codes = controller->takeCodes();
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }

    // Members are destroyed in reverse order, so the scratch folder outlives every object declared
    // below it.
    kv::test::ScratchDir bin;
    // A ScriptedDialogs made later inside a test (atStart, answers) is the one that records and
    // answers from then on.
    kv::ScriptedDialogs dialogs;
    std::unique_ptr<kv::test::StandInController> controller;
    std::unique_ptr<TDataModuleKelvane> dataModule;
    std::unique_ptr<TFormChooseLangs> form;
    QString english;
    QString russian;
};

// "#1" marks the main language and "*" an alternative one. English is offered both Western faces,
// while Russian is offered only the Cyrillic one.
TEST_F(LanguageWindow, OpensTheFileWithFontsOfEachLanguagesScript)
{
    writeTwoLanguages();
    open();
    ASSERT_EQ(SuiteLanguages->Count(), 2);
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(form->selectedRow(), rowOf(english)); // the main language
    EXPECT_EQ(cell(rowOf(english), 1), QStringLiteral("#1"));
    EXPECT_EQ(cell(rowOf(russian), 1), QStringLiteral("*"));
    EXPECT_EQ(form->AdvOfficeComboBoxFonts->currentText(), QStringLiteral("Fake Serif"));
    EXPECT_EQ(form->AdvOfficeComboBoxFonts->count(), 2);
    EXPECT_TRUE(form->font_info.first().contains(english));

    // Button 1 of StatusButtons is the alternative status. German (1031) is not in the file, so
    // its available entry is not marked as chosen.
    form->selectRow(rowOf(russian));
    EXPECT_EQ(form->AdvOfficeComboBoxFonts->count(), 1);
    EXPECT_EQ(form->AdvOfficeComboBoxFonts->currentText(), QStringLiteral("Fake Cyrillic"));
    EXPECT_TRUE(form->StatusButtons->button(1)->isChecked());
    EXPECT_FALSE(form->modificado); // selecting a row is not a change
    EXPECT_TRUE(form->isChosenAvailableEntry(availableRow(1049)));
    EXPECT_FALSE(form->isChosenAvailableEntry(availableRow(1031)));
}

// Each detail control, once changed, redraws the row, sets modificado and sends the language to
// the hub at once. A later save clears modificado and writes the size to the file.
TEST_F(LanguageWindow, EveryDetailChangeReachesTheHubAtOnce)
{
    writeTwoLanguages();
    open();
    form->AdvSpinEditFontSize->setValue(12);
    EXPECT_EQ(cell(rowOf(english), 3), QStringLiteral("12")); // the row is drawn again
    EXPECT_TRUE(form->modificado);
    EXPECT_EQ(hubLanguage().fontSize, 12);
    form->CheckBoxHyphensOKInWords->click();
    EXPECT_EQ(cell(rowOf(english), 4), QString()); // hyphens now break words
    EXPECT_EQ(hubLanguage().hyphenBreaksWord, 1);
    form->CheckBoxMiddleCharsStart->click();
    EXPECT_EQ(hubLanguage().extraSymbolsAtStart, 1);
    form->AdvEditAllowables->setText(QStringLiteral("'"));
    EXPECT_EQ(StoredSymbolsOf(hubLanguage()), QStringLiteral("'"));
    form->AdvOfficeComboBoxFonts->setCurrentIndex(
        form->AdvOfficeComboBoxFonts->findText(QStringLiteral("Fake Sans")));
    EXPECT_EQ(FontFaceOf(hubLanguage()), QStringLiteral("Fake Sans"));
    EXPECT_EQ(LanguageNameOf(hubLanguage()), english);

    // An edit that changes nothing keeps the unsaved state.
    form->AdvOfficeComboBoxFonts->activated(form->AdvOfficeComboBoxFonts->currentIndex());
    EXPECT_TRUE(form->modificado);

    // The preference of another language goes there too.
    form->selectRow(rowOf(russian));
    // Button 0 is the main status. The hub then holds Russian, because the change was made while
    // Russian's row was selected.
    form->StatusButtons->button(0)->click();
    EXPECT_EQ(LanguageNameOf(hubLanguage()), russian);
    EXPECT_EQ(hubLanguage().preference, lpMain);

    // Save1Click reports success as a bool.
    EXPECT_TRUE(form->Save1Click());
    EXPECT_FALSE(form->modificado);
    TLinguaKvane reread;
    ASSERT_TRUE(reread.LoadedFromFile(kv::languagesFileName()));
    EXPECT_EQ(reread.Items(reread.IndexOfLanguageName(english))->data.fontSize, 12);
}

// A language whose font the system lacks is shown with one it has; selecting
// its row makes that font the language's own (and the hub's).
TEST_F(LanguageWindow, SelectingARowAppliesTheFontItShows)
{
    // The stored face "Gone Cyrillic" is not installed. The row keeps showing the stored name
    // until the row is selected and the combo falls to the one Cyrillic face there is.
    writeTwoLanguages(QStringLiteral("Gone Cyrillic"));
    open();
    EXPECT_EQ(cell(rowOf(russian), 2), QStringLiteral("Gone Cyrillic"));
    form->selectRow(rowOf(russian));
    EXPECT_EQ(form->AdvOfficeComboBoxFonts->currentText(), QStringLiteral("Fake Cyrillic"));
    EXPECT_EQ(cell(rowOf(russian), 2), QStringLiteral("Fake Cyrillic"));
    EXPECT_EQ(FontFaceOf(SuiteLanguages->Items(rowOf(russian))->data), QStringLiteral("Fake Cyrillic"));
    EXPECT_EQ(FontFaceOf(hubLanguage()), QStringLiteral("Fake Cyrillic"));
    EXPECT_TRUE(form->modificado);
}

// The detail group follows the selection however it changes: a click on a
// row, and a deleted language's place taken by the current one.
TEST_F(LanguageWindow, TheDetailGroupNeverShowsAStaleLanguage)
{
    // The click goes to the viewport at the centre of Russian's row, so the view's own selection
    // path is tested, not just selectRow.
    writeTwoLanguages();
    open();
    ASSERT_EQ(form->GroupBoxLanguage->title(), english);
    QTreeView* view = form->ListViewChosenLanguages;
    const QRect russianRow = view->visualRect(form->ChosenLanguagesModel->index(rowOf(russian), 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, russianRow.center());
    EXPECT_EQ(form->selectedRow(), rowOf(russian));
    EXPECT_EQ(form->GroupBoxLanguage->title(), russian);
    EXPECT_EQ(form->AdvOfficeComboBoxFonts->currentText(), QStringLiteral("Fake Cyrillic"));
    EXPECT_TRUE(form->StatusButtons->button(1)->isChecked());

    // Its size changed (and sent), then it is deleted: English is shown, not it.
    form->AdvSpinEditFontSize->setValue(13);
    ASSERT_EQ(LanguageNameOf(hubLanguage()), russian);
    // Ok answers the delete question.
    dialogs.answer(DialogAnswer::Ok);
    form->Delete1Click();
    ASSERT_EQ(rowOf(russian), -1);
    EXPECT_EQ(form->selectedRow(), rowOf(english));
    EXPECT_EQ(form->GroupBoxLanguage->title(), english);
    EXPECT_EQ(form->AdvSpinEditFontSize->value(), 10);
    EXPECT_EQ(form->AdvOfficeComboBoxFonts->currentText(), QStringLiteral("Fake Serif"));
}

// A damaged languages file is reported as not read; the list on screen stays,
// and an empty list is never saved over a file without asking.
TEST_F(LanguageWindow, ADamagedFileIsReportedAndNothingIsLost)
{
    // The bytes are not a languages file. Open1Click must report an error whose text contains
    // "faulty" and keep both the list and the rows as they were.
    writeTwoLanguages();
    open();
    const QByteArray damaged
        = QByteArray("\x01\x02 this is no languages file ") + char(0xFF) + char(0) + '\n';
    ASSERT_TRUE(kv::test::writeAll(kv::languagesFileName(), damaged));
    form->Open1Click();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].request.kind, kv::DialogKind::Error);
    EXPECT_TRUE(dialogs.shown()[0].request.text.contains(QStringLiteral("faulty")));
    EXPECT_EQ(SuiteLanguages->Count(), 2);
    EXPECT_EQ(form->ChosenLanguagesModel->rowCount(), 2);
    EXPECT_EQ(form->GroupBoxLanguage->title(), english);
    form.reset();

    // Opened on the damaged file: said so, the list is empty, and saving the
    // empty list asks first; No leaves the file as it was.
    SuiteLanguages->Clear();
    kv::ScriptedDialogs atStart;
    open();
    EXPECT_EQ(SuiteLanguages->Count(), 0);
    // ASSERT_GE allows further messages after the first one.
    ASSERT_GE(atStart.shown().size(), 1u);
    EXPECT_TRUE(atStart.shown()[0].request.text.contains(QStringLiteral("faulty")));
    // An empty list shows no language's details (not the hub's language).
    EXPECT_EQ(form->GroupBoxLanguage->title(), QStringLiteral("Language"));
    EXPECT_FALSE(form->GroupBoxLanguage->isEnabled());
    ASSERT_EQ(form->ListBoxFontInfo->count(), 1);
    EXPECT_TRUE(form->ListBoxFontInfo->item(0)->text().startsWith(QStringLiteral("No language is chosen")));
    // No to the empty-list question makes Save1Click return false and leaves the damaged bytes in
    // place.
    atStart.answer(DialogAnswer::No);
    EXPECT_FALSE(form->Save1Click());
    EXPECT_EQ(atStart.shown().back().request.text.contains(QStringLiteral("empty list")), true);
    EXPECT_EQ(kv::test::readAll(kv::languagesFileName()), damaged);
    // The close question's Yes goes the same way.
    atStart.answer(DialogAnswer::Yes).answer(DialogAnswer::No);
    EXPECT_FALSE(form->close());
    EXPECT_EQ(kv::test::readAll(kv::languagesFileName()), damaged);
    EXPECT_EQ(atStart.pendingAnswers(), 0u);
    // No to the close question alone closes without saving.
    atStart.answer(DialogAnswer::No);
    EXPECT_TRUE(form->close());
    EXPECT_EQ(kv::test::readAll(kv::languagesFileName()), damaged);
}

// Marking Russian as main turns English into an alternative, and CurrentLangNum moves to Russian's
// row.
TEST_F(LanguageWindow, ASecondMainLanguageDemotesTheFirst)
{
    writeTwoLanguages();
    open();
    form->selectRow(rowOf(russian));
    form->StatusButtons->button(0)->click();
    EXPECT_EQ(cell(rowOf(russian), 1), QStringLiteral("#1"));
    EXPECT_EQ(cell(rowOf(english), 1), QStringLiteral("*"));
    EXPECT_EQ(SuiteLanguages->CurrentLangNum, rowOf(russian));
    EXPECT_TRUE(form->modificado);
}

// Russian (1049) is already chosen, so adding it again leaves the count at 2. German is then added
// through the button as an alternative, and the row selection does not move.
TEST_F(LanguageWindow, AddingSystemLanguagesSkipsThoseAlreadyChosen)
{
    writeTwoLanguages();
    open();
    form->ListBoxAvailableLanguages->item(availableRow(1049))->setSelected(true);
    form->AddSelectedAvailableLanguages();
    EXPECT_EQ(SuiteLanguages->Count(), 2);

    form->ListBoxAvailableLanguages->item(availableRow(1031))->setSelected(true);
    form->ButtonSplitter1->click();
    ASSERT_EQ(SuiteLanguages->Count(), 3);
    const Tfixed_lang_details32& german = SuiteLanguages->Items(rowOf(kv::lcidDisplayName(1031)))->data;
    EXPECT_EQ(german.lcid, 1031);
    EXPECT_EQ(german.preference, lpAlternative);
    EXPECT_TRUE(form->modificado);
    EXPECT_TRUE(form->isChosenAvailableEntry(availableRow(1031)));
    EXPECT_EQ(form->selectedRow(), rowOf(english)); // the selection stays
}

// A name of only spaces is refused, and so is Russian's name in capitals with a leading space.
// Names are therefore trimmed and compared without case; the second refusal's text contains
// _KVChooseAnother.
TEST_F(LanguageWindow, NewLanguageNeedsAFreeNonEmptyName)
{
    writeTwoLanguages();
    open();
    form->EditNewLanguageName->setText(QStringLiteral("   "));
    form->ButtonNewLanguageOKClick();
    form->EditNewLanguageName->setText(QStringLiteral(" ") + russian.toUpper());
    form->ButtonNewLanguageOKClick();
    EXPECT_EQ(SuiteLanguages->Count(), 2);
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_TRUE(dialogs.shown()[1].request.text.contains(_KVChooseAnother));

    // Cancel on the confirming question adds nothing.
    dialogs.answer(DialogAnswer::Cancel);
    form->EditNewLanguageName->setText(QStringLiteral("Business English"));
    form->ButtonNewLanguageOKClick();
    EXPECT_EQ(SuiteLanguages->Count(), 2);
    // The question is a whole sentence that names the language the new one is based on.
    EXPECT_EQ(dialogs.shown().back().request.text, "Create a new language based on " + english + "?");

    const QString longName = QStringLiteral("Business English for the Engineering Faculty");
    form->EditNewLanguageName->setText(longName);
    dialogs.answer(DialogAnswer::Ok);
    form->ButtonNewLanguageOKClick();
    ASSERT_EQ(SuiteLanguages->Count(), 3);
    // The new name fits its column.
    form->show();
    QCoreApplication::processEvents();
    EXPECT_GE(form->ListViewChosenLanguages->header()->sectionSize(0),
        form->ListViewChosenLanguages->fontMetrics().horizontalAdvance(longName));
    // The new language copies the selected row (English), so it takes lcid 1033 and Fake Serif but
    // becomes an alternative.
    form->EditNewLanguageName->setText(QStringLiteral("Business English"));
    dialogs.answer(DialogAnswer::Ok);
    form->ButtonNewLanguageOKClick();
    ASSERT_EQ(SuiteLanguages->Count(), 4);
    const Tfixed_lang_details32& added
        = SuiteLanguages->Items(rowOf(QStringLiteral("Business English")))->data;
    EXPECT_EQ(added.lcid, 1033); // based on the selected language
    EXPECT_EQ(FontFaceOf(added), QStringLiteral("Fake Serif"));
    EXPECT_EQ(added.preference, lpAlternative);
    EXPECT_EQ(dialogs.unexpected(), 0u);
}

// At the size the window opens with, every column of the chosen languages is in view, none
// cut off behind a scroll bar.
TEST_F(LanguageWindow, EveryColumnOfTheChosenLanguagesIsInView)
{
    // Each header section must be wide enough for its title, and the sections together must fit in
    // the viewport with no horizontal scroll bar.
    writeTwoLanguages();
    open();
    QHeaderView* header = form->ListViewChosenLanguages->header();
    const int columns = form->ChosenLanguagesModel->columnCount();
    ASSERT_GT(columns, 1);
    int width = 0;
    for (int c = 0; c < columns; ++c) {
        const QString title = form->ChosenLanguagesModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(title)) << c;
        width += header->sectionSize(c);
    }
    EXPECT_LE(width, form->ListViewChosenLanguages->viewport()->width());
    EXPECT_FALSE(form->ListViewChosenLanguages->horizontalScrollBar()->isVisible());
}

// The first answer, Cancel, keeps the language; the second, Ok, deletes it.
TEST_F(LanguageWindow, DeleteAsksFirst)
{
    writeTwoLanguages();
    open();
    form->selectRow(rowOf(russian));
    dialogs.answer(DialogAnswer::Cancel).answer(DialogAnswer::Ok);
    form->Delete1Click();
    EXPECT_EQ(SuiteLanguages->Count(), 2);
    form->Delete1Click();
    EXPECT_EQ(SuiteLanguages->Count(), 1);
    EXPECT_EQ(rowOf(russian), -1);
    EXPECT_EQ(dialogs.unexpected(), 0u);
}

// Each case records whether a main language exists, whether an unsaved change was made, whether a
// question is expected, the scripted answer, and whether the window should close and the file
// change.
TEST_F(LanguageWindow, CloseMatrix)
{
    struct Case {
        const char* what;
        bool withMain;
        bool modified;
        bool asked;
        DialogAnswer answer;
        bool closes;
        bool saved;
    };
    const Case cases[] = {
        { "main, saved", true, false, false, DialogAnswer::Yes, true, false },
        { "main, modified, Yes", true, true, true, DialogAnswer::Yes, true, true },
        { "main, modified, No", true, true, true, DialogAnswer::No, true, false },
        { "main, modified, Cancel", true, true, true, DialogAnswer::Cancel, false, false },
        { "no main, Yes", false, false, true, DialogAnswer::Yes, true, true },
        { "no main, No", false, false, true, DialogAnswer::No, true, false },
        { "no main, Cancel", false, false, true, DialogAnswer::Cancel, false, false },
        { "no main, modified, No", false, true, true, DialogAnswer::No, true, false },
        { "no main, modified, Cancel", false, true, true, DialogAnswer::Cancel, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kv::ScriptedDialogs answers;
        QFile::remove(kv::languagesFileName());
        writeTwoLanguages();
        open();
        // The preference is changed in memory, not through a control, so no unsaved change is
        // recorded.
        if (!c.withMain)
            SuiteLanguages->Items(rowOf(english))->data.preference = lpAvailable;
        if (c.modified)
            form->AdvSpinEditFontSize->setValue(11);
        // The file is read after the size edit, which changes only memory, so any difference
        // afterwards comes from saving during close.
        const QByteArray before = kv::test::readAll(kv::languagesFileName());
        // The favourite names and the controller's codes are cleared, so only what close itself
        // does is checked below.
        SetNamesOfFavouriteLanguages(QString());
        controller->take();
        if (c.asked)
            answers.answer(c.answer);

        EXPECT_EQ(form->close(), c.closes);
        EXPECT_EQ(answers.unexpected(), 0u);
        EXPECT_EQ(answers.pendingAnswers(), 0u); // asked exactly when expected
        if (c.asked) {
            // The question says what is wrong and what Yes does.
            ASSERT_FALSE(answers.shown().empty());
            const QString text = answers.shown()[0].request.text;
            EXPECT_EQ(text.startsWith(QStringLiteral("No language is marked as the main one.")), !c.withMain)
                << text.toStdString();
            EXPECT_EQ(text.contains(QStringLiteral("changes that are not saved")), c.modified);
            EXPECT_TRUE(text.contains(QStringLiteral("Save this list and close?")));
        }
        EXPECT_EQ(kv::test::readAll(kv::languagesFileName()) != before, c.saved);
        // Code 560 reaches the controller exactly in the cases where the window closes.
        EXPECT_EQ(received(560), c.closes);
        EXPECT_EQ(
            GetNamesOfFavouriteLanguages(), c.closes ? SuiteLanguages->NamesOfAllLanguages() : QString());
        if (c.closes) {
            // The favourite names are the two languages joined by tabs.
            EXPECT_EQ(GetNamesOfFavouriteLanguages().split(u'\t').size(), 2);
        }
        form.reset();
    }
}

// A folder where the file should be makes saving fail. After Yes, the window stays open, still
// counts as modified and shows an error. The hub keeps size 14, because it was sent when the size
// changed.
TEST_F(LanguageWindow, AFailedSaveKeepsTheWindowOpen)
{
    writeTwoLanguages();
    open();
    form->AdvSpinEditFontSize->setValue(14);
    // The file's place is taken by a folder: saving fails.
    QFile::remove(kv::languagesFileName());
    ASSERT_TRUE(QDir().mkpath(kv::languagesFileName()));
    dialogs.answer(DialogAnswer::Yes);
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->modificado);
    EXPECT_EQ(hubLanguage().fontSize, 14); // sent when it changed
    EXPECT_FALSE(received(560));
    EXPECT_EQ(dialogs.shown().back().request.kind, kv::DialogKind::Error);
    // The folder is removed so later tests can write the file again.
    QDir().rmdir(kv::languagesFileName());
}

// With no file, constructing the window shows nothing. Once it is shown, one message names the
// hub's language, Open1 is disabled, and the detail group is titled "Language" and disabled.
TEST_F(LanguageWindow, WithoutAFileTheHubsLanguageIsNamed)
{
    QFile::remove(kv::languagesFileName()); // whatever an earlier test left
    // The box comes once the window is on the screen, never before it.
    form = std::make_unique<TFormChooseLangs>();
    EXPECT_EQ(dialogs.shown().size(), 0u);
    form->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(SuiteLanguages->Count(), 0);
    EXPECT_FALSE(form->Open1->isEnabled());
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.shown()[0].request.text.contains(LanguageNameOf(hubLanguage())));
    // The message names the hub's language; the details show none, as the list
    // holds none.
    EXPECT_EQ(form->GroupBoxLanguage->title(), QStringLiteral("Language"));
    EXPECT_FALSE(form->GroupBoxLanguage->isEnabled());
}

} // namespace
