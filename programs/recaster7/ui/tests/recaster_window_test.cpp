/*
 * Tests TFormRecaster from a click on Go to its results. The RecasterWindow fixture builds the
 * window on CapitalsLink, a TRecasterEngineLink whose ConvertFile writes upper-case copies. That
 * lets the window's run loop, results rows, buttons, pages and confirmations be checked with known
 * outcomes. RecasterRealEngine builds windows with their default link and checks real conversions,
 * filters, rules and earlier-copy handling. RecasterHome prepares what both need: a scratch bin
 * folder named by KELVANE_BIN_DIR, the current tool, hub sharing, a controller and the data
 * module, released in reverse order. Every run starts from ButtonGoClick, with kv::ScriptedDialogs
 * answers queued in the order the questions come.
 */
#include <gtest/gtest.h>

#include "dialog_routines.h"
#include "resource_strings.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "recaster_options.h"
#include "recaster_window.h"
#include "recaster_earlier_copies.h"
#include "input_dialog.h"
#include "html_entities.h"
#include "kv_controls.h"
#include "kv_format.h"
#include "kv_path_edits.h"
#include "kv_styles.h"
#include "kv_test_controller.h"
#include "kv_test_support.h"
#include "kvhub7.h"
#include "data_module.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>

#include <functional>

using kv::DialogAnswer;
using kv::test::readAll;
using kv::test::writeAll;
using namespace recaster;

namespace {

// An engine stand-in: writes each text in capitals into the target folder's mirror of the
// source tree. ".bad" files fail with a reason and a note, ".pdf" files are unsure without
// one; `outputsPerFile` rows per file.
class CapitalsLink : public TRecasterEngineLink {
public:
    // One count per BeginRun, so a refused or nested run can be told apart from a started one.
    int beginRuns = 0;
    // Output rows per good file; 400 gives 1200 rows in the many-rows test.
    int outputsPerFile = 1;
    // The plan given to the last BeginRun.
    TRunPlan plan;
    // Every file passed to ConvertFile, in order, across all runs of the window. It is appended
    // after duringFile runs.
    QStringList converted;
    // When set, called first in each ConvertFile, so a test can act on the window during a run.
    std::function<void()> duringFile;
    // The filter takes files whose name holds "a" (b.txt stays for conversion); each file
    // it looks at gets `filterProblem`.
    QString filterProblem;

    bool available() const override { return true; }
    TSetUpServices services() override { return {}; }
    void BeginRun(const TRunPlan& p, const TRunCallbacks&) override
    {
        ++beginRuns;
        plan = p;
    }
    // Every file looked at gets filterProblem. Returning true means the file is taken by the
    // filter, which happens when its name holds 'a'.
    bool FilterFile(const QString& fullName, QString& problem) override
    {
        problem = filterProblem;
        return QFileInfo(fullName).fileName().contains(u'a');
    }
    // The outcome depends on the suffix. ".bad" sets only a reason and a note and leaves the
    // result at its default, which becomes a FAILED row. ".pdf" is Unsure with no reason. Any
    // other file gets its upper-case copy written and LooksOK.
    TFileOutcome ConvertFile(
        const QString& fullName, const QString& root, const QString& target, kv::TDateTime) override
    {
        if (duringFile)
            duringFile();
        converted << fullName;
        TFileOutcome out;
        const QString suffix = QFileInfo(fullName).suffix();
        if (suffix == QLatin1String("bad")) {
            out.reason = QStringLiteral("unreadable");
            out.notes << QStringLiteral("a note");
            return out;
        }
        if (suffix == QLatin1String("pdf")) {
            out.result = FileResult::Unsure;
            return out;
        }
        // The copy keeps its place under the root: root src with file src/sub/c.txt and target out
        // gives out/sub/c.txt. mkpath makes out/sub first.
        const QString outName = QDir(target).filePath(QDir(root).relativeFilePath(fullName));
        QDir().mkpath(QFileInfo(outName).absolutePath());
        writeAll(outName, readAll(fullName).toUpper());
        out.result = FileResult::LooksOK;
        for (int i = 0; i < outputsPerFile; ++i)
            out.outputs << TConvertedOutput { outName, 2 };
        return out;
    }
    int FinishRun() override { return 0; }
};

// A scratch home for the window: the hub, a stand-in controller, the data module.
class RecasterHome : public ::testing::Test {
protected:
    // KELVANE_BIN_DIR is set to an empty scratch folder before the tool, hub sharing, controller
    // and data module are set up.
    void SetUp() override
    {
        qputenv("KELVANE_BIN_DIR", bin.path().toUtf8());
        SetCurrentTool(ttRecaster);
        SetupKvhubSharing(ttRecaster);
        controller = std::make_unique<kv::test::StandInController>();
        dataModule = std::make_unique<TDataModuleKelvane>();
    }
    // Reverse order of SetUp: the data module goes before the controller, and the variable is
    // unset last.
    void TearDown() override
    {
        dataModule.reset();
        controller.reset();
        qunsetenv("KELVANE_BIN_DIR");
    }

