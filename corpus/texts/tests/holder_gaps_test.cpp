// The grid cells of a statistics list's texts and the file-information text.
#include "holder_support.h"

#include "dialog_routines.h"
#include "tool_tables.h"
#include "kv_open_with.h"
#include "kvhub7.h"
#include "text_statistics.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <vector>

using holder_test::TestHolder;

namespace {

// A statistics list whose headings name their column, so that a heading cell
// cannot be mistaken for an empty one.
class HeadedStatsList : public TKVStatsList {
public:
    using TKVStatsList::TKVStatsList;
    // Heading cells get "H" plus the column number, so column 2 reads "H2" and the table below can
    // tell a heading from an empty data cell.
    void TopRowDataRec(int column, TGrid_data_rec& cell) const override
    {
        cell.text = QStringLiteral("H%1").arg(column);
    }
};

// Sets only the fields the cell code reads: a full path and the date as a Julian day number;
// sttr_basis is given a non-zero value.
TOne_text_stats_rec textStats(const QString& name, double julianDate)
{
    TOne_text_stats_rec d;
    d.filename = name;
    d.textual_date = julianDate;
    d.sttr_basis = 1000;
    return d;
}

// Each case sets the busy flag and the network-checking switch, asks the holder for one cell of
// the statistics grid, and compares every field of the answer. Row 0 is the heading and data rows
// start at 1, so row r shows text r-1: row 1 is present.txt, row 2 is absent.txt, row 3 is the
// network path, and row 4 lies past the three texts.
TEST(HolderGaps, StatsFilenameCells)
{
    SetCurrentTool(ttWordlist);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString present = dir.filePath(QStringLiteral("present.txt"));
    const QString absent = dir.filePath(QStringLiteral("absent.txt"));
    const QString network = QStringLiteral("//server/share/far.txt");
    {
        QFile f(present);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    TestHolder h;
    HeadedStatsList stats(&h, CurrentSignature(0));
    stats.Add(std::make_unique<TStatsEntry>(textStats(present, 2451545.0), &stats, false)); // 2000-01-01
    stats.Add(std::make_unique<TStatsEntry>(textStats(absent, 2451911.0), &stats, false)); // 2001-01-01
    stats.Add(std::make_unique<TStatsEntry>(textStats(network, 2451545.0), &stats, false));

    struct Case {
        const char* what;
        TKVBaseLemmaMatchCapableList* list;
        int col;
        int32_t row;
        bool busy;
        bool checkNetwork;
        bool visible;
        QString cellText;
        bool marked;
        QString filename;
        QString date;
        int32_t status;
    };
    // The network path gets a present or absent status only while UNC checking is on; with
    // checking off it stays unknown. Only column 1 marks its cell. A list that is not a statistics
    // list gives the same invisible, empty answer as the busy flag.
    const Case cases[] = {
        { "busy", &stats, 1, 1, true, false, false, {}, false, {}, {}, kFileStatusUnknown },
        { "busy heading", &stats, 1, 0, true, false, false, {}, false, {}, {}, kFileStatusUnknown },
        { "no statistics list", h.list, 1, 1, false, false, false, {}, false, {}, {}, kFileStatusUnknown },
        { "heading", &stats, 2, 0, false, false, true, "H2", false, {}, {}, kFileStatusUnknown },
        { "row number", &stats, 0, 2, false, false, true, "3", false, {}, {}, kFileStatusUnknown },
        { "main column", &stats, 1, 1, false, false, true, "", true, present, "2000-01-01",
            kFileStatusPresent },
        { "other column", &stats, 2, 2, false, false, true, "", false, absent, "2001-01-01",
            kFileStatusAbsent },
        { "network unchecked", &stats, 1, 3, false, false, true, "", true, network, "2000-01-01",
            kFileStatusUnknown },
        { "network checked", &stats, 1, 3, false, true, true, "", true, network, "2000-01-01",
            kFileStatusAbsent },
        { "past the end", &stats, 1, 4, false, false, false, {}, false, {}, {}, kFileStatusUnknown },
        { "negative row", &stats, 1, -1, false, false, false, {}, false, {}, {}, kFileStatusUnknown },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kv::Global_Busy_Dont_Show_Data = c.busy;
        SetUNCNetworkFilesChecking(c.checkNetwork);
        const TStatsFilenameDataRec d = h.AStatsFilenameDataRec(c.list, c.col, c.row);
        // The busy flag is global, so it is cleared right after the call and before any
        // expectation, so that it cannot reach later cases or tests.
        kv::Global_Busy_Dont_Show_Data = false;
        EXPECT_EQ(d.cell.visible, c.visible);
        EXPECT_EQ(d.cell.text, c.cellText);
        EXPECT_EQ(d.marked, c.marked);
        EXPECT_EQ(d.filename, c.filename);
        EXPECT_EQ(d.dateText, c.date);
        EXPECT_EQ(d.fileStatus, c.status);
    }
    // Network checking is a global switch too, and it is turned off for the tests that follow.
    SetUNCNetworkFilesChecking(false);

    // Column 0 is the file grid's row number (row + 1) as a number cell.
    const TStatsFilenameDataRec number = h.AStatsFilenameDataRec(&stats, 0, 2);
    EXPECT_TRUE(number.cell.isNumber);
    EXPECT_EQ(number.cell.value, 3.0);
}

// FileInfoNameAt drops only the last extension of the file part, so "list.a.b" becomes "list.a".
// It ignores dots in folder names and keeps backslash paths as they are. It adds the time as
// zero-padded hours and minutes, so 09:05 gives "(0905)", and an empty name leaves only the
// suffix.
TEST(HolderGaps, FileInfoNames)
{
    const QTime t(9, 5);
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        { "/r/list.lst", "/r/list(0905)_FileInfo.txt" },
        { "/r.d/list", "/r.d/list(0905)_FileInfo.txt" },
        { "/r/list.a.b", "/r/list.a(0905)_FileInfo.txt" },
        { "C:\\r.d\\list", "C:\\r.d\\list(0905)_FileInfo.txt" },
        { "", "(0905)_FileInfo.txt" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::FileInfoNameAt(QString::fromUtf8(c.name), t), QString::fromUtf8(c.expected)) << c.name;
    EXPECT_EQ(
        kv::FileInfoNameAt(QStringLiteral("x.lst"), QTime(23, 59)), QStringLiteral("x(2359)_FileInfo.txt"));
}

// Catches what the holder hands to the user's editor.
class HolderFileInfoText : public ::testing::Test {
protected:
    // Points the last opened folder at the temporary folder and swaps in an open-with handler that
    // records each request and answers with openAnswer; the earlier handler is kept so TearDown
    // can restore it.
    void SetUp() override
    {
        SetCurrentTool(ttWordlist);
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(SetLastOpenedFolder(dir.path()));
        previous = kv::setOpenWithHandler([this](const kv::OpenRequest& r) {
            requests.push_back(r);
            return openAnswer;
        });
    }
    // Restoring the handler and clearing the folder keeps these globals from reaching other tests.
    void TearDown() override
    {
        kv::setOpenWithHandler(previous);
        SetLastOpenedFolder(QString());
    }

    // Builds the expected file bytes: the FF FE byte-order mark, then each ASCII character
    // followed by a zero byte (little-endian UTF-16). An empty string gives the mark alone.
    static QByteArray utf16WithBom(const char* ascii)
    {
        QByteArray b("\xFF\xFE", 2);
        for (const char* p = ascii; *p; ++p) {
            b.append(*p);
            b.append('\0');
        }
        return b;
    }
    // A missing or unreadable file gives an empty array, which never equals expected text, because
    // that always starts with the mark.
    static QByteArray contents(const QString& name)
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    kv::OpenWithHandler previous;
    std::vector<kv::OpenRequest> requests;
    bool openAnswer = true;
    // Only its address is used: a non-null object pointer marks a text as found, and nullptr marks
    // it as not found.
    int object = 0;
};

// The file's name comes from the base of SuggestedFilename, but /nowhere is not used as its
// folder: the file lands in the last opened folder. Found texts are listed before not-found ones.
// Each line holds the text's 1-based position in the input, a tab and its name, so c.txt keeps 3
// and b.txt keeps 2. Lines end in CR LF.
TEST_F(HolderFileInfoText, FoundAndNotFoundListsByteForByte)
{
    TestHolder h;
    h.SuggestedFilename = QStringLiteral("/nowhere/corpus.lst");
    const TTextFilesWithObjects texts = {
        { QStringLiteral("a.txt"), &object },
        { QStringLiteral("b.txt"), nullptr },
        { QStringLiteral("c.txt"), &object },
    };
    ASSERT_TRUE(h.CopyFilenamesInfoToNotepad(texts));

    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, kv::OpenRequest::Kind::Edit);
    const QString written = requests[0].target;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^corpus\\(\\d{4}\\)_FileInfo\\.txt$"))
                    .match(QFileInfo(written).fileName())
                    .hasMatch())
        << written.toStdString();
    EXPECT_EQ(QFileInfo(written).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    EXPECT_EQ(
        contents(written), utf16WithBom("2 found\r\n1\ta.txt\r\n3\tc.txt\r\n1 not found\r\n2\tb.txt\r\n"));
}

// When the opened file exists, the info file is written beside it and named after it, even though
// the last opened folder points to sub. A heading with no lines is left out, and with no texts the
// file holds only the byte-order mark.
TEST_F(HolderFileInfoText, OnlyTheListsThatHaveLinesNextToTheOpenedFile)
{
    QFile opened(dir.filePath(QStringLiteral("result.wl")));
    ASSERT_TRUE(opened.open(QIODevice::WriteOnly));
    opened.close();
    const QDir other(dir.filePath(QStringLiteral("sub")));
    ASSERT_TRUE(QDir().mkpath(other.path()));
    ASSERT_TRUE(SetLastOpenedFolder(other.path())); // not used: the opened file exists

    const struct {
        const char* what;
        TTextFilesWithObjects texts;
        const char* expected;
    } cases[] = {
        { "all found", { { QStringLiteral("x.txt"), &object } }, "1 found\r\n1\tx.txt\r\n" },
        { "none found", { { QStringLiteral("x.txt"), nullptr }, { QStringLiteral("y.txt"), nullptr } },
            "2 not found\r\n1\tx.txt\r\n2\ty.txt\r\n" },
        { "no texts", {}, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        requests.clear();
        TestHolder h;
        h.OpenedFilename = opened.fileName();
        ASSERT_TRUE(h.CopyFilenamesInfoToNotepad(c.texts));
        ASSERT_EQ(requests.size(), 1u);
        const QFileInfo written(requests[0].target);
        EXPECT_EQ(written.absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
        EXPECT_TRUE(written.fileName().startsWith(QStringLiteral("result(")));
        EXPECT_EQ(contents(written.filePath()), utf16WithBom(c.expected));
    }
}

// Covers two failures. If the folder does not exist, no editor request is made and one dialog
// naming the file is shown. If the editor reports failure, the answer is false although the file
// was written in full.
TEST_F(HolderFileInfoText, FailuresAnswerFalse)
{
    const TTextFilesWithObjects texts = { { QStringLiteral("a.txt"), &object } };
    {
        // The folder cannot be written to: nothing is opened, the user is told.
        ASSERT_TRUE(SetLastOpenedFolder(dir.filePath(QStringLiteral("missing/folder"))));
        // The scripted dialogs object collects the dialogs raised, which are read back through
        // shown().
        kv::ScriptedDialogs dialogs;
        TestHolder h;
        h.SuggestedFilename = QStringLiteral("corpus.lst");
        EXPECT_FALSE(h.CopyFilenamesInfoToNotepad(texts));
        EXPECT_TRUE(requests.empty());
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_TRUE(dialogs.shown()[0].request.text.contains(QStringLiteral("_FileInfo.txt")));
    }
    {
        // Written, but no editor could be started.
        ASSERT_TRUE(SetLastOpenedFolder(dir.path()));
        // From here the fixture's handler answers false, as for an editor that did not start.
        openAnswer = false;
        TestHolder h;
        h.SuggestedFilename = QStringLiteral("corpus.lst");
        EXPECT_FALSE(h.CopyFilenamesInfoToNotepad(texts));
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(contents(requests[0].target), utf16WithBom("1 found\r\n1\ta.txt\r\n"));
    }
}

} // namespace

// Words put into capitals by the holder follow the language of its text settings.
TEST(HolderGaps, CapitalisedInTheTextSettingsLanguage)
{
    struct {
        int32_t lcid;
        const char16_t* want;
    } cases[] = {
        { 1055, u"\u0130STANBUL ILIK STRA\u00DFE" }, // Turkish
        { 1033, u"ISTANBUL ILIK STRA\u00DFE" }, // English
    };
    // Under Turkish, dotted i becomes İ and dotless ı becomes I; under English both become I. In
    // both languages ß stays as it is and is not widened to SS, so the length does not change and
    // the returned count equals w.size().
    for (const auto& c : cases) {
        TestHolder h;
        TTextsett_rec32 ts = h.TextSettings();
        ts.lang.lcid = c.lcid;
        // The language is set through this holder's text settings, and each case builds a new
        // holder, which starts again from the hub's settings.
        h.SetTextSettings(ts);
        QString w = QString::fromUtf16(u"istanbul \u0131l\u0131k stra\u00DFe");
        EXPECT_EQ(h.Capitalised(w, true), w.size());
        EXPECT_EQ(w, QString::fromUtf16(c.want)) << c.lcid;
    }
}
