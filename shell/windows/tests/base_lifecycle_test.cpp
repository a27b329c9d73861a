// A whole program's life built on the base window: the test program runs in
// its own process under this test's KELVANE_HOME, with this test standing in
// for the controller.
#include <gtest/gtest.h>

#include "tool_tables.h"
#include "kv_test_controller.h"
#include "test_log.h"

#include <QFileInfo>
#include <QProcess>

using kv::test::firstMissingInOrder;
using kv::test::logLines;
using kv::test::waitUntil;

namespace {

// These numbers must match those the test program handles: the first closes its window and the
// second throws from the handler.
constexpr uint32_t kCloseMessage = kv::WM_USER + 900;
constexpr uint32_t kThrowMessage = kv::WM_USER + 901;

// The test program's path comes from a build-time macro.
const QString kTestApp = QStringLiteral(KV_BASEWINDOW_TESTAPP_BIN);

} // namespace

TEST(BaseWindowLifeCycle, StartsRegistersAnnouncesSurvivesAnErrorClosesAndShutsDownInOrder)
{
    kv::test::ScratchDir dir;
    kv::test::StandInController controller;
    const QString log = kv::test::startLog(dir);

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the child run without a display. KV_TESTAPP_TOOL picks the tool
    // it starts as, and it falls back to its default when the variable is unset.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("KV_TESTAPP_TOOL"), QString::number(ttBoxwright));
    program.setProcessEnvironment(env);
    // Forwarded channels put the child's output into this test's output.
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(kTestApp, {});
    ASSERT_TRUE(program.waitForStarted(10000));

    // Started: 4601 comes with the window's handle, which the hub lists.
    ASSERT_TRUE(waitUntil([&] { return !controller.codes().empty(); }));
    // The controller gets 4601 as the only code: the program is started.
    EXPECT_EQ(controller.codes(), std::vector<uint16_t> { 4601 });
    const kv::test::PostedMessage& started = controller.got.back();
    // wParam packs the code with the tool, and lParam holds the window's handle, which the test
    // later posts to.
    EXPECT_EQ(started.wParam, kv::messageWord(4601, ttBoxwright));
    const int32_t window = started.lParam;
    ASSERT_NE(window, 0);
    EXPECT_EQ(GetMainToolWnd(ttBoxwright), window);
    // Waiting for the activation line ensures the window is up before any message is posted to it.
    ASSERT_TRUE(waitUntil(
        [&] { return logLines(log).join(u'\n').contains(QStringLiteral("activating main form")); }));

    // An exception thrown by an event handler is reported and the program goes on.
    const QString report
        = GetUserReadWriteFolder() + u'/' + QFileInfo(kTestApp).fileName() + QStringLiteral(".elf");
    // The thrown exception must be reported and saved, and the program must still be running
    // afterwards.
    ASSERT_TRUE(kv::postWindowMessage(window, kThrowMessage, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return logLines(log).contains(QStringLiteral("Saved")); }));
    EXPECT_TRUE(
        QString::fromUtf8(kv::test::readAll(report))
            .contains(QStringLiteral("Error: std::runtime_error: deliberate failure in a message handler")));
    EXPECT_EQ(program.state(), QProcess::Running);

    // The close message must end the program normally with exit code 0.
    ASSERT_TRUE(kv::postWindowMessage(window, kCloseMessage, 0, 0));
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    // The second code is 4600 with the same handle, and the hub's entry for the tool is cleared to
    // 0.
    ASSERT_TRUE(waitUntil([&] { return controller.codes().size() == 2; }));
    EXPECT_EQ(controller.codes().back(), 4600);
    EXPECT_EQ(controller.got.back().lParam, window);
    EXPECT_EQ(GetMainToolWnd(ttBoxwright), 0);

    const QStringList lines = logLines(log);
    const QStringList wanted = {
        QStringLiteral("Kelvane Error noticed"),
        QStringLiteral("Outputpath = ") + GetUserReadWriteFolder(),
        QStringLiteral("Saving error in ") + report,
        QStringLiteral("Saved"),
        QStringLiteral("********** closing Boxwright7"),
        QStringLiteral("quit multi_tool_base, "),
        QStringLiteral("quit kvane_minimal_progress, "),
        QStringLiteral("unset boxwright7 main window and quit kvane_minimal"),
        QStringLiteral("quit TEXTBUF"),
        QStringLiteral("quitting exception_handling_unit"),
        QString(50, u'*'),
    };
    // The report lines, the closing line and each unit's shut-down line must stand in this order.
    // The last line must be the fifty "*", and no "Quitting" may appear, because the error was
    // survived.
    EXPECT_EQ(firstMissingInOrder(lines, wanted), QString()) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.last(), QString(50, u'*'));
    EXPECT_FALSE(lines.contains(QStringLiteral("Quitting"))) << "the error was survived";
}
