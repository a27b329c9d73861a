/*
 * Checks the stored form of zudoverance lines, of texts without hits, of cluster lists and of
 * source-text lists by saving each one and reading it back. The helpers build a line with every
 * part filled in, save it through an entry of a list, and read 32-bit values at given byte
 * offsets. From those offsets the tests work out the layout: a 224-byte base, a 240-byte extra
 * record, length-prefixed UTF-16 strings, 6-byte word positions, then tag data and the left and
 * right side words. Older layouts are made either by cutting bytes out of a current save or by
 * writing them by hand, and damaged counts and cut-short streams must be refused. Tests that need
 * a list take a fresh holder from zt::newHolder.
 */
#include "zudoverance_test_support.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "kv_format.h"
#include "kv_string_forms.h"
#include "text_statistics.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

// A line with something in every part of its stream form.
TLinewiseEntryRec sampleLine(bool withTags)
{
    // Fields are set to distinct non-zero values so that a part dropped or shifted by the writer
    // or the reader shows up as a wrong value after the round trip.
    TLinewiseEntryRec l;
    auto& b = l.base;
    b.byte_position = 123456;
    b.hit_characters = 3;
    b.word_num = 42;
    b.filename_num_original = 1;
    b.sw_number = 0;
    b.midpoint = 4;
    // Span entries are { start_position, coll_length, barrier, fourth byte }, and start positions
    // count from the midpoint: 0 is the hit "cat" at 4, and 4 is "sat" at 8, which WordAtSpan(51)
    // later reads back.
    b.At(50) = { 0, 3, 0, 0 };
    b.At(51) = { 4, 3, 1, 0 };
    b.percent_of_file = 12.5f;
    b.has_percent = 1;
    b.byte_size_of_file = 999;
    b.textfile_date = 45000.5;
    b.extras.unit_number[1] = 7;
    b.extras.unit_words[1] = 11;
    b.sentinel = 77; // overwritten by the writer
    b.pExtraBase_stored = 0xDEADBEEF; // never stored
    TLinewiseEntryRecExtraBase extra {};
    extra.tag_sort_numbers_1Based[50] = 3;
    l.SetExtraBase(extra);
    l.conc_line = QStringLiteral("the cat sat.  ");
    l.SetTagContext(QStringLiteral("<s>"));
    l.ContextWordsToWrite().push_back({ 4, 3, 0, 0 });
    const TSortInfoRec left[] = { { -9, 2, 0, 1 }, { -14, 3, 0, 0 } }; // positions 44, 43
    const TSortInfoRec right[] = { { 9, 1, 2, 0 } }; // position 56
    // Two left words and one right word; spans just outside these (42 and 57) must read back as
    // empty entries.
    l.other_collocs.Assign(left, 2, right, 1);
    if (withTags) {
        TTagPositionRec t {};
        t.tag_position = 0;
        t.used_length = 3;
        t.tagnumber_1Based = 1;
        l.TagPositionsToWrite().items.push_back(t);
        // Touching extrainfoToWrite makes the tag block carry its extra info, which accounts for
        // part of the 64 + 16 bytes that the round-trip test expects when tags are present.
        l.TagPositionsToWrite().extrainfoToWrite().tag_sort_numbers_1Based[5] = 1;
    }
    return l;
}

// The entry takes ownership of the moved line, so the caller's record is left moved-from; the
// bytes returned hold that one entry only.
QByteArray savedLine(TZudoveranceList& list, TLinewiseEntryRec&& l)
{
    TZudoveranceEntry e(&list, std::move(l));
    QByteArray bytes;
    kv::StreamWriter w(bytes);
    EXPECT_TRUE(e.SaveToStream(w));
    return bytes;
}

// The value is copied with memcpy because an offset in the stream need not be aligned for int32_t;
// the caller must keep at + 4 within the array.
int32_t int32At(const QByteArray& b, int at)
{
    int32_t v = 0;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

} // namespace

