// Indexes made the way the word-list maker makes them: from the cutter's
// running words, and from a folder of texts through MakeWordlist.
#include "index_test_support.h"

#include "resource_strings.h"
#include "char_types.h"
#include "kv_test_support.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

using namespace kv::test;

// A chunk as the text reader hands it over; "§" is a sentence-end marker and
// "¶" a paragraph-end marker.
struct Chunk {
    std::u16string text;
    std::vector<uint16_t> kinds;
};
Chunk chunkOf(const QString& s)
{
    Chunk c;
    c.text.assign(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
    c.kinds.assign(c.text.size() + 2, 0);
    kv::fillCharTypes(c.text.data(), c.text.size(), c.kinds.data());
    for (size_t i = 0; i < c.text.size(); ++i)
        if (c.text[i] == u'§' || c.text[i] == u'¶')
            c.kinds[i] = c.text[i] == u'§' ? 0x8800 + 15 : 0x8800 + 17;
    return c;
}

// Words of any length up to 49 characters, each counted.
TWordlistMakeSettings cutterSettings(bool numbers)
{
    TWordlistMakeSettings s;
    s.wl.minWordLength = 1;
    s.wl.maxWordLength = 49;
    s.wl.minFrequency = 1;
    s.wl.sttrSection = 1000;
    s.includeNumbers = numbers;
    return s;
}

TEST(IndexFromTheCutter, MarksComeFromPunctuationAndEndMarkers)
{
    ScratchDir dir;
    const QString base = dir.file("cut");
    const TWordlistMakeSettings s = cutterSettings(true);
    auto holder = indexHolder();
    TIndexHandler h(holder.get(), 0, base);
    ASSERT_TRUE(h.LoadedTheFiles());
    TWordlistTree tree(s);
    tree.SetRunningWordSink(&h);
    // The first chunk ends on a word whose marker opens the next chunk.
    const QString chunks[] = { QStringLiteral("one two"), QStringLiteral("§ three¶ four, five") };
    tree.StartText(1);
    ASSERT_TRUE(h.StartOfText(tree, tree.CountedWords(), 40));
    int64_t offset = 0;
    for (const QString& text : chunks) {
        Chunk c = chunkOf(text);
        ASSERT_TRUE(tree.Processed_Buffer(c.text.data(), c.kinds.data(), int64_t(c.text.size()), 0,
            [offset](int64_t i) { return offset + i; }));
        offset += text.size();
    }
    tree.EndText(40);
    TSectionStartsList sections { { QStringLiteral("<div>"), 8 } };
    ASSERT_TRUE(h.EndOfText(sections));
    EXPECT_TRUE(sections.empty()); // moved into the index
    ASSERT_TRUE(h.Save(h.Notes, h.GridHeadings)) << h.LastError().toStdString();

    const std::vector<TTokensFileRec> t = tokensOf(base);
    ASSERT_EQ(t.size(), 5u);
    const uint32_t marks[] = { 0, 0x20000000, 0x40000000, 0x10000000, 0x80000000 };
    const int32_t bytes[] = { 0, 4, 9, 16, 22 };
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].word_type_number, marks[i] | uint32_t(i)) << i;
        EXPECT_EQ(t[i].file_byte_position, bytes[i]) << i;
        EXPECT_EQ(t[i].file_number, 1);
    }
    auto again = indexHolder();
    TIndexHandler o(again.get(), 2, base);
    ASSERT_TRUE(o.LoadedTheFiles());
    ASSERT_EQ(o.fMarkupSectionStarts.size(), 1u);
    EXPECT_EQ(o.fMarkupSectionStarts[0].bytePos, 8);
}

