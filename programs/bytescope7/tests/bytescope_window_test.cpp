// The Bytescope7 window: loading, the panes, search and scan, Stop, colours,
// dropped files, a file that changes size while shown, the settings kept
// between runs and the opening size.
#include <gtest/gtest.h>

#include "dialog_routines.h"
#include "resource_strings.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "bytescope_window.h"
#include "bytescope_panes.h"
#include "kv_format.h"
#include "kv_path_edits.h"
#include "kv_styles.h"
#include "kv_test_controller.h"
#include "kv_test_support.h"
#include "kvhub7.h"
#include "data_module.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include "kv_controls.h"
#include "kv_status_bar.h"
#include <QDir>
#include <QFileInfo>
#include <QFontComboBox>
#include <QSpinBox>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QRadioButton>

#include <memory>

using kv::test::ScratchDir;
using kv::test::writeAll;

namespace {

class BytescopeWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The bin variable points at this test's own scratch folder; TearDown unsets it again.
        qputenv("KELVANE_BIN_DIR", bin.path().toUtf8());
        SetCurrentTool(ttBytescope);
        SetupKvhubSharing(ttBytescope);
        controller = std::make_unique<kv::test::StandInController>();
        dataModule = std::make_unique<TDataModuleKelvane>();
        // Colours and settings an earlier test saved never reach this one.
        QFile::remove(kv::coloursFileName());
        QFile::remove(iniFile());
    }
    // The window's settings file, named after the program.
    static QString iniFile()
    {
        QString folder = GetUserReadWriteFolder();
        // The folder gets a trailing slash only when it lacks one.
        if (!folder.endsWith(u'/'))
            folder += u'/';
        const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        // Worked example: a program file bytescope_tests.exe in folder F gives
        // F/bytescope_tests.ini, and a.b.exe gives a.b.ini; a name with no dot, or whose only dot
        // is its first character, is kept whole before .ini.
        const qsizetype dot = program.lastIndexOf(u'.');
        return folder + (dot > 0 ? program.left(dot) : program) + QStringLiteral(".ini");
    }
    QString statusMessage() const
    {
        // The status message is panel 10 of the status bar; a missing panel reads as empty text.
        TAdvOfficeStatusPanel* panel = form->AdvOfficeStatusBar1->panel(10);
        return panel ? panel->text() : QString();
    }
    void TearDown() override
    {
        // The window is destroyed first, because closing it is where the colours are saved and a
        // failed save is reported (see the colour tests), and that must run while the data module
        // and controller still exist.
        form.reset();
        dataModule.reset();
        controller.reset();
        qunsetenv("KELVANE_BIN_DIR");
    }
    void open(const QStringList& parameters = {})
    {
        // The parameters are the command-line words. Processing events once lets the window's
        // first idle moment run, which is where it loads a file from the command line or from the
        // last run.
        form = std::make_unique<TFormBytescope>(parameters);
        QCoreApplication::processEvents(); // the first idle moment
    }
    QString fixture(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.file(name);
        // Parent folders are made first, so a name such as My Files/five.txt gets its folder.
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeAll(path, bytes);
        return path;
    }
    void load(const QString& path)
    {
        // Loading as the user does it: the name goes into the file edit, then the Load button's
        // handler runs.
        form->AdvFileNameEdit1->setFileName(path);
        form->ButtonLoadClick();
    }
    QString lastDialogText() const
    {
        // Empty when no dialog has been shown yet.
        return dialogs.shown().empty() ? QString() : dialogs.shown().back().request.text;
    }

    ScratchDir bin;
    ScratchDir dir;
    // Records the dialogs the window shows and answers them from the answers a test scripts.
    kv::ScriptedDialogs dialogs;
    std::unique_ptr<kv::test::StandInController> controller;
    std::unique_ptr<TDataModuleKelvane> dataModule;
    // Resetting this closes the window; open() makes a new one.
    std::unique_ptr<TFormBytescope> form;
};

} // namespace

