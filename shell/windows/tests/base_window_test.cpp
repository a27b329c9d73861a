#include <gtest/gtest.h>

#include "list_kinds.h"
#include "own_window_handle.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "current_tool.h"
#include "base_window.h"
#include "zip_recognition.h"
#include "kv_test_controller.h"
#include "test_log.h"
#include "crash_reports.h"
#include "main_window_operations.h"
#include "data_module.h"
#include "kv_styles.h"
#include "help_window.h"
#include "progress_reporter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenuBar>

#include <algorithm>
#include <memory>
#include <zip.h>

using kv::test::firstMissingInOrder;
using kv::test::logLines;
using kv::test::waitUntil;

namespace {

// The progress codes the stand-in controller got since the last call.
std::vector<uint16_t> progressCodesOf(kv::test::StandInController& controller)
{
    // Each call returns only the codes received since the previous one. Only the 6100 to 6113
    // range is kept, so announcement codes are dropped.
    std::vector<uint16_t> out;
    for (uint16_t c : controller.takeCodes())
        if (c >= 6100 && c <= 6113)
            out.push_back(c);
    return out;
}

class BaseWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Glyphscan's name appears in expected log lines. initMultiToolBase clears a closing flag
        // that an earlier test's closing or window destruction left set.
        SetCurrentTool(ttGlyphscan);
        kv::initMultiToolBase();
        // No controller program to start: the tests bring their own or none.
        qputenv("KELVANE_BIN_DIR", dir.path().toUtf8());
        // Starting from 0 lets the busy-close test see the value become 2.
        global_panic_state = 0;
    }
    kv::test::ScratchDir dir;
};

// A tool window that counts its activations.
class CountingWindow : public TFormUtilitiesBase {
public:
    // Each activation's value is recorded; FormActivate passes -1.
    void ToolActivated(int value) override { activations.push_back(value); }
    std::vector<int> activations;
};

} // namespace

TEST_F(BaseWindow, CreationRegistersAndAnnouncesAfterConstructionAndDestructionSaysClosing)
{
    kv::test::StandInController controller;
    auto window = std::make_unique<TFormUtilitiesBase>();
    // The handle, the hub registration, the user folder, the crash folder and the yield hook are
    // all in place once construction returns, before any showing.
    const int32_t handle = window->windowHandle();
    ASSERT_NE(handle, 0);
    EXPECT_EQ(global_own_HWnd, handle);
    EXPECT_EQ(GetMainToolWnd(ttGlyphscan), handle);
    EXPECT_EQ(Global_user_ReadWrite_folder, GetUserReadWriteFolder());
    EXPECT_EQ(CrashReportFolder(), GetUserReadWriteFolder());
    EXPECT_NE(Global_YieldProcessProc, nullptr);
    // The controller is neither started nor told anything while the window is
    // built: that comes from the event loop after the first showing.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->announcedToShell());
    EXPECT_TRUE(controller.got.empty());
    window->show();
    ASSERT_TRUE(waitUntil([&] { return !controller.codes().empty(); }));
    EXPECT_EQ(controller.codes(), std::vector<uint16_t> { 4601 });
    // Exactly two messages arrive: WM_USER+228 first, then the word for 4601 and Glyphscan,
    // carrying the handle.
    ASSERT_EQ(controller.got.size(), 2u);
    EXPECT_EQ(controller.got[0].message, kv::WM_USER + 228);
    EXPECT_EQ(controller.got[1].wParam, kv::messageWord(4601, ttGlyphscan));
    EXPECT_EQ(controller.got[1].lParam, handle);

    // A message posted to the window's handle reaches the window.
    window->showMinimized();
    // The minimized window comes back after WM_USER+1 is posted to its handle, which shows that
    // posting reaches the window.
    ASSERT_TRUE(kv::postWindowMessage(handle, kv::WM_USER + 1, 0, 0));
    EXPECT_TRUE(waitUntil([&] { return !window->isMinimized(); }));

    // Destroying the window posts 4600 and sets the closing flag.
    window.reset();
    ASSERT_TRUE(waitUntil([&] { return controller.codes().size() == 2; }));
    EXPECT_EQ(controller.codes().back(), 4600);
    EXPECT_TRUE(kv::toolClosing());
}