TEST(ZudoveranceLine, StreamFormRoundTripsEveryPart)
{
    // Both branches run against a new holder, so fHasTagFileData, set while reading, cannot carry
    // over from one branch to the other.
    for (const bool withTags : { false, true }) {
        SCOPED_TRACE(withTags ? "with tags" : "without tags");
        auto h = zt::newHolder();
        TZudoveranceList& list = *h->fZudoveranceList;
        const QByteArray bytes = savedLine(list, sampleLine(withTags));
        EXPECT_EQ(int32At(bytes, 0), 500);
        EXPECT_EQ(uint8_t(bytes[30]), 2);
        EXPECT_EQ(int32At(bytes, 120), 0);
        // Base, extra, two pointer strings (UTF-16), one context word: then the tag count.
        const int tagCountAt = 224 + 240 + (4 + 14 * 2) + (4 + 3 * 2) + 4 + 6;
        // Tag count offset = 224 + 240 + 32 + 10 + 4 + 6 = 516. With a tag the stored count is -1
        // rather than 1, and with no tag it is 0.
        EXPECT_EQ(int32At(bytes, tagCountAt), withTags ? -1 : 0);
        // Without tags the size is 516 + 4 + 4 + 12 + 4 + 6 = 546 (tag count, left count and two
        // words, right count and one word); a tag adds 80 bytes, giving 626.
        EXPECT_EQ(bytes.size(), tagCountAt + 4 + (withTags ? 64 + 16 : 0) + 4 + 2 * 6 + 4 + 6);

        // Reading must use every byte (atEnd), so a writer and reader that disagree on any part's
        // length fail here even when the values happen to match.
        kv::StreamReader r(bytes);
        TZudoveranceEntry back(&list);
        ASSERT_TRUE(back.ReadFromStream(r));
        EXPECT_TRUE(r.atEnd());
        const auto& b = back.fData.base;
        EXPECT_EQ(b.byte_position, 123456u);
        EXPECT_EQ(b.word_num, 42);
        EXPECT_EQ(b.midpoint, 4);
        EXPECT_EQ(b.percent_of_file, 12.5f);
        EXPECT_EQ(b.extras.unit_number[1], 7);
        EXPECT_EQ(b.extras.unit_words[1], 11);
        EXPECT_EQ(back.fData.ExtraBase()->tag_sort_numbers_1Based[50], 3);
        EXPECT_EQ(back.fData.conc_line.Text(), "the cat sat.  ");
        EXPECT_EQ(back.fData.TagContext(), "<s>");
        // The span at 51 starts 4 after the midpoint 4, at character 8 with length 3, which gives
        // "sat" out of "the cat sat.  ".
        EXPECT_EQ(back.WordAtSpan(51), "sat");
        EXPECT_EQ(back.fData.ContextWords().size(), 1u);
        // Left word n sits at span 45 - n, so the first left word is 44 and the second is 43,
        // matching the comments in sampleLine.
        EXPECT_EQ(back.SortInfoAtSpan(44).start_position, -9);
        EXPECT_EQ(back.SortInfoAtSpan(43).coll_length, 3);
        // Span 42 lies past the two stored left words and so reads as an empty entry, not as
        // leftover data.
        EXPECT_EQ(back.SortInfoAtSpan(42).coll_length, 0);
        EXPECT_EQ(back.SortInfoAtSpan(56).barrier, 2);
        EXPECT_EQ(back.SortInfoAtSpan(57).coll_length, 0);
        EXPECT_EQ(back.fData.TagPositions().Count(), withTags ? 1 : 0);
        // Reading a line that carries tags is what marks the list as having tag file data.
        EXPECT_EQ(list.fHasTagFileData, withTags);
    }
}