TEST_F(BytescopeWindow, AFileFromTheCommandLineLoadsAtFirstIdleEvenWithSpacesUnquoted)
{
    // The literal is split after \xE9 so the hex escape stops there instead of taking C and D as
    // more hex digits; the file is 5 bytes.
    const QString path = fixture(QStringLiteral("My Files/five.txt"),
        QByteArrayLiteral("AB\xE9"
                          "CD"));
    // The path is split at its first space into two parameters, as an unquoted command line gives
    // them; the window must join them back into the whole path.
    const int space = int(path.indexOf(u' '));
    open({ path.left(space), path.mid(space + 1) });
    EXPECT_EQ(form->AdvFileNameEdit1->FileName(), path);
    ASSERT_EQ(form->text_size, 5);
    EXPECT_EQ(form->buffer_size, 21);
    // Five bytes fill part of one row of the default 16 columns, and the second row comes back
    // blank.
    EXPECT_EQ(form->ListBoxLeft->rowCount(), 2);
    const TByteRowPieces row0 = form->ListBoxLeft->rowPieces(0);
    ASSERT_FALSE(row0.blank);
    EXPECT_EQ(row0.offset, QStringLiteral("00000000"));
    EXPECT_EQ(row0.units[2].hex, QStringLiteral("E9"));
    // Column 5 lies past the end of the text, so its hex shows two spaces.
    EXPECT_EQ(row0.units[5].hex, QStringLiteral("  "));
    EXPECT_EQ(row0.characters, QStringLiteral("AB\u00E9CD"));
    EXPECT_TRUE(form->ListBoxLeft->rowPieces(1).blank);
    EXPECT_EQ(form->TextStringGridVirtual1->visibleLines().at(0).text, QStringLiteral("AB\u00E9CD"));
    // The file panel holds the whole path: cut in its middle when too long,
    // whole in its tooltip.
    TAdvOfficeStatusPanel* filePanel = form->AdvOfficeStatusBar1->panel(1);
    EXPECT_EQ(filePanel->text(), path);
    EXPECT_EQ(filePanel->toolTip(), path);
    EXPECT_EQ(filePanel->elideMode(), Qt::ElideMiddle);
    // The panel is at least as wide as forty x characters.
    EXPECT_GE(filePanel->panelWidth(), filePanel->fontMetrics().horizontalAdvance(QStringLiteral("x")) * 40);
}

TEST_F(BytescopeWindow, Utf16OpensInWordsWhenTheUserAgreesAndAnOddTailShowsTheFiller)
{
    open();
    // Seven bytes: the byte-order mark FF FE, then a and b as little-endian UTF-16 units, then an
    // odd last byte A.
    const QString utf16 = fixture(QStringLiteral("u.txt"),
        QByteArray("\xFF\xFE"
                   "a\0b\0"
                   "A",
            7));
    dialogs.answer(kv::DialogAnswer::Yes);
    load(utf16);
    EXPECT_TRUE(form->RadioButton2Bytes->isChecked());
    EXPECT_EQ(form->delicacy, as_words);
    EXPECT_EQ(form->encodingsize, 2);
    const TByteRowPieces row = form->ListBoxLeft->rowPieces(0);
    // In words each pair reads little-endian, so FF FE gives FEFF and shows as a space; the lone A
    // (41) gets FF as its high byte, which gives FF41, shown as U+FF41.
    EXPECT_EQ(row.units[0].hex, QStringLiteral("FEFF"));
    EXPECT_EQ(row.units[3].hex, QStringLiteral("FF41"));
    EXPECT_EQ(row.characters, QStringLiteral(" ab\uFF41"));

    // Back to 1 byte, and a second UTF-16 file refused in words stays in bytes.
    form->RadioButton1Byte->setChecked(true);
    EXPECT_EQ(form->delicacy, as_bytes);
    // No is scripted for the question the second load asks, so the file stays in bytes and the
    // first unit is FF alone.
    dialogs.answer(kv::DialogAnswer::No);
    load(utf16);
    EXPECT_EQ(form->delicacy, as_bytes);
    EXPECT_EQ(form->ListBoxLeft->rowPieces(0).units[0].hex, QStringLiteral("FF"));
    EXPECT_EQ(dialogs.unexpected(), 0u);
}

