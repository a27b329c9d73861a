/*
 * Drives the Boxwright window page by page under gtest. Each test fills fields, calls click
 * handlers directly, then checks files on disk, the status bar, list widgets and the dialog boxes
 * a kv::ScriptedDialogs records. The fixture builds the controller, data module and form in SetUp
 * and destroys them in reverse order in TearDown. Between them, an open-with handler collects
 * every requested target in opened and does not pass it on. Answers are queued on a
 * ScriptedDialogs before a click, and its scope limits which boxes a check sees. Results files are
 * read back through resultLines, which expects them to begin with the bytes FF FE.
 */
#include <gtest/gtest.h>

#include "help_window.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "ansi_text.h"
#include "boxwright_window.h"
#include "kv_controls.h"
#include "kv_format.h"
#include "kv_open_with.h"
#include "kv_path_edits.h"
#include "kv_styles.h"
#include "kv_status_bar.h"
#include "kv_test_controller.h"
#include "kv_test_support.h"
#include "progress_reporter.h"
#include "kvhub7.h"
#include "data_module.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using kv::DialogAnswer;
using kv::test::readAll;
using kv::test::writeAll;

namespace {

// A window on the shell, under a stand-in controller, with every opened file recorded.
class BoxwrightWindow : public ::testing::Test {
protected:
    // KELVANE_BIN_DIR points at a fresh scratch folder before the tool and hub sharing are set up.
    // The form is made last, once the controller, data module and open-with handler exist.
    void SetUp() override
    {
        qputenv("KELVANE_BIN_DIR", bin.path().toUtf8());
        SetCurrentTool(ttBoxwright);
        SetupKvhubSharing(ttBoxwright);
        controller = std::make_unique<kv::test::StandInController>();
        dataModule = std::make_unique<TDataModuleKelvane>();
        // The new handler replaces the current one, which previousOpener keeps for TearDown. It
        // appends each request's target to opened and answers true, so tests compare opened with
        // the files they expect to be shown.
        previousOpener = kv::setOpenWithHandler([this](const kv::OpenRequest& r) {
            opened << r.target;
            return true;
        });
        form = std::make_unique<TFormBoxwright>();
        // Cleared here and again in TearDown, so a stop-panel click in one test does not carry
        // into the next.
        global_panic_state = 0;
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the form is destroyed before the old handler is restored, and
        // before the data module and controller go.
        form.reset();
        kv::setOpenWithHandler(previousOpener);
        dataModule.reset();
        controller.reset();
        qunsetenv("KELVANE_BIN_DIR");
        global_panic_state = 0;
    }
    // Text of status bar panel 10, where the tests read the outcome messages of compare, move and
    // chunking.
    QString status() const { return form->AdvOfficeStatusBar1->panel(10)->text(); }
    QStringList resultLines(const QString& file)
    {
        const QByteArray bytes = readAll(file);
        // The prefix check is non-fatal, so the decoded lines are still returned for the caller's
        // own comparison.
        EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
        // Decoded with kv::decodeTextFile, passing 1252, then split into lines. Callers compare
        // whole lists, so both order and count matter.
        return kv::splitLines(kv::decodeTextFile(bytes, 1252));
    }
    QStringList listBox(QListWidget* list)
    {
        // Copies every row top to bottom, so a whole report can be compared in one EXPECT.
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }

    // bin is the folder named by KELVANE_BIN_DIR; dir holds each test's own inputs and outputs,
    // reached through dir.file().
    kv::test::ScratchDir bin;
    kv::test::ScratchDir dir;
    std::unique_ptr<kv::test::StandInController> controller;
    std::unique_ptr<TDataModuleKelvane> dataModule;
    std::unique_ptr<TFormBoxwright> form;
    kv::OpenWithHandler previousOpener;
    // Targets handed to the open-with handler, in order. The help tests also push the help
    // window's shown file here.
    QStringList opened;
};

} // namespace

TEST_F(BoxwrightWindow, TwelvePagesWithHelpAndTheStopPanel)
{
    form->show();
    // Captions and help contexts are paired by index with the twelve pages, in tab order.
    const QStringList captions = { "Compare 2 Files", "Dates", "Highlighter", "Lemma file", "Tags",
        "Move files", "Count and/or Delete", "Rename", "Splitter", "Joiner", "File Chunker", "Find Holes" };
    const int contexts[] = { 4160, 5600, 6050, 5980, 5990, 5500, 5890, 4190, 2450, 4670, 4180, 5630 };
    ASSERT_EQ(form->PageControl1->pageCount(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(form->PageControl1->page(i)->caption(), captions[i]);
        EXPECT_EQ(form->PageControl1->page(i)->helpContext(), contexts[i]);
    }
    // The window opens on the first page, with the move button worded for copying.
    EXPECT_EQ(form->PageControl1->ActivePageIndex(), 0);
    EXPECT_EQ(form->AdvGlowButtonMoveToSubFolders->text(), Format(_KVXNow, { _KVCopy }));

    // The help folder the hub names, holding the two pages asked for.
    const QFileInfo hubHelp(GetHelpfilename());
    // Help pages are written beside GetHelpfilename(), so the clicks below find real files.
    ASSERT_TRUE(QDir().mkpath(hubHelp.absolutePath()));
    for (const char* page : { "index.html", "boxwright-splitter.html", "boxwright-holes.html" })
        ASSERT_TRUE(writeAll(hubHelp.absolutePath() + '/' + page, "<html></html>"));
    SetKVHelpAccessMode(0);
    // Scans panels 0 to 10 for the ones whose function is 9 and 8. If either is absent its index
    // stays -1, and the click receives -1.
    int helpPanel = -1, stopPanel = -1;
    for (int i = 0; i < 11; ++i) {
        if (PanelIndexToPanelFunction(i) == 9)
            helpPanel = i;
        if (PanelIndexToPanelFunction(i) == 8)
            stopPanel = i;
    }
    // Help shows in the program's own help window.
    form->PageControl1->setActivePage(form->TabSheetSplitter);
    form->StatusPanelClick(nullptr, helpPanel);
    // Pushes an empty string when no help window exists, so the size check below also catches a
    // click that showed nothing.
    opened.push_back(kv::helpWindow() ? kv::helpWindow()->shownFile() : QString());
    form->PageControl1->setActivePage(form->TabSheetHoles);
    form->StatusPanelClick(nullptr, helpPanel);
    opened.push_back(kv::helpWindow() ? kv::helpWindow()->shownFile() : QString());
    delete kv::helpWindow();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], hubHelp.absolutePath() + "/boxwright-splitter.html");
    EXPECT_EQ(opened[1], hubHelp.absolutePath() + "/boxwright-holes.html");

    // Clicking the panel found for function 8 must set global_panic_state to 1.
    form->StatusPanelClick(nullptr, stopPanel);
    EXPECT_EQ(global_panic_state, 1);
}