    kv::test::ScratchDir bin;
    kv::test::ScratchDir dir;
    std::unique_ptr<kv::test::StandInController> controller;
    std::unique_ptr<TDataModuleKelvane> dataModule;
};

class RecasterWindow : public RecasterHome {
protected:
    // The window takes ownership of the CapitalsLink. link is a raw pointer to it, valid only
    // while form lives.
    void SetUp() override
    {
        RecasterHome::SetUp();
        auto owned = std::make_unique<CapitalsLink>();
        link = owned.get();
        form = std::make_unique<TFormRecaster>(std::move(owned));
        form->show();
        // global_panic_state is cleared here and again in TearDown.
        global_panic_state = 0;
        // The source tree: two texts in the root, one in a sub-folder, one that fails.
        const QString src = dir.file("src");
        QDir().mkpath(src + "/sub");
        writeAll(src + "/a.txt", "colour one\r\n");
        writeAll(src + "/b.txt", "colour two\r\n");
        writeAll(src + "/sub/c.txt", "three\r\n");
        // d.bad makes CapitalsLink fail, so the tree has four files, three of them good.
        writeAll(src + "/sub/d.bad", "x\r\n");
        form->ElFolderNameEditSource->setFolder(src);
        form->CheckBoxSubFolders->setChecked(true);
        form->ElFolderNameEditTarget->setFolder(dir.file("out"));
        form->CheckBoxRecaster->setChecked(true);
        // The Whole files page with curlies ticked, so a run's only kind is RG_curlies_and_dashes.
        form->PageControlConversion->setActivePage(form->TabSheetWholeFiles);
        form->CheckBoxCurlies->setChecked(true);
    }
    void TearDown() override
    {
        // The form, and the link with it, goes before the home is torn down.
        form.reset();
        RecasterHome::TearDown();
        global_panic_state = 0;
    }
    // Column 0 gives each row's first; any other value gives its second.
    QStringList column(int c) const
    {
        QStringList out;
        for (const TRecasterResultRow& r : form->ResultsModel->rows())
            out << (c == 0 ? r.first : r.second);
        return out;
    }

    std::unique_ptr<TFormRecaster> form;
    CapitalsLink* link = nullptr;
};

} // namespace

TEST_F(RecasterWindow, PagesCaptionsAndHelpContexts)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Alter or filter lots of files"));
    // Each page with the help context it must report.
    const QList<QPair<TAdvOfficePage*, int>> pages = { { form->TabSheetFiles, 2550 },
        { form->TabSheetConversion, 2550 }, { form->TabSheetFilters, 2520 },
        { form->TabSheetWithinFiles, 5260 }, { form->TabSheetWholeFiles, 4850 },
        { form->TabSheetNonUnicode, 4856 }, { form->TabSheetMarkup, 4852 }, { form->TabSheetOther, 4858 },
        { form->TabSheetDocuments, 4854 } };
    for (const auto& [page, context] : pages)
        EXPECT_EQ(page->helpContext(), context) << page->caption().toStdString();
    EXPECT_EQ(form->PageControlAlternatives->ActivePage(), form->TabSheetNone);
    EXPECT_TRUE(form->AdvOfficeRadioButtonNoOtherChanges->isChecked());
    EXPECT_TRUE(form->RadioCopyTo->isChecked());
    EXPECT_EQ(form->EditParaMarker->text(), QStringLiteral("<Enter><Enter>"));
    // Fifteen code-page entries; entry 11 maps to 932.
    EXPECT_EQ(form->ElComboBoxDOStoANSI->count(), 15);
    EXPECT_EQ(form->CodepageOfEntry(11), 932);
    // Choosing a code page ticks "codepage conversion".
    form->ElComboBoxDOStoANSI->setCurrentIndex(2);
    form->ElComboBoxDOStoANSIChange();
    EXPECT_TRUE(form->RadioCodepage->isChecked());
    // "no other changes" unticks every other alternative.
    form->AdvOfficeRadioButtonNoOtherChangesClick();
    EXPECT_FALSE(form->RadioCodepage->isChecked());
    // Dropped symbols go in readable form; typing in "from" ticks "just one change".
    form->DropSymbol(form->ElComboBoxAntes, QStringLiteral("<Enter><Enter>"));
    form->DropSymbol(form->ElComboBoxAntes, QStringLiteral("*"));
    // Each drop appends to the text already in the box.
    EXPECT_EQ(form->ElComboBoxAntes->currentText(), QStringLiteral("<Enter><Enter>*"));
    EXPECT_TRUE(form->CheckBoxOneChange->isChecked());
}

TEST_F(RecasterWindow, RunOverAFolderTreeIntoTheTarget)
{
    kv::ScriptedDialogs dialogs;
    dialogs.answer(DialogAnswer::YesToAll);
    form->ButtonGoClick();
    ASSERT_EQ(dialogs.unexpected(), 0u);
    ASSERT_EQ(link->beginRuns, 1);
    EXPECT_EQ(link->plan.kinds, kindBit(RG_curlies_and_dashes));
    // Not in place, since RadioCopyTo is ticked by default.
    EXPECT_TRUE(link->plan.ConvertToOtherDir);
    // The converted copies mirror the tree; the sources stay as they were.
    EXPECT_EQ(readAll(dir.file("out/a.txt")), QByteArray("COLOUR ONE\r\n"));
    EXPECT_EQ(readAll(dir.file("out/sub/c.txt")), QByteArray("THREE\r\n"));
    EXPECT_EQ(readAll(dir.file("src/a.txt")), QByteArray("colour one\r\n"));
    // One row per output, "FAILED" with its reason and a row per note for the failure, then
    // the summary.
    const QString src = QDir::cleanPath(dir.file("src"));
    // A source repeats on every row it owns, so d.bad appears twice: its FAILED row and its note.
    // The count reads 3 of 4 files processed successfully.
    EXPECT_EQ(column(0),
        (QStringList { src + "/a.txt", src + "/b.txt", src + "/sub/c.txt", src + "/sub/d.bad",
            src + "/sub/d.bad", _KVConversion,
            Format(_KVNManyXedOutOfN, { 3, _KVSuccessfullyProcessed, 4 }) }));
    EXPECT_EQ(column(1).mid(0, 5),
        (QStringList { dir.file("out/a.txt"), dir.file("out/b.txt"), dir.file("out/sub/c.txt"),
            "FAILED: unreadable", "a note" }));
    // Row 0, column 2 shows the 2 that CapitalsLink gives each output.
    EXPECT_EQ(form->ResultsModel->data(form->ResultsModel->index(0, 2), Qt::DisplayRole).toString(), "2");
    // A failure's reason can be read in full, whatever the column's width.
    EXPECT_EQ(form->ResultsModel->data(form->ResultsModel->index(3, 1), Qt::ToolTipRole).toString(),
        "FAILED: unreadable");
    // After a run, the conversion pages show the results page.
    EXPECT_EQ(form->PageControlConversion->ActivePage(), form->TabSheetResults);
    // The status bar ends with the outcome; the bars are back at rest.
    EXPECT_EQ(form->AdvOfficeStatusBar1->panel(10)->text(),
        _KVConversion + Format(_KVNManyXedOutOfN, { 3, _KVSuccessfullyProcessed, 4 }));
    EXPECT_EQ(form->AdvOfficeStatusBar1->panel(2)->progressPosition(), 0);

    // "Close" after the run; another page brings "OK" back and allows another run.
    EXPECT_EQ(form->ButtonOK->text(), _KVClose);
    form->PageControlMain->setActivePage(form->TabSheetFilters);
    EXPECT_EQ(form->ButtonOK->text(), _KVOK);
    // Cancel on the summary: BeginRun is never reached.
    dialogs.answer(DialogAnswer::Cancel);
    form->ButtonGoClick();
    EXPECT_EQ(link->beginRuns, 1) << "a run not confirmed converts nothing";
    // The last message shown was that summary, with its YesToAll and Cancel buttons.
    EXPECT_EQ(dialogs.shown().back().request.buttons, kv::DialogButtons::YesToAllCancel);
    EXPECT_FALSE(form->RGBusy);
}