// Each section start found while a text is cut is stored with that text's
// number, so that it is placed in its own text whatever the texts' sizes.
TEST(IndexFromTheCutter, SectionStartsKeepTheNumbersOfTheirTexts)
{
    ScratchDir dir;
    const QString base = dir.file("sections");
    const TWordlistMakeSettings s = cutterSettings(true);
    // Builds the index (mode 0), each text with one section start of the given
    // tag at byte 10.
    const auto build = [&](int mode, const QStringList& tags) {
        auto holder = indexHolder();
        TIndexHandler h(holder.get(), mode, base);
        ASSERT_TRUE(h.LoadedTheFiles() && h.ReadyToStartComputing()) << h.LastError().toStdString();
        TWordlistTree tree(s);
        tree.SetRunningWordSink(&h);
        for (int i = 0; i < tags.size(); ++i) {
            tree.StartText(i + 1);
            ASSERT_TRUE(h.StartOfText(tree, tree.CountedWords(), 40));
            Chunk c = chunkOf(QStringLiteral("one two three"));
            ASSERT_TRUE(tree.Processed_Buffer(c.text.data(), c.kinds.data(), int64_t(c.text.size()), 0,
                [](int64_t i) { return i; }));
            tree.EndText(40);
            TSectionStartsList sections { { tags[i], 10 } };
            ASSERT_TRUE(h.EndOfText(sections)) << h.LastError().toStdString();
        }
        // The texts' rows go into the index's statistics, as after a word list.
        TKVStatsList texts(holder.get(), 0);
        for (int i = 0; i < tags.size(); ++i)
            texts.Add(std::make_unique<TStatsEntry>(TOne_text_stats_rec {}, &texts, false));
        ASSERT_TRUE(h.ProcessAfterWordHandling({}, texts)) << h.LastError().toStdString();
    };
    const auto stored = [&] {
        auto holder = indexHolder();
        TIndexHandler o(holder.get(), 2, base);
        EXPECT_TRUE(o.LoadedTheFiles()) << o.LastError().toStdString();
        QStringList out;
        for (const TSectionStartHolder& start : o.fMarkupSectionStarts)
            out << QStringLiteral("%1@%2:%3").arg(start.tag).arg(start.bytePos).arg(start.text);
        return out;
    };
    build(0, { QStringLiteral("<s1>"), QStringLiteral("<s2>") });
    EXPECT_EQ(stored(), QStringList({ "<s1>@10:1", "<s2>@10:2" }));
    // A text added to the index numbers its start after the texts already there.
    build(1, { QStringLiteral("<s3>") });
    EXPECT_EQ(stored(), QStringList({ "<s1>@10:1", "<s2>@10:2", "<s3>@10:3" }));
}

// The running words a tree tells a sink that takes them one at a time, with
// the marks of the end markers after them, per text.
struct WordByWord : TRunningWordSink {
    const TWordlistTree* tree = nullptr;
    struct Told {
        QString word;
        uint32_t marks;
        int64_t byte, running;
        int32_t record;
    };
    std::vector<std::vector<Told>> texts;
    void RunningWord(int32_t record, uint32_t marks, int64_t bytePosition, int64_t runningWords) override
    {
        texts.back().push_back({ tree->RecordWord(record).toString(), marks, bytePosition, runningWords, record });
    }
    void MarkLastWord(uint32_t marks) override
    {
        if (!texts.back().empty())
            texts.back().back().marks |= marks;
    }
};

// Texts over a small vocabulary (a seed word and a number among them), with
// commas, sentence and paragraph ends; each cut into chunks between words.
std::vector<std::vector<QString>> chunkedTexts(std::mt19937& rng, int texts)
{
    static const QStringList vocab = QStringLiteral("the of and to in a is that M_8z it was 1611 \u00E9t\u00E9 he")
                                         .split(QLatin1Char(' '));
    std::vector<std::vector<QString>> out;
    for (int t = 0; t < texts; ++t) {
        std::vector<QString> chunks { QString() };
        const int words = t == 1 ? 0 : 1 + int(rng() % 300);
        for (int i = 0; i < words; ++i) {
            chunks.back() += vocab[int(rng() % uint32_t(vocab.size()) * (rng() % 3) / 2)];
            const uint32_t r = rng() % 12;
            chunks.back() += r == 0 ? QStringLiteral("§ ")
                : r == 1            ? QStringLiteral("¶ ")
                : r == 2            ? QStringLiteral(", ")
                                    : QStringLiteral(" ");
            if (rng() % 40 == 0)
                chunks.emplace_back(r == 3 ? QStringLiteral("§ ") : QString()); // a marker may open a chunk
        }
        out.push_back(chunks);
    }
    return out;
}