TEST_F(BytescopeWindow, MissingAndEmptyFilesAreReportedAndTheNextLoadWorks)
{
    open();
    // The missing file's dialog names it; the empty file's dialog is the second one, its text
    // built from _KVXIsEmpty, and text_size stays at 0.
    load(dir.file(QStringLiteral("nothing.txt")));
    EXPECT_TRUE(lastDialogText().contains(QStringLiteral("nothing.txt")));
    load(fixture(QStringLiteral("empty.txt"), {}));
    EXPECT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(lastDialogText(), Format(_KVXIsEmpty, { dir.file(QStringLiteral("empty.txt")) }));
    EXPECT_EQ(form->text_size, 0);
    // A good file after the failures loads with no new dialog.
    load(fixture(QStringLiteral("x.txt"), "xyz"));
    EXPECT_EQ(form->text_size, 3);
    EXPECT_EQ(dialogs.shown().size(), 2u);
}

// At show a missing font is Arial (or the application's font where there is no Arial) and a
// size of 6 points or less becomes 10; the panes take them. At activation the text pane takes
// the global style's colours.
TEST_F(BytescopeWindow, ShowGivesAReadableFontAndActivationTheStylesColours)
{
    open();
    form->LMDFontSizeComboBox1->setValue(6);
    form->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->LMDFontSizeComboBox1->value(), 10);
    EXPECT_EQ(form->TextStringGridVirtual1->font().pointSize(), 10);
    EXPECT_EQ(form->ListBoxLeft->font().family(), form->LMDFontComboBox1->currentFont().family());
    const int before = Global_TMSStyle;
    // Both ends of the style range are tried. Each pass first paints the four roles with an odd
    // colour, so only FormActivate can have set the colours compared after it.
    for (const int style : { 0, kv::kStyleCount - 1 }) {
        Global_TMSStyle = style;
        QPalette stale = form->TextStringGridVirtual1->palette();
        for (const QPalette::ColorRole role :
            { QPalette::Base, QPalette::Text, QPalette::Highlight, QPalette::HighlightedText })
            stale.setColor(role, QColor(1, 2, 3));
        form->TextStringGridVirtual1->setPalette(stale);
        form->FormActivate();
        const QPalette expected = kv::paletteForStyle(style);
        const QPalette shown = form->TextStringGridVirtual1->palette();
        for (const QPalette::ColorRole role :
            { QPalette::Base, QPalette::Text, QPalette::Highlight, QPalette::HighlightedText })
            EXPECT_EQ(shown.color(role), expected.color(role)) << style << " " << int(role);
    }
    // The style is global, so it is put back for the tests that follow.
    Global_TMSStyle = before;
}

TEST_F(BytescopeWindow, SearchMovesToEachHitThenReportsAndAClickStartsAgain)
{
    open();
    // With four columns the hits at bytes 4 and 12 lie in rows 1 and 3.
    form->ElSpinEditColumns->setValue(4);
    load(fixture(QStringLiteral("s.txt"), "....abc.....abc."));
    form->ElEdit1->setText(QStringLiteral("abc"));
    form->ElPopupButtonSearchClick();
    EXPECT_EQ(form->ListBoxLeft->currentRow(), 1);
    form->ElPopupButtonSearchClick();
    EXPECT_EQ(form->ListBoxLeft->currentRow(), 3);
    EXPECT_TRUE(dialogs.shown().empty());
    // A third search, past the last hit, shows a dialog naming the searched text.
    form->ElPopupButtonSearchClick();
    EXPECT_TRUE(lastDialogText().contains(QStringLiteral("abc")));
    // A click in the byte pane makes the next search start from the top again, so it finds row 1.
    form->ListBoxLeftClick();
    form->ElPopupButtonSearchClick();
    EXPECT_EQ(form->ListBoxLeft->currentRow(), 1);
}