TEST_F(BoxwrightWindow, ComparePerfectDuplicatesAndOneFileUnderTwoNames)
{
    writeAll(dir.file("a.txt"), "same text\r\n");
    // b.txt is a byte copy whose modification time is then set to a.txt's, so every compare check
    // box ticks and the status reports perfect duplicates.
    ASSERT_TRUE(QFile::copy(dir.file("a.txt"), dir.file("b.txt")));
    {
        QFile b(dir.file("b.txt"));
        ASSERT_TRUE(b.open(QIODevice::ReadWrite));
        b.setFileTime(QFileInfo(dir.file("a.txt")).lastModified(), QFileDevice::FileModificationTime);
    }
    form->ElFileNameEditCompare1->setFileName(dir.file("a.txt"));
    form->ElFileNameEditCompare2->setFileName(dir.file("b.txt"));
    form->ButtonCompareClick();
    for (QCheckBox* box : form->CompareResults)
        EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(status(), _KVPerfectDuplicates);
    EXPECT_TRUE(form->ButtonDeleteFile1->isEnabled() && form->ButtonDeleteFile2->isEnabled());
    // For identical files the match label begins with "first 100".
    EXPECT_TRUE(form->LabelMatchPercent->text().startsWith("first 100"))
        << form->LabelMatchPercent->text().toStdString();
    // Moving to another page turns both delete buttons off, so the compare is run again before
    // deleting.
    form->PageControl1->setActivePage(form->AdvOfficePageDates);
    EXPECT_FALSE(form->ButtonDeleteFile1->isEnabled() || form->ButtonDeleteFile2->isEnabled());

    form->ButtonCompareClick();
    {
        // One Yes is queued; unexpected() returning 0 means the delete showed no box beyond that
        // one.
        kv::ScriptedDialogs script;
        script.answer(DialogAnswer::Yes);
        form->ButtonDeleteFile2Click();
        EXPECT_EQ(script.unexpected(), 0u);
    }
    EXPECT_FALSE(QFile::exists(dir.file("b.txt")));
    EXPECT_TRUE(QFile::exists(dir.file("a.txt")));

    // A hard link is the same file: never duplicates, never deletable.
    ASSERT_EQ(::link(QFile::encodeName(dir.file("a.txt")).constData(),
                  QFile::encodeName(dir.file("hard.txt")).constData()),
        0);
    // Comparing a.txt with its hard link gives a status naming both paths instead of the
    // duplicates message.
    form->ElFileNameEditCompare2->setFileName(dir.file("hard.txt"));
    form->ButtonCompareClick();
    EXPECT_FALSE(form->ButtonDeleteFile1->isEnabled() || form->ButtonDeleteFile2->isEnabled());
    EXPECT_EQ(status(), Format(_KVSameFileUnderTwoNames, { dir.file("a.txt"), dir.file("hard.txt") }));
}

TEST_F(BoxwrightWindow, DatesFromNamesAreWrittenOnlyAfterSayingHowMany)
{
    QDir(dir.path()).mkpath("in");
    // Two names fit the YYYY_MM_DD mask and notes.txt does not. The question still counts 1 file
    // to redate, and after Yes the 1969 file's date is not 1969-01-01.
    for (const char* n : { "in/2012_03_15.txt", "in/1969_01_01.txt", "in/notes.txt" })
        writeAll(dir.file(n), "x");
    const QDate before = QFileInfo(dir.file("in/2012_03_15.txt")).lastModified().date();
    form->ElFolderNameEditDateTimeInput->setFolder(dir.file("in"));
    form->AdvFileNameEditDatesAndTimes->setFileName(dir.file("dates.txt"));
    form->AdvEditMaskTime->setText("YYYY_MM_DD");
    {
        kv::ScriptedDialogs script;
        // Answering No still writes the listing and opens it, but leaves file times alone; the
        // 2012 file keeps its earlier date.
        script.answer(DialogAnswer::No);
        form->AdvGlowButtonDatesTimesOKClick();
        ASSERT_EQ(script.shown().size(), 1u);
        EXPECT_EQ(script.shown()[0].request.text, Format(_KVNFilesGetDateFromName, { 1 }));
    }
    EXPECT_EQ(QFileInfo(dir.file("in/2012_03_15.txt")).lastModified().date(), before);
    // Each line is path, tab, date read from the name, in path order; a name the mask cannot read
    // gets the unknown-date string.
    EXPECT_EQ(resultLines(dir.file("dates.txt")),
        QStringList(
            { dir.file("in/1969_01_01.txt") + "\t1969-01-01", dir.file("in/2012_03_15.txt") + "\t2012-03-15",
                dir.file("in/notes.txt") + "\t" + _KVUnknown_date_str }));
    EXPECT_EQ(opened, QStringList({ dir.file("dates.txt") }));
    {
        kv::ScriptedDialogs script;
        script.answer(DialogAnswer::Yes);
        // The second run, answered Yes, applies the date read from the name.
        form->AdvGlowButtonDatesTimesOKClick();
    }
    EXPECT_EQ(QFileInfo(dir.file("in/2012_03_15.txt")).lastModified().date(), QDate(2012, 3, 15));
    EXPECT_NE(QFileInfo(dir.file("in/1969_01_01.txt")).lastModified().date(), QDate(1969, 1, 1));

    // The hourly listing: two files in one hour of 2020, one in 2012, years apart.
    ASSERT_TRUE(SetFileDate(dir.file("in/1969_01_01.txt"), "1", "6", "2020"));
    // SetFileDate takes day, month and year as strings. Day 1, month 6 and 2020 give the listing's
    // "2020 06 0" line, counting (2) for the two files set here.
    ASSERT_TRUE(SetFileDate(dir.file("in/notes.txt"), "1", "6", "2020"));
    form->AdvGlowButtonShowDatesTimesClick();
    const QStringList listing = resultLines(dir.file("dates.txt"));
    ASSERT_EQ(listing.size(), 5);
    EXPECT_EQ(listing[0], _KVGaps.toUpper());
    EXPECT_TRUE(listing[3].startsWith("2012 03 1") && listing[3].endsWith("\t(1)"));
    EXPECT_TRUE(listing[4].startsWith("2020 06 0") && listing[4].endsWith("\t(2)"));
}