TEST_F(BaseWindow, ProgressSettersChangeOnlyWhenTheValueDiffers)
{
    TFormUtilitiesBase window;
    using Setter = bool (TFormUtilitiesBase::*)(int);
    const struct {
        Setter set;
        int panel;
    } cases[] = { { &TFormUtilitiesBase::SetOverallProgressPosition, 2 },
        { &TFormUtilitiesBase::SetThisProgressPosition, 3 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.panel);
        EXPECT_TRUE((window.*c.set)(40));
        EXPECT_FALSE((window.*c.set)(40));
        EXPECT_EQ(window.AdvOfficeStatusBar1->panel(c.panel)->progressPosition(), 40);
        EXPECT_TRUE((window.*c.set)(41));
    }
    // Each setter touched only its own panel.
    EXPECT_EQ(window.AdvOfficeStatusBar1->panel(2)->progressPosition(), 41);
    EXPECT_EQ(window.AdvOfficeStatusBar1->panel(3)->progressPosition(), 41);
    window.ResetProgressPanels(true);
    EXPECT_EQ(window.AdvOfficeStatusBar1->panel(2)->progressPosition(), 0);
    EXPECT_EQ(window.AdvOfficeStatusBar1->panel(3)->progressPosition(), 0);
}

TEST_F(BaseWindow, StopButtonShowsOnlyWhileATaskRunsAndStatusMessageGoesToPanel10)
{
    TFormUtilitiesBase window;
    // Panel 8 holds the stop button. ResetProgressPanels(false), a task starting, shows it; true,
    // the task ending, hides it again.
    auto stopPanel = [&] { return window.AdvOfficeStatusBar1->panel(8); };
    ASSERT_EQ(PanelIndexToPanelFunction(8), kv::pfStop);
    EXPECT_FALSE(stopPanel()->isPanelVisible()) << "hidden after creation";
    window.ResetProgressPanels(false);
    EXPECT_TRUE(stopPanel()->isPanelVisible());
    window.ResetProgressPanels(true);
    EXPECT_FALSE(stopPanel()->isPanelVisible());

    window.ShowStatusMessage(QStringLiteral("reading a.txt"));
    EXPECT_EQ(window.AdvOfficeStatusBar1->panel(10)->text(), QStringLiteral("reading a.txt"));
}

TEST_F(BaseWindow, ATasksProgressGoesToTheControllersProgressWindowFromItsFirstStepToItsEnd)
{
    kv::test::StandInController controller;
    // GlobalProgress is created only when absent, so later tests reuse the same one.
    if (!GlobalProgress)
        kv::createGlobalProgress();
    TFormUtilitiesBase window;
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.announcedToShell(); }));
    auto progressCodes = [&] { return progressCodesOf(controller); };
    // This first call drains the codes left by showing and announcing.
    progressCodes();

    // Before the task's first step nothing is shown (a question may still come).
    window.ResetProgressPanels(false);
    window.SetThisProgressPosition(0);
    window.ShowStatusMessage(QStringLiteral("reading a.txt"));
    EXPECT_TRUE(progressCodes().empty());

    // Non-zero positions start the showing. Codes are gathered until 6104 arrives: 6100 first,
    // 6105 exactly once, and the stored parameters hold 30, 60, the status message and the window
    // title.
    window.SetOverallProgressPosition(30);
    window.SetThisProgressPosition(60);
    std::vector<uint16_t> codes;
    ASSERT_TRUE(waitUntil([&] {
        for (uint16_t c : progressCodes())
            codes.push_back(c);
        return std::count(codes.begin(), codes.end(), 6104) > 0;
    }));
    // Shown, cleared, its title and the status message, then the figures.
    EXPECT_EQ(codes.front(), 6100);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 6105), 1);
    tProgressParams stored;
    GetProgressParams(stored);
    EXPECT_EQ(stored.overallPercent, 30);
    EXPECT_EQ(stored.currentPercent, 60);
    EXPECT_EQ(kv::fixedString(stored.longMessage, 201), QStringLiteral("reading a.txt"));
    EXPECT_EQ(kv::fixedString(stored.shortMessage, 201), window.windowTitle());

    // The end of the task hides it; progress outside a task goes nowhere.
    window.ResetProgressPanels(true);
    std::vector<uint16_t> after;
    EXPECT_TRUE(waitUntil([&] {
        for (uint16_t c : progressCodes())
            after.push_back(c);
        return std::find(after.begin(), after.end(), 6107) != after.end();
    })) << ::testing::PrintToString(after);
    EXPECT_TRUE(GlobalProgress->Hidden);
    window.SetOverallProgressPosition(50);
    QCoreApplication::processEvents();
    EXPECT_TRUE(progressCodes().empty());
}