TEST_F(BytescopeWindow, EmptySearchBoxScansAndReportsControlCodesAndHoles)
{
    open();
    // The file holds a tab, two CR LF pairs and one form feed (code 12); the report counts the
    // form feed once.
    load(fixture(QStringLiteral("ff.txt"), "line\tone\r\nline\ftwo\r\n"));
    form->ElPopupButtonSearchClick();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(lastDialogText().contains(QStringLiteral("Character (12): 1")))
        << lastDialogText().toStdString();

    // The NUL byte after the 11 bytes of text before gives a first zero at offset 11, and the
    // report quotes the text in front of it.
    load(fixture(QStringLiteral("holed.txt"), QByteArray("text before\0after\0", 18)));
    form->ElPopupButtonSearchClick();
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_TRUE(lastDialogText().contains(QStringLiteral("text before")));
    EXPECT_EQ(form->last_scan.firstZero, 11);

    // A file holding only CR LF still gets a report, carrying help context 5010.
    load(fixture(QStringLiteral("clean.txt"), "clean\r\n"));
    form->ElPopupButtonSearchClick();
    ASSERT_EQ(dialogs.shown().size(), 3u);
    EXPECT_EQ(dialogs.shown().back().request.helpContext, 5010);
}

TEST_F(BytescopeWindow, OnlyARealColourChangeIsSavedAtClosing)
{
    open();
    // The path is taken now, because the file is checked after the window is gone.
    const QString colours = form->coloursFile();
    // Choosing a code shows its name and colours but changes nothing.
    form->ListBoxCharacterColours->setCurrentIndex(form->ListBoxCharacterColours->model()->index(0xE9, 0));
    EXPECT_EQ(form->LabelUnicodeName->text(), QStringLiteral("LATIN SMALL LETTER E WITH ACUTE"));
    EXPECT_EQ(form->LMDColorListBoxFore->currentItem()->text(), QStringLiteral("Black"));
    EXPECT_FALSE(form->colours_altered);
    // Clicking the colour already set changes nothing either.
    form->ColorGrid1Click();
    EXPECT_FALSE(form->colours_altered);
    form.reset();
    // Nothing altered means nothing is written at closing.
    EXPECT_FALSE(QFileInfo::exists(colours));

    open();
    // Code 0x41 gets Red, stored as 0x0000FF.
    form->ListBoxCharacterColours->setCurrentIndex(form->ListBoxCharacterColours->model()->index(0x41, 0));
    const auto red = form->LMDColorListBoxFore->findItems(QStringLiteral("Red"), Qt::MatchExactly);
    ASSERT_EQ(red.size(), 1);
    form->LMDColorListBoxFore->setCurrentItem(red[0]);
    form->ColorGrid1Click();
    EXPECT_TRUE(form->colours_altered);
    EXPECT_EQ(form->character_colours[0x41], 0x0000FFu);
    // From here down copies the chosen code's colours to every code from 0x41 up to 0xFFFF and
    // leaves 0x40, just below, untouched.
    form->ButtonFromHereDownClick();
    EXPECT_EQ(form->character_colours[0xFFFF], 0x0000FFu);
    EXPECT_EQ(form->character_colours[0x40], 0u);
    form.reset();
    EXPECT_EQ(QFileInfo(colours).size(), 524288);

    open(); // the saved colours come back
    EXPECT_EQ(form->character_colours[0x41], 0x0000FFu);
    // A code never set keeps the background 0xC0C0C0 after reloading.
    EXPECT_EQ(form->background_colours[0], 0xC0C0C0u);
}

TEST_F(BytescopeWindow, AColoursFileThatCannotBeSavedIsReported)
{
    open();
    const QString blocked = dir.file(QStringLiteral("blocked.colours"));
    // A folder made at the file's path makes the save at closing fail.
    ASSERT_TRUE(QDir().mkpath(blocked)); // a folder where the file should be
    form->setColoursFile(blocked);
    form->setCodeColours(0x41, 0x0000FF, 0xFFFFFF);
    ASSERT_TRUE(form->colours_altered);
    // Closing tries the save, and its single dialog is an error naming the path.
    form.reset();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown().back().request.kind, kv::DialogKind::Error);
    EXPECT_TRUE(lastDialogText().contains(blocked));
}

