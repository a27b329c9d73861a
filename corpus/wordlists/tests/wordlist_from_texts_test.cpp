// Making word lists from the user's texts: folders to a stored list, batches,
// notes, the program's window, stops, encodings, tags, conversions and the
// word plug-in.
#include "search_tree.h"
#include "list_kinds.h"
#include "progress_reporter.h"
#include "kv_format.h"
#include "resource_strings.h"
#include "chosen_texts_exchange.h"
#include "tag_handler.h"
#include "dialog_routines.h"
#include "own_window_handle.h"
#include "tool_tables.h"
#include "batch_run.h"
#include "kv_messages.h"
#include "yield_process.h"
#include "word_counting.h"
#include "char_types.h"
#include "kv_test_support.h"
#include "kvhub7.h"
#include "log_file.h"
#include "text_statistics.h"
#include "locale_order.h"
#include "wordlist.h"
#include "make_wordlist_test_support.h"
#include "wordlist_plugin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <zip.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <tuple>

namespace {

using namespace make_wordlist_test;

// The texts of folder with these names, as chosen.
std::vector<TChosenFileDetailsFullRec> chosenIn(const QString& folder, std::initializer_list<const char*> names)
{
    // Only the folder and name are filled; the other fields keep their defaults, as for texts the
    // user has just chosen.
    std::vector<TChosenFileDetailsFullRec> chosen;
    for (const char* name : names) {
        TChosenFileDetailsFullRec d;
        d.folderName = folder;
        d.base.name = QString::fromUtf8(name);
        chosen.push_back(d);
    }
    return chosen;
}

// Three texts and one missing name are made into a case-insensitive list; the test checks the
// counts, that the files on disk are untouched, that the missing text is recorded as a dud, and
// that saving and reading back give the same list.
TEST(MakeWordlistFromTexts, FolderToStoredListAndBack)
{
    kv::test::ScratchDir dir;
    ASSERT_TRUE(kv::test::writeAll(dir.file("one.txt"), "The cat sat on the mat. The end 1999."));
    // The leading bytes are the UTF-8 byte-order mark, which must not become part of the first
    // word.
    ASSERT_TRUE(kv::test::writeAll(dir.file("two.txt"), "\xEF\xBB\xBFthe dog and the cat"));
    ASSERT_TRUE(kv::test::writeAll(dir.file("three.txt"), "Mat mat MAT"));
    const auto chosen = chosenIn(dir.path(), { "one.txt", "two.txt", "missing.txt", "three.txt" });

    auto h = newHolder();
    h->WordlistSettings.SetAllDefaults();
    // Ignoring case stores words in capitals: Mat, mat and MAT merge, so MAT counts 1 + 3 = 4 in 2
    // texts.
    h->WordlistSettings.caseSensitive = 0;
    h->WordlistSettings.minWordLength = 1;
    h->WordlistSettings.maxWordLength = 49;
    h->WordlistSettings.minFrequency = 1;
    TTextsett_rec32 text = h->TextSettings();
    // With numbers excluded, 1999 is counted as #.
    text.includeNumbers = 0;
    h->SetTextSettings(text);
    // Kept to prove that the conversion did not rewrite the file.
    const QByteArray original = kv::test::readAll(dir.file("one.txt"));
    int converted = -1;
    ASSERT_TRUE(h->MakeWordlist(chosen, 0, 0, converted)) << h->error_message.toStdString();
    EXPECT_EQ(converted, 3); // none is UTF-16: each is converted, in memory only
    EXPECT_EQ(kv::test::readAll(dir.file("one.txt")), original);
    // missing.txt is the one text that could not be read.
    EXPECT_EQ(h->dud_compute_files.Count(), 1);

    const Counts want = { { "THE", P { 5, 2 } }, { "CAT", P { 2, 2 } }, { "SAT", P { 1, 1 } },
        { "ON", P { 1, 1 } }, { "MAT", P { 4, 2 } }, { "END", P { 1, 1 } }, { "#", P { 1, 1 } },
        { "DOG", P { 1, 1 } }, { "AND", P { 1, 1 } } };
    EXPECT_EQ(countsOf(*h->fWLWords), want);
    EXPECT_EQ(h->fWLWords->WordlistData(true, 0).w, "THE");
    EXPECT_TRUE(h->fWLWords->InWordOrder());
    ASSERT_EQ(h->fStats->Count(), 3);
    // one.txt gives 9 running words (the number as #), two.txt 5 and three.txt 3, so 17; the types
    // are the 9 words of want.
    EXPECT_EQ(h->fStats->Overall_stats.running_words, 17);
    EXPECT_EQ(h->fStats->Overall_stats.types, 9);

    const QString lst = dir.file("corpus.lst");
    ASSERT_TRUE(h->SaveToFile(lst, 300, 400, 96));
    // The road every tool takes to open a stored word list.
    auto back = newHolder();
    // .b1 is the success flag of the read; the list read back must equal the one just made.
    ASSERT_TRUE(back->ReadWholeFromFile(lst, kWordlistOwnerTool).b1);
    EXPECT_EQ(countsOf(*back->fWLWords), want);
    EXPECT_EQ(back->fStats->Count(), 3);
    EXPECT_EQ(back->fStats->Overall_stats.running_words, 17);
}

// Each call meets one refusal, and the error message says which: no texts, a batch run with no
// folder, an unknown batch mode, index words with no index open, and no text readable.
TEST(MakeWordlistFromTexts, RefusesIndexesUnknownModesAndEmptyChoices)
{
    auto h = newHolder();
    int converted = 0;
    EXPECT_FALSE(h->MakeWordlist({}, 0, 0, converted));
    EXPECT_EQ(h->error_message, _KVNoTextsChosen);
    TChosenFileDetailsFullRec d;
    d.base.name = QStringLiteral("/nowhere/x.txt");
    // Fresh batch procedures have no root folder, which is why the expected message is formatted
    // with an empty folder name.
    BatchProcedures = kv::freshBatchProcedures();
    EXPECT_FALSE(h->MakeWordlist({ d }, 1, 0, converted)); // no batch folder
    EXPECT_EQ(h->error_message, Format(_KVBatchFolderXCannotBeMade, { QString() }));
    EXPECT_FALSE(h->MakeWordlist({ d }, 4, 0, converted));
    EXPECT_EQ(h->error_message, Format(_KVUnknownBatchModeN, { 4 }));
    EXPECT_FALSE(h->MakeWordlist({ d }, 0, kv::lkIndex, converted));
    EXPECT_EQ(h->error_message, _KVNoIndexOpenForTheWords);
    // Mode 0 and a plain list kind pass the earlier checks, so the run fails only on reading.
    EXPECT_FALSE(h->MakeWordlist({ d }, 0, 0, converted)); // nothing readable
    EXPECT_EQ(h->error_message, _KVNoneOfTheTextsCouldBeRead);
    // A failed run leaves the list empty.
    EXPECT_EQ(h->fWLWords->Count(), 0);
}

// Entry names of a zip archive.
std::set<QString> zipNames(const QString& name)
{
    // An archive that cannot be opened gives an empty set, so the comparison then fails instead of
    // the test crashing.
    std::set<QString> out;
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(name).constData(), ZIP_RDONLY, &error);
    if (!z)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
        out.insert(QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), 0)));
    // The archive was opened read-only; zip_discard closes it and frees it without writing
    // anything.
    zip_discard(z);
    return out;
}

