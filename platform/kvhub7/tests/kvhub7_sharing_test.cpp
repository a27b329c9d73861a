/*
 * Tests the shared hub state across processes. Each test runs its own calls against the peer
 * executable named by KVHUB7_PEER, which joins the same state file through KELVANE_HOME and runs
 * one command given as arguments. Peers either exit with a status the test checks, or print a
 * window token and wait until killed, so a registration's lifetime follows the peer's process. All
 * tests share this process's hub state, so a test that changes settings or registers windows
 * leaves them for the next test unless it restores them. One group checks the state file itself:
 * persistence across close and reopen, its 0600 mode, and what a damaged file is replaced by.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>

#include <cstring>
#include <memory>
#include <vector>

#include "kv_test_support.h"
#include "kvhub7.h"
#include "kvhub7_internal.h"

#include <sys/stat.h>

namespace {

// Every wait on a peer is bounded by this, so a deadlocked peer fails the test instead of hanging
// it.
constexpr int kPeerTimeoutMs = 120000;

std::unique_ptr<QProcess> startPeer(const QStringList& args)
{
    auto p = std::make_unique<QProcess>();
    // Peer stderr goes straight to this process's stderr, while stdout stays readable for the
    // tokens peers print.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QStringLiteral(KVHUB7_PEER), args);
    // The failure is recorded but the process is still returned, and the caller's later waits then
    // fail on their own.
    if (!p->waitForStarted(kPeerTimeoutMs))
        ADD_FAILURE() << "peer did not start";
    return p;
}

// Runs the peer to its end; its exit code, or -1 when it crashed or hung.
int runPeer(const QStringList& args)
{
    auto p = startPeer(args);
    // -1 is kept apart from every status the peer itself returns (0, 2, 3, 4 or 7), so a crash or
    // timeout never passes as a result.
    if (!p->waitForFinished(kPeerTimeoutMs) || p->exitStatus() != QProcess::NormalExit)
        return -1;
    return p->exitCode();
}

// The first line a waiting peer prints (its window token).
int32_t readToken(QProcess& p)
{
    // Waits for a whole line, since a token may arrive in pieces. It returns 0 on timeout, and 0
    // is never a valid token.
    while (!p.canReadLine())
        if (!p.waitForReadyRead(kPeerTimeoutMs))
            return 0;
    return p.readLine().trimmed().toInt();
}

void killPeer(QProcess& p)
{
    // On POSIX kill() sends SIGKILL, so the peer runs no cleanup, and its entries must vanish
    // because the hub finds the process dead.
    p.kill();
    p.waitForFinished(kPeerTimeoutMs);
}

template <typename R> void fill(R& r, unsigned char v)
{
    std::memset(static_cast<void*>(&r), v, sizeof r);
}

template <typename R> bool uniform(const R& r)
{
    const auto* b = reinterpret_cast<const unsigned char*>(&r);
    for (std::size_t i = 1; i < sizeof r; ++i)
        if (b[i] != b[0])
            return false;
    return true;
}

// Filled by collectWarnings while it is the installed Qt handler. Only warnings are kept, so the
// tests can count them exactly.
QStringList g_warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type == QtWarningMsg)
        g_warnings << msg;
}

mode_t fileMode(const QString& name)
{
    struct stat st { };
    if (::stat(QFile::encodeName(name).constData(), &st) != 0)
        return 0;
    // Keeps the permission and setuid/setgid/sticky bits and drops the file-type bits. A missing
    // file gives 0, which fails any mode check.
    return st.st_mode & 07777;
}

} // namespace

TEST(KvHubSharing, ASetInOneProcessIsSeenByAGetInTheOther)
{
    // Tool 7 is this process's own registration. Later tests rely on this setup having joined the
    // shared file.
    ASSERT_TRUE(SetupKvhubSharing(7));
    ASSERT_TRUE(kv::hubUsesSharedFile());

    tProgressParams p;
    fill(p, 0x5A);
    SetProgressParams(p);
    // First direction: the peer reads what this process stored.
    EXPECT_EQ(runPeer({ "expect-progress", QString::number(0x5A) }), 0);

    // Second direction: the peer stores 0x21 and this process must read back the whole record with
    // that fill.
    ASSERT_EQ(runPeer({ "set-progress", QString::number(0x21) }), 0);
    GetProgressParams(p);
    EXPECT_TRUE(uniform(p));
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&p)[0], 0x21);
}

TEST(KvHubSharing, ConcurrentSetsFromSeveralProcessesNeverTearARecord)
{
    tProgressParams p;
    TConcSettingsRec32 c;
    fill(c, 0x33);
    // Every record starts uniform, so any non-uniform read below means a write was torn.
    SetConcSaveRec(c); // every record starts uniform
    auto a = startPeer({ "hammer", QString::number(0x11), "20000" });
    auto b = startPeer({ "hammer", QString::number(0x22), "20000" });
    int torn = 0;
    int reads = 0;
    // QProcess::state() changes only when the process's finish is handled, so the periodic
    // waitForFinished(0) below polls for it. Without that poll this loop might never end.
    while (a->state() != QProcess::NotRunning || b->state() != QProcess::NotRunning) {
        fill(p, 0x33);
        SetProgressParams(p);
        GetConcSaveRec(c);
        GetProgressParams(p);
        // Each bool converts to 0 or 1, so torn counts both records on each pass.
        torn += !uniform(p) + !uniform(c);
        ++reads;
        // Polling every 256 passes keeps most of the time in contended Set and Get calls.
        if (reads % 256 == 0) {
            a->waitForFinished(0);
            b->waitForFinished(0);
        }
    }
    EXPECT_EQ(a->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(a->exitCode(), 0) << "peer A read a torn record";
    EXPECT_EQ(b->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(b->exitCode(), 0) << "peer B read a torn record";
    EXPECT_EQ(torn, 0);
    EXPECT_GT(reads, 0);
}

TEST(KvHubSharing, RegistrationsDieWithTheirProcess)
{
    auto tool = startPeer({ "register", "7" });
    const int32_t window = readToken(*tool);
    ASSERT_NE(window, 0);
    // The peer registered tool 7's main window and made it active, and this process sees both.
    EXPECT_EQ(GetMainToolWnd(7), window);
    EXPECT_EQ(GetActiveMainToolWindow(), window);
    EXPECT_EQ(GetActiveMainTool(), 7);

    auto controller = startPeer({ "shell" });
    const int32_t shell = readToken(*controller);
    ASSERT_NE(shell, 0);
    EXPECT_NE(shell, window);
    EXPECT_EQ(GetShellWnd(), shell);
    EXPECT_EQ(GetProgressWnd(), shell);
    EXPECT_TRUE(GetKVShellInitialised());
    // A second controller is refused while the first one's process is alive.
    EXPECT_FALSE(SetShellWnd(kv::hubNewWindowToken())) << "a second controller while one runs";

    killPeer(*tool);
    EXPECT_EQ(GetMainToolWnd(7), 0);
    EXPECT_EQ(GetActiveMainToolWindow(), 0);
    // With no live active window, the active tool reads -1, not the dead peer's 7.
    EXPECT_EQ(GetActiveMainTool(), -1);

    killPeer(*controller);
    EXPECT_EQ(GetShellWnd(), 0);
    EXPECT_EQ(GetProgressWnd(), 0);
    // The initialised flag goes with the dead controller rather than staying set.
    EXPECT_FALSE(GetKVShellInitialised());

    // With the dead controller gone, this process may register as the shell.
    const int32_t mine = kv::hubNewWindowToken();
    EXPECT_TRUE(SetShellWnd(mine));
    EXPECT_EQ(GetShellWnd(), mine);
    // A new shell starts uninitialised even though the earlier controller had set the flag.
    EXPECT_FALSE(GetKVShellInitialised());
    SetKVShellInitialised(true);
    EXPECT_TRUE(GetKVShellInitialised());
    // Setting the shell token to 0 unregisters the shell.
    EXPECT_TRUE(SetShellWnd(0));
    EXPECT_EQ(GetShellWnd(), 0);
}

TEST(KvHubSharing, OwnWindowsRegisterAndUnregister)
{
    const int32_t w = kv::hubNewWindowToken();
    // Token 0 is refused, since 0 means "no window" in every getter.
    EXPECT_FALSE(SetNewWnd(8, 0));
    ASSERT_TRUE(SetNewWnd(8, w));
    ASSERT_TRUE(SetActiveMainToolWindow(8, w));
    EXPECT_EQ(GetMainToolWnd(8), w);
    EXPECT_EQ(GetMainToolWnd(9), 0);
    EXPECT_TRUE(UnSetWnd(8, w));
    EXPECT_EQ(GetMainToolWnd(8), 0);
    // Unregistering the active main window also clears the active-window entry.
    EXPECT_EQ(GetActiveMainToolWindow(), 0);
    // A second unregister of the same window fails, because the entry is already gone.
    EXPECT_FALSE(UnSetWnd(8, w));
}

TEST(KvHubSharing, WindowTokensAreUniqueAcrossProcesses)
{
    auto a = startPeer({ "tokens", "300" });
    auto b = startPeer({ "tokens", "300" });
    QSet<int32_t> seen;
    int total = 0;
    // Draws its 300 tokens while both peers draw theirs, so the three processes contend for the
    // counter.
    for (int i = 0; i < 300; ++i) {
        const int32_t t = kv::hubNewWindowToken();
        EXPECT_NE(t, 0);
        seen.insert(t);
        ++total;
    }
    for (QProcess* p : { a.get(), b.get() }) {
        ASSERT_TRUE(p->waitForFinished(kPeerTimeoutMs));
        // The trailing newline leaves an empty last piece, which is skipped.
        for (const QByteArray& line : p->readAllStandardOutput().split('\n')) {
            if (line.isEmpty())
                continue;
            const int32_t t = line.toInt();
            EXPECT_NE(t, 0);
            seen.insert(t);
            ++total;
        }
    }
    EXPECT_EQ(total, 900);
    // 900 tokens from three processes, with no duplicate anywhere.
    EXPECT_EQ(seen.size(), total);
}

TEST(KvHubSharing, ALockLeftByADeadProcessIsRecovered)
{
    SetupKvhubSharing(7);
    // The peer exits with status 7 while holding the lock. If the lock were never recovered, the
    // calls below would block until the test timed out.
    EXPECT_EQ(runPeer({ "hold-lock-and-exit" }), 7);
    SetIgnoreTagsSpan(77);
    EXPECT_EQ(GetIgnoreTagsSpan(), 77);
    // Recovery must work for a fresh process as well as for this one.
    EXPECT_EQ(runPeer({ "set-progress", "9" }), 0) << "another process gets the lock too";
}

TEST(KvHubSharing, SettingsPersistInAPrivateFile)
{
    ASSERT_TRUE(SetLastOpenedFolder(QStringLiteral("/data/corpus")));
    SetIgnoreTagsSpan(321);
    ASSERT_TRUE(SetMenuItemChecked(46, true));
    // Closing forces the Gets below to reopen the file, so the values must come from the file and
    // not from memory.
    kv::hubCloseSharing();

    const QString file = kv::hubStateFileName();
    EXPECT_EQ(fileMode(file), 0600u);
    EXPECT_EQ(GetLastOpenedFolder(), QStringLiteral("/data/corpus"));
    EXPECT_EQ(GetIgnoreTagsSpan(), 321);
    EXPECT_TRUE(GetMenuItemChecked(46));

    // A file that someone opened up to others is made private again.
    kv::hubCloseSharing();
    // chmod while sharing is closed, so the next Get's reopen is what must restore 0600.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    EXPECT_EQ(GetIgnoreTagsSpan(), 321);
    EXPECT_EQ(fileMode(file), 0600u);
}

TEST(KvHubSharing, ADamagedOrForeignStateFileIsReplacedByDefaults)
{
    struct Damage {
        const char* name;
        QByteArray (*apply)(const QByteArray&);
    };
    // Each case turns the saved file into a different kind of bad input: random bytes of the same
    // size, half the file, a wrong first byte, one flipped bit near the end, and a single byte.
    const Damage cases[] = {
        { "random bytes",
            [](const QByteArray& good) {
                QByteArray b(good.size(), '\0');
                for (char& c : b)
                    c = static_cast<char>(QRandomGenerator::global()->generate());
                return b;
            } },
        { "truncated", [](const QByteArray& good) { return good.left(good.size() / 2); } },
        { "wrong magic",
            [](const QByteArray& good) {
                QByteArray b = good;
                b[0] = 'X';
                return b;
            } },
        { "body changed after closing",
            [](const QByteArray& good) {
                QByteArray b = good;
                // One bit flipped 100 bytes from the end leaves the header intact, so the reopen
                // must reject a changed body and not just a bad header.
                b[b.size() - 100] = static_cast<char>(b[b.size() - 100] ^ 0x40);
                return b;
            } },
        { "one byte", [](const QByteArray&) { return QByteArray(1, '\x01'); } },
    };
    const QString file = kv::hubStateFileName();
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        // Set again on each pass, because the previous pass left defaults behind.
        SetIgnoreTagsSpan(4242);
        ASSERT_TRUE(SetEndOfTextHeader(QStringLiteral("</header>")));
        kv::hubCloseSharing();
        const QByteArray good = kv::test::readAll(file);
        ASSERT_FALSE(good.isEmpty());
        ASSERT_TRUE(kv::test::writeAll(file, d.apply(good)));

        g_warnings.clear();
        // The handler is installed only around the Get that reopens the file, so the count holds
        // only that reopen's warnings. The old handler is restored afterwards.
        const QtMessageHandler old = qInstallMessageHandler(collectWarnings);
        const int32_t span = GetIgnoreTagsSpan();
        qInstallMessageHandler(old);

        EXPECT_EQ(span, 1000) << "the default span";
        EXPECT_EQ(GetEndOfTextHeader(), QString());
        ASSERT_EQ(g_warnings.size(), 1);
        EXPECT_TRUE(g_warnings[0].contains(QStringLiteral("damaged"))) << g_warnings[0].toStdString();
        EXPECT_TRUE(kv::hubUsesSharedFile());
        // The replacement file is written at full size, the same as a good file, and not left
        // damaged or truncated.
        EXPECT_EQ(QFile(file).size(), good.size());
        EXPECT_EQ(fileMode(file), 0600u);
    }
}

TEST(KvHubSharing, SetAllDefaultsResetsSettingsButKeepsWindows)
{
    const int32_t w = kv::hubNewWindowToken();
    ASSERT_TRUE(SetNewWnd(9, w));
    SetIgnoreTagsSpan(5);
    SetLogging(true);
    ASSERT_TRUE(SetMenuShortcut(12, 0x4041));
    TConcSettingsRec32 c;
    fill(c, 0x66);
    SetConcSaveRec(c);

    SetAllDefaults();
    EXPECT_EQ(GetIgnoreTagsSpan(), 1000);
    EXPECT_FALSE(GetLogging());
    EXPECT_EQ(GetMenuShortcut(12, 0), 0);
    GetConcSaveRec(c);
    TConcSettingsRec32 d;
    d.SetAllDefaults();
    // The stored concordance record must match its own SetAllDefaults byte for byte.
    EXPECT_EQ(std::memcmp(&c, &d, sizeof c), 0);
    TTextsett_rec32 t;
    GetTextSettings(t);
    EXPECT_EQ(t.lang.lcid, 1033);
    // Window registrations survive SetAllDefaults. The window is then unregistered so it does not
    // carry into later tests.
    EXPECT_EQ(GetMainToolWnd(9), w);
    UnSetWnd(9, w);
}

TEST(KvHubSharing, SetLangDetailsReplacesOnlyTheLanguageOfTheTextSettings)
{
    SetAllDefaults();
    TTextsett_rec32 before;
    GetTextSettings(before);
    Tfixed_lang_details32 pt;
    pt.SetAllDefaults();
    pt.lcid = 2070;
    ASSERT_TRUE(kv::setFixedString(pt.languageName, 51, QStringLiteral("Portuguese")));
    SetLangDetails(pt);

    TTextsett_rec32 after;
    GetTextSettings(after);
    EXPECT_EQ(after.lang.lcid, 2070);
    EXPECT_EQ(kv::fixedString(after.lang.languageName, 51), QStringLiteral("Portuguese"));
    // Everything from byte 1040 on, past the language fields, must be byte-identical.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&before) + 1040,
                  reinterpret_cast<const char*>(&after) + 1040, sizeof after - 1040),
        0);
}

TEST(KvHubSharing, MenuStateKeepsToItsTagRangesAndMarksChanges)
{
    SetMenuAltered(false);
    struct Case {
        int tag;
        bool checkable;
        bool shortcut;
    };
    // Tags 0 to 224 take both a checkmark and a shortcut. Tags 225 to 231 take a checkmark only,
    // and 232 and -1 take neither. Popup in-use follows the checkable range.
    const Case cases[] = { { 0, true, true }, { 224, true, true }, { 225, true, false }, { 231, true, false },
        { 232, false, false }, { -1, false, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(SetMenuItemChecked(c.tag, true), c.checkable);
        EXPECT_EQ(GetMenuItemChecked(c.tag), c.checkable);
        EXPECT_EQ(SetMenuShortcut(c.tag, 0x1234), c.shortcut);
        EXPECT_EQ(GetMenuShortcut(c.tag, 0), c.shortcut ? 0x1234 : 0);
        EXPECT_EQ(SetPopupMenuTagInUse(c.tag, true), c.checkable);
    }
    // Successful menu Sets mark the menu altered, since it was cleared at the start.
    EXPECT_TRUE(GetMenuAltered());
    SetMenuAltered(false);
    EXPECT_FALSE(GetMenuAltered());

    TMenuShortcuts all;
    GetMenuCurrentShortcuts(all);
    // The shortcut array is indexed by tag, and tag 1 was never set.
    EXPECT_EQ(all.shortcut[0], 0x1234);
    EXPECT_EQ(all.shortcut[224], 0x1234);
    EXPECT_EQ(all.shortcut[1], 0);

    EXPECT_TRUE(GetPopupMenuTagInUse(231));
    ClearPopupMenuTagsInUse();
    EXPECT_FALSE(GetPopupMenuTagInUse(231));
}

TEST(KvHubSharing, StringsLongerThanTheirFieldAreRefused)
{
    // A value of exactly the capacity is accepted, and the non-ASCII character must round-trip.
    const QString longest(kv::kHubPathCapacity, QChar(u'\u00e9'));
    ASSERT_TRUE(SetLastOpenedFolder(longest));
    EXPECT_EQ(GetLastOpenedFolder(), longest);
    EXPECT_FALSE(SetLastOpenedFolder(longest + 'x'));
    EXPECT_EQ(GetLastOpenedFolder(), longest) << "a refused Set keeps the stored value";

    const QString tag(kv::kHubShortCapacity + 1, 'a');
    ASSERT_TRUE(SetWordListClusterTag(QStringLiteral("<mwu>")));
    EXPECT_FALSE(SetWordListClusterTag(tag));
    EXPECT_EQ(GetWordListClusterTag(), QStringLiteral("<mwu>"));

    // The stop filename is kept per tool and per slot. Slot 0 of the same tool stays empty.
    EXPECT_TRUE(SetLemmaMatchStopFilename(7, 2, QStringLiteral("/lists/stop.txt")));
    EXPECT_EQ(GetLemmaMatchStopFilename(7, 2), QStringLiteral("/lists/stop.txt"));
    EXPECT_EQ(GetLemmaMatchStopFilename(7, 0), QString());
    // Both the tool index kHubToolSlots and slot 4 are refused.
    EXPECT_FALSE(SetLemmaMatchStopFilename(kv::kHubToolSlots, 2, QStringLiteral("x")));
    EXPECT_FALSE(SetLemmaMatchStopFilename(7, 4, QStringLiteral("x")));
}

TEST(KvHubSharing, FoldersDeriveFromTheSuiteHome)
{
    const QString home = qEnvironmentVariable("KELVANE_HOME");
    EXPECT_EQ(GetUserReadWriteFolder(), home + "/user");
    EXPECT_EQ(GetInstructionsFolder(), home + "/instructions");
    EXPECT_EQ(GetTempZipFolder(), home + "/tempzip");
    // The temporary zip folder is made private to the owner (0700).
    EXPECT_EQ(fileMode(GetTempZipFolder()), 0700u);
    EXPECT_EQ(GetDefaultFolder(0), home + "/texts");
    ASSERT_TRUE(SetDefaultFolder(0, QStringLiteral("/srv/texts")));
    EXPECT_EQ(GetDefaultFolder(0), QStringLiteral("/srv/texts"));
    // A kind index one past the last reads as empty.
    EXPECT_EQ(GetDefaultFolder(kv::kHubDefaultFolderKinds), QString());
    EXPECT_TRUE(GetTheLogFilename().startsWith(home + "/user/"));
    EXPECT_TRUE(GetHelpfilename().startsWith(home + "/"));
}

TEST(KvHubSharing, EndOfHeaderCutsAndSelectionEntriesAreShared)
{
    SetTimesEndOfTextHeaderCut(0);
    IncTimesEndOfTextHeaderCut();
    IncTimesEndOfTextHeaderCut();
    EXPECT_EQ(GetTimesEndOfTextHeaderCut(), 2);

    TTextSelectEntry e;
    e.SetAllDefaults();
    ASSERT_TRUE(kv::setFixedString(e.word, 51, QStringLiteral("<body>")));
    e.skipLength = 3;
    // Index 28 is accepted, while 0 and 29 are refused.
    EXPECT_TRUE(SetTextSelectAtAllString(28, e));
    EXPECT_FALSE(SetTextSelectAtAllString(0, e));
    EXPECT_FALSE(SetTextSelectAtAllString(29, e));
    TTextSelectEntry got;
    ASSERT_TRUE(GetTextSelectAtAllString(28, got));
    EXPECT_EQ(kv::fixedString(got.word, 51), QStringLiteral("<body>"));
    EXPECT_EQ(int32_t { got.skipLength }, 3); // a copy: the packed field may be misaligned
    EXPECT_FALSE(GetTextSelectAtAllString(29, got));

    EXPECT_TRUE(SetTextSelectWithinContext(1, e));
    EXPECT_EQ(int32_t { GetTextSelectWithinContext(1).skipLength }, 3);
    // An index never set reads back with skip length 0.
    EXPECT_EQ(int32_t { GetTextSelectWithinContext(2).skipLength }, 0);
}