TEST_F(BaseWindow, ALongTaskShowsItsProgressWindowFromItsStartWithItsMessageAndTheMemory)
{
    kv::test::StandInController controller;
    if (!GlobalProgress)
        kv::createGlobalProgress();
    TFormUtilitiesBase window;
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.announcedToShell(); }));
    auto progressCodes = [&] { return progressCodesOf(controller); };
    progressCodes();

    // Outside a task nothing is shown.
    window.ShowProgressAtController();
    QCoreApplication::processEvents();
    EXPECT_TRUE(progressCodes().empty());

    window.ResetProgressPanels(false);
    window.ShowStatusMessage(QStringLiteral("converting big.txt"));
    window.ShowProgressAtController(); // before any progress
    std::vector<uint16_t> codes;
    ASSERT_TRUE(waitUntil([&] {
        for (uint16_t c : progressCodes())
            codes.push_back(c);
        return std::count(codes.begin(), codes.end(), 6101) > 0;
    })) << ::testing::PrintToString(codes);
    EXPECT_EQ(codes.front(), 6100);
    tProgressParams stored;
    GetProgressParams(stored);
    EXPECT_EQ(kv::fixedString(stored.longMessage, 201), QStringLiteral("converting big.txt"));
    window.ResetProgressPanels(true);
}

TEST_F(BaseWindow, PanelEventsReachTheVirtualOperationsBeforeAndAfterShowing)
{
    struct Window : TFormUtilitiesBase {
        // Click, double-click and right-click add 0, 100 and 200 to the panel index, so {8, 9,
        // 102, 210} shows each event went to its own handler. The click on 8 before showing also
        // counts.
        void StatusPanelClick(QObject*, int i) override { seen.push_back(i); }
        void StatusPanelDblClick(QObject*, int i) override { seen.push_back(100 + i); }
        void StatusPanelRightClick(QObject*, int i) override { seen.push_back(200 + i); }
        std::vector<int> seen;
    } window;
    emit window.AdvOfficeStatusBar1->panelClick(8);
    window.show();
    emit window.AdvOfficeStatusBar1->panelClick(9);
    emit window.AdvOfficeStatusBar1->panelDblClick(2);
    emit window.AdvOfficeStatusBar1->panelRightClick(10);
    EXPECT_EQ(window.seen, (std::vector<int> { 8, 9, 102, 210 }));
}

TEST_F(BaseWindow, ActivationLogsAndCallsTheToolUntilTheProgramCloses)
{
    const QString log = kv::test::startLog(dir);
    CountingWindow window;
    // FormActivate is called directly: the tool gets -1 and the log ends with the activation line.
    window.FormActivate();
    EXPECT_EQ(window.activations, std::vector<int> { -1 });
    const QStringList lines = logLines(log);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(": activating main form")))
        << lines.last().toStdString();

    // After the closing line, which is ten "*" and the tool's name, activation neither calls the
    // tool nor adds a log line.
    LogToolClosing();
    const qsizetype linesAtClosing = logLines(log).size();
    EXPECT_EQ(logLines(log).last(), QStringLiteral("********** closing Glyphscan7"));
    window.FormActivate();
    EXPECT_EQ(window.activations.size(), 1u) << "no ToolActivated after closing";
    EXPECT_EQ(logLines(log).size(), linesAtClosing) << "no logging after closing";
}

TEST_F(BaseWindow, SettingsFileIsTheProgramNameInTheUsersFolder)
{
    TFormUtilitiesBase window;
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // The settings file is the user folder plus the program's file name plus ".ini", and the first
    // stored value creates it.
    EXPECT_EQ(window.TheIniName(), GetUserReadWriteFolder() + u'/' + program + QStringLiteral(".ini"));
    // The styled form keeps its values there.
    ASSERT_TRUE(window.setIniValue(QStringLiteral("k"), 5));
    EXPECT_TRUE(QFileInfo::exists(window.TheIniName()));
}