TEST_F(BoxwrightWindow, DeleteSaysHowManyAndAsksOnce)
{
    QDir(dir.path()).mkpath("root/sub");
    writeAll(dir.file("root/a.txt"), "a");
    writeAll(dir.file("root/sub/b.txt"), "b");
    writeAll(dir.file("root/keep.doc"), "k");
    form->ElFolderNameEditRootDelete->setFolder(dir.file("root"));
    // With sub-folders on, *.txt matches root/a.txt and root/sub/b.txt, 2 files; keep.doc lies
    // outside the spec.
    form->AdvEditDeleteFileSpecs->setText("*.txt");
    form->AdvOfficeCheckBoxDeleteSubFolders->setChecked(true);
    form->AdvOfficeCheckBoxDeleteRemoveSubFolders->setChecked(true);
    {
        kv::ScriptedDialogs script; // no answer queued: the box is closed
        // With nothing queued the confirmation closes unanswered and no file is deleted, as the
        // a.txt check shows.
        form->AdvGlowButtonDeleteNowClick();
        ASSERT_EQ(script.shown().size(), 1u);
        EXPECT_TRUE(script.shown()[0].request.text.contains(Format(_KVNTotalFilesToProcess, { 2 })));
    }
    EXPECT_TRUE(QFile::exists(dir.file("root/a.txt")));
    {
        kv::ScriptedDialogs script;
        script.answer(DialogAnswer::Yes);
        form->AdvGlowButtonDeleteNowClick();
        // Two boxes: the confirmation answered Yes, then the report of 2 deleted.
        ASSERT_EQ(script.shown().size(), 2u);
        EXPECT_EQ(script.shown()[1].request.text, Format(_KVNFilesDeleted, { 2 }));
    }
    EXPECT_FALSE(QFile::exists(dir.file("root/a.txt")));
    // With remove-sub-folders on, sub is removed too once b.txt is gone from it.
    EXPECT_FALSE(QFileInfo::exists(dir.file("root/sub")));
    EXPECT_TRUE(QFile::exists(dir.file("root/keep.doc")));
    {
        kv::ScriptedDialogs script;
        // A spec that climbs above the root through ".." draws one Ok-only box and no
        // confirmation.
        form->AdvEditDeleteFileSpecs->setText("../*.doc");
        form->AdvGlowButtonDeleteNowClick(); // refused with a message, nothing asked
        ASSERT_EQ(script.shown().size(), 1u);
        EXPECT_EQ(script.shown()[0].request.buttons, kv::DialogButtons::Ok);
    }
}

TEST_F(BoxwrightWindow, RenameFindsThenNumbers)
{
    for (const char* n : { "a.txt", "b.txt" })
        writeAll(dir.file(n), n);
    form->ElFolderNameEditRename->setFolder(dir.path());
    // Rename stays off until a find fills the memo, which then ends with the count of 2 files.
    EXPECT_FALSE(form->ButtonRename->isEnabled());
    form->ButtonFindRenamesClick();
    EXPECT_TRUE(form->ButtonRename->isEnabled());
    EXPECT_TRUE(form->MemoRename->toPlainText().endsWith(Format(_KVNManyX, { 2, _KVFiles })));
    // Mask SUN### starting at 1 numbers in three digits and keeps each extension: a.txt becomes
    // SUN001.txt and b.txt becomes SUN002.txt.
    form->LabeledEditRenameMask->setText("SUN###");
    form->ElSpinEditRename->setValue(1);
    {
        kv::ScriptedDialogs script;
        script.answer(DialogAnswer::Ok);
        form->ButtonRenameClick();
    }
    // The memo names the run's list of old and new names, which holds both renames.
    const QStringList memo = form->MemoRename->toPlainText().split(u'\n');
    ASSERT_EQ(memo.size(), 4);
    EXPECT_EQ(memo.mid(0, 3),
        QStringList({ dir.file("a.txt") + " -> " + dir.file("SUN001.txt"),
            dir.file("b.txt") + " -> " + dir.file("SUN002.txt"), _KVFinished }));
    // The list's file name varies, so each "renamed files *.txt" in the user folder is tried until
    // its path, formatted into the message, equals the memo's last line.
    QString list;
    for (const QString& name : QDir(GetUserReadWriteFolder()).entryList({ "renamed files *.txt" }, QDir::Files))
        if (memo[3] == Format(_KVOldAndNewNamesListedInS, { QDir(GetUserReadWriteFolder()).filePath(name) }))
            list = QDir(GetUserReadWriteFolder()).filePath(name);
    ASSERT_FALSE(list.isEmpty()) << memo[3].toStdString();
    // Each list line pairs the old and new path with a tab.
    EXPECT_EQ(resultLines(list),
        QStringList({ dir.file("a.txt") + "\t" + dir.file("SUN001.txt"),
            dir.file("b.txt") + "\t" + dir.file("SUN002.txt") }));
    // The new names hold the old files' text, so the files were renamed rather than rewritten.
    EXPECT_EQ(readAll(dir.file("SUN001.txt")), "a.txt");
    EXPECT_EQ(readAll(dir.file("SUN002.txt")), "b.txt");
}