TEST(ZudoveranceLine, TagsBeforeTheWordsAreNumberedWhenAStoredLineLacksTheNumbers)
{
    // "<a>an <b>cat <c>sat": each word opens right after a tag; positions 45-48 and 52-55 are empty.
    auto h = zt::newHolder();
    TZudoveranceList& list = *h->fZudoveranceList;
    TLinewiseEntryRec l = sampleLine(false);
    l.conc_line = QStringLiteral("<a>an <b>cat <c>sat");
    auto& b = l.base;
    // The midpoint 9 is the start of "cat" in "<a>an <b>cat <c>sat"; spans 49, 50 and 51 then
    // start at 3, 9 and 16, and each of these is exactly where a 3-character tag at 0, 6 or 13
    // ends.
    b.midpoint = 9;
    for (int p = 45; p <= 55; ++p)
        b.At(p) = {};
    // Every tag has tagnumber_1Based 1, so the expected numbers 1, 2, 3 can only come from each
    // tag's place in the item list, not from that field.
    b.At(49) = { -6, 2, 0, 0 };
    b.At(50) = { 0, 3, 0, 0 };
    b.At(51) = { 7, 3, 0, 0 };
    for (const int16_t at : { 0, 6, 13 }) {
        TTagPositionRec t {};
        t.tag_position = at;
        t.used_length = 3;
        t.tagnumber_1Based = 1;
        l.TagPositionsToWrite().items.push_back(t);
    }
    l.TagPositionsToWrite().extrainfoToWrite(); // stored with no numbers
    const QByteArray bytes = savedLine(list, std::move(l));
    kv::StreamReader r(bytes);
    TZudoveranceEntry back(&list);
    ASSERT_TRUE(back.ReadFromStream(r));
    std::vector<int> numbers;
    for (int p = 45; p <= 55; ++p)
        numbers.push_back(back.fData.TagPositions().extrainfo().tag_sort_numbers_1Based[p - 45]);
    // An empty position names no tag, even where its start would meet one.
    EXPECT_EQ(numbers, std::vector<int>({ 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0 }));
}

TEST(ZudoveranceLine, AnUnknownTextSizeIsTakenFromTheTextWhenItIsInPlace)
{
    kv::test::ScratchDir dir;
    // 37 bytes are written so that a size taken from the file on disk can be told apart from both
    // the 0 stored and the 2147483647 fallback.
    ASSERT_TRUE(kv::test::writeAll(dir.file("here.txt"), QByteArray(37, 'x')));
    struct Case {
        const char* text;
        TtriBool inPlace;
        int64_t want;
    };
    const Case cases[] = {
        { "here.txt", tb_true, 37 },
        { "gone.txt", tb_true, 2147483647 },
        { "here.txt", tb_unknown, 2147483647 }, // the texts were not looked for
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto h = zt::newHolder();
        TLinewiseFilenamelist& texts = *h->fTextFilesWithSearchWord;
        texts.Add(std::make_unique<TLinewiseFilenameEntry>(&texts, 0, zt::chosen(dir.path(), QString::fromLatin1(c.text))));
        texts.EnsureOrderTableAllocated();
        h->fAtLeastOneTextFileInPlace = c.inPlace;
        TLinewiseEntryRec l = sampleLine(false);
        // A stored size of 0 is what makes the reader look for a size of its own: either the
        // file's length or 2147483647.
        l.base.byte_size_of_file = 0;
        const QByteArray bytes = savedLine(*h->fZudoveranceList, std::move(l));
        kv::StreamReader r(bytes);
        TZudoveranceEntry back(h->fZudoveranceList);
        ASSERT_TRUE(back.ReadFromStream(r));
        // Only a text that exists and a holder whose fAtLeastOneTextFileInPlace is tb_true give
        // the real length; a missing file and a tb_unknown flag both give 2147483647.
        EXPECT_EQ(back.fData.base.byte_size_of_file, c.want);
    }
}