TEST_F(RecasterWindow, ASecondRunTakesItsKindsFromTheChoicesAndCloseNeedsTheResults)
{
    kv::ScriptedDialogs dialogs;
    dialogs.answer(DialogAnswer::YesToAll);
    form->ButtonGoClick();
    ASSERT_EQ(form->ButtonOK->text(), _KVClose);
    // Another page: "OK" again, and coming back to the results leaves it so.
    form->PageControlMain->setActivePage(form->TabSheetFiles);
    EXPECT_EQ(form->ButtonOK->text(), _KVOK);
    // Going back to Conversion still shows Results, and the button stays OK there.
    form->PageControlMain->setActivePage(form->TabSheetConversion);
    ASSERT_EQ(form->PageControlConversion->ActivePage(), form->TabSheetResults);
    EXPECT_EQ(form->ButtonOK->text(), _KVOK);
    // A click starts a run: the kinds are the ones chosen on "Whole files", not none
    // because "Results" is the page on show. The first run's copies are replaced.
    dialogs.answer(DialogAnswer::YesToAll).answer(DialogAnswer::Yes);
    // The second answer goes to the question about replacing the first run's own copies.
    form->ButtonGoClick();
    EXPECT_EQ(dialogs.unexpected(), 0u);
    EXPECT_EQ(link->beginRuns, 2);
    EXPECT_EQ(link->plan.kinds, kindBit(RG_curlies_and_dashes));
    // Eight files: four in each of the two runs.
    EXPECT_EQ(link->converted.size(), 8);
    // The click ran a second conversion rather than closing the window.
    EXPECT_TRUE(form->isVisible());
    // Another conversion page while the main page stays: "OK" again.
    ASSERT_EQ(form->ButtonOK->text(), _KVClose);
    form->PageControlConversion->setActivePage(form->TabSheetWholeFiles);
    EXPECT_EQ(form->ButtonOK->text(), _KVOK);
}

TEST_F(RecasterWindow, AMissingSourceSaysSoAndAFolderAfterAFileTakesItsMaskAgain)
{
    kv::ScriptedDialogs dialogs;
    form->ElFolderNameEditSource->setFolder(dir.file("nowhere"));
    form->ButtonGoClick();
    // A missing source is refused before any run begins, with one message that says "not found"
    // and names the path.
    EXPECT_EQ(link->beginRuns, 0);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.shown()[0].request.text.contains(QStringLiteral("not found")));
    EXPECT_TRUE(dialogs.shown()[0].request.text.contains(dir.file("nowhere")));

    const QString src = QDir::cleanPath(dir.file("src"));
    // A single file as the source: only that file is converted.
    form->ElFolderNameEditSource->setFolder(src + "/a.txt");
    dialogs.answer(DialogAnswer::YesToAll);
    form->ButtonGoClick();
    EXPECT_EQ(link->converted, QStringList { src + "/a.txt" });
    form->PageControlMain->setActivePage(form->TabSheetFiles);
    // Back to the folder: the folder's own mask applies again, so converted holds 1 from before
    // plus 4 now.
    form->ElFolderNameEditSource->setFolder(src);
    dialogs.answer(DialogAnswer::YesToAll).answer(DialogAnswer::Yes); // a.txt's copy is replaced
    form->ButtonGoClick();
    EXPECT_EQ(link->converted.size(), 1 + 4) << "the folder's own mask, not the file's name";
    EXPECT_EQ(dialogs.unexpected(), 0u);
}

TEST_F(RecasterWindow, ARefusedRunLeavesTheUserOnThePageInHand)
{
    // plain is a file, so plain/out cannot be made. The run is refused with the target-folder
    // message, and the main page stays on Conversion.
    writeAll(dir.file("plain"), "x");
    form->ElFolderNameEditTarget->setFolder(dir.file("plain/out"));
    form->PageControlMain->setActivePage(form->TabSheetConversion);
    kv::ScriptedDialogs dialogs;
    form->ButtonGoClick();
    EXPECT_EQ(link->beginRuns, 0);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.shown()[0].request.text.contains(QStringLiteral("or (safer) copy to")));
    EXPECT_EQ(form->PageControlMain->ActivePage(), form->TabSheetConversion);
}