TEST_F(BoxwrightWindow, MoveIntoSubFoldersAfterConfirming)
{
    QDir(dir.path()).mkpath("src");
    writeAll(dir.file("src/XY12notes.txt"), "n");
    form->AdvDirectoryEditMoveSubFolders->setFolder(dir.file("src"));
    form->AdvEditMoveSubFoldersTemplate->setText("??AA*");
    // The click handler is called after setItemIndex so the button text follows the chosen action.
    form->AdvOfficeRadioGroupMoveFilesAction->setItemIndex(1);
    form->AdvOfficeRadioGroupMoveFilesActionClick();
    EXPECT_EQ(form->AdvGlowButtonMoveToSubFolders->text(), Format(_KVXNow, { _KVMove }));
    {
        kv::ScriptedDialogs script;
        script.answer(DialogAnswer::Yes);
        form->AdvGlowButtonMoveToSubFoldersClick();
        EXPECT_EQ(script.unexpected(), 0u);
    }
    // The file lands in a sub-folder under src and is gone from src itself.
    EXPECT_EQ(readAll(dir.file("src/12/XY12notes.txt")), "n");
    EXPECT_FALSE(QFile::exists(dir.file("src/XY12notes.txt")));
    EXPECT_TRUE(status().contains(Format(_KVDoneN, { 1 })));
}

TEST_F(BoxwrightWindow, FindHolesListsByDefaultAndDeletesOnlyWhenTold)
{
    // holed.txt is 1000 bytes of 'a' with a single zero at offset 400; clean.txt has no zero.
    QByteArray ansi(1000, 'a');
    ansi[400] = 0;
    QDir(dir.path()).mkpath("h");
    writeAll(dir.file("h/holed.txt"), ansi);
    writeAll(dir.file("h/clean.txt"), "clean");
    form->ElFolderNameEditHoles->setFolder(dir.file("h"));
    form->ELFilterComboHoles->setItemIndex(1); // *.txt
    EXPECT_FALSE(form->CheckBoxHolesDelete->isChecked());
    // Listing only, the report is: the processing count, the holed file, 0 deleted, then 1 file of
    // 2 without holes, 50%.
    form->ButtonHolesClick();
    EXPECT_EQ(listBox(form->ListBoxHoles),
        QStringList(
            { Format(_KVProcessingNmanyFiles, { 2.0 }), Format(_KVFileHasaHole, { dir.file("h/holed.txt") }),
                Format(_KVNmanyDeleted, { 0 }), "1(50%) " + _KVWithoutHoles }));

    form->CheckBoxHolesDelete->setChecked(true);
    {
        kv::ScriptedDialogs script;
        script.answer(DialogAnswer::Yes); // delete it
        // With delete on, one question is asked for the holed file, offering Yes, No and All. The
        // expected 40% matches the zero at byte 400 of 1000.
        form->ButtonHolesClick();
        ASSERT_EQ(script.shown().size(), 1u);
        EXPECT_TRUE(script.shown()[0].request.text.contains("40%"));
        EXPECT_EQ(script.shown()[0].request.buttons, kv::DialogButtons::YesNoAll);
    }
    EXPECT_FALSE(QFile::exists(dir.file("h/holed.txt")));
    // holes_deleted counts the files removed by this run.
    EXPECT_EQ(form->holes_deleted, 1);
}

TEST_F(BoxwrightWindow, SettingsAreKeptButDeletingAllFoundStartsOff)
{
    form->show();
    // After closing and remaking the form, the mask and century choice come back, but
    // delete-found-holes reopens unchecked.
    form->AdvEditMaskTime->setText("*DD.MM.YY");
    form->CheckBoxHolesDelete->setChecked(true);
    form->AdvOfficeRadioGroupCentury->setItemIndex(1);
    form->close();
    form.reset();
    form = std::make_unique<TFormBoxwright>();
    form->show();
    EXPECT_EQ(form->AdvEditMaskTime->text(), "*DD.MM.YY");
    EXPECT_EQ(form->AdvOfficeRadioGroupCentury->ItemIndex(), 1);
    EXPECT_FALSE(form->CheckBoxHolesDelete->isChecked());
}

TEST_F(BoxwrightWindow, SplitterRefusesAnEmptyDestinationAndSplitsAFolder)
{
    QDir(dir.path()).mkpath("in");
    QByteArray t;
    for (int i = 0; i < 12; ++i)
        t += (i == 5) ? QByteArray("</text>\r\n") : "line " + QByteArray::number(i) + "\r\n";
    writeAll(dir.file("in/a.txt"), t);
    form->ElFolderNameEditSplitterSource->setFolder(dir.file("in"));
    form->AdvEditSplitterEOT->setText("</text>");
    // Bracket-first is turned off for this run.
    form->CheckBoxSplitterBracketFirst->setChecked(false);
    {
        kv::ScriptedDialogs script;
        form->ButtonSplitterOKClick(); // no destination: one error box, nothing split
        ASSERT_EQ(script.shown().size(), 1u);
        EXPECT_TRUE(script.shown()[0].request.text.contains(_KVChooseADestinationFolder));
    }
    // out does not exist yet, so the splitter asks once, naming the folder. Yes makes it, and the
    // run ends with Finished at the top of the list.
    form->ElFolderNameEditSplitterDest->setFolder(dir.file("out"));
    {
        kv::ScriptedDialogs script;
        script.answer(DialogAnswer::Yes); // make the destination
        form->ButtonSplitterOKClick();
        EXPECT_EQ(script.unexpected(), 0u);
        ASSERT_EQ(script.shown().size(), 1u);
        // The question names the folder and says what Yes does.
        EXPECT_TRUE(script.shown()[0].request.text.contains(dir.file("out")));
        EXPECT_TRUE(script.shown()[0].request.text.contains("Yes makes it"));
    }
    EXPECT_EQ(listBox(form->ListBoxSplitter).value(0), _KVFinished);
    // Pieces go in a folder named after the file with its dot dropped, atxt, numbered from 0001.
    EXPECT_EQ(readAll(dir.file("out/atxt/0001.txt")).left(8), "line 0\r\n");
    EXPECT_TRUE(QFile::exists(dir.file("out/atxt/0002.txt")));
}