TEST_F(BytescopeWindow, WithNothingChosenAColourClickAsksForACode)
{
    open();
    int asked = 0;
    // The window's prompt for a code is replaced; the new one counts its calls and answers 0x30.
    form->askCharacterNumber = [&] {
        ++asked;
        return std::optional<int>(0x30);
    };
    // An empty index leaves no code chosen, so the colour click must ask for one once.
    form->ListBoxCharacterColours->setCurrentIndex({});
    form->ColorGrid1Click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(form->chosenCode(), 0x30);
    EXPECT_EQ(form->LMDColorListBoxFore->currentItem()->text(), QStringLiteral("Blue"));
}

TEST_F(BytescopeWindow, DroppingFilesLoadsTheFirstOnly)
{
    open();
    const QString a = fixture(QStringLiteral("a.txt"), "aaaa");
    const QString b = fixture(QStringLiteral("b.txt"), "bb");
    // Three dropped paths, with the second repeated: only a is loaded and shown.
    form->WMDropFiles({ a, b, b });
    EXPECT_EQ(form->file().fileName(), a);
    EXPECT_EQ(form->text_size, 4);
    EXPECT_EQ(form->AdvFileNameEdit1->FileName(), a);
    EXPECT_EQ(form->ListBoxLeft->rowPieces(0).characters, QStringLiteral("aaaa"));
}

TEST_F(BytescopeWindow, SynchGoesBothWaysBetweenTheBytesAndTheText)
{
    open();
    // The top row checked at the end depends on the pane's height, which this size fixes.
    form->resize(900, 600);
    form->show();
    QByteArray text;
    for (int i = 0; i < 200; ++i)
        text += QByteArray("line ") + QByteArray::number(i).rightJustified(3, '0') + "\n"; // 9 bytes a line
    load(fixture(QStringLiteral("lines.txt"), text));
    // From the bytes: row 100 of 16 bytes is byte 1600, in line 177.
    form->ListBoxLeft->setCurrentRow(100);
    form->ListBoxLeftClick();
    form->AdvGlowButtonSynchClick();
    EXPECT_EQ(form->TextStringGridVirtual1->HighlightedRowMidCharacter() / 9, 177);
    // From the text: line 50's middle byte 454 is in row 28.
    form->TextStringGridVirtual1->SetHighlightedRowTo(50 * 9);
    form->TextStringGridVirtual1Click();
    form->AdvGlowButtonSynchClick();
    EXPECT_EQ(form->ListBoxLeft->currentRow(), 28);
    EXPECT_EQ(form->ListBoxLeft->topRow(), 18);
}

TEST_F(BytescopeWindow, SearchTakesReadableFormsFindsCodePageBytesMarksTheHitAndTheTextFollows)
{
    open();
    form->resize(900, 600);
    form->show();
    // Lines of 16 bytes, so that row n of 16 columns is line n.
    QByteArray text;
    for (int i = 0; i < 100; ++i)
        text += QByteArray("line ") + QByteArray::number(i).rightJustified(3, '0') + "       \n";
    text.replace(16 * 60 + 9, 1, "\x80"); // a euro sign in Windows-1252
    text.replace(16 * 70 + 9, 2, "\tX");
    text.replace(16 * 80 + 9, 2, "\r\n");
    // Replacements of the same length keep 100 lines of 16 bytes.
    ASSERT_EQ(text.size(), 1600);
    load(fixture(QStringLiteral("lines.txt"), text));

    // An offset of -1 means the text must not be found, and length is how many bytes get marked;
    // names in angle brackets match in any case (<enter> and <Enter> both find CR LF), while plain
    // letters must match the bytes exactly.
    const struct {
        QString box;
        int64_t offset, length;
    } cases[] = {
        { QStringLiteral("\u20AC"), 16 * 60 + 9, 1 },
        { QStringLiteral("<tab>x"), -1, 0 }, // the bytes are case-sensitive
        { QStringLiteral("<TAB>X"), 16 * 70 + 9, 2 },
        { QStringLiteral("<enter>"), 16 * 80 + 9, 2 },
        { QStringLiteral("<Enter>"), 16 * 80 + 9, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box.toStdString());
        form->ListBoxLeftClick(); // every search from the start
        const size_t before = dialogs.shown().size();
        form->ElEdit1->setText(c.box);
        form->ElPopupButtonSearchClick();
        if (c.offset < 0) {
            EXPECT_EQ(dialogs.shown().size(), before + 1); // not found
            continue;
        }
        EXPECT_EQ(dialogs.shown().size(), before);
        EXPECT_EQ(form->ListBoxLeft->markStart(), c.offset);
        EXPECT_EQ(form->ListBoxLeft->markLength(), c.length);
        const int64_t row = c.offset / 16;
        EXPECT_EQ(form->ListBoxLeft->currentRow(), row);
        const TByteRowPieces pieces = form->ListBoxLeft->rowPieces(row);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(pieces.units[size_t(i)].marked, i >= 9 && i < 9 + c.length) << i;
        // The text pane shows the line of the hit.
        EXPECT_EQ(form->TextStringGridVirtual1->HighlightedRowMidCharacter() / 16, row);
    }
}