TEST(ZudoveranceLine, OlderListVersions)
{
    auto h = zt::newHolder();
    TZudoveranceList& list = *h->fZudoveranceList;
    TLinewiseEntryRec l = sampleLine(false);
    l.base.spare_percent_of_file = 30;
    const QByteArray now = savedLine(list, std::move(l));
    // Version 24 has no extra record; 21 also keeps the old percentage byte and
    // takes the line's characters from the string read.
    QByteArray v24 = now;
    // Version-24 bytes are the current ones with the 240-byte extra record cut out at offset 224;
    // the rest of the layout is the same.
    v24.remove(224, 240);
    for (const int32_t v : { 24, 21 }) {
        SCOPED_TRACE(v);
        // The version is set on the list rather than passed in, so the reader decides the layout
        // from whichever list the entry belongs to.
        list.version = v;
        kv::StreamReader r(v24);
        TZudoveranceEntry back(&list);
        ASSERT_TRUE(back.ReadFromStream(r));
        EXPECT_TRUE(r.atEnd());
        // No extra record in these versions: none is kept.
        EXPECT_FALSE(back.fData.ExtraBase());
        // Version 21 takes its percentage from the spare byte (30), while 24 keeps the float 12.5
        // from the base record.
        EXPECT_EQ(back.fData.base.percent_of_file, v == 21 ? 30.0f : 12.5f);
        if (v == 21) {
            EXPECT_EQ(back.fData.base.conc_line_chars, 14);
        }
    }

    // The oldest layout: a 104-byte record without sentinel and 60 bytes of
    // context words. The user is told, and says whether the texts (and so the
    // stored lines) were in Unicode.
    for (const bool unicode : { true, false }) {
        SCOPED_TRACE(unicode);
        auto old = zt::newHolder();
        TZudoveranceList& oldList = *old->fZudoveranceList;
        TChosenFileDetailsFullRec d;
        d.folderName = QStringLiteral("/texts");
        d.base.name = QStringLiteral("first.txt");
        old->fTextFilesWithSearchWord->Add(std::make_unique<TLinewiseFilenameEntry>(old->fTextFilesWithSearchWord, 0, d));
        // Hand-built oldest record: hit length at 0, byte position at 4, word number at 8, text
        // number at 16, percentage byte at 24 and the int16 midpoint at 28.
        QByteArray kv4(104, '\0');
        const int32_t hit = 3, byte = 77, word = 9, text = 1;
        std::memcpy(kv4.data() + 0, &hit, 4);
        std::memcpy(kv4.data() + 4, &byte, 4);
        std::memcpy(kv4.data() + 8, &word, 4);
        std::memcpy(kv4.data() + 16, &text, 4);
        // The percentage is stored as a whole-number byte and must read back as the float 50.0.
        kv4[24] = 50;
        const int16_t mid = 2;
        std::memcpy(kv4.data() + 28, &mid, 2);
        {
            kv::StreamWriter w(kv4);
            if (unicode) {
                kv::WriteUnknownLengthPointer(w, QStringLiteral("a cat"));
                kv::WriteUnknownLengthPointer(w, QStringLiteral(""));
            } else {
                kv::WriteUnknownLengthPointer(w, QByteArray("a cat"));
                kv::WriteUnknownLengthPointer(w, QByteArray());
            }
            // After the 60 bytes of context words come three zero int32 values; the stream must
            // end exactly after them, as the atEnd check requires.
            w.writeZeros(60);
            w.writeInt32(0);
            w.writeInt32(0);
            w.writeInt32(0);
        }
        oldList.version = 20;
        kv::ScriptedDialogs dialogs;
        // Only one answer is scripted, and it decides whether the old strings are read as Unicode
        // or as single-byte text; GetUnicode must then match that answer.
        dialogs.answer(unicode ? kv::DialogAnswer::Yes : kv::DialogAnswer::No);
        kv::StreamReader r(kv4);
        TZudoveranceEntry back(&oldList);
        ASSERT_TRUE(back.ReadFromStream(r));
        EXPECT_TRUE(r.atEnd());
        EXPECT_TRUE(old->fKV4data);
        EXPECT_EQ(old->GetUnicode(), unicode);
        // Three messages in order: the layout is no longer current, the one naming the first
        // text's full path, and the width being tried.
        ASSERT_EQ(dialogs.shown().size(), 3u);
        EXPECT_EQ(dialogs.shown()[0].request.text, _KVANoLongerCurre);
        EXPECT_TRUE(dialogs.shown()[1].request.text.contains(QStringLiteral("/texts/first.txt")));
        EXPECT_FALSE(dialogs.shown()[1].unexpected);
        EXPECT_EQ(dialogs.shown()[2].request.text, Format(_KVTryingX, { unicode ? _KVUnicode : _KVAnsi }));
        EXPECT_EQ(back.fData.base.byte_position, 77u);
        EXPECT_EQ(back.fData.base.word_num, 9);
        EXPECT_EQ(back.fData.base.percent_of_file, 50.0f);
        EXPECT_EQ(back.fData.base.midpoint, 2);
        EXPECT_EQ(back.fData.conc_line.Text(), "a cat");
    }
}