TEST_F(BoxwrightWindow, JoinerAndChunkerPages)
{
    QDir(dir.path()).mkpath("in/sub");
    writeAll(dir.file("in/a.txt"), "alpha\r\n");
    writeAll(dir.file("in/sub/b.txt"), "beta\r\n");
    form->ElFolderNameEditJoinerSource->setFolder(dir.file("in"));
    form->ElFolderNameEditJoinerDestination->setFolder(dir.file("in/sub"));
    // The # in the end-of-text mark becomes each text's running number: <text 1> before alpha and
    // <text 2> before beta.
    form->AdvEditJoinerEOT->setText("<text #>");
    {
        kv::ScriptedDialogs script;
        form->ButtonJoinClick(); // destination inside the source
        ASSERT_EQ(script.shown().size(), 1u);
        EXPECT_EQ(script.shown()[0].request.text, _KVSourceandDestinationMustDiffer);
    }
    // A typed destination that does not exist: made only when the user says Yes.
    form->ElFolderNameEditJoinerDestination->setFolder(dir.file("out"));
    {
        kv::ScriptedDialogs script;
        // Saying No to making out gives two boxes: the question naming the folder, then the
        // choose-a-destination error. out is not made.
        script.answer(DialogAnswer::No);
        form->ButtonJoinClick();
        ASSERT_EQ(script.shown().size(), 2u);
        EXPECT_TRUE(script.shown()[0].request.text.contains(dir.file("out")));
        EXPECT_EQ(script.shown()[1].request.text, _KVChooseADestinationFolder);
        EXPECT_FALSE(QFileInfo::exists(dir.file("out")));
    }
    {
        kv::ScriptedDialogs script;
        // Yes makes out, and the join reports 2 joined with no further box.
        script.answer(DialogAnswer::Yes);
        form->ButtonJoinClick();
        EXPECT_EQ(script.unexpected(), 0u);
        ASSERT_EQ(script.shown().size(), 2u);
        EXPECT_TRUE(script.shown()[0].request.text.contains("Yes makes it"));
        EXPECT_EQ(script.shown()[1].request.text, Format(_KVNmanyJoined, { 2.0 }));
    }
    // "recreate same sub-folders as source" is on: each folder's texts go to its own place.
    EXPECT_EQ(readAll(dir.file("out/0.txt")), "<text 1>\r\nalpha\r\n");
    // Each output is 0.txt in its own folder; b.txt's text lands in out/sub because it came from
    // in/sub.
    EXPECT_EQ(readAll(dir.file("out/sub/0.txt")), "<text 2>\r\nbeta\r\n");

    QByteArray big(250000, 'z');
    writeAll(dir.file("big.bin"), big);
    QDir(dir.path()).mkpath("chunks");
    QDir(dir.path()).mkpath("back");
    form->ElFileNameEditFileToChunk->setFileName(dir.file("big.bin"));
    form->ElFolderNameEditCopyChunks->setFolder(dir.file("chunks"));
    // 250000 bytes at chunk size 100 make the 3 chunks the status reports, and the restore field
    // is filled with the first chunk, big.bin.001.
    form->ElSpinEditChunkSize->setValue(100);
    form->ButtonCopyBigFileClick();
    EXPECT_EQ(status(), Format(_KVDChunksCreatedInS, { 3, dir.file("chunks") }));
    EXPECT_EQ(form->ElFileNameEditRestoreFirstChunk->FileName(), dir.file("chunks/big.bin.001"));
    form->ElFolderNameEditRestoreChunks->setFolder(dir.file("back"));
    form->ButtonRestoreBigFileClick();
    EXPECT_EQ(readAll(dir.file("back/big.bin")), big);

    // Restoring into a folder that is not there: the user is offered to make it.
    form->ElFolderNameEditRestoreChunks->setFolder(dir.file("again/back"));
    {
        kv::ScriptedDialogs script;
        // Saying No to making again/back gives the question, then the isn't-a-folder error with
        // the path in quotes; nothing is made.
        script.answer(DialogAnswer::No);
        form->ButtonRestoreBigFileClick();
        ASSERT_EQ(script.shown().size(), 2u);
        EXPECT_TRUE(script.shown()[0].request.text.contains("Yes makes it"));
        EXPECT_EQ(script.shown()[1].request.text, Format(_KVSIsntAFolder, { '"' + dir.file("again/back") + '"' }));
        EXPECT_FALSE(QFileInfo::exists(dir.file("again")));
    }
    {
        kv::ScriptedDialogs script;
        script.answer(DialogAnswer::Yes);
        // With Yes, the question is the only box, and the whole file is written back.
        form->ButtonRestoreBigFileClick();
        EXPECT_EQ(script.unexpected(), 0u);
        EXPECT_EQ(script.shown().size(), 1u);
    }
    EXPECT_EQ(readAll(dir.file("again/back/big.bin")), big);
    // Several problems of one click: one per line, nothing asked.
    form->ElFileNameEditRestoreFirstChunk->setFileName(QString());
    // With the chunk name missing as well, the folder question is not asked. The single message
    // joins the two texts with \r\n, the no-file text first.
    form->ElFolderNameEditRestoreChunks->setFolder(dir.file("missing"));
    {
        kv::ScriptedDialogs script;
        form->ButtonRestoreBigFileClick();
        ASSERT_EQ(script.shown().size(), 1u);
        EXPECT_EQ(script.shown()[0].request.text,
            _KVNoFileSpecified + "\r\n" + Format(_KVSIsntAFolder, { '"' + dir.file("missing") + '"' }));
    }
}

TEST_F(BoxwrightWindow, SplitterEndsWithTheReasonWhenADestinationCannotBeWritten)
{
    QDir(dir.path()).mkpath("in");
    QDir(dir.path()).mkpath("out");
    QByteArray t;
    for (int i = 0; i < 12; ++i)
        t += (i == 5) ? QByteArray("</text>\r\n") : "line " + QByteArray::number(i) + "\r\n";
    writeAll(dir.file("in/a.txt"), t);
    writeAll(dir.file("in/b.txt"), t);
    // Where a.txt's pieces would go there is a file, not a folder.
    writeAll(dir.file("out/atxt"), "in the way");
    form->ElFolderNameEditSplitterSource->setFolder(dir.file("in"));
    form->ElFolderNameEditSplitterDest->setFolder(dir.file("out"));
    form->AdvEditSplitterEOT->setText("</text>");
    {
        kv::ScriptedDialogs script;
        // No answer is queued; the only box is an Error that names out/atxt.
        form->ButtonSplitterOKClick();
        ASSERT_EQ(script.shown().size(), 1u);
        EXPECT_EQ(script.shown()[0].request.kind, kv::DialogKind::Error);
        EXPECT_TRUE(script.shown()[0].request.text.contains(dir.file("out/atxt")))
            << script.shown()[0].request.text.toStdString();
    }
    const QStringList lines = listBox(form->ListBoxSplitter);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_NE(lines[0], _KVFinished);
    // Only the first 8 characters of the stopped message are compared, formatted here with counts
    // of 1 and an empty reason, because the real counts and reason differ.
    EXPECT_TRUE(lines[0].startsWith(Format(_KVSplitStoppedNofNS, { 1.0, 1.0, QString() }).left(8)))
        << lines[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.file("out/btxt"))); // the run ended there
}