// Feeds the chunked texts through a tree on `threads` threads to sink (an
// index when index is given: told of each text's start and end).
void cutInto(TRunningWordSink& sink, TIndexHandler* index, const std::vector<std::vector<QString>>& texts, int threads)
{
    TWordlistTree tree(cutterSettings(false));
    tree.SetRunningWordSink(&sink);
    tree.UseThreads(threads);
    if (auto* w = dynamic_cast<WordByWord*>(&sink))
        w->tree = &tree;
    int32_t n = 0;
    for (const std::vector<QString>& chunks : texts) {
        tree.StartText(++n);
        if (auto* w = dynamic_cast<WordByWord*>(&sink))
            w->texts.emplace_back();
        int64_t offset = 0;
        for (const QString& c : chunks)
            offset += c.size();
        if (index) {
            ASSERT_TRUE(index->StartOfText(tree, tree.CountedWords(), 2 * offset));
        }
        offset = 0;
        for (const QString& text : chunks) {
            Chunk c = chunkOf(text);
            // Two bytes a character, from 3.
            ASSERT_TRUE(tree.Processed_Buffer(c.text.data(), c.kinds.data(), int64_t(c.text.size()), 0,
                [offset](int64_t i) { return 3 + 2 * (offset + i); },
                [](int64_t, uint32_t*, uint32_t& stride) { stride = 2; }));
            offset += text.size();
        }
        tree.EndText(2 * offset);
        TSectionStartsList sections;
        if (index) {
            ASSERT_TRUE(index->EndOfText(sections)) << index->LastError().toStdString();
        }
    }
}

TEST(IndexFromTheCutter, ChunksOnThreadsGiveTheIndexOfTheWordsOneByOne)
{
    std::mt19937 rng(1214);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const std::vector<std::vector<QString>> texts = chunkedTexts(rng, 2 + round);
        ScratchDir dir;
        // The words as the tree tells them one by one, handed to an index.
        WordByWord told;
        cutInto(told, nullptr, texts, 0);
        auto holder = indexHolder();
        TIndexHandler byWord(holder.get(), 0, dir.file("byword"));
        byWord.write_buffer_records = 1 + size_t(round) * 7;
        byWord.event_batch_records = 1 + size_t(round) * 5;
        ASSERT_TRUE(byWord.LoadedTheFiles() && byWord.ReadyToStartComputing());
        int64_t running = 0;
        for (size_t t = 0; t < told.texts.size(); ++t) {
            byWord.SetRunningWordsAtFileStart(running);
            for (const WordByWord::Told& w : told.texts[t])
                ASSERT_TRUE(byWord.HandleAWord(w.word, w.marks, w.running, w.byte, int32_t(t + 1)));
            if (!told.texts[t].empty())
                running = told.texts[t].back().running;
            ASSERT_TRUE(byWord.MakeLastEntryEOT());
        }
        ASSERT_TRUE(byWord.Save(byWord.Notes, byWord.GridHeadings)) << byWord.LastError().toStdString();
        for (const int threads : { 0, 3 }) {
            SCOPED_TRACE(threads);
            const QString base = dir.file(QStringLiteral("cut%1").arg(threads));
            auto h2 = indexHolder();
            TIndexHandler byChunk(h2.get(), 0, base);
            byChunk.write_buffer_records = byWord.write_buffer_records;
            ASSERT_TRUE(byChunk.LoadedTheFiles() && byChunk.ReadyToStartComputing());
            cutInto(byChunk, &byChunk, texts, threads);
            ASSERT_TRUE(byChunk.Save(byChunk.Notes, byChunk.GridHeadings)) << byChunk.LastError().toStdString();
            for (const char* ext : { ".tokens", ".types" }) {
                const QByteArray want = readAll(dir.file("byword") + ext);
                EXPECT_FALSE(want.isEmpty());
                EXPECT_TRUE(unstamped(readAll(base + ext)) == unstamped(want)) << ext;
            }
        }
    }
}