TEST(ZudoveranceLine, DamagedCountsAreRefusedWithoutAllocating)
{
    auto h = zt::newHolder();
    TZudoveranceList& list = *h->fZudoveranceList;
    const QByteArray good = savedLine(list, sampleLine(true));
    // Offset 224 + 240 + 32 + 10 = 506 is the context-word count; adding 4 for the count and 6 for
    // its one word reaches the tag count at 516.
    const int contextCountAt = 224 + 240 + (4 + 14 * 2) + (4 + 3 * 2);
    for (const int32_t bad : { 0x7FFFFFFF, 100000, -5 }) {
        QByteArray damaged = good;
        // A huge count, one far larger than the bytes left, and a negative count other than the -1
        // marker must each be refused, and refused before any room is set aside for them.
        std::memcpy(damaged.data() + contextCountAt + 10, &bad, 4); // the tag count
        kv::StreamReader r(damaged);
        TZudoveranceEntry back(&list);
        EXPECT_FALSE(back.ReadFromStream(r)) << bad;
    }
    // Every cut-short prefix, taken in steps of 7 from an empty stream up to just short of the
    // full stream, must fail rather than read past the end.
    for (qsizetype n = 0; n < good.size(); n += 7) {
        kv::StreamReader r(good.left(n));
        TZudoveranceEntry back(&list);
        EXPECT_FALSE(back.ReadFromStream(r)) << n;
    }
}

TEST(ZudoveranceLine, DuplicatesCompareFiveHundredCharactersAroundTheMidpoint)
{
    const auto line = [](const QString& text, int mid) {
        TLinewiseEntryRec l;
        l.conc_line = text;
        l.base.midpoint = int16_t(mid);
        return std::make_unique<TZudoveranceEntry>(nullptr, std::move(l));
    };
    // With midpoint 300 the compared window is characters 50 to 549: 300 - 250 = 50, plus 500.
    const QString base = QString(400, 'a') + QString(400, 'b');
    QString differsLate = base;
    differsLate[300 + 250 + 10] = 'x'; // beyond midpoint - 250 + 500
    QString differsEarly = base;
    differsEarly[100] = 'x';
    // The change at 560 lies past 549, so the lines still count as duplicates; the change at 100
    // lies inside the window, so they do not.
    EXPECT_TRUE(line(base, 300)->IsDuplicateOf(*line(differsLate, 300)));
    EXPECT_FALSE(line(base, 300)->IsDuplicateOf(*line(differsEarly, 300)));
    EXPECT_FALSE(line(base, 300)->IsDuplicateOf(*line(base, 301)));
    // Lines shorter than the window are compared whole, so the differing last character makes
    // these two distinct.
    EXPECT_FALSE(line("short a", 2)->IsDuplicateOf(*line("short b", 2)));
}