TEST_F(BaseWindow, CloseWhileBusyStopsTheTaskAndClosesWhenItEnds)
{
    TFormUtilitiesBase window;
    window.show();
    // While busy, close is refused, the window stays, the panic state becomes 2 and the close is
    // kept pending. Ending the busy state lets the event loop finish the close.
    window.setBusy(true);
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(global_panic_state, 2);
    EXPECT_TRUE(window.closePending());
    window.setBusy(false);
    EXPECT_TRUE(waitUntil([&] { return !window.isVisible(); }));

    // Not busy: closes at once.
    TFormUtilitiesBase other;
    other.show();
    EXPECT_TRUE(other.close());
}

namespace {

void putInt32(QByteArray& b, int at, int32_t v)
{
    // The value is written low byte first: 0x01020304 at offset 0 gives the bytes 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(uint32_t(v) >> (8 * i) & 0xFF);
}

// A stored result: a check header with a tool's signature and a list kind's name.
QByteArray storedResult(int signatureTool, int kind)
{
    // The header holds the tool's signature at 0, a length byte and the list name (cut to its
    // maximum) at the name offset, and the extra-stuff mark. 464 zero bytes follow it.
    QByteArray h(kv::kCheckHeaderSize, '\0');
    putInt32(h, 0, CurrentSignature(signatureTool));
    const QByteArray name = ListSignature(kind).left(kv::kMaxListNameLength);
    h[kv::kCheckNameOffset] = char(name.size());
    h.replace(kv::kCheckNameOffset + 1, name.size(), name);
    h[kv::kExtraStuffMarkOffset] = char(kv::kExtraStuffMark);
    return h + QByteArray(464, '\0');
}

bool makeBatchZip(const QString& path, int kind, int members)
{
    int error = 0;
    // ZIP_TRUNCATE empties a file already at the path, so each call builds the archive afresh.
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return false;
    static const char data[] = "stored result";
    for (int i = 0; i < members; ++i) {
        // A freep of 0 keeps libzip from freeing the static data. On any failure the archive is
        // discarded, so nothing is written.
        zip_source_t* src = zip_source_buffer(z, data, sizeof data - 1, 0);
        const QByteArray name = QByteArray::number(i) + ".lst";
        if (!src || zip_file_add(z, name.constData(), src, 0) < 0) {
            zip_source_free(src);
            zip_discard(z);
            return false;
        }
    }
    // The archive comment marks the zip as a batch of the list kind; zip_close writes the members
    // and the comment.
    const QByteArray comment = kv::BatchZipComment(kind);
    if (zip_set_archive_comment(z, comment.constData(), zip_uint16_t(comment.size())) < 0) {
        zip_discard(z);
        return false;
    }
    return zip_close(z) == 0;
}

} // namespace