// Each mode and zip setting writes into its own root folder: mode 1 saves one list per text, mode
// 2 with zip one archive per folder, mode 3 one list per folder named after the folder; with zip,
// mode 1 keeps its lists only inside the archive.
TEST(MakeWordlistFromTexts, BatchModesSaveAListPerTextOrFolder)
{
    kv::test::ScratchDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("a")) && QDir().mkpath(dir.file("b")));
    ASSERT_TRUE(kv::test::writeAll(dir.file("a/one.txt"), "cat cat dog"));
    ASSERT_TRUE(kv::test::writeAll(dir.file("a/two.txt"), "dog emu"));
    ASSERT_TRUE(kv::test::writeAll(dir.file("b/three.txt"), "fox"));
    std::vector<TChosenFileDetailsFullRec> chosen;
    // The names are relative to the scratch folder, so a/ and b/ become two folders of chosen
    // texts.
    for (const char* name : { "a/one.txt", "a/two.txt", "a/missing.txt", "b/three.txt" }) {
        TChosenFileDetailsFullRec d;
        d.folderName = QFileInfo(dir.file(name)).path();
        d.base.name = QFileInfo(dir.file(name)).fileName();
        chosen.push_back(d);
    }
    SetCurrentTool(ttWordlist);
    // Reads a saved list back the way a tool opens one and gives its counts.
    const auto stored = [](const QString& lst) {
        auto back = newHolder();
        EXPECT_TRUE(back->ReadWholeFromFile(lst, kWordlistOwnerTool).b1) << lst.toStdString();
        return countsOf(*back->fWLWords);
    };
    const auto lists = [](const QString& folder) {
        const QStringList l = QDir(folder).entryList({ QStringLiteral("*.lst") }, QDir::Files, QDir::Name);
        return std::set<QString>(l.begin(), l.end());
    };
    struct Case {
        int mode;
        bool zip;
        std::set<QString> lists; // left in the batch folder
        std::map<QString, std::set<QString>> zips;
    };
    const std::vector<Case> cases = {
        { 1, false, { "one.lst", "two.lst", "three.lst" }, {} },
        { 1, true, {}, { { "out1z.zip", { "one.lst", "two.lst", "three.lst" } } } },
        { 2, true, {}, { { "a.zip", { "one.lst", "two.lst" } }, { "b.zip", { "three.lst" } } } },
        { 3, false, { "these files: a.lst", "these files: b.lst" }, {} },
    };
    for (const Case& c : cases) {
        // Gives the trace as mode * 10 + zip, e.g. 11 for mode 1 with zip.
        SCOPED_TRACE(c.mode * 10 + c.zip);
        const QString root = dir.file(QStringLiteral("out%1%2").arg(c.mode).arg(c.zip ? "z" : ""));
        // Clears lists left by an earlier run so that lists() sees only this one's.
        QDir(root).removeRecursively();
        // Starts from fresh batch procedures so that nothing from the previous case carries over.
        BatchProcedures = kv::freshBatchProcedures();
        BatchProcedures.BatchRootFolder = root;
        BatchProcedures.Zip_Too = c.zip;
        auto h = newHolder();
        h->WordlistSettings.SetAllDefaults();
        h->WordlistSettings.minWordLength = 1;
        h->WordlistSettings.minFrequency = 1;
        int converted = 0;
        ASSERT_TRUE(h->MakeWordlist(chosen, c.mode, 0, converted)) << h->error_message.toStdString();
        // In every mode missing.txt is the one dud.
        EXPECT_EQ(h->dud_compute_files.Count(), 1);
        EXPECT_EQ(lists(root), c.lists);
        for (const auto& [zip, names] : c.zips)
            EXPECT_EQ(zipNames(QDir(root).filePath(zip)), names) << zip.toStdString();
    }
    // What the lists hold: one text's words, or one folder's.
    EXPECT_EQ(stored(dir.file("out1/one.lst")), (Counts { { "CAT", P { 2, 1 } }, { "DOG", P { 1, 1 } } }));
    // Folder a: CAT 2 in one.txt, DOG once in each text (2 in 2), EMU once.
    EXPECT_EQ(stored(dir.file("out3/these files: a.lst")),
        (Counts { { "CAT", P { 2, 1 } }, { "DOG", P { 2, 2 } }, { "EMU", P { 1, 1 } } }));
    EXPECT_EQ(stored(dir.file("out3/these files: b.lst")), (Counts { { "FOX", P { 1, 1 } } }));
    // The notes of a batch list carry its number on their second line: the
    // number of its text among those chosen, or of the folder's last text.
    const auto secondNote = [](const QString& lst) {
        auto back = newHolder();
        EXPECT_TRUE(back->ReadWholeFromFile(lst, kWordlistOwnerTool).b1) << lst.toStdString();
        return back->MainNotes().value(1);
    };
    // missing.txt is third among those chosen, so three.txt carries # 4, and folder a's last text
    // is number 3.
    EXPECT_EQ(secondNote(dir.file("out1/one.lst")), "# 1");
    EXPECT_EQ(secondNote(dir.file("out1/two.lst")), "# 2");
    EXPECT_EQ(secondNote(dir.file("out1/three.lst")), "# 4");
    EXPECT_EQ(secondNote(dir.file("out3/these files: a.lst")), "# 3");
    EXPECT_EQ(secondNote(dir.file("out3/these files: b.lst")), "# 4");
    // A plain run afterwards: the batch record says so, and its notes have no number.
    EXPECT_EQ(BatchProcedures.mode, 3);
    auto plain = newHolder();
    int converted = 0;
    // A plain run with the same texts, after the batch runs.
    ASSERT_TRUE(plain->MakeWordlist(chosen, 0, 0, converted));
    EXPECT_EQ(BatchProcedures.mode, 0);
    EXPECT_FALSE(kv::Global_batch_mode);
    EXPECT_EQ(plain->MainNotes().value(0), list_type_as_string(kv::lkWordList));
    EXPECT_FALSE(plain->MainNotes().value(1).startsWith("# ")) << plain->MainNotes().join(u'|').toStdString();
    // Resets the global so later tests do not inherit a batch mode.
    BatchProcedures = kv::freshBatchProcedures();
}