// A random run of n places of a chunk, numbered in the order first met: a
// new place about one time in newOneIn, else one met before.
std::vector<uint32_t> randomPlaces(uint32_t seed, size_t n, uint32_t newOneIn)
{
    std::mt19937 rng(seed);
    std::vector<uint32_t> places;
    for (uint32_t met = 0; places.size() < n;) {
        const uint32_t p = rng() % newOneIn == 0 ? met : rng() % (met + 1);
        met += p == met ? 1 : 0;
        places.push_back(p);
    }
    return places;
}

TEST(IndexFromTheCutter, WordsAppendedThenLinkedMakeTheChunkAddMakes)
{
    // Place sequences: one place, places met once, a place met again far on,
    // new places between old ones, and a long random run.
    std::vector<std::vector<uint32_t>> cases = { { 0 }, { 0, 1, 2 }, { 0, 0, 0 }, { 0, 1, 0, 2, 1, 0 },
        { 0, 1, 2, 3, 4, 0, 4, 3, 2, 1 } };
    cases.push_back(randomPlaces(3, 5000, 8));
    for (const std::vector<uint32_t>& places : cases) {
        TRunningWordChunk added, linked;
        for (size_t i = 0; i < places.size(); ++i) {
            const auto marks = uint32_t(i % 8);
            added.Add(places[i], marks, uint32_t(3 * i), int64_t(2 * i + 1));
            linked.Append(places[i], marks, uint32_t(3 * i), int64_t(2 * i + 1));
        }
        linked.Link();
        ASSERT_EQ(linked.tokens.size(), added.tokens.size());
        for (size_t k = 0; k < added.tokens.size(); ++k) {
            EXPECT_EQ(linked.tokens[k].word, added.tokens[k].word) << k;
            EXPECT_EQ(linked.tokens[k].next, added.tokens[k].next) << k;
            EXPECT_EQ(linked.tokens[k].byteOffset, added.tokens[k].byteOffset) << k;
        }
        EXPECT_EQ(linked.first, added.first);
        EXPECT_EQ(linked.last, added.last);
        EXPECT_EQ(linked.count, added.count);
        EXPECT_EQ(linked.lastRunning, added.lastRunning);
    }
}

TEST(IndexFromTheCutter, LinkedChunksKeepTheRunningWordsBetweenTokens)
{
    // Running words per token: one each, running words without a token
    // before the first token, between two tokens now and then and at one
    // place only, and a step at every token.
    const std::vector<uint32_t> places = randomPlaces(7, 3000, 5);
    const size_t n = places.size();
    const std::vector<std::function<int64_t(size_t)>> runnings = {
        [](size_t i) { return int64_t(i) + 1; },
        [](size_t i) { return int64_t(i) + 4; },
        [](size_t i) { return int64_t(i) + 1 + int64_t(i / 700) * 3; },
        [n](size_t i) { return int64_t(i) + 1 + (i >= n / 2 ? 9 : 0); },
        [](size_t i) { return int64_t(3 * i) + 2; },
    };
    for (size_t c = 0; c < runnings.size(); ++c) {
        TRunningWordChunk added, linked;
        for (size_t i = 0; i < n; ++i) {
            added.Add(places[i], 0, uint32_t(i), runnings[c](i));
            linked.Append(places[i], 0, uint32_t(i), runnings[c](i));
        }
        linked.Link();
        EXPECT_EQ(linked.lastRunning, added.lastRunning) << c;
        EXPECT_EQ(linked.last, added.last) << c;
        // A chunk cleared and filled again starts afresh.
        linked.clear();
        linked.Append(0, 0, 0, 1);
        linked.Append(1, 0, 1, 2);
        linked.Link();
        EXPECT_EQ(linked.lastRunning, (std::vector<int64_t> { 1, 2 })) << c;
    }
}