// One file chosen as the source is split alone, whatever its name holds: a name is never
// taken as a mask. Its pieces get the permissions every new file gets.
TEST_F(BoxwrightWindow, SplitterSplitsTheOneFileChosenAndNoOther)
{
    QDir(dir.path()).mkpath("in");
    QByteArray t;
    for (int i = 0; i < 12; ++i)
        t += (i == 5) ? QByteArray("</text>\r\n") : "line " + QByteArray::number(i) + "\r\n";
    for (const char* n : { "notes;b.txt", "b.txt", "c*.txt", "c1.txt", "a..b.txt", "d?.txt", "dx.txt" })
        writeAll(dir.file(QStringLiteral("in/") + n), t);
    // The mask is fixed at 022 for the loop, so each piece's permission bits are checked against
    // 0644; the old mask is put back afterwards.
    const mode_t oldMask = ::umask(022);
    struct Case {
        const char* chosen;
        const char* pieceFolder; // the one folder made under the destination
    };
    // Each chosen name holds ;, *, ? or a double dot. The piece folder keeps ; * ? but drops the
    // dots, so a..b.txt gives abtxt.
    const Case cases[] = {
        { "notes;b.txt", "notes;btxt" },
        { "c*.txt", "c*txt" },
        { "a..b.txt", "abtxt" },
        { "d?.txt", "d?txt" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        // &c - cases is the case's index, giving each case its own out-N destination so earlier
        // pieces do not mix in.
        const QString out = dir.file(QStringLiteral("out-") + QString::number(&c - cases));
        ASSERT_TRUE(QDir().mkpath(out));
        form->ElFolderNameEditSplitterSource->setFolder(dir.file(QStringLiteral("in/") + c.chosen));
        form->ElFolderNameEditSplitterDest->setFolder(out);
        form->AdvEditSplitterEOT->setText("</text>");
        {
            kv::ScriptedDialogs script;
            form->ButtonSplitterOKClick();
            // The destination exists, so the run shows no box at all.
            EXPECT_EQ(script.shown().size(), 0u);
        }
        EXPECT_EQ(listBox(form->ListBoxSplitter).value(0), _KVFinished);
        // Only one folder under the destination shows the lookalike names b.txt, c1.txt and dx.txt
        // were not split as well.
        EXPECT_EQ(QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList({ c.pieceFolder }));
        const QString piece = out + u'/' + c.pieceFolder + "/0001.txt";
        ASSERT_TRUE(QFileInfo::exists(piece));
        struct stat st { };
        ASSERT_EQ(::stat(QFile::encodeName(piece).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
    ::umask(oldMask);
}

// Every tab is in view at the size the window opens with, within 1366 x 768, and captions
// written with "&&" show an ampersand, never an underlined blank.
TEST_F(BoxwrightWindow, OpensWithEveryTabInViewAndAmpersandsShown)
{
    form->show();
    // The opening size must fit 1366 by 768, and each tab's right edge must lie inside the tab
    // bar, so no tab is scrolled away.
    EXPECT_LE(form->width(), 1366);
    EXPECT_LE(form->height(), 768);
    QTabBar* tabs = form->PageControl1->tabBar();
    EXPECT_LE(tabs->width(), form->PageControl1->width());
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_LE(tabs->tabRect(i).right(), tabs->width()) << tabs->tabText(i).toStdString();

    // A lone "&" before a blank or at the end underlines nothing visible.
    const auto underlinesABlank = [](const QString& text) {
        // True when a lone & is followed by whitespace or ends the text; a && pair is stepped over
        // as a literal ampersand. "same time && date" gives false, "Save & close" gives true, and
        // "Save&" gives true.
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] != u'&')
                continue;
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                ++i;
                continue;
            }
            if (i + 1 == text.size() || text[i + 1].isSpace())
                return true;
        }
        return false;
    };
    QStringList captions;
    // Captions are gathered from every button, group box title and tab. The "same time && date"
    // check proves the scan reached a caption holding an escaped ampersand.
    for (const QAbstractButton* b : form->findChildren<QAbstractButton*>())
        captions << b->text();
    for (const QGroupBox* g : form->findChildren<QGroupBox*>())
        captions << g->title();
    for (int i = 0; i < tabs->count(); ++i)
        captions << tabs->tabText(i);
    ASSERT_TRUE(captions.contains("same time && date"));
    for (const QString& c : captions)
        EXPECT_FALSE(underlinesABlank(c)) << c.toStdString();
}

TEST_F(BoxwrightWindow, HelpWithNoFieldFocusedIsThePagesHelp)
{
    form->show();
    const QFileInfo hubHelp(GetHelpfilename());
    ASSERT_TRUE(QDir().mkpath(hubHelp.absolutePath()));
    for (const char* page : { "index.html", "boxwright-splitter.html", "boxwright-holes.html" })
        ASSERT_TRUE(writeAll(hubHelp.absolutePath() + '/' + page, "<html></html>"));
    SetKVHelpAccessMode(0);
    QStringList shown;
    for (TAdvOfficePage* page : { form->TabSheetSplitter, form->TabSheetHoles }) {
        form->PageControl1->setActivePage(page);
        // The window itself, the tabs: no field of a page.
        EXPECT_EQ(kv::helpContextWalk(form.get()), page->helpContext());
        EXPECT_EQ(kv::helpContextWalk(form->PageControl1->tabBar()), page->helpContext());
        // Focus is cleared so HelpForFocusedControl has no field to start from and must use the
        // page.
        if (QWidget* f = QApplication::focusWidget())
            f->clearFocus();
        form->HelpForFocusedControl();
        shown << (kv::helpWindow() ? kv::helpWindow()->shownFile() : QString());
    }
    delete kv::helpWindow();
    EXPECT_EQ(shown,
        QStringList({ hubHelp.absolutePath() + "/boxwright-splitter.html",
            hubHelp.absolutePath() + "/boxwright-holes.html" }));
    // A field keeps its own page's help.
    EXPECT_EQ(kv::helpContextWalk(form->ElFolderNameEditSplitterDest), 2450);
}