// The notes say in how many of the list's own texts a header was cut, however
// many lists were made before and whatever count the hub held.
TEST(MakeWordlistFromTexts, TheNotesCountTheHeadersCutInTheListsOwnTexts)
{
    // Two texts have a header that ends at <body>, and the third has none, so a header is cut in 2
    // of the 3.
    kv::test::ScratchDir dir;
    ASSERT_TRUE(kv::test::writeAll(dir.file("one.txt"), "title <body>cat dog"));
    ASSERT_TRUE(kv::test::writeAll(dir.file("two.txt"), "name <body>dog emu"));
    ASSERT_TRUE(kv::test::writeAll(dir.file("three.txt"), "no header here"));
    const auto chosen = chosenIn(dir.path(), { "one.txt", "two.txt", "three.txt" });
    SetCurrentTool(ttWordlist);
    // The end-of-header setting holds two markers separated by ';'.
    ASSERT_TRUE(SetEndOfTextHeader(QStringLiteral("</head>;<body>")));
    // Builds the note line the notes must contain: a tab, the header label with the markers, and
    // the number of texts cut.
    const auto noteOf = [](int cut) {
        return u'\t' + Format(_KVDocumentHeader + QStringLiteral(" =%s"), { GetEndOfTextHeader() })
            + QStringLiteral(" (") + Format(_KVCutInNTexts, { cut }) + u')';
    };
    const auto made = [&](int batchMode) {
        auto h = newHolder();
        h->WordlistSettings.SetAllDefaults();
        h->WordlistSettings.minWordLength = 1;
        h->WordlistSettings.minFrequency = 1;
        int converted = 0;
        EXPECT_TRUE(h->MakeWordlist(chosen, batchMode, 0, converted));
        return h;
    };
    // Sets the hub's count to 5 to show that the notes do not take their number from it.
    SetTimesEndOfTextHeaderCut(5); // left by earlier lists
    // Three runs in a row must each still say 2, so the count does not pile up from run to run.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        const auto h = made(0);
        EXPECT_TRUE(h->MainNotes().contains(noteOf(2))) << h->MainNotes().join(u'|').toStdString();
        // The header word before <body> is cut, so it is not in the list.
        EXPECT_EQ(h->fWLWords->Find_Word(QStringLiteral("TITLE")), -1);
    }
    // One list per text: each counts its own text.
    BatchProcedures = kv::freshBatchProcedures();
    BatchProcedures.BatchRootFolder = dir.file("out");
    made(1);
    // In a per-text batch each list counts only its own text: 1, 1 and 0.
    for (const auto& [lst, cut] : { std::pair { "out/one.lst", 1 }, { "out/two.lst", 1 }, { "out/three.lst", 0 } }) {
        auto back = newHolder();
        ASSERT_TRUE(back->ReadWholeFromFile(dir.file(lst), kWordlistOwnerTool).b1) << lst;
        EXPECT_TRUE(back->MainNotes().contains(noteOf(cut))) << back->MainNotes().join(u'|').toStdString();
    }
    BatchProcedures = kv::freshBatchProcedures();
    // Clears the header setting so other tests read texts whole.
    SetEndOfTextHeader(QString());
}