TEST(TextsWithoutHits, StreamForms)
{
    TUnusedFileList empty;
    QByteArray bytes;
    {
        kv::StreamWriter w(bytes);
        // The width and code page are passed in on both save and read, so the caller must give the
        // same values both times.
        ASSERT_TRUE(empty.SaveToStream(w, kv::TextWidth::Utf16, 1252));
    }
    EXPECT_EQ(bytes.size(), 8);
    // An empty list is 8 bytes whose first int32 is 2147483647; that value sets the named form
    // apart from the old one, which starts with a positive count.
    EXPECT_EQ(int32At(bytes, 0), 2147483647);

    TUnusedFileList two;
    TUnusedFileRec a;
    a.filename = "/c/one.txt";
    a.old.wordcount = 5;
    two.Add(a);
    a.filename = "/c/two.txt";
    two.Add(a);
    bytes.clear();
    {
        kv::StreamWriter w(bytes);
        ASSERT_TRUE(two.SaveToStream(w, kv::TextWidth::Utf16, 1252));
    }
    TUnusedFileList back;
    kv::StreamReader r(bytes);
    ASSERT_TRUE(back.ReadFromStream(r, kv::TextWidth::Utf16, 1252));
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.items[1].filename, "/c/two.txt");
    // The name lookup ignores case: "/C/ONE.TXT" finds the entry saved as "/c/one.txt".
    EXPECT_EQ(back.IndexOfAFilename("/C/ONE.TXT"), 0);

    // The old layout: a positive count, records without names.
    QByteArray old;
    {
        kv::StreamWriter w(old);
        // Old layout: a positive count followed by bare records, so read entries come back with
        // empty file names.
        w.writeInt32(1);
        w.writeRecord(a.old);
    }
    kv::StreamReader ro(old);
    ASSERT_TRUE(back.ReadFromStream(ro, kv::TextWidth::Utf16, 1252));
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.items[0].old.wordcount, 5);
    EXPECT_TRUE(back.items[0].filename.isEmpty());
    // A count the bytes cannot hold.
    QByteArray huge;
    {
        kv::StreamWriter w(huge);
        // A negative count of a million with only 4 bytes after it must be refused instead of
        // being read.
        w.writeInt32(-1000000);
        w.writeInt32(1);
    }
    kv::StreamReader rh(huge);
    EXPECT_FALSE(back.ReadFromStream(rh, kv::TextWidth::Utf16, 1252));
}

TEST(ZudoveranceClusters, OldListsGetTheirLengthsFromTheText)
{
    auto h = zt::newHolder();
    // A version-10 list: its entries hold the frequency and the text only.
    TZudoveranceClusterList empty(h.get(), 0);
    empty.version = 10;
    QByteArray bytes;
    {
        kv::StreamWriter w(bytes);
        // Only the base list header is written, through the qualified call, so that the entries
        // can follow in the hand-made version-10 form: an int32 frequency, the string and two zero
        // bytes.
        ASSERT_TRUE(empty.TKVBaseLemmaMatchCapableList::SaveToStream(w));
        for (const char* t : { "a b c", "x y" }) {
            w.writeInt32(4);
            kv::WriteUnknownLengthPointer(w, QString::fromUtf8(t));
            w.writeUInt8(0);
            w.writeUInt8(0);
        }
    }
    const int32_t two = 2;
    // The entry count at offset 12 of the header is patched to 2, since the base header was saved
    // while the list was still empty.
    std::memcpy(bytes.data() + 12, &two, 4);
    kv::StreamReader r(bytes);
    TZudoveranceClusterList& back = *h->fClusterList;
    ASSERT_TRUE(back.ReadFromStream(r));
    ASSERT_EQ(back.Count(), 2);
    // Version-10 entries hold no length, so the length is counted from the words of the text: "a b
    // c" gives 3 and "x y" gives 2.
    EXPECT_EQ(back.Entry(0)->data.cluster_length, 3);
    EXPECT_EQ(back.Entry(1)->data.cluster_length, 2);
    EXPECT_EQ(back.HeaderColumnToSortNeeded(0, 4), 3);

    // Written now, with lengths and related lines.
    bytes.clear();
    {
        kv::StreamWriter w(bytes);
        ASSERT_TRUE(back.SaveToStream(w));
    }
    TZudoveranceClusterList again(h.get(), 0);
    kv::StreamReader r2(bytes);
    ASSERT_TRUE(again.ReadFromStream(r2));
    // Saving writes the current form, version 11, whose lengths are read back as stored.
    EXPECT_EQ(again.version, 11);
    EXPECT_EQ(again.ClusterData(1).cluster_length, 2);
}

