/*
 * Checks the tool tables and list-kind tables with GoogleTest. Each tool number must map to a
 * distinct name, a lower-case program file and a non-zero signature, and numbers outside the range
 * give empty or zero results. Program paths follow KELVANE_BIN_DIR when it is set, help pages are
 * looked for beside the program before the shared data folder, and the help address is a file URL.
 * Named list kinds, taken from list_signature32, must round-trip through DiskFileType and map to
 * an extension and an owning tool.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QSet>

#include "list_kinds.h"
#include "tool_tables.h"
#include "current_tool.h"
#include "kv_test_env.h"

namespace {

// Returns, in ascending order, each kind below kListKindCount whose list_signature32 entry is
// non-empty, so a kind counts as named only by having a name in that table.
QList<int> namedKinds()
{
    QList<int> kinds;
    for (int k = 0; k < kv::kListKindCount; ++k) {
        if (!list_signature32[k].empty())
            kinds << k;
    }
    return kinds;
}

} // namespace

TEST(ToolTables, KnownToolsHaveTheirNamesAndProgramFiles)
{
    struct Case {
        int tool;
        const char* name;
        const char* file;
    };
    // The tool numbers in these rows are not contiguous, so they check that the tables are looked
    // up by tool number and not by position.
    const Case cases[] = {
        { 7, "Twinspot7", "twinspot7" },
        { 15, "Recaster7", "recaster7" },
        { 8, "Boxwright7", "boxwright7" },
        { 9, "Glyphscan7", "glyphscan7" },
        { 12, "Bytescope7", "bytescope7" },
        { 10, "Tonguepick7", "tonguepick7" },
        { 16, "Kvcontrol7", "kvcontrol7" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tool_Name(c.tool), QString::fromLatin1(c.name)) << c.tool;
        EXPECT_EQ(GetShortToolFilename(c.tool), QString::fromLatin1(c.file)) << c.tool;
    }
}

TEST(ToolTables, EveryToolHasADistinctNameFileAndSignature)
{
    QSet<QString> names, files;
    QSet<int32_t> signatures;
    // The sets drop duplicates, so comparing each set's size with kToolCount after the loop proves
    // that no two tools share a name, a file or a signature.
    for (int t = 0; t < kv::kToolCount; ++t) {
        const QString name = Tool_Name(t);
        const QString file = GetShortToolFilename(t);
        EXPECT_FALSE(name.isEmpty()) << t;
        EXPECT_EQ(file, file.toLower()) << t;
        EXPECT_FALSE(file.contains('/')) << t;
        EXPECT_NE(CurrentSignature(t), 0) << t;
        names.insert(name);
        files.insert(file);
        signatures.insert(CurrentSignature(t));
    }
    EXPECT_EQ(names.size(), kv::kToolCount);
    EXPECT_EQ(files.size(), kv::kToolCount);
    EXPECT_EQ(signatures.size(), kv::kToolCount);

    // -1 and kToolCount are the first numbers outside the range on each side, and 255 is the
    // largest uint8_t (the type of tool_type), so both bounds of isToolNumber are tested.
    for (int outside : { -1, kv::kToolCount, 255 }) {
        EXPECT_TRUE(Tool_Name(outside).isEmpty()) << outside;
        EXPECT_TRUE(GetShortToolFilename(outside).isEmpty()) << outside;
        EXPECT_TRUE(GetFullToolFilename(outside).isEmpty()) << outside;
        EXPECT_EQ(CurrentSignature(outside), 0) << outside;
    }
}

TEST(ToolTables, SignaturesAreStableStoredBytes)
{
    // A stored result starts with "KV7" and the tool number; the values are a
    // file format, so a change here breaks every file already written.
    for (int t = 0; t < kv::kToolCount; ++t) {
        const uint32_t v = uint32_t(CurrentSignature(t));
        // Splits the Int32 least significant byte first, the order a little-endian file holds it
        // in; for example, tool 12 must give 'K', 'V', '7' and the byte 12.
        const char bytes[4] = { char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24) };
        EXPECT_EQ(QByteArray(bytes, 4), QByteArray("KV7") + char(t)) << t;
    }
}

TEST(ToolTables, SetCurrentToolStoresAndReturnsTheTool)
{
    // current_tool_var is global, so it is saved here and put back at the end for the other tests.
    const uint8_t saved = current_tool_var;
    EXPECT_EQ(SetCurrentTool(ttBytescope), 12);
    EXPECT_EQ(current_tool_var, 12);
    EXPECT_EQ(SetCurrentTool(ttTwinspot), 7);
    EXPECT_EQ(current_tool_var, 7);
    current_tool_var = saved;
}

TEST(ToolTables, ProgramFilesLieBesideTheRunningProgramUnlessTheBinFolderIsSet)
{
    kv::test::EnvGuard guard("KELVANE_BIN_DIR");
    qunsetenv("KELVANE_BIN_DIR");
    EXPECT_EQ(GetFullToolFilename(ttController), QCoreApplication::applicationDirPath() + "/kvcontrol7");

    // A folder containing a space is used as given, and a trailing '/' is not doubled, so both
    // forms give the same path; the root '/' only gets the file name appended.
    qputenv("KELVANE_BIN_DIR", "/opt/kv bin");
    EXPECT_EQ(GetFullToolFilename(ttTwinspot), "/opt/kv bin/twinspot7");
    qputenv("KELVANE_BIN_DIR", "/opt/kv bin/");
    EXPECT_EQ(GetFullToolFilename(ttTwinspot), "/opt/kv bin/twinspot7");
    qputenv("KELVANE_BIN_DIR", "/");
    EXPECT_EQ(GetFullToolFilename(ttRecaster), "/recaster7");
}

TEST(ToolTables, HelpPagesAreFoundBesideTheProgramOrInTheSharedDataFolder)
{
    // pages beside the program, pages in ../share/kelvane7/help, the answer
    const struct {
        bool beside, shared;
        const char* want;
    } rows[] = {
        { true, false, "bin/help" },
        { false, true, "share/kelvane7/help" },
        { true, true, "bin/help" },
        { false, false, "" },
    };
    // Each row builds a fresh tree in which both help folders exist and writes index.html only
    // where the row asks for it, so the file alone decides the answer; with neither file present
    // the answer is an empty string.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.want);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString base = QDir(root.path()).canonicalPath();
        ASSERT_TRUE(QDir(base).mkpath("bin/help") && QDir(base).mkpath("share/kelvane7/help"));
        const std::pair<bool, const char*> pages[] = { { row.beside, "bin/help" }, { row.shared, "share/kelvane7/help" } };
        for (const auto& [wanted, folder] : pages) {
            QFile index(base + '/' + folder + "/index.html");
            ASSERT_TRUE(!wanted || index.open(QIODevice::WriteOnly));
        }
        const QString want = *row.want ? base + '/' + row.want : QString();
        // The shared candidate is bin/../share/kelvane7/help, and cleaning removes the '..', so it
        // compares equal to base/share/kelvane7/help.
        EXPECT_EQ(InstalledHelpFolder(base + "/bin"), want);
    }
}

TEST(ToolTables, HelpAddressIsTheFolderOfTheLocalPages)
{
    // Pages are appended directly ("index.html?contextid=..."), so the base must end in '/'.
    const QString url = KelvaneHelpURL();
    EXPECT_TRUE(url.startsWith("file:///")) << url.toStdString();
    EXPECT_TRUE(url.endsWith('/')) << url.toStdString();
    const QString program = QCoreApplication::applicationDirPath();
    const QString installed = InstalledHelpFolder(program);
    // Repeats KelvaneHelpURL's choice: the installed folder, or else help beside the program even
    // when that folder holds no pages.
    const QString folder = installed.isEmpty() ? QDir::cleanPath(program + "/help") : installed;
    EXPECT_EQ(QUrl(url).toLocalFile(), folder + '/');
}

TEST(ListKinds, TheKindsInUseAreNamed)
{
    // Every kind the suite stores or shows must have a header name.
    const int inUse[] = { 0, 1, 2, 4, 5, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 23, 24, 28 };
    EXPECT_EQ(namedKinds(), QList<int>(std::begin(inUse), std::end(inUse)));
}

TEST(ListKinds, NamesFitTheHeaderAreUniqueAndRoundTrip)
{
    QSet<QByteArray> prefixes;
    int fullLength = 0;
    for (int k : namedKinds()) {
        const QByteArray name = ListSignature(k);
        ASSERT_FALSE(name.isEmpty()) << k;
        EXPECT_LE(name.size(), kv::kMaxListNameLength) << k;
        for (char c : name)
            EXPECT_TRUE(c > ' ' && c < 0x7F) << k << " has a byte outside printable ASCII";
        EXPECT_EQ(DiskFileType(name), k) << name.constData();
        // The 40th character can be lost to the extra-stuff mark, so names must
        // differ within their first 39 characters.
        prefixes.insert(name.left(kv::kMaxListNameLength - 1));
        if (name.size() == kv::kMaxListNameLength) {
            ++fullLength;
            QByteArray marked = name;
            marked[kv::kMaxListNameLength - 1] = char(kv::kExtraStuffMark);
            EXPECT_EQ(DiskFileType(marked), k) << name.constData();
        }
    }
    // Equal sizes mean no two kinds share the shortened name, so a name whose last character is
    // marked cannot be read as a different kind.
    EXPECT_EQ(prefixes.size(), namedKinds().size());
    EXPECT_GE(fullLength, 1) << "a 40-character name keeps the full-field case tested";
}

TEST(ListKinds, UnknownNamesAndKindsAreRefused)
{
    const QByteArray word = ListSignature(kv::lkWordList);
    const QByteArray fullName = ListSignature(kv::lkKeyWordsDatabaseAssociates);
    ASSERT_EQ(fullName.size(), kv::kMaxListNameLength);
    // Each entry misses an exact match in a different way: empty, wrong case, a trailing space,
    // one character short, one character too long, two characters short of the full field (shorter
    // than the prefix a marked name keeps), an unlisted name, and 40 bytes that fill the field but
    // match no kind.
    const QByteArray unknown[] = {
        QByteArray(),
        word.toLower(),
        word + ' ',
        word.chopped(1),
        fullName + 'X',
        fullName.left(kv::kMaxListNameLength - 2),
        QByteArray("KELVANE_CHOSEN_TEXTS_(1)"),
        QByteArray(40, 'A'),
    };
    for (const QByteArray& n : unknown)
        EXPECT_EQ(DiskFileType(n), -1) << n.constData();

    // 3 and 22 lie below the named kind 28, so they are within kListKindCount yet have no name;
    // all three lookups must refuse them just as they refuse numbers out of range.
    for (int k : { -1, 3, 22, 47, kv::kListKindCount, 1000 }) {
        EXPECT_TRUE(ListSignature(k).isEmpty()) << k;
        EXPECT_TRUE(DefaultExtFromListType(k).isEmpty()) << k;
        EXPECT_EQ(ToolTypeFromListType(k), -1) << k;
    }
}

TEST(ListKinds, ExtensionsAndOwningTools)
{
    struct Case {
        int kind;
        const char* ext;
        int tool;
    };
    const Case cases[] = {
        { kv::lkWordList, ".lst", ttWordlist },
        { kv::lkDetailedConsistency, ".lst", ttWordlist },
        { kv::lkRelationships, ".lst", ttWordlist },
        { kv::lkKeyWords, ".kws", ttKeywords },
        { kv::lkKeyWordsDatabase, ".kws", ttKeywords },
        { kv::lkKeyWordLinks, ".kws", ttKeywords },
        { kv::lkZudoverance, ".cnc", ttZudoverancer },
        { kv::lkCollocates, ".cnc", ttZudoverancer },
        { kv::lkStatistics, ".stats", ttWordlist },
        { kv::lkIndex, ".tokens", ttWordlist },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DefaultExtFromListType(c.kind), QString::fromLatin1(c.ext)) << c.kind;
        EXPECT_EQ(ToolTypeFromListType(c.kind), c.tool) << c.kind;
    }
    for (int k : namedKinds()) {
        EXPECT_TRUE(DefaultExtFromListType(k).startsWith('.')) << k;
        EXPECT_TRUE(kv::isToolNumber(ToolTypeFromListType(k))) << k;
        // A batch zip names its kind by extension only: the kind read back must
        // be stored in the same kind of file by the same tool.
        const int back = kv::ListTypeFromDefaultExt(DefaultExtFromListType(k));
        ASSERT_GE(back, 0) << k;
        EXPECT_EQ(DefaultExtFromListType(back), DefaultExtFromListType(k)) << k;
        EXPECT_EQ(ToolTypeFromListType(back), ToolTypeFromListType(k)) << k;
    }
    EXPECT_EQ(kv::ListTypeFromDefaultExt(u".lst"), kv::lkWordList);
    EXPECT_EQ(kv::ListTypeFromDefaultExt(u".kws"), kv::lkKeyWords);
    EXPECT_EQ(kv::ListTypeFromDefaultExt(u".cnc"), kv::lkZudoverance);
    // The lookup matches only exactly, so an empty extension, a missing dot, a trailing space or
    // an upper-case form all give -1.
    for (const char16_t* other : { u"", u".txt", u"lst", u".lst ", u".LST" })
        EXPECT_EQ(kv::ListTypeFromDefaultExt(other), -1);
}