// A message endpoint stands in for the program's window, and the test collects what the maker
// posts to it with the message number WM_USER + 614, one message per text read.
TEST(MakeWordlistFromTexts, TheProgramsWindowHearsOfEveryText)
{
    kv::test::ScratchDir dir;
    ASSERT_TRUE(kv::test::writeAll(dir.file("one.txt"), "cat dog"));
    ASSERT_TRUE(kv::test::writeAll(dir.file("two.txt"), "dog emu fox"));
    std::vector<TChosenFileDetailsFullRec> chosen(2);
    chosen[0].folderName = chosen[1].folderName = dir.path();
    chosen[0].base.name = QStringLiteral("one.txt");
    chosen[1].base.name = QStringLiteral("two.txt");
    QObject target;
    // The global handle is saved and restored afterwards, so other tests see the one they expect.
    const int32_t saved = global_own_HWnd;
    global_own_HWnd = 7614;
    kv::MessageEndpoint endpoint(global_own_HWnd, &target);
    ASSERT_TRUE(endpoint.isListening()) << endpoint.errorString().toStdString();
    std::vector<std::pair<uint32_t, int32_t>> heard;
    QObject::connect(
        &endpoint, &kv::MessageEndpoint::messageReceived, [&](uint32_t m, uint32_t w, int32_t l) {
            // Only this message number is kept; anything else posted to the endpoint is ignored.
            if (m == kv::WM_USER + 614)
                heard.emplace_back(w, l);
        });
    auto h = newHolder();
    h->WordlistSettings.SetAllDefaults();
    h->WordlistSettings.minWordLength = 1;
    int converted = 0;
    ASSERT_TRUE(h->MakeWordlist(chosen, 0, 0, converted));
    // Posted messages arrive later, so they are flushed and drained before heard is compared.
    kv::flushPostedMessages(1000);
    endpoint.drain();
    global_own_HWnd = saved;
    // The first value of each message is the number of the text, 1 and 2.
    EXPECT_EQ(heard, (std::vector<std::pair<uint32_t, int32_t>> { { 1u, 2 }, { 2u, 4 } }));
}

TEST(MakeWordlistFromTexts, AStoppedRunKeepsTheTextsReadAndSaysItStopped)
{
    kv::test::ScratchDir dir;
    ASSERT_TRUE(kv::test::writeAll(dir.file("one.txt"), "one two"));
    ASSERT_TRUE(kv::test::writeAll(dir.file("three.txt"), "three"));
    // Each level is set as the panic state from the file-information callback; levels 1 and 2 keep
    // what was read, while level 3 throws everything away.
    for (const int level : { 1, 2, 3 }) {
        SCOPED_TRACE(level);
        // The stop comes while the texts are read (here: when the missing text is met).
        T_WholeWordlistHolder h(
            TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
            [level](const QString&) { global_panic_state = uint8_t(level); }, uint8_t(kv::lkWordList), false,
            false);
        std::vector<TChosenFileDetailsFullRec> chosen(3);
        for (size_t i = 0; i < 3; ++i) {
            chosen[i].folderName = dir.path();
            // missing.txt is second, so the stop comes after exactly one text has been read.
            chosen[i].base.name = QString::fromUtf8(std::array { "one.txt", "missing.txt", "three.txt" }[i]);
        }
        int converted = 0;
        const bool made = h.MakeWordlist(chosen, 0, 0, converted);
        EXPECT_TRUE(h.MakeStopped);
        if (level > 2) { // beyond a stop: nothing is finished
            EXPECT_FALSE(made);
            EXPECT_EQ(h.fWLWords->Count(), 0);
            EXPECT_EQ(h.fStats->Count(), 0);
        } else {
            // The list of the text read before the stop, never taken for a complete one.
            EXPECT_TRUE(made);
            EXPECT_EQ(countsOf(*h.fWLWords), (Counts { { "ONE", P { 1, 1 } }, { "TWO", P { 1, 1 } } }));
            EXPECT_EQ(h.fStats->Count(), 1);
            // The notes say the run stopped after 1 of the 3 texts chosen.
            EXPECT_TRUE(h.MainNotes().contains(Format(_KVStoppedAfterNTexts, { 1, 3 })));
            EXPECT_TRUE(h.SuggestedFilename.contains(_KVStopped));
        }
        // Resets the state so the next level, and later tests, are not stopped at once.
        global_panic_state = 0;
    }
}

// The bytes of a text in one of the encodings a corpus holds.
QByteArray encodedAs(const QString& s, const QString& how)
{
    // The UTF-8 name returns plain UTF-8; any other name writes UTF-16, big-endian only for names
    // starting utf16be, with a byte-order mark (FE FF or FF FE) only for names ending -bom.
    if (how == "utf8")
        return s.toUtf8();
    QByteArray out;
    const bool big = how.startsWith("utf16be");
    if (how.endsWith("-bom"))
        out += big ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (const QChar c : s) {
        // Each QChar is one UTF-16 code unit, split into low and high byte and written in the
        // chosen order.
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        out.append(big ? hi : lo).append(big ? lo : hi);
    }
    return out;
}