// A sink fed chunk by chunk by hand: two places that count in one record (as
// the word plug-in joins spellings) and a place in none (a word it drops).
TEST(IndexFromTheCutter, PlacesSharingAWordOrInNoRecordAreRegrouped)
{
    ScratchDir dir;
    WordByWord told;
    TWordlistMakeSettings s;
    s.wl.minWordLength = 1;
    TWordlistTree tree(s);
    told.tree = &tree;
    told.texts.emplace_back();
    tree.SetRunningWordSink(&told);
    tree.StartText(1);
    Chunk c = chunkOf(QStringLiteral("cat dog "));
    ASSERT_TRUE(tree.Processed_Buffer(c.text.data(), c.kinds.data(), int64_t(c.text.size()), 0));
    ASSERT_EQ(told.texts[0].size(), 2u);
    const int32_t cat = told.texts[0][0].record, dog = told.texts[0][1].record;

    // Places 0 "cat", 1 "cat" again, 2 dropped, 3 "dog":
    // cat(p0) x(p2) cat(p1) dog(p3) cat(p0), with a sentence end after x.
    TRunningWordChunk chunk;
    chunk.byteBase = 100;
    const uint32_t end = 2u << TRunningWordChunk::kMarksShift;
    chunk.tokens = { { 0, 4, 0 }, { 2 | end, -1, 4 }, { 1, -1, 6 }, { 3, -1, 10 }, { 0, -1, 14 } };
    chunk.first = { 0, 2, 1, 3 };
    chunk.last = { 4, 2, 1, 3 };
    chunk.count = { 2, 1, 1, 1 };
    chunk.lastRunning = { 5, 3, 2, 4 };
    const auto build = [&](const QString& base, bool byChunks) {
        auto holder = indexHolder();
        TIndexHandler h(holder.get(), 0, base);
        EXPECT_TRUE(h.LoadedTheFiles() && h.ReadyToStartComputing());
        if (byChunks) {
            EXPECT_TRUE(h.StartOfText(tree, 0, 200));
            TRunningWordChunk copy = chunk;
            h.RunningWords(copy, { cat, cat, -1, dog }, 0);
            TSectionStartsList none;
            EXPECT_TRUE(h.EndOfText(none));
        } else {
            h.SetRunningWordsAtFileStart(0);
            h.HandleAWord(u"cat", 2, 1, 100, 1); // the end after the dropped word is its
            h.HandleAWord(u"cat", 0, 3, 106, 1);
            h.HandleAWord(u"dog", 0, 4, 110, 1);
            h.HandleAWord(u"cat", 0, 5, 114, 1);
            h.MakeLastEntryEOT();
        }
        EXPECT_TRUE(h.Save(h.Notes, h.GridHeadings)) << h.LastError().toStdString();
    };
    build(dir.file("chunk"), true);
    build(dir.file("word"), false);
    for (const char* ext : { ".tokens", ".types" })
        EXPECT_TRUE(unstamped(readAll(dir.file("chunk") + ext)) == unstamped(readAll(dir.file("word") + ext))) << ext;
    const std::vector<TTokensFileRec> t = tokensOf(dir.file("chunk"));
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(int32_t(t[0].next_known_token), 1);
    EXPECT_EQ(int32_t(t[1].next_known_token), 3);
    EXPECT_EQ(uint32_t(t[0].word_type_number), 0x20000000u);
}

// Byte positions of the whole word w in a text, any case: the places an
// index of the text must give for it.
std::vector<uint32_t> grepPositions(const QByteArray& text, const char* w)
{
    std::vector<uint32_t> at;
    const QRegularExpression re(QStringLiteral("\\b%1\\b").arg(QLatin1String(w)),
        QRegularExpression::CaseInsensitiveOption);
    const QString s = QString::fromLatin1(text);
    for (auto it = re.globalMatch(s); it.hasNext();)
        at.push_back(uint32_t(it.next().capturedStart()));
    return at;
}