TEST_F(BytescopeWindow, AFileCutShortWhileShownNeverEndsTheProgramAndItsNewSizeIsShown)
{
    open();
    form->resize(900, 600);
    form->show();
    // The file is 256 KiB of x with one form feed at 200 KiB, far past where it will be cut.
    QByteArray bytes(256 * 1024, 'x');
    bytes[200 * 1024] = '\f';
    const QString path = fixture(QStringLiteral("shrinks.bin"), bytes);
    load(path);
    form->ListBoxLeft->setCurrentRow(form->ListBoxLeft->rowCount() - 1);
    // The current row and the text highlight start near the end, beyond the 10 bytes that will be
    // left.
    form->TextStringGridVirtual1->SetHighlightedRowTo(250 * 1024);

    // Another program cuts the file short; the panes draw again.
    ASSERT_TRUE(QFile::resize(path, 10));
    // grab() makes each pane paint, and after painting the window already holds the new size.
    form->ListBoxLeft->grab();
    form->TextStringGridVirtual1->grab();
    EXPECT_EQ(form->text_size, 10);
    // Ten bytes fill one row of 16, plus the blank row; the current row falls back to 1, the last.
    EXPECT_EQ(form->ListBoxLeft->rowCount(), 2);
    EXPECT_EQ(form->ListBoxLeft->currentRow(), 1);
    EXPECT_TRUE(statusMessage().contains(QStringLiteral("now 10 bytes"))) << statusMessage().toStdString();

    // Search and scan work on what is left.
    form->ElEdit1->setText(QStringLiteral("x"));
    form->ElPopupButtonSearchClick();
    EXPECT_EQ(form->ListBoxLeft->markStart(), 0);
    form->ElEdit1->clear();
    const size_t before = dialogs.shown().size();
    form->ElPopupButtonSearchClick();
    ASSERT_EQ(dialogs.shown().size(), before + 1);
    // The form feed was cut off with the rest, so the scan's total is 0.
    EXPECT_EQ(form->last_scan.total, 0);
}

namespace {
// These sit at file scope so the hook lambdas in the next test can reach them without captures.
QString shrinkingFile;
TFormBytescope* scanned = nullptr;
} // namespace

TEST_F(BytescopeWindow, AFileCutShortDuringTheScanIsSaidNotReported)
{
    open();
    form->resize(900, 600);
    form->show();
    scanned = form.get();
    QByteArray bytes(256 * 1024, 'x');
    bytes[200 * 1024] = '\f';
    shrinkingFile = fixture(QStringLiteral("shrinking.bin"), bytes);
    load(shrinkingFile);
    // Each call moves the clock on by 30 ms, so the scan sees time pass at every check and runs
    // the yield hook during the scan.
    kv::setYieldClock([]() -> std::chrono::nanoseconds {
        static int64_t t = 0;
        return std::chrono::nanoseconds(t += 30'000'000);
    });
    // The file loses its end as soon as the scan begins, and the panes draw meanwhile.
    Global_YieldProcessProc = [] {
        QFile::resize(shrinkingFile, 10);
        scanned->ListBoxLeft->grab();
    };
    form->ElPopupButtonSearchClick();
    // Both hooks are global and are cleared before any ASSERT can end the test early, so no later
    // test runs them.
    Global_YieldProcessProc = nullptr;
    kv::setYieldClock(nullptr);
    ASSERT_FALSE(dialogs.shown().empty());
    EXPECT_TRUE(lastDialogText().contains(QStringLiteral("changed size"))) << lastDialogText().toStdString();
    EXPECT_EQ(form->text_size, 10);
    EXPECT_FALSE(form->has_zeroes); // the lost bytes read as zeros are no hole
}