TEST(MakeWordlistFromTexts, TaggedTextsInEveryEncodingGiveTheListOfTheWordsTypedPlainly)
{
    // The hub's tag lists and markers as the settings windows leave them: an
    // exclude list, an entity list, a paragraph-end marker; unwanted mark-up
    // ("<" to ">") is blanked by default.
    TTagsToDeleteList exclude(1033, 1252);
    TStoredTagRec note;
    note.tag = "<note>*</note>";
    exclude.items.push_back({ note });
    ASSERT_TRUE(exclude.SavedToTempfile());
    TTagsToTranslateList entities(1033, 1252);
    // The entity list turns &amp; into &, as the plain texts have it.
    entities.items.push_back({ u'&', 0, "&amp;" });
    ASSERT_TRUE(entities.SavedToTempfile());
    // Setting both wanted and modified makes the next handler load the lists just saved.
    SetTagsExcludeWanted(1);
    SetTagsExcludeModified(true);
    SetTagsTranslateWanted(1);
    SetTagTranslateModified(true);
    // before is kept so that the text settings can be restored after both lists are made.
    TTextsett_rec32 before {}, ts {};
    GetTextSettings(before);
    ts = before;
    // Sets </p> as the marker that the test's paragraph counts depend on.
    ASSERT_TRUE(kv::setTextMarker(ts, 17, "</p>", false));
    SetTextSettings(ts);

    struct Text {
        const char* how;
        QString tagged;
        QString plain;
    };
    // Each tagged text is paired with the plain text it should read as, in several scripts and all
    // five encodings.
    const Text texts[] = {
        { "utf8",
            "<p><w>The</w><w>cat</w><w>sat</w> on<lb/>the mat.</p><note>not counted</note> x<br/>y Tom &amp; "
            "Jerry</p>",
            "The cat sat on the mat. x y Tom & Jerry" },
        { "utf16le-bom",
            QString::fromUtf8("<s>Όλοι οι άνθρωποι</s><note>όχι</note> γεννιούνται <i>ελεύθεροι</i>."),
            QString::fromUtf8("Όλοι οι άνθρωποι γεννιούνται ελεύθεροι.") },
        { "utf16le", QString::fromUtf8("<s>Съешь же ещё</s> этих <b>мягких</b>французских булок"),
            QString::fromUtf8("Съешь же ещё этих мягких французских булок") },
        { "utf16be-bom", QString::fromUtf8("<p>東京は<b>日本</b>の首都です。</p>"),
            QString::fromUtf8("東京は 日本 の首都です。") },
        { "utf16be", "<head>Big news</head> from <a href=\"x\">here</a>&amp;there",
            "Big news from here & there" },
        { "utf8", QString::fromUtf8("Η γρήγορη καφέ αλεπού πηδάει πάνω από το τεμπέλικο σκυλί"),
            QString::fromUtf8("Η γρήγορη καφέ αλεπού πηδάει πάνω από το τεμπέλικο σκυλί") },
        { "utf8", QString::fromUtf8("Съешь же ещё этих мягких французских булок. Да выпей же чаю"),
            QString::fromUtf8("Съешь же ещё этих мягких французских булок. Да выпей же чаю") },
        { "utf8", QString::fromUtf8("我们<b>今天</b>去学校。明天不去"),
            QString::fromUtf8("我们 今天 去学校。明天不去") },
    };
    // Both folders use the same names in the same order, so files i of the two sets can be
    // compared.
    kv::test::ScratchDir tagged, plain;
    TKVFileDetails taggedFiles(false, 0), plainFiles(false, 0);
    for (size_t i = 0; i < std::size(texts); ++i) {
        const QString name = QString("t%1.txt").arg(i);
        ASSERT_TRUE(kv::test::writeAll(tagged.file(name), encodedAs(texts[i].tagged, texts[i].how)));
        ASSERT_TRUE(kv::test::writeAll(plain.file(name), texts[i].plain.toUtf8()));
        ASSERT_TRUE(taggedFiles.ToolAddAFile(tagged.file(name)));
        ASSERT_TRUE(plainFiles.ToolAddAFile(plain.file(name)));
    }

    // A caller with its own tag handler, through the holder's road.
    TTextTagHandler handler(1033, 1252);
    // This holder reads with a tag handler owned by the caller.
    T_WholeWordlistHolder h(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {},
        uint8_t(kv::lkWordList), false, false, &handler);
    int converted = 0;
    ASSERT_TRUE(h.MakeWordlist(taggedFiles, 0, 0, converted)) << h.error_message.toStdString();
    // The same words typed plainly, with a holder that reads with a handler of its own.
    auto p = newHolder();
    ASSERT_TRUE(p->MakeWordlist(plainFiles, 0, 0, converted)) << p->error_message.toStdString();
    SetTextSettings(before);
    SetTagsExcludeWanted(0);
    SetTagsTranslateWanted(0);
    SetTagsExcludeModified(false);
    SetTagTranslateModified(false);

    // The plainly typed texts set what the tagged ones must give.
    const Counts want = countsOf(*p->fWLWords);
    EXPECT_EQ(countsOf(*h.fWLWords), want);
    EXPECT_TRUE(want.count(QString::fromUtf8("БУЛОК")));
    EXPECT_TRUE(want.count(QString::fromUtf8("ΑΛΕΠΟΎ")));
    EXPECT_TRUE(want.count("JERRY"));
    EXPECT_FALSE(want.count("COUNTED"));
    EXPECT_EQ(h.fStats->Overall_stats.running_words, p->fStats->Overall_stats.running_words);
    // Sentence and paragraph ends come from the text settings' markers (the
    // end of a text closes one of each as well).
    std::map<QString, const TOne_text_stats_rec*> rows;
    // Rows are keyed by file name, since the statistics list need not keep the order the texts
    // were chosen in.
    for (int32_t i = 0; i < h.fStats->Count(); ++i)
        rows[QFileInfo(h.fStats->Row(i)->fdata.filename).fileName()] = &h.fStats->Row(i)->fdata;
    ASSERT_EQ(rows.size(), std::size(texts));
    EXPECT_EQ(rows["t0.txt"]->paragraphs.count, 2);
    EXPECT_EQ(rows["t6.txt"]->sentences.count, 2);
    // The chosen-texts list learns what each text was.
    const uint8_t kinds[] = { fc_Ansi /* only ASCII */, fc_Unicode, fc_Unicode,
        fc_Unicode | fc_UnicodeBigEndian, fc_Unicode | fc_UnicodeBigEndian, fc_UTF8, fc_UTF8, fc_UTF8 };
    for (int i = 0; i < taggedFiles.FileCount(); ++i) {
        const TChosenFileDetailsFullRec d = taggedFiles.GetFullFileDetails(i);
        EXPECT_EQ(d.base.contentKind, kinds[i]) << i;
        EXPECT_EQ(d.base.wanted, fw_ok) << i;
        // Mark-up removal leaves each tagged text with the same word count as its plain twin.
        EXPECT_EQ(d.base.words, plainFiles.GetFullFileDetails(i).base.words) << i;
        EXPECT_GT(d.base.words, 0) << i;
    }
}