// Makes (mode 0) or extends (mode 1) the index at base from the named texts
// of dir, ignoring case.
bool makeIndexOf(const ScratchDir& dir, const std::vector<const char*>& names, const QString& base, int mode)
{
    std::vector<TChosenFileDetailsFullRec> chosen;
    for (const char* name : names) {
        TChosenFileDetailsFullRec d;
        d.folderName = dir.path();
        d.base.name = QString::fromLatin1(name);
        chosen.push_back(d);
    }
    auto h = indexHolder();
    h->WordlistSettings.SetAllDefaults();
    h->WordlistSettings.caseSensitive = 0;
    h->WordlistSettings.minWordLength = 1;
    h->WordlistSettings.maxWordLength = 49;
    QString why;
    EXPECT_TRUE(StartAnIndexHandler(*h, base, mode, &why)) << why.toStdString();
    int converted = 0;
    const bool ok = h->MakeWordlist(chosen, 0, kv::lkIndex, converted);
    EXPECT_TRUE(ok) << h->error_message.toStdString();
    return ok;
}

TEST(IndexFromTexts, MadeAsAWordListOfKindTwentyThreeAndExtended)
{
    ScratchDir dir;
    const QByteArray texts[] = { "In the beginning God created the heaven and the earth.\n",
        "And the earth was without form, and void; and darkness was upon the face of the deep.\n",
        "The end." };
    const char* names[] = { "one.txt", "two.txt", "three.txt" };
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(writeAll(dir.file(QString::fromLatin1(names[i])), texts[i]));
    const QString base = dir.file("genesis");
    const auto make = [&](int mode, std::initializer_list<int> which) {
        std::vector<const char*> chosen;
        for (int i : which)
            chosen.push_back(names[i]);
        return makeIndexOf(dir, chosen, base, mode);
    };
    ASSERT_TRUE(make(0, { 0, 1 }));
    {
        auto holder = indexHolder();
        TIndexHandler o(holder.get(), 2, base);
        ASSERT_TRUE(o.LoadedTheFiles()) << o.LastError().toStdString();
        ASSERT_EQ(o.fStats->Count(), 2);
        EXPECT_EQ(o.CurrentTokenIndexSize(), 10 + 17);
        for (const char* w : { "THE", "AND", "EARTH", "WAS", "DEEP" }) {
            SCOPED_TRACE(w);
            TLinewiseJumpToList found;
            ASSERT_TRUE(o.AddListOfAllContextsTo(QString::fromLatin1(w), found));
            std::vector<std::pair<int32_t, uint32_t>> got, want;
            for (int32_t i = 0; i < found.Count(); ++i)
                got.emplace_back(found.Item(i).file_number, found.Item(i).byte_position);
            for (int t = 0; t < 2; ++t)
                for (uint32_t p : grepPositions(texts[t], w))
                    want.emplace_back(t, p);
            EXPECT_EQ(got, want);
        }
        const TIndexTypeRec* the = o.PointerFromWordType(o.WordNumberFromWord(u"THE"));
        ASSERT_NE(the, nullptr);
        EXPECT_EQ(the->r.freq, 6);
        EXPECT_EQ(the->r.n_texts, 2);
        // "form," is followed by punctuation; the last word of a text ends it.
        TTokenRecAndPlaceList form, deep;
        ASSERT_TRUE(o.ListOfAllContextsToAWord(u"FORM", form));
        ASSERT_TRUE(o.ListOfAllContextsToAWord(u"DEEP", deep));
        ASSERT_EQ(form.size(), 1u);
        EXPECT_TRUE(TypeRecIsPunctEnd(form[0].data.word_type_number));
        EXPECT_TRUE(TypeRecIsTextEnd(deep[0].data.word_type_number));
    }
    ASSERT_TRUE(make(1, { 2 }));
    auto holder = indexHolder();
    TIndexHandler o(holder.get(), 2, base);
    ASSERT_TRUE(o.LoadedTheFiles()) << o.LastError().toStdString();
    ASSERT_EQ(o.fStats->Count(), 3);
    EXPECT_TRUE(o.fStats->GetFilename(2).endsWith(QStringLiteral("three.txt")));
    TLinewiseJumpToList the;
    ASSERT_TRUE(o.AllContextsOf(QStringLiteral("THE END"), the));
    ASSERT_EQ(the.Count(), 1);
    EXPECT_EQ(the.Item(0).file_number, 2);
    EXPECT_EQ(the.Item(0).byte_position, 0u);
    EXPECT_EQ(o.PointerFromWordType(o.WordNumberFromWord(u"THE"))->r.n_texts, 3);
    EXPECT_TRUE(o.Notes.contains(_KVAddingToIndex));
}