TEST_F(BaseWindow, StoredFileForToolNeedsTheToolsSignatureAndListKindOrABatchZip)
{
    const QString wordList = dir.file(QStringLiteral("a.lst"));
    ASSERT_TRUE(kv::test::writeAll(wordList, storedResult(ttWordlist, kv::lkWordList)));
    // The word-list tool's signature on a list kind another tool makes.
    const QString foreignKind = dir.file(QStringLiteral("b.cnc"));
    ASSERT_TRUE(kv::test::writeAll(foreignKind, storedResult(ttWordlist, kv::lkZudoverance)));
    const QString batch = dir.file(QStringLiteral("batch.zip"));
    ASSERT_TRUE(makeBatchZip(batch, kv::lkWordList, 2));
    const QString plainZip = dir.file(QStringLiteral("plain.zip"));
    ASSERT_TRUE(makeBatchZip(plainZip, kv::lkWordList, 1));
    {
        // The same zip without the batch comment.
        int error = 0;
        // The one-member zip is reopened and its comment removed, leaving a zip that lacks only
        // the batch mark.
        zip_t* z = zip_open(QFile::encodeName(plainZip).constData(), 0, &error);
        ASSERT_NE(z, nullptr);
        zip_set_archive_comment(z, nullptr, 0);
        ASSERT_EQ(zip_close(z), 0);
    }

    const struct {
        QString file;
        int tool;
        bool stored;
    } cases[] = {
        { wordList, ttWordlist, true },
        { wordList, ttZudoverancer, false },
        { foreignKind, ttWordlist, false },
        { batch, ttWordlist, true },
        { plainZip, ttWordlist, false },
        { dir.file(QStringLiteral("missing.lst")), ttWordlist, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsStoredFileForTool(c.file, c.tool), c.stored)
            << QFileInfo(c.file).fileName().toStdString() << " as tool " << c.tool;
}

TEST_F(BaseWindow, WindowFollowsTheDataModulesMenusShortcutsAndContextMenu)
{
    TDataModuleKelvane dataModule;
    // Ctrl+Q for Exit, stored by another program before this window starts.
    ASSERT_TRUE(SetMenuShortcut(91, 0x4000 | 'Q'));
    SetCurrentTMSStyle(kv::StyleDark);

    struct Window : CountingWindow {
        Window(bool withMenu)
        {
            if (withMenu)
                setMenuBar(new QMenuBar);
        }
    };
    const QString log = kv::test::startLog(dir);
    Window window(true);
    EXPECT_EQ(dataModule.Exit1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    window.show();
    // The window's popup menu is the data module's popup action bar.
    EXPECT_EQ(window.property("popupMenu").value<QObject*>(), dataModule.PopupActionBar1);

    // Activation restyles the menus when their style lags behind the global one.
    dataModule.AdvMenuOfficeStylerTDM->Style = kv::StyleLight;
    window.FormActivate();
    EXPECT_EQ(dataModule.AdvMenuOfficeStylerTDM->Style, kv::StyleDark);
    EXPECT_EQ(dataModule.AdvAppStylerTDM->Style(), kv::StyleDark);
    EXPECT_TRUE(logLines(log).last().endsWith(QStringLiteral(" : menu style to ")));

    // A window without a main menu is never restyled, yet its tool is called.
    Window bare(false);
    dataModule.AdvMenuOfficeStylerTDM->Style = kv::StyleLight;
    bare.FormActivate();
    EXPECT_EQ(dataModule.AdvMenuOfficeStylerTDM->Style, kv::StyleLight);
    EXPECT_EQ(bare.activations, std::vector<int> { -1 });
}

namespace {

// A tool window that registers its styler as tools do.
class StyledTool : public TFormUtilitiesBase {
public:
    // Each call is recorded, and the form is registered with or removed from the data module's
    // application styler.
    void RegisterStyler(bool doRegister) override
    {
        calls.push_back(doRegister);
        if (doRegister)
            DataModuleKelvane->AdvAppStylerTDM->RegisterForm(this);
        else
            DataModuleKelvane->AdvAppStylerTDM->UnRegisterForm(this);
    }
    std::vector<bool> calls;
};

} // namespace

TEST_F(BaseWindow, ClosingReachesTheToolsStylerUnregisteringAndF1OpensTheFocusedControlsHelp)
{
    kv::test::StandInController controller;
    TDataModuleKelvane dm;
    auto tool = std::make_unique<StyledTool>();
    auto* edit = new QLineEdit(tool.get());
    // The window and the edit carry different help contexts. F1 in the focused edit opens the
    // edit's page; once the edit is disabled, the window's own page is opened.
    kv::setHelpContext(tool.get(), 4200);
    kv::setHelpContext(edit, 4220);
    tool->show();
    tool->activateWindow();
    edit->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == edit; }));

    QTest::keyClick(edit, Qt::Key_F1);
    ASSERT_NE(kv::helpWindow(), nullptr) << "F1 opened no help";
    EXPECT_TRUE(kv::helpWindow()->shownFile().endsWith("/pairfinder-files.html"));
    delete kv::helpWindow();
    edit->setEnabled(false); // no focused control of the window: the window's own
    tool->HelpForFocusedControl();
    ASSERT_NE(kv::helpWindow(), nullptr);
    EXPECT_TRUE(kv::helpWindow()->shownFile().endsWith("/pairfinder.html"));
    delete kv::helpWindow();

    // The progress reporter's front-bringing reaches this window.
    ASSERT_TRUE(kv::bringApplicationToFront);
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return other.isActiveWindow(); }));
    kv::bringApplicationToFront();
    EXPECT_TRUE(waitUntil([&] { return tool->isActiveWindow(); }));

    ASSERT_TRUE(dm.AdvAppStylerTDM->Forms().contains(tool.get()));
    // Closing calls RegisterStyler(false) last, and the form leaves the styler's list. Destroying
    // the tool then clears the front-bringing hook.
    tool->close();
    ASSERT_FALSE(tool->calls.empty());
    EXPECT_FALSE(tool->calls.back()) << "the tool's own unregistering ran";
    EXPECT_FALSE(dm.AdvAppStylerTDM->Forms().contains(tool.get()));
    tool.reset();
    EXPECT_FALSE(kv::bringApplicationToFront) << "no hook into a destroyed window";
}