TEST_F(BoxwrightWindow, FindHolesSaysWhenTheFolderIsMissing)
{
    form->ElFolderNameEditHoles->setFolder(dir.file("missing"));
    // A missing folder gives a single list line naming it, and nothing else.
    form->ButtonHolesClick();
    EXPECT_EQ(
        listBox(form->ListBoxHoles), QStringList({ Format(_KVFolderSNotFound, { dir.file("missing") }) }));
}

// A file whose name is not UTF-8 is seen and handled by every folder page; its name is shown
// escaped.
TEST_F(BoxwrightWindow, FolderPagesHandleNamesThatAreNotUtf8)
{
    QDir(dir.path()).mkpath("f");
    // The name is built from raw bytes that are not UTF-8; the pages are expected to show those
    // bytes escaped as \xE9.
    const QByteArray raw = QFile::encodeName(dir.file("f")) + "/r\xE9sum\xE9.txt";
    const QString shown = dir.file("f") + "/r\\xE9sum\\xE9.txt";
    QByteArray holed(100, 'a');
    holed[50] = 0;
    {
        // O_EXCL makes the open fail if the name already exists. The file gets 100 bytes with a
        // zero at offset 50, so Find Holes reports it.
        const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, holed.constData(), size_t(holed.size())), holed.size());
        ::close(fd);
    }
    writeAll(dir.file("f/plain.txt"), "plain");
    // access() checks the byte name directly, without going through QString.
    const auto rawExists = [&](const QByteArray& name) { return ::access(name.constData(), F_OK) == 0; };

    // Count
    form->ElFolderNameEditRootDelete->setFolder(dir.file("f"));
    form->AdvEditDeleteFileSpecs->setText("*.txt");
    {
        kv::ScriptedDialogs script;
        // Count sees both .txt files, the raw-named one included, and reports a total of 2 in one
        // box.
        form->AdvGlowButtonCountClick();
        ASSERT_EQ(script.shown().size(), 1u);
        EXPECT_EQ(script.shown()[0].request.text, Format(_KVNTotalFilesToProcess, { 2 }));
    }
    // Find Holes
    form->ElFolderNameEditHoles->setFolder(dir.file("f"));
    form->ButtonHolesClick();
    EXPECT_TRUE(listBox(form->ListBoxHoles).contains(Format(_KVFileHasaHole, { shown })))
        << listBox(form->ListBoxHoles).join('|').toStdString();
    // Dates
    form->ElFolderNameEditDateTimeInput->setFolder(dir.file("f"));
    form->AdvFileNameEditDatesAndTimes->setFileName(dir.file("dates.txt"));
    // The expected listing is one line counting (2), covering both files.
    form->AdvGlowButtonShowDatesTimesClick();
    const QStringList listing = resultLines(dir.file("dates.txt"));
    ASSERT_EQ(listing.size(), 1);
    EXPECT_TRUE(listing[0].endsWith("\t(2)")) << listing[0].toStdString();
    // Rename
    form->ElFolderNameEditRename->setFolder(dir.file("f"));
    form->ElEditRenameFindMask->setText("*.txt");
    form->ButtonFindRenamesClick();
    EXPECT_TRUE(form->MemoRename->toPlainText().contains(shown));
    // N### with the start value left as it is numbers plain.txt as N000 and the raw-named file as
    // N001, as the contents checked below show.
    form->LabeledEditRenameMask->setText("N###");
    {
        kv::ScriptedDialogs script;
        script.answer(DialogAnswer::Ok);
        form->ButtonRenameClick();
    }
    // Each file says its new name, the name that is not UTF-8 escaped as listed.
    const QStringList memo = form->MemoRename->toPlainText().split(u'\n');
    EXPECT_TRUE(memo.contains(dir.file("f/plain.txt") + " -> " + dir.file("f/N000.txt")))
        << memo.join(u'\n').toStdString();
    EXPECT_TRUE(memo.contains(_KVFinished));
    EXPECT_FALSE(rawExists(raw));
    EXPECT_EQ(readAll(dir.file("f/N000.txt")), "plain");
    EXPECT_EQ(readAll(dir.file("f/N001.txt")), holed);
    // Delete, by the byte name too.
    ASSERT_TRUE(QFile::rename(dir.file("f/N001.txt"), dir.file("f/x")));
    // The file is put back under the raw byte name, so the delete below must match a name that is
    // not UTF-8.
    ASSERT_EQ(::rename(QFile::encodeName(dir.file("f/x")).constData(), raw.constData()), 0);
    {
        kv::ScriptedDialogs script;
        script.answer(DialogAnswer::Yes);
        // The delete spec is still *.txt in f, set for Count, and Yes removes both files.
        form->AdvGlowButtonDeleteNowClick();
    }
    EXPECT_FALSE(rawExists(raw));
    EXPECT_FALSE(QFile::exists(dir.file("f/N000.txt")));
}