TEST_F(BytescopeWindow, StopEndsTheScanWithoutAReportAndTheNextScanRunsWhole)
{
    open();
    load(fixture(QStringLiteral("ff.txt"), "line\tone\r\nline\ftwo\r\n"));
    // Static, so the captureless hook can reach the window.
    static TFormBytescope* running = nullptr;
    running = form.get();
    kv::setYieldClock([]() -> std::chrono::nanoseconds {
        static int64_t t = 0;
        return std::chrono::nanoseconds(t += 30'000'000);
    });
    // The hook presses Stop whenever the scan yields.
    Global_YieldProcessProc = [] { running->ButtonStopClick(); };
    form->ElPopupButtonSearchClick();
    Global_YieldProcessProc = nullptr;
    kv::setYieldClock(nullptr);
    EXPECT_TRUE(form->last_scan.stopped);
    EXPECT_EQ(form->last_scan.total, 0);
    EXPECT_TRUE(dialogs.shown().empty());
    // After a stop the Load button is enabled again.
    EXPECT_TRUE(form->ButtonLoad->isEnabled());

    // With the hook cleared, the next scan finishes, with a total of 1 and its one report.
    form->ElPopupButtonSearchClick();
    EXPECT_FALSE(form->last_scan.stopped);
    EXPECT_EQ(form->last_scan.total, 1);
    ASSERT_EQ(dialogs.shown().size(), 1u);
}

TEST_F(BytescopeWindow, ColumnsOffsetsAndTheLastFileAreKeptForTheNextRun)
{
    const QString path = fixture(QStringLiteral("kept.txt"), "kept between runs");
    open();
    // Eight columns and decimal offsets, together with the loaded file, are kept when the window
    // closes.
    form->ElSpinEditColumns->setValue(8);
    form->CheckBoxHexOffsets->setChecked(false);
    load(path);
    form.reset();

    open(); // the first idle moment loads the last file
    EXPECT_EQ(form->ElSpinEditColumns->value(), 8);
    EXPECT_EQ(form->hex_columns, 8);
    EXPECT_FALSE(form->CheckBoxHexOffsets->isChecked());
    EXPECT_EQ(form->file().fileName(), path);
    // kept between runs is 17 bytes.
    EXPECT_EQ(form->text_size, 17);
    // With 8 columns row 1 starts at byte 8, shown in decimal without padding.
    EXPECT_EQ(form->ListBoxLeft->rowPieces(1).offset, QStringLiteral("8"));
    form.reset();

    // A file on the command line comes before the last one.
    const QString other = fixture(QStringLiteral("other.txt"), "other");
    open({ other });
    EXPECT_EQ(form->file().fileName(), other);
}

TEST_F(BytescopeWindow, OpensWithRoomForRowsOfBytesAndTextOnASmallScreen)
{
    open();
    QByteArray text;
    for (int i = 0; i < 100; ++i)
        text += "a line of text\n";
    load(fixture(QStringLiteral("rows.txt"), text));
    form->show();
    QCoreApplication::processEvents();
    // The whole frame fits a 1366 by 768 screen while still showing more than four byte rows and
    // five text lines.
    EXPECT_LE(form->frameGeometry().width(), 1366);
    EXPECT_LE(form->frameGeometry().height(), 768);
    EXPECT_GT(form->ListBoxLeft->visibleRowCount(), 4);
    EXPECT_GT(form->TextStringGridVirtual1->visibleLines().size(), 5u);
    // A whole row of bytes fits beside the text.
    EXPECT_GE(form->ListBoxLeft->width(), form->ListBoxLeft->neededWidth());
}