TEST_F(RecasterWindow, ASecondOKDuringARunStartsNoNestedRun)
{
    int clicks = 0;
    // Go is clicked again inside each of the four ConvertFile calls. None of these clicks starts a
    // run or asks a question.
    link->duringFile = [&] {
        ++clicks;
        form->ButtonGoClick();
    };
    kv::ScriptedDialogs dialogs;
    dialogs.answer(DialogAnswer::YesToAll);
    form->ButtonGoClick();
    EXPECT_EQ(clicks, 4);
    EXPECT_EQ(link->beginRuns, 1);
    EXPECT_EQ(link->converted.size(), 4) << "each file converted once";
    EXPECT_EQ(dialogs.unexpected(), 0u);
}

TEST_F(RecasterWindow, EscDuringARunFinishesTheFileInHandAndStops)
{
    link->duringFile = [&] {
        // duringFile runs before the file is added to converted, so a size of 1 means the second
        // file is in hand. Esc is sent then, the second file finishes, and converted ends at 2.
        if (link->converted.size() == 1) {
            QKeyEvent esc(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(form->ElComboBoxAntes, &esc);
        }
    };
    kv::ScriptedDialogs dialogs;
    // The summary; "stop the run?" yes; "finish and stop there?" yes.
    dialogs.answer(DialogAnswer::YesToAll).answer(DialogAnswer::Yes).answer(DialogAnswer::Yes);
    form->ButtonGoClick();
    EXPECT_EQ(dialogs.unexpected(), 0u);
    EXPECT_EQ(dialogs.pendingAnswers(), 0u);
    EXPECT_EQ(link->converted.size(), 2) << "the file in hand is finished, the rest skipped";
    // files_found counts only the two files reached before the stop.
    EXPECT_EQ(form->files_found, 2);
    EXPECT_FALSE(form->RGBusy);
}

TEST_F(RecasterWindow, FilteredFilesAndTheFiltersProblemsAreRows)
{
    form->CheckBoxFilter->setChecked(true);
    form->ElFolderNameEditCopyOrMove->setFolder(dir.file("found"));
    // Sub-folders off: only a.txt and b.txt in the root are looked at.
    form->CheckBoxSubFolders->setChecked(false);
    link->filterProblem = QStringLiteral("the source could not be deleted");
    kv::ScriptedDialogs dialogs;
    dialogs.answer(DialogAnswer::YesToAll);
    form->ButtonGoClick();
    ASSERT_EQ(dialogs.unexpected(), 0u);
    // a.txt is filtered (and not converted), b.txt is not taken and converted; each has
    // the filter's problem as a row of its own.
    const QString src = QDir::cleanPath(dir.file("src"));
    // Rows: the "filtered" message for a.txt, a.txt with the filter's problem, b.txt with the
    // problem, then b.txt with its converted copy.
    EXPECT_EQ(column(0).mid(0, 4),
        (QStringList { Format(_KVXFiltered, { u'"' + src + "/a.txt" + u'"' }), src + "/a.txt", src + "/b.txt",
            src + "/b.txt" }));
    EXPECT_EQ(column(1).mid(1, 3),
        (QStringList { link->filterProblem, link->filterProblem, dir.file("out/b.txt") }));
    EXPECT_EQ(link->converted, QStringList { src + "/b.txt" });
}

TEST_F(RecasterWindow, MoreThanAThousandRowsAreKept)
{
    link->outputsPerFile = 400; // 3 good files: 1200 rows, the failure and its note, the summary
    kv::ScriptedDialogs dialogs;
    dialogs.answer(DialogAnswer::YesToAll);
    form->ButtonGoClick();
    // 1200 output rows, the failure's two rows and the two summary rows. Rows beyond a thousand
    // are kept.
    EXPECT_EQ(form->ResultsModel->rowCount(), 1200 + 2 + 2);
}

TEST_F(RecasterWindow, DocumentsInPlaceAreWarnedAboutAndTheTextsStillConverted)
{
    writeAll(dir.file("src/report.pdf"), "%PDF-1.4\n");
    form->RadioOverwrite->setChecked(true);
    kv::ScriptedDialogs dialogs;
    // The first message shown is the warning that names .pdf. Of the answers, YesToAll confirms
    // the summary and Yes agrees to converting in place.
    dialogs.answer(DialogAnswer::YesToAll).answer(DialogAnswer::Yes);
    form->ButtonGoClick();
    EXPECT_EQ(dialogs.unexpected(), 0u);
    EXPECT_EQ(link->beginRuns, 1);
    ASSERT_FALSE(dialogs.shown().empty());
    EXPECT_TRUE(dialogs.shown()[0].request.text.contains(QStringLiteral(".pdf")));
    EXPECT_EQ(link->converted.size(), 5);
    EXPECT_TRUE(column(1).contains(QStringLiteral("????")));
}

// The window with the program's own link to the engine; markupRun sets it to convert the
// texts of dir/src into dir/out with one kind of the "Mark-up" page.
class RecasterRealEngine : public RecasterHome {
protected:
    void SetUp() override
    {
        RecasterHome::SetUp();
        QDir().mkpath(dir.file("src"));
    }
    // A run of one kind of a "Whole files" alternatives page.
    void wholeFilesRun(TFormRecaster& form, TAdvOfficePage* alternatives, QRadioButton* kind)
    {
        form.ElFolderNameEditSource->setFolder(dir.file("src"));
        form.ElFolderNameEditTarget->setFolder(dir.file("out"));
        form.CheckBoxRecaster->setChecked(true);
        form.PageControlConversion->setActivePage(form.TabSheetWholeFiles);
        form.PageControlAlternatives->setActivePage(alternatives);
        kind->setChecked(true);
    }
    void markupRun(TFormRecaster& form, QRadioButton* kind) { wholeFilesRun(form, form.TabSheetMarkup, kind); }
};

TEST_F(RecasterRealEngine, ConvertsAFolderTreeIntoTheTarget)
{
    {
        TFormRecaster form; // the program's own link to the engine
        const QString src = dir.file("src");
        QDir().mkpath(src + "/sub");
        // LF line ends, curly quotes and a dash, in UTF-8.
        const QByteArray a = QStringLiteral(u"\u201CHi\u201D\nit\u2019s \u2014 ok\n").toUtf8();
        const QByteArray c = QStringLiteral(u"\u2018one\u2019\ntwo\n").toUtf8();
        writeAll(src + "/a.txt", a);
        writeAll(src + "/sub/c.txt", c);
        // An empty file, which the engine fails as holding no text.
        writeAll(src + "/empty.txt", QByteArray());
        form.ElFolderNameEditSource->setFolder(src);
        form.CheckBoxSubFolders->setChecked(true);
        form.ElFolderNameEditTarget->setFolder(dir.file("out"));
        form.CheckBoxRecaster->setChecked(true);
        form.PageControlConversion->setActivePage(form.TabSheetWholeFiles);
        form.CheckBoxCurlies->setChecked(true);
        form.PageControlAlternatives->setActivePage(form.TabSheetOther);
        // From Unix adds CR LF line ends alongside the straightened quotes and dash.
        form.RadioFromUnix->setChecked(true);
        kv::ScriptedDialogs dialogs;
        dialogs.answer(DialogAnswer::YesToAll);
        form.ButtonGoClick();
        ASSERT_EQ(dialogs.unexpected(), 0u);

        // Straight quotes and dash, CR LF line ends, the tree mirrored; sources untouched.
        EXPECT_EQ(readAll(dir.file("out/a.txt")), QByteArray("\"Hi\"\r\nit's - ok\r\n"));
        EXPECT_EQ(readAll(dir.file("out/sub/c.txt")), QByteArray("'one'\r\ntwo\r\n"));
        EXPECT_EQ(readAll(src + "/a.txt"), a);
        EXPECT_EQ(readAll(src + "/sub/c.txt"), c);
        // One row per file (the empty one failed, with the engine's reason), then the summary.
        QStringList sources, outputs;
        for (const TRecasterResultRow& r : form.ResultsModel->rows()) {
            sources << r.first;
            outputs << r.second;
        }
        const QString cleanSrc = QDir::cleanPath(src);
        // One row each for a.txt, empty.txt and sub/c.txt in this order, then the summary: 2 of 3
        // succeeded.
        EXPECT_EQ(sources,
            (QStringList { cleanSrc + "/a.txt", cleanSrc + "/empty.txt", cleanSrc + "/sub/c.txt",
                _KVConversion, Format(_KVNManyXedOutOfN, { 2, _KVSuccessfullyProcessed, 3 }) }));
        ASSERT_GE(outputs.size(), 3);
        EXPECT_EQ(outputs[1], QStringLiteral("FAILED: the file holds no text"));
        // Output paths are compared by canonical path rather than as text.
        EXPECT_EQ(
            QFileInfo(outputs[0]).canonicalFilePath(), QFileInfo(dir.file("out/a.txt")).canonicalFilePath());
        EXPECT_EQ(QFileInfo(outputs[2]).canonicalFilePath(),
            QFileInfo(dir.file("out/sub/c.txt")).canonicalFilePath());
    }
}

TEST_F(RecasterRealEngine, FilterCopiesFoundFilesAndMissedFilesApart)
{
    {
        TFormRecaster form;
        const QString src = dir.file("src");
        QDir().mkpath(src);
        writeAll(src + "/hit.txt", "<classCode>W1</classCode>\r\n");
        writeAll(src + "/miss.txt", "nothing here\r\n");
        form.ElFolderNameEditSource->setFolder(src);
        form.CheckBoxFilter->setChecked(true);
        // The search text is added to the combo's list and made current.
        form.ElComboBoxContaining->addItem(QStringLiteral("classCode"));
        form.ElComboBoxContaining->setCurrentText(QStringLiteral("classCode"));
        form.RadioFilterCopy->setChecked(true);
        form.ElFolderNameEditCopyOrMove->setFolder(dir.file("found"));
        // With this ticked, files the filter misses are copied to the missed folder.
        form.CheckBoxFilterCopyMissed->setChecked(true);
        form.ElFolderNameEditMissed->setFolder(dir.file("missed"));
        kv::ScriptedDialogs dialogs;
        dialogs.answer(DialogAnswer::YesToAll);
        form.ButtonGoClick();
        ASSERT_EQ(dialogs.unexpected(), 0u);

        // The found file is copied to the copy folder, the missed one to the missed folder;
        // both count as filtered and the sources stay.
        EXPECT_TRUE(QFileInfo::exists(dir.file("found/hit.txt")));
        EXPECT_FALSE(QFileInfo::exists(dir.file("found/miss.txt")));
        EXPECT_EQ(readAll(dir.file("missed/miss.txt")), QByteArray("nothing here\r\n"));
        EXPECT_FALSE(QFileInfo::exists(dir.file("missed/hit.txt")));
        EXPECT_TRUE(QFileInfo::exists(src + "/miss.txt"));
        // Both the found file and the missed one count in filter_successful.
        EXPECT_EQ(form.filter_successful, 2);
    }
}

TEST_F(RecasterRealEngine, ConfirmEachAsksWithTheWindowsQuestion)
{
    writeAll(dir.file("src/t.txt"), "colour one colour two\r\n");
    TFormRecaster form;
    form.ElFolderNameEditSource->setFolder(dir.file("src"));
    form.ElFolderNameEditTarget->setFolder(dir.file("out"));
    form.CheckBoxRecaster->setChecked(true);
    form.PageControlConversion->setActivePage(form.TabSheetWithinFiles);
    form.ElComboBoxAntes->setEditText(QStringLiteral("colour"));
    form.ElComboBoxDepois->setEditText(QStringLiteral("color"));
    form.CheckBoxConfirmEach->setChecked(true);
    kv::ScriptedDialogs dialogs;
    // The answers are: the summary, Yes for the first "colour", then Ignore. That leaves the
    // second "colour" unchanged, as the output shows.
    dialogs.answer(DialogAnswer::YesToAll).answer(DialogAnswer::Yes).answer(DialogAnswer::Ignore);
    form.ButtonGoClick();
    EXPECT_EQ(dialogs.unexpected(), 0u);
    EXPECT_EQ(dialogs.pendingAnswers(), 0u);
    EXPECT_EQ(readAll(dir.file("out/t.txt")), QByteArray("color one colour two\r\n"));
    ASSERT_EQ(dialogs.shown().size(), 3u);
    const kv::DialogRequest& asked = dialogs.shown()[1].request;
    // The per-change question offers Yes and Ignore-all.
    EXPECT_EQ(asked.buttons, kv::DialogButtons::YesIgnoreAll);
    EXPECT_EQ(asked.helpContext, 2550);
    // The rule, then the text around the hit.
    EXPECT_TRUE(asked.text.contains(QStringLiteral("\"colour\" -> \"color\"\r\n")))
        << asked.text.toStdString();
    EXPECT_TRUE(asked.text.contains(QStringLiteral("colour one"))) << asked.text.toStdString();
}

TEST_F(RecasterRealEngine, ATypedRuleIsKeptBesideTheRuleFile)
{
    // A rule file in the user read-write folder, removed at the end of the test.
    writeAll(
        QDir(GetUserReadWriteFolder()).filePath(QStringLiteral("convert.txt")), "\"dog\" -> \"cat\"\r\n");
    writeAll(dir.file("src/t.txt"), "a red dog\r\n");
    TFormRecaster form;
    // A fresh start does not tick the rule file: the typed rule alone applies.
    EXPECT_FALSE(form.CheckBoxMultipleChanges->isChecked());
    form.ElFolderNameEditSource->setFolder(dir.file("src"));
    form.ElFolderNameEditTarget->setFolder(dir.file("out"));
    form.CheckBoxRecaster->setChecked(true);
    form.PageControlConversion->setActivePage(form.TabSheetWithinFiles);
    form.ElComboBoxAntes->setEditText(QStringLiteral("red"));
    form.ElComboBoxDepois->setEditText(QStringLiteral("blue"));
    kv::ScriptedDialogs dialogs;
    dialogs.answer(DialogAnswer::YesToAll);
    form.ButtonGoClick();
    // Only the typed rule applied: "dog" is unchanged.
    EXPECT_EQ(readAll(dir.file("out/t.txt")), QByteArray("a blue dog\r\n"));
    // Both ticked: both apply.
    form.PageControlMain->setActivePage(form.TabSheetFiles);
    form.CheckBoxMultipleChanges->setChecked(true);
    form.ElFolderNameEditTarget->setFolder(dir.file("out2"));
    // The rules of the file are all bounded by words: that question, then the summary.
    dialogs.answer(DialogAnswer::Ok).answer(DialogAnswer::YesToAll);
    form.ButtonGoClick();
    EXPECT_EQ(dialogs.unexpected(), 0u);
    // Both the typed rule and the file's rule applied in one run.
    EXPECT_EQ(readAll(dir.file("out2/t.txt")), QByteArray("a blue cat\r\n"));
    QFile::remove(QDir(GetUserReadWriteFolder()).filePath(QStringLiteral("convert.txt")));
}

TEST_F(RecasterRealEngine, InPlaceAFileTheConversionsDoNotChangeIsLeftAsItWas)
{
    writeAll(dir.file("src/curly.txt"), QStringLiteral(u"\u201chi\u201d\r\n").toUtf8());
    writeAll(dir.file("src/plain.txt"), "plain\r\n");
    // plain.txt is backdated two days, so its time shows whether it was rewritten.
    const QDateTime old = QDateTime::currentDateTime().addDays(-2);
    {
        QFile f(dir.file("src/plain.txt"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    TFormRecaster form;
    form.ElFolderNameEditSource->setFolder(dir.file("src"));
    form.CheckBoxRecaster->setChecked(true);
    form.RadioOverwrite->setChecked(true);
    form.PageControlConversion->setActivePage(form.TabSheetWholeFiles);
    form.CheckBoxCurlies->setChecked(true);
    kv::ScriptedDialogs dialogs;
    dialogs.answer(DialogAnswer::YesToAll).answer(DialogAnswer::Yes);
    form.ButtonGoClick();
    EXPECT_EQ(dialogs.unexpected(), 0u);
    EXPECT_EQ(readAll(dir.file("src/curly.txt")), QByteArray("\"hi\"\r\n"));
    // Compared to the second: the unchanged file was not written.
    EXPECT_EQ(QFileInfo(dir.file("src/plain.txt")).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    QStringList rows;
    for (const TRecasterResultRow& r : form.ResultsModel->rows())
        rows << r.first + u'|' + r.second;
    EXPECT_TRUE(rows.contains(QDir::cleanPath(dir.file("src/plain.txt")) + QStringLiteral("|unchanged: ")
        + QStringLiteral("the chosen conversions change nothing in it; it was left as it was")))
        << rows.join(u'\n').toStdString();
}

TEST_F(RecasterRealEngine, ASecondRunIntoTheTargetAsksBeforeReplacingItsOwnEarlierCopies)
{
    writeAll(dir.file("src/a.txt"), QStringLiteral(u"\u201ca\u201d\r\n").toUtf8());
    writeAll(dir.file("src/b.txt"), QStringLiteral(u"\u201cb\u201d\r\n").toUtf8());
    writeAll(dir.file("src/c.txt"), QStringLiteral(u"\u201cc\u201d\r\n").toUtf8());
    TFormRecaster form;
    form.ElFolderNameEditSource->setFolder(dir.file("src"));
    form.ElFolderNameEditTarget->setFolder(dir.file("out"));
    form.CheckBoxRecaster->setChecked(true);
    form.PageControlConversion->setActivePage(form.TabSheetWholeFiles);
    form.CheckBoxCurlies->setChecked(true);
    auto rowsOf = [&] {
        QStringList rows;
        for (const TRecasterResultRow& r : form.ResultsModel->rows())
            rows << QFileInfo(r.first).fileName() + u'|' + r.second;
        return rows;
    };
    {
        kv::ScriptedDialogs dialogs;
        dialogs.answer(DialogAnswer::YesToAll);
        form.ButtonGoClick();
        ASSERT_EQ(dialogs.unexpected(), 0u);
        ASSERT_EQ(dialogs.shown().size(), 1u) << "no earlier copies: no question";
    }
    ASSERT_EQ(readAll(dir.file("out/a.txt")), QByteArray("\"a\"\r\n"));
    // The user edits one copy: that one is no longer the suite's to replace.
    writeAll(dir.file("out/b.txt"), "my own notes\r\n");
    // The texts change and are converted again into the same target.
    writeAll(dir.file("src/a.txt"), QStringLiteral(u"\u201cA2\u201d\r\n").toUtf8());
    form.PageControlMain->setActivePage(form.TabSheetFiles);

    // Cancel stops the run, so nothing is written and there are no rows. No runs without replacing
    // the earlier copies, so out/a.txt keeps the first run's text. Yes replaces them with "A2".
    const struct {
        DialogAnswer answer;
        QByteArray a; // out/a.txt afterwards
        bool ran;
    } cases[] = {
        { DialogAnswer::Cancel, "\"a\"\r\n", false },
        { DialogAnswer::No, "\"a\"\r\n", true },
        { DialogAnswer::Yes, "\"A2\"\r\n", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.answer));
        form.PageControlMain->setActivePage(form.TabSheetFiles);
        kv::ScriptedDialogs dialogs;
        dialogs.answer(DialogAnswer::YesToAll).answer(c.answer);
        form.ButtonGoClick();
        EXPECT_EQ(dialogs.unexpected(), 0u);
        ASSERT_EQ(dialogs.shown().size(), 2u);
        // Two copies are the earlier run's own; the edited one is not counted.
        EXPECT_EQ(dialogs.shown()[1].request.text, TFormRecaster::EarlierCopiesQuestion(dir.file("out"), 2));
        EXPECT_EQ(readAll(dir.file("out/a.txt")), c.a);
        EXPECT_EQ(readAll(dir.file("out/b.txt")), QByteArray("my own notes\r\n"));
        // Rows appear only when the run went ahead.
        EXPECT_EQ(form.ResultsModel->rowCount() > 0, c.ran);
    }
    // After Yes: the replaced copies are rows of their own, the edited one is left
    // with its reason, and nothing is left set aside.
    const QStringList rows = rowsOf();
    EXPECT_TRUE(rows.contains("a.txt|" + QDir::cleanPath(dir.file("out/a.txt"))))
        << rows.join('\n').toStdString();
    EXPECT_TRUE(rows.contains("c.txt|" + QDir::cleanPath(dir.file("out/c.txt"))))
        << rows.join('\n').toStdString();
    // The set-aside folder named for out must not remain after Yes.
    EXPECT_FALSE(QFileInfo::exists(recaster::setAsideFolderName(dir.file("out"))));
}

TEST_F(RecasterRealEngine, ANewWindowOffersTheTargetFolderAgainAfterAnInPlaceRun)
{
    writeAll(dir.file("src/curly.txt"), QStringLiteral(u"\u201chi\u201d\r\n").toUtf8());
    {
        TFormRecaster form;
        form.show();
        form.ElFolderNameEditSource->setFolder(dir.file("src"));
        form.CheckBoxRecaster->setChecked(true);
        form.RadioOverwrite->setChecked(true);
        form.PageControlConversion->setActivePage(form.TabSheetWholeFiles);
        form.CheckBoxCurlies->setChecked(true);
        kv::ScriptedDialogs dialogs;
        dialogs.answer(DialogAnswer::YesToAll).answer(DialogAnswer::Yes);
        form.ButtonGoClick();
        ASSERT_EQ(dialogs.unexpected(), 0u);
        ASSERT_EQ(readAll(dir.file("src/curly.txt")), QByteArray("\"hi\"\r\n"));
        form.close(); // keeps the window's choices for the next session
    }
    TFormRecaster again;
    again.show();
    // The folder and the other choices come back; the destination does not.
    EXPECT_EQ(QDir::cleanPath(again.ElFolderNameEditSource->Folder()), QDir::cleanPath(dir.file("src")));
    EXPECT_TRUE(again.RadioCopyTo->isChecked());
    EXPECT_FALSE(again.RadioOverwrite->isChecked());
}

TEST_F(RecasterRealEngine, TagDividerIsAskedAndItsFirstCharacterUsed)
{
    writeAll(dir.file("src/t.txt"), "dog#NN cat#VB here\r\n");
    TFormRecaster form;
    markupRun(form, form.RadioCOCOAToWordTag);
    // The input dialog proposes "_" and gets " #x" typed.
    TGeneralInputDlg& dialog = generalInputDlg();
    QString proposed;
    // The input dialog is shown modally, so a timer on the form polls every 5 ms until the dialog
    // is visible. It then stops itself, reads the proposed value, types " #x" and clicks OK.
    auto* timer = new QTimer(&form);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, &form, [&] {
        if (!dialog.isShownModally() || !dialog.isVisible())
            return;
        timer->stop();
        proposed = dialog.Value();
        dialog.ElComboBox1->setEditText(QStringLiteral(" #x"));
        dialog.ButtonOK->click();
    });
    timer->start();
    kv::ScriptedDialogs dialogs;
    dialogs.answer(DialogAnswer::YesToAll);
    form.ButtonGoClick();
    ASSERT_EQ(dialogs.unexpected(), 0u);
    EXPECT_EQ(proposed, QStringLiteral("_"));
    EXPECT_EQ(dialog.Prompt(), _KVEnterTagDividerCharacter);
    // '#' was used as the divider: "dog#NN" became "dog<NN>".
    EXPECT_EQ(readAll(dir.file("out/t.txt")), QByteArray("dog<NN> cat<VB> here\r\n"));
}

TEST_F(RecasterRealEngine, EntitiesComeFromTheChosenFile)
{
    writeAll(dir.file("src/t.txt"), "a &wombat; &gt; b\r\n");
    writeAll(dir.file("my entities.txt"), "&wombat;\t87\r\n");
    TFormRecaster form;
    markupRun(form, form.RadioEntities);
    form.ElFileNameEditEntities->setFileName(dir.file("my entities.txt"));
    kv::ScriptedDialogs dialogs;
    dialogs.answer(DialogAnswer::YesToAll);
    form.ButtonGoClick();
    ASSERT_EQ(dialogs.unexpected(), 0u);
    // Only the file's entities are known: "&gt;" is not among them.
    EXPECT_EQ(readAll(dir.file("out/t.txt")), QByteArray("a W &gt; b\r\n"));
    // HtmlEntities is global, so it is reset to its defaults for the tests that follow.
    HtmlEntities.Clear();
    HtmlEntities.LoadUpDefaults();
}

TEST_F(RecasterWindow, AMultiWordFileWithoutUnitsIsNamed)
{
    const QString empty = dir.file("mwu.txt");
    writeAll(empty, "\r\n");
    // The window's multi-word dialog is made here, with form as its parent.
    form->FormMWUHandling = new TFormMWUHandling(form.get());
    form->FormMWUHandling->ElFileNameEditMWU->setFileName(empty);
    form->FormMWUHandling->CheckBoxReplaceSpace->setChecked(true);
    // The zero-delay shot runs only when the event loop turns, which happens after
    // AdvGlowButtonMWUSpecsClick has shown the dialog.
    QTimer::singleShot(0, form->FormMWUHandling.data(), [this] { form->FormMWUHandling->ElPopupButtonOKClick(); });
    kv::ScriptedDialogs dialogs;
    form->AdvGlowButtonMWUSpecsClick();
    // A file holding only a line end gives one message that starts with the fixed text and names
    // the file.
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.shown()[0].request.text.startsWith(QStringLiteral("No multi-word units were found in ")))
        << dialogs.shown()[0].request.text.toStdString();
    EXPECT_TRUE(dialogs.shown()[0].request.text.contains(QStringLiteral("mwu.txt"))) << dialogs.shown()[0].request.text.toStdString();
}

// A lemma file that gives no pair ("go<TAB>went" has no "->") stops the run before
// anything is written.
TEST_F(RecasterRealEngine, ALemmaFileWithoutAPairIsRefusedAtSetUp)
{
    writeAll(dir.file("src/t.txt"), "He went home\r\n");
    writeAll(dir.file("lemmas.txt"), "go\twent\r\n");
    TFormRecaster form;
    wholeFilesRun(form, form.TabSheetOther, form.RadioLemmatising);
    form.ElFileNameEditLemma->setFileName(dir.file("lemmas.txt"));
    kv::ScriptedDialogs dialogs;
    dialogs.answer(DialogAnswer::YesToAll);
    form.ButtonGoClick();
    ASSERT_FALSE(dialogs.shown().empty());
    // The message is _KVFailedToReadX with the lemma file's path.
    EXPECT_EQ(dialogs.shown()[0].request.text, Format(_KVFailedToReadX, { dir.file("lemmas.txt") }));
    EXPECT_FALSE(QFileInfo::exists(dir.file("out/t.txt")));
    // Nothing was written and no result rows exist.
    EXPECT_EQ(form.ResultsModel->rowCount(), 0);
}

// F1 on the pages' tabs opens the help of the page on show: on "Conversion" that of
// its active page, under "Whole files" that of the active alternatives page.
TEST_F(RecasterWindow, HelpOnThePagesTabsIsThePagesOwn)
{
    const struct {
        TAdvOfficePage* main;
        TAdvOfficePage* conversion;
        TAdvOfficePage* alternatives;
        int context;
    } cases[] = {
        { form->TabSheetConversion, form->TabSheetWholeFiles, form->TabSheetMarkup, 4852 },
        { form->TabSheetConversion, form->TabSheetWholeFiles, form->TabSheetOther, 4858 },
        { form->TabSheetConversion, form->TabSheetWholeFiles, form->TabSheetNone, 4850 },
        { form->TabSheetConversion, form->TabSheetWithinFiles, form->TabSheetMarkup, 5260 },
        { form->TabSheetFilters, form->TabSheetWithinFiles, form->TabSheetMarkup, 2520 },
        { form->TabSheetFiles, form->TabSheetWholeFiles, form->TabSheetOther, 2550 },
    };
    for (const auto& c : cases) {
        form->PageControlMain->setActivePage(c.main);
        form->PageControlConversion->setActivePage(c.conversion);
        form->PageControlAlternatives->setActivePage(c.alternatives);
        SCOPED_TRACE(c.context);
        // ActivePageHelpContext and F1 on each tab bar, reached through helpContextWalk, must give
        // the same context for the same pages.
        EXPECT_EQ(form->ActivePageHelpContext(), c.context);
        for (QTabWidget* pages : { static_cast<QTabWidget*>(form->PageControlMain),
                 static_cast<QTabWidget*>(form->PageControlConversion) })
            EXPECT_EQ(kv::helpContextWalk(pages->tabBar()), c.context);
    }
}