TEST(MakeWordlistFromTexts, ProgressFailureDoneTimingAndTheNameOfTheList)
{
    kv::test::ScratchDir dir;
    ASSERT_TRUE(kv::test::writeAll(dir.file("novel.txt"), "one two two"));
    // A progress object is made only if none exists, and freed at the end only in that case.
    const bool hadProgress = GlobalProgress != nullptr;
    if (!hadProgress)
        kv::createGlobalProgress();
    GlobalProgress->Hidden = false;
    // Records every dialog the run would show; a successful run shows none.
    kv::ScriptedDialogs dialogs;
    auto h = newHolder();
    TKVFileDetails files(false, 0);
    ASSERT_TRUE(files.ToolAddAFile(dir.file("novel.txt")));
    int converted = 0;
    ASSERT_TRUE(h->MakeWordlist(files, 0, 0, converted));
    tProgressParams shown {};
    GetProgressParams(shown);
    EXPECT_EQ(shown.overallPercent, 100);
    // one, two, two gives 3 running words.
    EXPECT_EQ(shown.runningCount, 3); // the running words of the texts read
    EXPECT_EQ(kv::fixedString(shown.shortMessage, 201), _KVDone);
    // The suggested name is the text's name without its extension.
    EXPECT_EQ(h->SuggestedFilename, "novel");
    EXPECT_GE(kv::Global_process_times[kv::lkWordList], 0);
    EXPECT_GE(kv::Global_process_times[T_WholeWordlistHolder::kSortTimeSlot], 0);
    EXPECT_TRUE(dialogs.shown().empty());

    // A UTF-8 text with one stray byte is read as UTF-8, and the notes say so.
    QByteArray stray = QString::fromUtf8("Grüße aus Köln. ").repeated(2000).toUtf8();
    // One stray byte in some 32,000 bytes of UTF-8 still leaves the text read as UTF-8, and the
    // note counts 1 bad byte.
    stray[113] = char(0xFF); // a blank: one byte alone is not UTF-8
    ASSERT_TRUE(kv::test::writeAll(dir.file("stray.txt"), stray));
    TKVFileDetails strayFiles(false, 0);
    ASSERT_TRUE(strayFiles.ToolAddAFile(dir.file("stray.txt")));
    ASSERT_TRUE(h->MakeWordlist(strayFiles, 0, 0, converted));
    EXPECT_TRUE(h->MainNotes().contains(u'\t' + Format(_KVNBytesNotUTF8, { dir.file("stray.txt"), 1 })))
        << h->MainNotes().join(u'|').toStdString();
    // Words after the stray byte are still decoded as UTF-8.
    EXPECT_GE(h->fWLWords->Find_Word(QString::fromUtf8("KÖLN")), 0);

    // With a log kept, the first 50 words go to it, ten to a line.
    std::string many;
    // Builds 60 two-letter words, aa to fj, each followed by a space.
    for (char a = 'a'; a < 'a' + 6; ++a)
        for (char b = 'a'; b < 'a' + 10; ++b)
            many += std::string { a, b, ' ' };
    ASSERT_TRUE(kv::test::writeAll(dir.file("many.txt"), QByteArray::fromStdString(many)));
    const QString log = dir.file("kelvane.log");
    // The log starts empty so only this run's lines are in it.
    ASSERT_TRUE(kv::test::writeAll(log, QByteArray()));
    // Logging is switched on as the user does it: the hub's switch and log name (a tag
    // handler refreshes the switch from them when it loads its lists).
    const QString hadLogName = GetTheLogFilename();
    const bool hadLogging = GetLogging();
    ASSERT_TRUE(SetTheLogFilename(log));
    SetLogging(true);
    TKVFileDetails manyFiles(false, 0);
    ASSERT_TRUE(manyFiles.ToolAddAFile(dir.file("many.txt")));
    const bool madeMany = h->MakeWordlist(manyFiles, 0, 0, converted);
    // The log settings are restored before any assertion, so a failure does not leave logging on
    // for later tests.
    SetLogging(hadLogging);
    SetTheLogFilename(hadLogName);
    // Also clears the running log switch and file that the run set up.
    global_keeping_log = false;
    SetLogFilename(QString());
    ASSERT_TRUE(madeMany);
    GetProgressParams(shown);
    // 6 × 10 = 60 running words.
    EXPECT_EQ(shown.runningCount, 60);
    // The log's lines end with CR LF.
    const QStringList logged = QString::fromUtf8(kv::test::readAll(log)).split(QStringLiteral("\r\n"));
    const qsizetype first = logged.indexOf(Format(_KVFirstNWords, { 50 }));
    ASSERT_GE(first, 0) << logged.join(u'|').toStdString();
    ASSERT_GT(logged.size(), first + 5);
    // The list is in word order (AA .. FJ, capitals): words 1-10 are AA .. AJ,
    // words 41-50 EA .. EJ.
    QString firstLine, lastLine;
    for (int i = 0; i < 10; ++i) {
        // Each word reads as its number and its capitals, e.g. word 1 is AA and word 41 is EA.
        firstLine += Format(_KVWordNIs, { i + 1, QStringLiteral("A") + QChar(char16_t(u'A' + i)) }) + QStringLiteral("; ");
        lastLine += Format(_KVWordNIs, { i + 41, QStringLiteral("E") + QChar(char16_t(u'A' + i)) }) + QStringLiteral("; ");
    }
    // The 50 words take five lines after the heading: first + 1 holds words 1–10 and first + 5
    // words 41–50.
    EXPECT_EQ(logged[first + 1], firstLine);
    EXPECT_EQ(logged[first + 5], lastLine);

    // A text that cannot be read: the failure names the list kind and the text.
    TChosenFileDetailsFullRec gone;
    gone.folderName = dir.path();
    gone.base.name = "gone.txt";
    // The missing text makes the run fail with one dialog naming the list kind and the file.
    EXPECT_FALSE(h->MakeWordlist({ gone }, 0, 0, converted));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].request.text,
        Format(_KVProblemMakingX, { list_type_as_string(kv::lkWordList), dir.file("gone.txt") }));
    if (!hadProgress)
        kv::freeGlobalProgress();
}