// A phrase's places come from the index alone: with the texts gone it finds
// every place grep found in them, in an index of many thousand records (the
// records of a phrase and those of its rarest word's chain read far apart),
// at both ends of the index, across a long phrase, and never across texts.
TEST(IndexFromTexts, PhrasesFoundInTheIndexWithTheTextsGone)
{
    ScratchDir dir;
    const QStringList vocab = QStringLiteral("KA LO MI NU PE RO SU TI").split(QLatin1Char(' '));
    std::mt19937 rng(7);
    std::discrete_distribution<int> pick({ 8, 7, 6, 5, 4, 3, 2, 1 });
    // ZED, the rare word, opens both texts and closes the second.
    std::vector<QStringList> words(2);
    for (QStringList& w : words)
        for (int i = 0; i < 2500; ++i)
            w << vocab[pick(rng)];
    for (const int at : { 0, 700, 1333, 2400 })
        words[0][at] = QStringLiteral("ZED");
    for (const int at : { 0, 90, 1999, 2499 })
        words[1][at] = QStringLiteral("ZED");
    const char* names[] = { "a.txt", "b.txt" };
    QByteArray texts[2];
    for (int t = 0; t < 2; ++t) {
        texts[t] = words[size_t(t)].join(QLatin1Char(' ')).toLatin1() + "\n";
        ASSERT_TRUE(writeAll(dir.file(QString::fromLatin1(names[t])), texts[t]));
    }
    const QString base = dir.file("zed");
    ASSERT_TRUE(makeIndexOf(dir, { names[0], names[1] }, base, 0));
    const auto span = [&](int t, int from, int count) { return words[size_t(t)].mid(from, count).join(QLatin1Char(' ')); };
    const QString phrases[] = {
        span(0, 0, 3), // at the start of the index
        span(1, 2497, 3), // at its end, the rare word last
        span(0, 1300, 90), // longer than a block, the rare word inside
        span(1, 1990, 12),
        QStringLiteral("ZED ") + vocab[0],
        vocab[0] + QLatin1Char(' ') + vocab[1], // common words only
        span(0, 2498, 2) + QLatin1Char(' ') + span(1, 0, 2), // runs on into the next text
    };
    std::vector<std::vector<std::pair<int32_t, uint32_t>>> want;
    for (const QString& p : phrases) {
        want.emplace_back();
        for (int t = 0; t < 2; ++t)
            for (uint32_t at : grepPositions(texts[t], p.toLatin1().constData()))
                want.back().emplace_back(t, at);
    }
    for (const char* name : names)
        ASSERT_TRUE(QFile::remove(dir.file(QString::fromLatin1(name))));

    auto holder = indexHolder();
    TIndexHandler o(holder.get(), 2, base);
    ASSERT_TRUE(o.LoadedTheFiles()) << o.LastError().toStdString();
    for (size_t k = 0; k < std::size(phrases); ++k) {
        SCOPED_TRACE(phrases[k].left(60).toStdString());
        TLinewiseJumpToList list;
        ASSERT_TRUE(o.AllContextsOf(phrases[k], list)) << o.LastError().toStdString();
        std::vector<std::pair<int32_t, uint32_t>> got;
        for (int32_t i = 0; i < list.Count(); ++i)
            got.emplace_back(list.Item(i).file_number, list.Item(i).byte_position);
        EXPECT_EQ(got, want[k]);
        EXPECT_EQ(got.empty(), k + 1 == std::size(phrases));
    }
}

} // namespace