TEST(SourceTexts, NumbersAreMappedAfterSortingAndStoredNamesComeBack)
{
    auto h = zt::newHolder();
    TLinewiseFilenamelist& list = *h->fTextFilesWithSearchWord;
    const QString app = QCoreApplication::applicationDirPath();
    int32_t i = 0;
    for (const QString& name : { QStringLiteral("/data/zeta.txt"), app + "/alpha.txt", QStringLiteral("/data/mid.txt") }) {
        TChosenFileDetailsFullRec d;
        d.folderName = QFileInfo(name).path();
        d.base.name = QFileInfo(name).fileName();
        list.Add(std::make_unique<TLinewiseFilenameEntry>(&list, i++, d));
    }
    list.EnsureOrderTableAllocated();
    // Sorting on column 0 compares the full names without regard to case, which is why the
    // expected order is built with a case-insensitive std::sort.
    list.Set1Sort(0, 1);
    list.DoASort(1, 0, list.Count() - 1);
    // Where the program's folder falls among the others depends on where it was built.
    QStringList sorted { QStringLiteral("/data/zeta.txt"), app + "/alpha.txt", QStringLiteral("/data/mid.txt") };
    std::sort(sorted.begin(), sorted.end(), [](const QString& x, const QString& y) {
        return x.compare(y, Qt::CaseInsensitive) < 0;
    });
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(list.GetFilename(k), sorted[k]) << k;
    // A line of the first text made still names it.
    EXPECT_EQ(list.FilenameOfLineNumber(1), "/data/zeta.txt");
    // Line numbers are the 1-based numbers the texts were added with, not sorted places, so 3
    // gives the third one added; 0 and 4 fall outside the range and give "".
    EXPECT_EQ(list.FilenameOfLineNumber(3), "/data/mid.txt");
    EXPECT_EQ(list.FilenameOfLineNumber(4), "");
    EXPECT_EQ(list.FilenameOfLineNumber(0), "");

    QByteArray bytes;
    {
        kv::StreamWriter w(bytes);
        ASSERT_TRUE(list.SaveToStream(w));
    }
    // Names under the program's own folder are saved with that folder replaced, so the saved bytes
    // never hold its path.
    EXPECT_FALSE(bytes.contains(app.toUtf8())); // stored under the placeholder
    TLinewiseFilenamelist back(h.get(), 0);
    kv::StreamReader r(bytes);
    ASSERT_TRUE(back.ReadFromStream(r));
    back.EnsureOrderTableAllocated();
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(back.GetFilename(k), sorted[k]) << k;
    EXPECT_EQ(back.FilenameOfLineNumber(1), "/data/zeta.txt");
    // None of the sample texts exists on disk, and the status read back records that.
    EXPECT_EQ(back.Entry(0)->data.filestatus, 2); // missing on disk
    EXPECT_EQ(back.FilenameOfLineNumber(2), app + "/alpha.txt");

    // The search finds "DATA" in both "/data/..." names regardless of case, so the count is 2 and
    // the names then read "/new/...".
    EXPECT_EQ(back.DoAFilenameSearchAndReplace("DATA", "new", true), 2);
    EXPECT_EQ(back.FilenameOfLineNumber(1), "/new/zeta.txt");
}