// Kept tags as prefixes: a tag the list describes shows its description when
// the user asks for descriptions, in the prefix and in the set column; a tag
// without one shows itself; a tag given by wildcards leaves the tag met.
TEST(MakeWordlistFromTexts, TaggedWordsShowTheirTagsDisplayTextAndSet)
{
    kv::test::ScratchDir dir;
    ASSERT_TRUE(kv::test::writeAll(dir.file("t.txt"), "<N>dog <V>runs <N>cat <xy>fish <N>dog"));
    const auto chosen = chosenIn(dir.path(), { "t.txt" });
    SetCurrentTool(ttWordlist);
    // <N> has a description, <V> has none, and <x*> matches by wildcard; for the matching <xy>,
    // the expected set is empty and the prefix is the tag met, in capitals.
    TTagsToKeepList source(1033, 1252);
    for (const auto& [tag, description] :
        { std::pair { "<N>", "noun" }, { "<V>", "" }, { "<x*>", "" } }) {
        TStoredTagRec r;
        r.tag = tag;
        r.description = description;
        source.items.push_back({ r });
    }
    ASSERT_TRUE(source.SavedToTempfile());
    SetTagsWanted(3);
    SetTagModified(true);
    struct Case {
        bool descriptions;
        // Each expected entry is keyed by the word, with its prefix text, set-column text and
        // frequency.
        std::map<QString, std::tuple<QString, QString, int32_t>> entries; // word: prefix, set, frequency
    };
    const Case cases[] = {
        { true,
            { { "DOG", { "<noun>", "<noun>", 2 } }, { "CAT", { "<noun>", "<noun>", 1 } },
                { "RUNS", { "<V>", "<V>", 1 } }, { "FISH", { "<XY>", "", 1 } } } },
        { false,
            { { "DOG", { "<N>", "<N>", 2 } }, { "CAT", { "<N>", "<N>", 1 } }, { "RUNS", { "<V>", "<V>", 1 } },
                { "FISH", { "<XY>", "", 1 } } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptions);
        // The same tags are read with descriptions shown and not shown.
        SetReplaceTagsWithDescriptions(c.descriptions);
        TTextTagHandler handler(1033, 1252);
        T_WholeWordlistHolder h(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {},
            uint8_t(kv::lkWordList), false, false, &handler);
        // The handler reloads the keep list after the settings change, before the run uses it.
        h.ReCheckTags();
        h.WordlistSettings.SetAllDefaults();
        h.WordlistSettings.minWordLength = 1;
        h.WordlistSettings.minFrequency = 1;
        h.MakeSettings.tagTreatment = wltt_tag_as_prefix;
        int converted = 0;
        ASSERT_TRUE(h.MakeWordlist(chosen, 0, 0, converted)) << h.error_message.toStdString();
        std::map<QString, std::tuple<QString, QString, int32_t>> got;
        for (int32_t i = 0; i < h.fWLWords->Count(); ++i) {
            const TWordlistEntry* e = h.fWLWords->Entry(i);
            // Takes each entry's prefix, the text of its set column and its frequency.
            got[e->data.w] = { e->data.affixes.get(false), e->GetAWordAsString(8), e->data.freq };
        }
        EXPECT_EQ(got, c.entries);
    }
    // Puts the tag settings back so later runs do not keep tags.
    SetReplaceTagsWithDescriptions(false);
    SetTagsWanted(0);
    SetTagModified(true);
}

TEST(MakeWordlistFromTexts, UnicodeTextsAreFoldedAndJoinersStayInWords)
{
    kv::test::ScratchDir dir;
    const QString text
        = QString::fromUtf8("caf\u00e9 cafe\u0301 \u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645 "
                            "a\u200db");
    ASSERT_TRUE(kv::test::writeAll(dir.file("u.txt"), encodedAs(text, "utf16le-bom")));
    TChosenFileDetailsFullRec d;
    d.folderName = dir.path();
    d.base.name = "u.txt";
    auto h = newHolder();
    // Case-sensitive, so the words keep their small letters.
    h->WordlistSettings.caseSensitive = 1;
    int converted = 0;
    ASSERT_TRUE(h->MakeWordlist({ d }, 0, 0, converted));
    EXPECT_EQ(countsOf(*h->fWLWords),
        (Counts { { QString::fromUtf8("caf\u00e9"), P { 2, 1 } },
            { QString::fromUtf8("\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645"), P { 1, 1 } },
            { QString::fromUtf8("a\u200db"), P { 1, 1 } } }));
}

// A list that ignores case holds its words in the capitals of the text's language.
TEST(MakeWordlistFromTexts, WordsTakeTheCapitalsOfTheTextsLanguage)
{
    kv::test::ScratchDir dir;
    const QString text = QString::fromUtf8("istanbul \u0130stanbul \u0131l\u0131k stra\u00dfe");
    ASSERT_TRUE(kv::test::writeAll(dir.file("t.txt"), encodedAs(text, "utf16le-bom")));
    TChosenFileDetailsFullRec d;
    d.folderName = dir.path();
    d.base.name = "t.txt";
    struct Case {
        int32_t lcid;
        Counts want;
    };
    // With 1055, istanbul and İstanbul fold to İSTANBUL (2) and ılık to ILIK; with 1033 istanbul
    // gives a separate ISTANBUL; in both, ß stays ß in STRAßE.
    const Case cases[] = {
        { 1055, // Turkish: i and \u0130 are one letter, as are \u0131 and I
            { { QString::fromUtf8("\u0130STANBUL"), P { 2, 1 } }, { "ILIK", P { 1, 1 } },
                { QString::fromUtf8("STRA\u00dfE"), P { 1, 1 } } } },
        { 1033, // English: the common capitals
            { { "ISTANBUL", P { 1, 1 } }, { QString::fromUtf8("\u0130STANBUL"), P { 1, 1 } }, { "ILIK", P { 1, 1 } },
                { QString::fromUtf8("STRA\u00dfE"), P { 1, 1 } } } },
    };
    for (const Case& c : cases) {
        auto h = newHolder();
        h->WordlistSettings.caseSensitive = 0;
        TTextsett_rec32 ts = h->TextSettings();
        // The language of the text settings sets the capitals used.
        ts.lang.lcid = c.lcid;
        h->SetTextSettings(ts);
        int converted = 0;
        ASSERT_TRUE(h->MakeWordlist({ d }, 0, 0, converted)) << c.lcid;
        EXPECT_EQ(countsOf(*h->fWLWords), c.want) << c.lcid;
    }
}

TEST(MakeWordlistFromTexts, ATextTheUserAgreesToConvertIsConvertedAndRead)
{
    kv::test::ScratchDir dir;
    // A UTF-8 text with its byte-order mark and one accented letter.
    ASSERT_TRUE(kv::test::writeAll(dir.file("sig.txt"),
        "\xEF\xBB\xBF"
        "caf\xC3\xA9"
        " au lait"));
    TChosenFileDetailsFullRec d;
    d.folderName = dir.path();
    d.base.name = "sig.txt";
    SetConvertTextFileOptions(8 | 4);
    kv::ScriptedDialogs dialogs;
    // Answers Yes to the conversion question, so the text is converted on disk before reading.
    dialogs.answer(kv::DialogAnswer::Yes);
    auto h = newHolder();
    int converted = 0;
    const bool made = h->MakeWordlist({ d }, 0, 0, converted);
    // The option is reset before the assertions so a failure does not leave it set.
    SetConvertTextFileOptions(0);
    ASSERT_TRUE(made) << h->error_message.toStdString();
    EXPECT_EQ(converted, 1);
    EXPECT_EQ(countsOf(*h->fWLWords),
        (Counts {
            { QString::fromUtf8("CAF\u00c9"), P { 1, 1 } }, { "AU", P { 1, 1 } }, { "LAIT", P { 1, 1 } } }));
    // A converted text is read, so nothing is a dud.
    EXPECT_EQ(h->dud_compute_files.Count(), 0);
    // The file now starts with the UTF-16 little-endian byte-order mark, and the old bytes are
    // kept beside it with .original added.
    EXPECT_TRUE(kv::test::readAll(dir.file("sig.txt")).startsWith("\xFF\xFE"));
    EXPECT_TRUE(QFileInfo::exists(dir.file("sig.txt.original")));
}

#ifdef KV_EXAMPLE_WORD_PLUGIN
TEST(WordPlugin, ExampleLibraryChangesAndDropsWords)
{
    TWordPlugin p(QStringLiteral(KV_EXAMPLE_WORD_PLUGIN), 1033);
    ASSERT_TRUE(p.Loaded()) << p.Error().toStdString();
    EXPECT_EQ(p.Change("color"), std::optional<QString>("colour"));
    EXPECT_EQ(p.Change("cat"), std::optional<QString>("cat"));
    EXPECT_EQ(p.Change("nil"), std::nullopt);
    // 300 characters: the plug-in answers with the word doubled.
    const QString longWord(300, u'x'); // answered through a second, larger buffer
    EXPECT_EQ(p.Change(longWord), std::optional<QString>(longWord + longWord));

    // Named in the user's settings and used by the maker; a relative name or a
    // missing file is refused with a reason.
    SetUseUserFilter(0, true);
    ASSERT_TRUE(SetUserDLLFileName(QStringLiteral(KV_EXAMPLE_WORD_PLUGIN)));
    auto fromSettings = TWordPlugin::FromUserSettings(1033);
    ASSERT_TRUE(fromSettings && fromSettings->Loaded());
    // A relative name is refused, as is an absolute path to a file that does not exist.
    EXPECT_FALSE(TWordPlugin(QStringLiteral("libplugin.so"), 1033).Loaded());
    EXPECT_FALSE(TWordPlugin(QStringLiteral("/nowhere/libplugin.so"), 1033).Loaded());

    // The maker uses the plug-in of the settings: COLOR joins COLOUR, NIL goes.
    kv::test::ScratchDir dir;
    ASSERT_TRUE(kv::test::writeAll(dir.file("t.txt"), "color colour nil cat color"));
    TChosenFileDetailsFullRec d;
    d.folderName = dir.path();
    d.base.name = QStringLiteral("t.txt");
    auto h = newHolder();
    h->WordlistSettings.SetAllDefaults();
    h->WordlistSettings.caseSensitive = 0;
    h->WordlistSettings.minWordLength = 1;
    h->WordlistSettings.maxWordLength = 49;
    h->WordlistSettings.minFrequency = 1;
    int converted = 0;
    ASSERT_TRUE(h->MakeWordlist({ d }, 0, 0, converted));
    // COLOR (twice) and colour merge into COLOUR 3; NIL is dropped by the plug-in.
    EXPECT_EQ(countsOf(*h->fWLWords), (Counts { { "COLOUR", P { 3, 1 } }, { "CAT", P { 1, 1 } } }));

    // A plug-in that cannot be loaded is said once; the list is made without it.
    ASSERT_TRUE(SetUserDLLFileName(dir.file("gone.so")));
    kv::ScriptedDialogs dialogs;
    // With an unloadable plug-in, one dialog tells the user, and the list keeps all four words:
    // COLOR, COLOUR, NIL and CAT.
    ASSERT_TRUE(h->MakeWordlist({ d }, 0, 0, converted));
    EXPECT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(countsOf(*h->fWLWords).size(), 4u);

    SetUseUserFilter(0, false);
    // With the plug-in switched off, the settings yield no plug-in at all.
    EXPECT_EQ(TWordPlugin::FromUserSettings(1033), nullptr);
}
#endif

} // namespace