// Every file the copy skips is reported: in the box (the first ones) and in the report file
// (all of them), names with control characters escaped.
TEST_F(BoxwrightWindow, CopyIntoSubFoldersReportsEveryFileItSkips)
{
    QDir(dir.path()).mkpath("src");
    writeAll(dir.file("src/XY12notes.txt"), "n");
    QStringList skipped;
    for (int i = 0; i < 25; ++i) {
        // 25 two-character names, xa through xy, are made here.
        const QString name = QStringLiteral("x") + QChar(u'a' + i); // too short for "??AA"
        writeAll(dir.file("src/" + name), "s");
        skipped << dir.file("src/" + name);
    }
    writeAll(dir.file("src/ab\ncd.txt"), "line break in the name"); // its folder name would hold it
    form->AdvDirectoryEditMoveSubFolders->setFolder(dir.file("src"));
    // With a destination set, the sub-folder is expected under dst.
    form->MyOpenFolderDialogMoveFilesDestin->setFolder(dir.file("dst"));
    form->AdvEditMoveSubFoldersTemplate->setText("??AA*");
    {
        kv::ScriptedDialogs script;
        script.answer(DialogAnswer::Yes);
        form->AdvGlowButtonMoveToSubFoldersClick();
        // Two boxes: the question answered Yes, then a result counting 26 not done, the 25 short
        // names plus the name holding a line break.
        ASSERT_EQ(script.shown().size(), 2u);
        EXPECT_TRUE(script.shown()[1].request.text.contains(Format(_KVNotDoneNTargetTaken, { 26 })))
            << script.shown()[1].request.text.toStdString();
    }
    EXPECT_EQ(readAll(dir.file("dst/12/XY12notes.txt")), "n");
    // The report lives in the user read-write folder and is opened through the handler, so opened
    // must hold its path.
    const QString report = GetUserReadWriteFolder() + "/boxwright_skipped_files.txt";
    ASSERT_TRUE(opened.contains(report));
    const QStringList lines = resultLines(report);
    // All 26 skipped names are in the file: the line-break name first, its newline written as \n,
    // then xa to xy in order.
    ASSERT_EQ(lines.size(), 26);
    EXPECT_TRUE(lines[0].startsWith(dir.file("src/ab\\ncd.txt") + "\t")) << lines[0].toStdString();
    for (int i = 0; i < 25; ++i)
        EXPECT_TRUE(lines[i + 1].startsWith(skipped[i] + "\t")) << lines[i + 1].toStdString();
}

TEST_F(BoxwrightWindow, TheChunkersProgressWindowSaysWhatItCutsAndRestores)
{
    if (!GlobalProgress)
        kv::createGlobalProgress();
    const QByteArray big(250000, 'z');
    writeAll(dir.file("big.bin"), big);
    QDir(dir.path()).mkpath("chunks");
    QDir(dir.path()).mkpath("back");
    // Reads the long message of the current progress parameters through kv::fixedString, up to 201
    // characters.
    auto progressMessage = [] {
        tProgressParams p;
        GetProgressParams(p);
        return kv::fixedString(p.longMessage, 201);
    };
    // An earlier page's message is not what the chunker shows.
    form->ShowStatusMessage(dir.file("old splitter folder"));
    form->ElFileNameEditFileToChunk->setFileName(dir.file("big.bin"));
    form->ElFolderNameEditCopyChunks->setFolder(dir.file("chunks"));
    form->ElSpinEditChunkSize->setValue(100);
    form->ButtonCopyBigFileClick();
    // Cutting names the source file and the chunk folder. Restoring names the first chunk,
    // big.bin.001, and the target folder.
    EXPECT_EQ(
        progressMessage(), Format(_KVCuttingXIntoChunksInY, { dir.file("big.bin"), dir.file("chunks") }));
    form->ElFolderNameEditRestoreChunks->setFolder(dir.file("back"));
    form->ButtonRestoreBigFileClick();
    EXPECT_EQ(progressMessage(),
        Format(_KVRestoringXFromChunksInY, { dir.file("chunks/big.bin.001"), dir.file("back") }));
    EXPECT_EQ(readAll(dir.file("back/big.bin")), big);
}

// A results file that cannot be written (here a link stands at its name, which the writer
// refuses) is said to be unsaved, with the reason, and the link's target keeps its bytes.
TEST_F(BoxwrightWindow, AResultsFileThatCannotBeWrittenIsSaidUnsaved)
{
    QDir(dir.path()).mkpath("in");
    writeAll(dir.file("in/a.txt"), "<w c5=\"VVD\" hw=\"go\">went </w><P>a<P>b</P>\r\n");
    writeAll(dir.file("victim.txt"), "precious");
    form->ElFolderNameEditDateTimeInput->setFolder(dir.file("in"));
    form->MyOpenFolderDialogLemmaFile->setFolder(dir.file("in"));
    // The lemma and tag pages get just enough input to run: a word context, minimum frequencies of
    // 1, and { } switches with uppercase tag checks on.
    form->ElEditLemmaWordContext->setText(">* </w>");
    form->AdvSpinEditLemmaMinFreq->setValue(1);
    form->AdvSpinEditLemmaVariantMinFreq->setValue(1);
    form->MyOpenFolderDialogTagMismatches->setFolder(dir.file("in"));
    form->ElEditTagSwitchOn->setText("{");
    form->ElEditTagSwitchOff->setText("}");
    form->AdvOfficeCheckBoxTagsCheckUppercaseTags->setChecked(true);
    // Each case pairs a page's output field with its run handler, so one loop checks all three
    // writers.
    struct Case {
        const char* page;
        TElFileNameEdit* output;
        std::function<void()> run;
    };
    const Case cases[] = {
        { "dates", form->AdvFileNameEditDatesAndTimes, [this] { form->AdvGlowButtonShowDatesTimesClick(); } },
        { "lemma file", form->ElFileNameEditLemmaFilename, [this] { form->AdvGlowButtonBuildLemmaFileClick(); } },
        { "tag report", form->ElFileNameEditTagsMismatched, [this] { form->AdvGlowButtonTagMismatchesClick(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const QString out = dir.file(QString::fromLatin1(c.page) + ".txt");
        // QFile::link puts a symbolic link to victim.txt at the output name; each case gets its
        // own link name.
        ASSERT_TRUE(QFile::link(dir.file("victim.txt"), out));
        c.output->setFileName(out);
        kv::ScriptedDialogs script;
        // One Yes is queued for any question the run asks before writing.
        script.answer(DialogAnswer::Yes);
        c.run();
        // The last box that starts with the output path is kept. The expected prefix is the
        // cannot-be-saved text with an empty reason, so a longer box means a reason was added.
        QString said;
        for (const auto& shown : script.shown())
            if (shown.request.text.startsWith(out))
                said = shown.request.text;
        const QString unsaved = Format(_KVSCannotBeSavedS, { out, QString() });
        EXPECT_TRUE(said.startsWith(unsaved)) << said.toStdString();
        EXPECT_GT(said.size(), unsaved.size()) << "no reason given";
        // victim.txt keeps "precious". opened is never cleared, so it must stay empty across every
        // case so far.
        EXPECT_EQ(readAll(dir.file("victim.txt")), "precious");
        EXPECT_TRUE(opened.isEmpty());
    }
}