TEST(ZudoveranceLine, WordPositionListsGrowCopyAndEmpty)
{
    TSortInfoRecList l;
    EXPECT_TRUE(l.empty());
    EXPECT_EQ(l.begin(), l.end());
    // Nine pushes make coll_length run 1 to 9 and barrier cycle 0, 1, 2; the copy's lengths
    // therefore add up to 45.
    for (int i = 0; i < 9; ++i)
        l.push_back({ int16_t(i), int16_t(i + 1), uint8_t(i % 3), 0 });
    ASSERT_EQ(l.size(), 9u);
    TSortInfoRecList copy = l;
    l.resize(12); // three empty positions after the nine
    EXPECT_EQ(l[8].start_position, 8);
    EXPECT_EQ(l[11].coll_length, 0);
    int sum = 0;
    for (const TSortInfoRec& s : copy)
        sum += s.coll_length;
    EXPECT_EQ(sum, 45);
    TSortInfoRecList moved = std::move(copy);
    EXPECT_EQ(moved.size(), 9u);
    EXPECT_EQ(moved.back().start_position, 8);
    copy = moved; // a moved-from list takes a copy again
    EXPECT_EQ(copy.size(), 9u);
    l.clear();
    EXPECT_TRUE(l.empty());
    l.resize(0);
    // After clear, resizing to zero must leave no storage behind, so data() is null.
    EXPECT_EQ(l.data(), nullptr);
}

TEST(ZudoveranceLine, SideWordsOfAnySizeKeepTheirWordsThroughCopiesAndMoves)
{
    // As lines have them, none, and more than a block of the lines' memory
    // holds (a stored line may give any counts).
    const std::pair<size_t, size_t> counts[]
        = { { 0, 0 }, { 1, 0 }, { 0, 3 }, { 2, 2 }, { 45, 46 }, { 20000, 30000 }, { 3, 1 } };
    // Each word's bytes depend on its side and index, so words landing in the wrong list, the
    // wrong side or the wrong place would fail the memcmp in holds.
    const auto word = [](size_t side, size_t i) {
        return TSortInfoRec { int16_t(i), int16_t(side * 7 + i % 5 + 1), uint8_t(i % 3), uint8_t(side) };
    };
    const auto holds = [&](const TSideWords& s, size_t nLeft, size_t nRight) {
        if (s.LeftCount() != nLeft || s.RightCount() != nRight)
            return false;
        for (size_t side = 0; side < 2; ++side)
            for (size_t i = 0; i < (side == 0 ? nLeft : nRight); ++i) {
                const TSortInfoRec w = word(side, i);
                if (std::memcmp(side == 0 ? &s.Left()[i] : &s.Right()[i], &w, sizeof w) != 0)
                    return false;
            }
        return true;
    };
    // All kept at once: no list's words may lie in another's.
    std::vector<TSideWords> made(std::size(counts)), copies, moved;
    // Every list and its copy stay alive together, from none up to 20000 left and 30000 right
    // words, so storage shared between lists would show as changed words.
    for (size_t c = 0; c < std::size(counts); ++c) {
        const auto [nLeft, nRight] = counts[c];
        std::vector<TSortInfoRec> left, right;
        for (size_t i = 0; i < nLeft; ++i)
            left.push_back(word(0, i));
        for (size_t i = 0; i < nRight; ++i)
            right.push_back(word(1, i));
        made[c].Assign(left.data(), nLeft, right.data(), nRight);
        copies.push_back(made[c]);
    }
    // Moving a list out and then assigning another list of a different size into its place checks
    // that a moved-from list still takes a copy correctly.
    for (size_t c = 0; c < std::size(counts); ++c) {
        moved.push_back(std::move(made[c]));
        made[c] = copies[(c + 1) % copies.size()]; // a copy of another size in its place
    }
    for (size_t c = 0; c < std::size(counts); ++c) {
        const auto [nLeft, nRight] = counts[c];
        SCOPED_TRACE(testing::Message() << nLeft << " left, " << nRight << " right");
        EXPECT_TRUE(holds(copies[c], nLeft, nRight));
        EXPECT_TRUE(holds(moved[c], nLeft, nRight));
        const auto [nextLeft, nextRight] = counts[(c + 1) % std::size(counts)];
        EXPECT_TRUE(holds(made[c], nextLeft, nextRight));
    }
    // Clear gives back the storage, after which Left() is null.
    moved[0].Clear();
    EXPECT_EQ(moved[0].Left(), nullptr);
}
