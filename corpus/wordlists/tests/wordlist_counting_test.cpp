// The counting tree behind every word list: the same list as a plain count,
// on threads and in chunks, its exact key table, its arena and pages, and its
// running-word sink.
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
#include "dispersion.h"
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

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <thread>
#include <tuple>

namespace {

using namespace make_wordlist_test;

// The plain search tree the word list's counting stands in for: one record
// per (word, tag) in a TGeneral_Tree ordered by the word lists' compare.
struct LiteralWordTree : TGeneral_Tree {
    struct Rec {
        QString w;
        int32_t f = 1, n_files = 1, file = 0;
    };
    std::vector<std::unique_ptr<Rec>> owned;
    int32_t currentFile = 0;
    LiteralWordTree()
    {
        SetCompareFunctionOfObject([](void* a, void* b) {
            const auto& coll = kv::Collator::forLcid(1033, true);
            return kv::compareWords(coll, static_cast<Rec*>(a)->w, static_cast<Rec*>(b)->w);
        });
    }
    void add(const QString& w)
    {
        auto r = std::make_unique<Rec>();
        r->w = w;
        r->file = currentFile;
        anything node;
        node.this_ = r.get();
        if (Add_One(node))
            owned.push_back(std::move(r));
    }
    void Do_Found_Match(anything_ptr& item) override
    {
        Rec* r = static_cast<Rec*>(item->this_);
        ++r->f;
        if (r->file < currentFile) {
            ++r->n_files;
            r->file = currentFile;
        }
    }
};

// A generated text as a reference counts it: its words (in capitals when the
// word is a number: "#"), where each starts, and the sentence marks.
struct GeneratedText {
    QString text;
    std::vector<std::pair<QString, int64_t>> words; // word, position in the text
    std::vector<int32_t> sentenceLengths;
};

GeneratedText generateText(std::mt19937& rng, const std::vector<QString>& vocab,
    std::discrete_distribution<int>& zipf, int words, bool tagged)
{
    GeneratedText g;
    int32_t sentence = 0;
    for (int n = 0; n < words; ++n) {
        const int64_t at = g.text.size();
        if (tagged && rng() % 11 == 0)
            g.text += QStringLiteral("<N>"); // a kept tag: the word starts with it
        const bool number = rng() % 23 == 0;
        const QString w = number ? QString::number(rng() % 3000) : vocab[size_t(zipf(rng))];
        g.words.emplace_back(number ? QStringLiteral("#") : w, at);
        g.text += w;
        ++sentence;
        if (rng() % 7 == 0) {
            g.text += QStringLiteral("§");
            g.sentenceLengths.push_back(sentence);
            sentence = 0;
        }
        g.text += rng() % 5 == 0 ? QStringLiteral(", ") : QStringLiteral(" ");
    }
    if (sentence > 0)
        g.sentenceLengths.push_back(sentence);
    return g;
}

// Words of 2-7 letters, some capitalised, some with an accented letter.
std::vector<QString> vocabulary(std::mt19937& rng, int size)
{
    std::vector<QString> vocab;
    for (int i = 0; i < size; ++i) {
        QString w;
        for (int n = 2 + int(rng() % 6); n > 0; --n)
            w += QChar(u'a' + char16_t(rng() % 26));
        if (rng() % 5 == 0)
            w[0] = w[0].toUpper();
        if (rng() % 9 == 0)
            w += QChar(0x00E9);
        vocab.push_back(w);
    }
    return vocab;
}

std::discrete_distribution<int> zipfOf(int size)
{
    std::vector<double> weights;
    for (int i = 1; i <= size; ++i)
        weights.push_back(1.0 / i);
    return std::discrete_distribution<int>(weights.begin(), weights.end());
}

// Cuts at `cuts` random places of the text, or only between words.
std::vector<int64_t> chunkEnds(std::mt19937& rng, const QString& text, int cuts, bool anywhere)
{
    std::set<int64_t> ends { int64_t(text.size()) };
    while (int(ends.size()) <= cuts) {
        int64_t at = int64_t(rng() % uint32_t(text.size()));
        if (!anywhere)
            at = text.indexOf(u' ', at) + 1;
        if (at > 0 && at < text.size())
            ends.insert(at);
    }
    return { ends.begin(), ends.end() };
}

// Mean and sample standard deviation as the statistics give them.
kv::TUnitLengthStats unitStats(const std::vector<int32_t>& lengths)
{
    kv::TUnitLengthStats u;
    u.count = int32_t(lengths.size());
    double sum = 0, sumsq = 0;
    for (int32_t l : lengths)
        sum += l, sumsq += double(l) * l;
    if (u.count > 0) {
        const double mean = sum / u.count;
        u.mean = float(mean);
        u.sd = u.count < 2 ? 0.0f
                           : float(std::sqrt(std::max(0.0, (sumsq - u.count * mean * mean) / (u.count - 1))));
    }
    return u;
}

// Made on `threads` threads (0: the caller's), each text in chunks.
struct Fed {
    std::vector<TOne_text_stats_rec> texts;
    TOne_text_stats_rec overall;
    std::unique_ptr<T_WholeWordlistHolder> holder;
    int threads = 0; // the threads the tree took
};

Fed feed(const TWordlistMakeSettings& s, int threads, const std::vector<QString>& texts,
    const std::vector<std::vector<int64_t>>& ends, int64_t total)
{
    TWordlistTree tree(s);
    tree.UseThreads(threads);
    tree.total_bytes = total;
    Fed f;
    std::vector<Chunk> chunks;
    int64_t corpus = 0;
    for (size_t t = 0; t < texts.size(); ++t) {
        const Chunk c = chunkOf(texts[t].toUtf8().constData());
        tree.StartText(int32_t(t + 1));
        int64_t from = 0;
        for (const int64_t end : ends[t]) {
            // Each chunk in storage of its own that is overwritten once handed
            // over, as the reader reuses its buffers.
            std::u16string text = c.text.substr(size_t(from), size_t(end - from));
            std::vector<uint16_t> kinds(c.kinds.begin() + from, c.kinds.begin() + end);
            kinds.resize(kinds.size() + 2, 0);
            EXPECT_TRUE(tree.Processed_Buffer(text.data(), kinds.data(), end - from, corpus + from));
            std::fill(text.begin(), text.end(), u'x');
            std::fill(kinds.begin(), kinds.end(), uint16_t(0x8800 + 15));
            from = end;
        }
        f.texts.push_back(tree.EndText(int64_t(c.text.size())));
        corpus += int64_t(c.text.size());
    }
    f.holder = newHolder();
    tree.MakeEntries(*f.holder->fWLWords);
    f.overall = tree.OverallStats();
    f.threads = tree.ThreadsInUse();
    return f;
}

// The same entries in the same order: word, affix, counts and dispersion.
void expectSameEntries(const TKVWordList& got, const TKVWordList& want)
{
    ASSERT_EQ(got.Count(), want.Count());
    for (int32_t i = 0; i < want.Count(); ++i) {
        const auto& a = want.Entry(i)->data;
        const auto& b = got.Entry(i)->data;
        ASSERT_EQ(std::tie(a.w, a.prefix(), a.freq, a.n_files, a.dispersion),
            std::tie(b.w, b.prefix(), b.freq, b.n_files, b.dispersion))
            << i;
        ASSERT_EQ(got.Entry(i)->GetAWordAsString(8), want.Entry(i)->GetAWordAsString(8)) << i;
    }
}

TEST(MakeWordlistCounting, SameListAndStatisticsAsAPlainCountOnGeneratedTexts)
{
    std::mt19937 rng(7);
    const std::vector<QString> vocab = vocabulary(rng, 400);
    std::discrete_distribution<int> zipf = zipfOf(400);
    std::vector<GeneratedText> generated;
    std::vector<QString> texts;
    std::vector<std::vector<int64_t>> ends;
    int64_t total = 0;
    for (int t = 0; t < 5; ++t) {
        generated.push_back(generateText(rng, vocab, zipf, t == 2 ? 40 : 3000, true));
        texts.push_back(generated.back().text);
        ends.push_back(chunkEnds(rng, texts.back(), t == 2 ? 1 : 6, false));
        total += texts.back().size();
    }

    // The reference: a plain search tree for the words, and plain counts.
    TWordlistMakeSettings s = defaults();
    s.wl.sttrSection = 50;
    constexpr int kDivisions = 6;
    for (int d = 0; d < kDivisions; ++d)
        s.byteDivisions.push_back(total * d / kDivisions);
    LiteralWordTree literal;
    std::map<QString, std::vector<int32_t>> divisions;
    std::vector<TOne_text_stats_rec> want;
    int64_t corpus = 0;
    for (size_t t = 0; t < generated.size(); ++t) {
        literal.currentFile = int32_t(t + 1);
        TOne_text_stats_rec r;
        std::set<QString> types, section;
        std::vector<int32_t> sections;
        for (const auto& [w, at] : generated[t].words) {
            literal.add(w);
            auto& d = divisions[w];
            d.resize(kDivisions);
            ++d[size_t(CorrectDivision(s.byteDivisions, total, corpus + at))];
            types.insert(w);
            section.insert(w);
            if (++r.running_words % s.wl.sttrSection == 0) {
                sections.push_back(int32_t(section.size()));
                section.clear();
            }
        }
        r.types = int32_t(types.size());
        r.sttr = unitStats(sections);
        r.sentences = unitStats(generated[t].sentenceLengths);
        want.push_back(r);
        corpus += generated[t].text.size();
    }
    std::vector<std::tuple<QString, int32_t, int32_t, float>> wantEntries;
    literal.Traverse([&](anything_ptr& item) {
        const auto* r = static_cast<LiteralWordTree::Rec*>(item->this_);
        wantEntries.emplace_back(r->w, r->f, r->n_files, DispersionValue(divisions[r->w]));
    });
    ASSERT_GT(wantEntries.size(), 300u);

    for (const int threads : { 0, 3 }) {
        SCOPED_TRACE(threads);
        const Fed f = feed(s, threads, texts, ends, total);
        std::vector<std::tuple<QString, int32_t, int32_t, float>> got;
        for (int32_t i = 0; i < f.holder->fWLWords->Count(); ++i) {
            const auto& d = f.holder->fWLWords->Entry(i)->data;
            got.emplace_back(d.w, d.freq, d.n_files, d.dispersion);
        }
        EXPECT_EQ(got, wantEntries); // in the list's word order, with no sort of its own
        ASSERT_EQ(f.texts.size(), want.size());
        for (size_t t = 0; t < want.size(); ++t) {
            SCOPED_TRACE(t);
            EXPECT_EQ(f.texts[t].running_words, want[t].running_words);
            EXPECT_EQ(f.texts[t].types, want[t].types);
            EXPECT_EQ(f.texts[t].sttr.count, want[t].sttr.count);
            EXPECT_FLOAT_EQ(f.texts[t].sttr.mean, want[t].sttr.mean);
            EXPECT_FLOAT_EQ(f.texts[t].sttr.sd, want[t].sttr.sd);
            EXPECT_EQ(f.texts[t].sentences.count, want[t].sentences.count);
            EXPECT_FLOAT_EQ(f.texts[t].sentences.mean, want[t].sentences.mean);
            EXPECT_FLOAT_EQ(f.texts[t].sentences.sd, want[t].sentences.sd);
        }
    }
}

TEST(MakeWordlistCounting, AWordMetMoreOftenThanSixteenBitsCountKeepsItsCountsPerDivision)
{
    // "alpha" is met about 100,000 times, more than a 16-bit count holds,
    // and passes that mark in one chunk or another; its counts per division
    // (and so its dispersion) against a plain count, with chunks within one
    // division and chunks across two, on the caller's thread and on threads.
    // Told a corpus of 60 % of the text, the words after that count in no
    // division, and the mark is passed there.
    std::mt19937 rng(11);
    QString text;
    std::vector<std::pair<QString, int64_t>> words;
    for (int i = 0; i < 130000; ++i) {
        // Denser towards the end, so that the divisions differ.
        const bool other = int(rng() % 130000) > i / 2;
        const QString w = other && i % 3 == 0 ? QStringLiteral("beta") : QStringLiteral("alpha");
        words.emplace_back(w, text.size());
        text += w;
        text += u' ';
    }
    for (const int64_t total : { int64_t(text.size()), int64_t(text.size()) * 6 / 10 }) {
        TWordlistMakeSettings s = defaults();
        constexpr int kDivisions = 7;
        for (int d = 0; d < kDivisions; ++d)
            s.byteDivisions.push_back(total * d / kDivisions);
        std::map<QString, std::vector<int32_t>> divisions;
        std::map<QString, int32_t> frequencies;
        for (const auto& [w, at] : words) {
            auto& d = divisions[w];
            d.resize(kDivisions);
            if (const int division = CorrectDivision(s.byteDivisions, total, at); division >= 0)
                ++d[size_t(division)];
            ++frequencies[w];
        }
        ASSERT_GT(frequencies["alpha"], 70000);
        const auto [fewest, most] = std::minmax_element(divisions["alpha"].begin(), divisions["alpha"].end());
        ASSERT_GT(*most, *fewest + 100);
        for (const int cuts : { 3, 60 }) {
            const std::vector<std::vector<int64_t>> ends { chunkEnds(rng, text, cuts, false) };
            for (const int threads : { 0, 3 }) {
                SCOPED_TRACE(testing::Message() << total << " " << cuts << " " << threads);
                const Fed f = feed(s, threads, { text }, ends, total);
                const TKVWordList& list = *f.holder->fWLWords;
                ASSERT_EQ(list.Count(), 2);
                for (int32_t i = 0; i < 2; ++i) {
                    const auto& d = list.Entry(i)->data;
                    EXPECT_EQ(d.freq, frequencies[d.w]) << d.w.toStdString();
                    EXPECT_EQ(d.dispersion, DispersionValue(divisions[d.w])) << d.w.toStdString();
                }
            }
        }
    }
}

TEST(MakeWordlistCounting, RareWordsOfManyPatternsEachGetTheDispersionOfTheirOwnCounts)
{
    // Thousands of words, each met a few times in 8 divisions in a pattern
    // of its own (more patterns than the list keeps dispersions of at once,
    // and some with up to 255 in one division), and a few met more than 255
    // times: each word's dispersion against that of its own counts.
    constexpr int kDivisions = 8;
    constexpr int kWords = 6000;
    std::mt19937 rng(41);
    std::vector<std::array<int32_t, kDivisions>> counts(kWords);
    for (int i = 0; i < kWords; ++i) {
        for (int32_t& c : counts[size_t(i)])
            c = int32_t(rng() % 4);
        if (i % 50 == 0)
            counts[size_t(i)][size_t(i / 50 % kDivisions)] = 200 + i / 50 % 56; // at most 255
        if (i % 500 == 1)
            counts[size_t(i)][size_t(i % kDivisions)] = 300; // more than 255 in all
        counts[size_t(i)][size_t(i % kDivisions)] += 1; // met at least once
    }
    // Pairs of words whose counts would read alike taken a byte a division
    // (256 + j, 0, 1 against j, 1, 1), many, so that for some pair the
    // second word comes while the first one's dispersion is still kept.
    for (int j = 0; j < 100; ++j) {
        const int32_t more = j % 5;
        counts[size_t(2 * j + 10)] = { 256 + j, 0, 1, more, 0, 0, 0, 0 };
        counts[size_t(2 * j + 11)] = { j, 1, 1, more, 0, 0, 0, 0 };
    }
    const auto wordOf = [](int i) {
        QString w = QStringLiteral("w");
        for (int n = i; n > 0; n /= 26)
            w += QChar(u'a' + n % 26);
        return w;
    };
    QString text;
    TWordlistMakeSettings s = defaults();
    for (int d = 0; d < kDivisions; ++d) {
        s.byteDivisions.push_back(text.size());
        for (int i = 0; i < kWords; ++i)
            for (int32_t k = 0; k < counts[size_t(i)][size_t(d)]; ++k)
                text += wordOf(i) + u' ';
    }
    std::map<QString, float> want;
    for (int i = 0; i < kWords; ++i)
        want[wordOf(i)] = DispersionValue({ counts[size_t(i)].begin(), counts[size_t(i)].end() });
    const std::vector<std::vector<int64_t>> ends { chunkEnds(rng, text, 7, false) };
    for (const int threads : { 0, 3 }) {
        SCOPED_TRACE(threads);
        const Fed f = feed(s, threads, { text }, ends, text.size());
        const TKVWordList& list = *f.holder->fWLWords;
        ASSERT_EQ(list.Count(), kWords);
        for (int32_t i = 0; i < list.Count(); ++i) {
            const auto& d = list.Entry(i)->data;
            ASSERT_EQ(d.dispersion, want.at(d.w)) << d.w.toStdString();
        }
    }
}

TEST(MakeWordlistCounting, SectionsLongerThanAChunkCountTheWordsOfAllItsChunks)
{
    // The distinct words of each section of sttr running words, sections of
    // one word and sections spanning several chunks (of about 50 words) alike,
    // against a plain count, on the caller's thread and on threads.
    std::mt19937 rng(29);
    const std::vector<QString> vocab = vocabulary(rng, 200);
    std::discrete_distribution<int> zipf = zipfOf(200);
    const std::vector<GeneratedText> generated { generateText(rng, vocab, zipf, 2000, false),
        generateText(rng, vocab, zipf, 2000, false) };
    const std::vector<QString> texts { generated[0].text, generated[1].text };
    const std::vector<std::vector<int64_t>> ends { chunkEnds(rng, texts[0], 40, false),
        chunkEnds(rng, texts[1], 40, false) };
    const int64_t total = texts[0].size() + texts[1].size();
    for (const int32_t sttr : { 1, 130, 900 }) {
        TWordlistMakeSettings s = defaults();
        s.wl.sttrSection = sttr;
        for (const int threads : { 0, 3 }) {
            SCOPED_TRACE(testing::Message() << sttr << " " << threads);
            const Fed f = feed(s, threads, texts, ends, total);
            ASSERT_EQ(f.texts.size(), generated.size());
            for (size_t t = 0; t < generated.size(); ++t) {
                std::vector<int32_t> sections;
                std::set<QString> section;
                int32_t running = 0;
                for (const auto& [w, at] : generated[t].words) {
                    section.insert(w);
                    if (++running % sttr == 0) {
                        sections.push_back(int32_t(section.size()));
                        section.clear();
                    }
                }
                const kv::TUnitLengthStats want = unitStats(sections);
                ASSERT_GT(want.count, 1);
                EXPECT_EQ(f.texts[t].sttr.count, want.count) << t;
                EXPECT_FLOAT_EQ(f.texts[t].sttr.mean, want.mean) << t;
                EXPECT_FLOAT_EQ(f.texts[t].sttr.sd, want.sd) << t;
            }
        }
    }
}

TEST(MakeWordlistCounting, ThreadsGiveTheListOfOneThread)
{
    // Chunks cut anywhere (inside words and tags too), tags as prefixes,
    // numbers, sentence and paragraph marks, short sections, several texts:
    // every figure must be the one of the caller's thread.
    std::mt19937 rng(19);
    const std::vector<QString> vocab = vocabulary(rng, 300);
    std::discrete_distribution<int> zipf = zipfOf(300);
    std::vector<QString> texts;
    std::vector<std::vector<int64_t>> ends;
    int64_t total = 0;
    for (int t = 0; t < 4; ++t) {
        QString text = generateText(rng, vocab, zipf, 2500, true).text;
        text.replace(QStringLiteral(", "), QStringLiteral("¶ "));
        texts.push_back(text);
        ends.push_back(chunkEnds(rng, text, 9, true));
        total += text.size();
    }
    TWordlistMakeSettings s = defaults();
    s.wl.sttrSection = 7;
    s.tagTreatment = wltt_tag_as_prefix;
    // The first tag shows a display text of its own (read from every thread).
    s.tagDisplay = [](int tag) { return tag == 1 ? QStringLiteral("<noun>") : QString(); };
    for (int d = 0; d < 5; ++d)
        s.byteDivisions.push_back(total * d / 5);

    const Fed one = feed(s, 0, texts, ends, total);
    const auto displayed = [](const TKVWordList& list, const QString& prefix) {
        int32_t n = 0;
        for (int32_t i = 0; i < list.Count(); ++i)
            n += list.Entry(i)->data.prefix() == prefix && list.Entry(i)->GetAWordAsString(8) == prefix;
        return n;
    };
    ASSERT_GT(displayed(*one.holder->fWLWords, QStringLiteral("<noun>")), 0);
    ASSERT_GT(one.holder->fWLWords->Count(), 250);
    ASSERT_GT(one.texts[0].sentences.count, 100);
    ASSERT_GT(one.texts[0].paragraphs.count, 100);
    const auto bytesOf = [](const kv::TOne_text_stats_fixed& r) {
        return QByteArray(reinterpret_cast<const char*>(&r), sizeof r);
    };
    for (const int threads : { 1, 2, 5 }) {
        SCOPED_TRACE(threads);
        const Fed f = feed(s, threads, texts, ends, total);
        EXPECT_EQ(f.threads, threads);
        expectSameEntries(*f.holder->fWLWords, *one.holder->fWLWords);
        for (size_t t = 0; t < texts.size(); ++t)
            EXPECT_EQ(bytesOf(f.texts[t]), bytesOf(one.texts[t])) << t;
        EXPECT_EQ(bytesOf(f.overall), bytesOf(one.overall));
    }
}

// Every running word and end mark the tree tells its sink, in order: the
// record's word, the marks, the byte position and the running words so far
// (an end mark: no word, its marks, -1, -1).
struct RecordingSink : TRunningWordSink {
    const TWordlistTree* tree = nullptr;
    std::vector<std::tuple<QString, uint32_t, int64_t, int64_t>> told;
    void RunningWord(int32_t record, uint32_t marks, int64_t bytePosition, int64_t runningWords) override
    {
        told.emplace_back(tree->RecordWord(record).toString(), marks, bytePosition, runningWords);
    }
    void MarkLastWord(uint32_t marks) override { told.emplace_back(QString(), marks, -1, -1); }
};

// The words of records asked for together, in any order and some twice, are
// those RecordWord gives one at a time (tagged words without their tags).
TEST(MakeWordlistCounting, RecordWordsAnswerAsRecordWordDoes)
{
    std::mt19937 rng(31);
    QString text = QStringLiteral("<N>run <V>run run walk\u00A7 ");
    for (const QString& w : vocabulary(rng, 400))
        text += w + u' ';
    struct Records : TRunningWordSink {
        std::vector<int32_t> met;
        void RunningWord(int32_t record, uint32_t, int64_t, int64_t) override { met.push_back(record); }
    };
    TWordlistTree tree(defaults());
    Records sink;
    tree.SetRunningWordSink(&sink);
    const Chunk c = chunkOf(text.toUtf8().constData());
    tree.StartText(1);
    ASSERT_TRUE(tree.Processed_Buffer(c.text.data(), c.kinds.data(), int64_t(c.text.size()), 0));
    tree.EndText(int64_t(c.text.size()));
    std::vector<int32_t> ids = sink.met;
    ASSERT_GT(ids.size(), 300u);
    ids.insert(ids.end(), sink.met.begin(), sink.met.begin() + 10);
    std::shuffle(ids.begin(), ids.end(), rng);
    std::vector<char16_t> units = { u'x' }; // the words go after what is there
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    tree.RecordWords(ids.data(), ids.size(), units, spans);
    ASSERT_EQ(spans.size(), ids.size());
    EXPECT_EQ(units[0], u'x');
    std::set<uint32_t> tables;
    for (size_t i = 0; i < ids.size(); ++i) {
        tables.insert(TPartitionedKeys::PartOfId(ids[i]));
        EXPECT_EQ(QStringView(units.data() + spans[i].first, qsizetype(spans[i].second)).toString(),
            tree.RecordWord(ids[i]).toString())
            << i;
    }
    EXPECT_GT(tables.size(), size_t(TPartitionedKeys::kParts / 2)); // the records lie in many tables
}

// A sink that takes chunks has its words vectors used again: each chunk
// whose vector it took (and keeps, so that no new vector can take its place)
// is cut into one it spares, as soon as it has one, on one thread and on
// several, rather than into fresh memory.
TEST(MakeWordlistCounting, ChunksAreCutIntoTheVectorsTheSinkSpares)
{
    struct Sparing : TRunningWordSink {
        std::mutex m;
        std::vector<TRunningWordChunk::Tokens> done;
        std::set<const void*> handed, cutInto;
        bool TakesChunks() const override { return true; }
        void RunningWords(TRunningWordChunk& chunk, const std::vector<int32_t>&, int64_t) override
        {
            std::lock_guard lock(m);
            cutInto.insert(chunk.tokens.data());
            done.push_back(std::move(chunk.tokens));
            chunk.tokens = {};
        }
        void SpareRoom(TRunningWordChunk& chunk) override
        {
            std::lock_guard lock(m);
            if (done.empty())
                return;
            chunk.tokens = std::move(done.back());
            done.pop_back();
            chunk.tokens.clear();
            handed.insert(chunk.tokens.data());
        }
    };
    std::mt19937 rng(41);
    const std::vector<QString> vocab = vocabulary(rng, 300);
    std::discrete_distribution<int> zipf = zipfOf(300);
    const QString text = generateText(rng, vocab, zipf, 400, false).text;
    const Chunk c = chunkOf(text.toUtf8().constData());
    constexpr int kChunks = 40;
    for (const int threads : { 0, 3 }) {
        SCOPED_TRACE(threads);
        TWordlistTree tree(defaults());
        Sparing sink;
        tree.SetRunningWordSink(&sink);
        tree.UseThreads(threads);
        tree.StartText(1);
        for (int k = 0; k < kChunks; ++k)
            ASSERT_TRUE(tree.Processed_Buffer(c.text.data(), c.kinds.data(), int64_t(c.text.size()), 0));
        tree.EndText(int64_t(c.text.size()) * kChunks);
        // One vector a chunk in hand at most: a new one only while none was spare.
        EXPECT_LE(sink.cutInto.size(), size_t(threads + 3));
        for (const void* v : sink.handed)
            EXPECT_EQ(sink.cutInto.count(v), 1u);
        EXPECT_FALSE(sink.handed.empty());
    }
}

TEST(MakeWordlistCounting, ChunksCutAheadOfTheirTurnGiveBackTheirCopies)
{
    // The sink holds the first chunk's words: the chunks after it are cut
    // meanwhile and wait for their turn. Their copies come back as they are
    // cut, so that the caller hands over a chunk per work (threads + 2 on
    // three threads), not only one per copy (fewer with a sink).
    struct Holding : TRunningWordSink {
        std::mutex m;
        std::condition_variable cv;
        bool hold = true;
        int chunks = 0;
        bool TakesChunks() const override { return true; }
        void RunningWords(TRunningWordChunk&, const std::vector<int32_t>&, int64_t) override
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return !hold; });
            ++chunks;
        }
    };
    std::mt19937 rng(43);
    const std::vector<QString> vocab = vocabulary(rng, 300);
    std::discrete_distribution<int> zipf = zipfOf(300);
    const Chunk c = chunkOf(generateText(rng, vocab, zipf, 400, false).text.toUtf8().constData());
    constexpr int kThreads = 3;
    constexpr int kChunks = kThreads + 2;
    TWordlistTree tree(defaults());
    Holding sink;
    tree.SetRunningWordSink(&sink);
    tree.UseThreads(kThreads);
    tree.StartText(1);
    std::atomic<int> handed { 0 };
    std::thread caller([&] {
        for (int k = 0; k < kChunks; ++k) {
            EXPECT_TRUE(tree.Processed_Buffer(c.text.data(), c.kinds.data(), int64_t(c.text.size()), 0));
            ++handed;
        }
    });
    for (int waited = 0; handed < kChunks && waited < 3000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(handed.load(), kChunks);
    {
        std::lock_guard lock(sink.m);
        sink.hold = false;
    }
    sink.cv.notify_all();
    caller.join();
    tree.EndText(int64_t(c.text.size()) * kChunks);
    EXPECT_EQ(sink.chunks, kChunks);
    // The list counts every chunk, and the tree lets its copies go as before.
    const auto holder = newHolder();
    tree.MakeEntries(*holder->fWLWords);
    int64_t counted = 0;
    for (int32_t e = 0; e < holder->fWLWords->Count(); ++e)
        counted += holder->fWLWords->Entry(e)->data.freq;
    EXPECT_EQ(counted, tree.OverallStats().running_words);
    EXPECT_GT(counted, 0);
}

TEST(MakeWordlistCounting, ASinkHearsTheSameWordsInTextOrderOnThreads)
{
    // Chunks cut between words, as the reader cuts; the byte positions (two
    // bytes a character, from 1) come from a function that answers wrongly
    // once its chunk is handed over.
    std::mt19937 rng(23);
    const std::vector<QString> vocab = vocabulary(rng, 500);
    std::discrete_distribution<int> zipf = zipfOf(500);
    std::vector<GeneratedText> generated;
    std::vector<std::vector<int64_t>> ends;
    for (int t = 0; t < 3; ++t) {
        generated.push_back(generateText(rng, vocab, zipf, 3000, false));
        ends.push_back(chunkEnds(rng, generated.back().text, 11, false));
    }
    const auto tell = [&](int threads) {
        TWordlistTree tree(defaults());
        RecordingSink sink;
        sink.tree = &tree;
        tree.SetRunningWordSink(&sink);
        tree.UseThreads(threads);
        for (size_t t = 0; t < generated.size(); ++t) {
            const Chunk c = chunkOf(generated[t].text.toUtf8().constData());
            tree.StartText(int32_t(t + 1));
            int64_t from = 0;
            for (const int64_t end : ends[t]) {
                std::u16string text = c.text.substr(size_t(from), size_t(end - from));
                std::vector<uint16_t> kinds(c.kinds.begin() + from, c.kinds.begin() + end);
                kinds.resize(kinds.size() + 2, 0);
                int64_t chunkStart = from;
                EXPECT_TRUE(tree.Processed_Buffer(text.data(), kinds.data(), end - from, 0,
                    [&chunkStart](int64_t i) { return 2 * (chunkStart + i) + 1; }));
                chunkStart = -1000000;
                std::fill(text.begin(), text.end(), u'x');
                from = end;
            }
            tree.EndText(int64_t(c.text.size()) * 2);
        }
        return sink.told;
    };

    const auto one = tell(0);
    // Against the generator: each word, where it starts, and one end mark per
    // sentence end.
    size_t word = 0, text = 0, sentenceEnds = 0, wanted = 0;
    int64_t running = 0;
    for (const auto& [w, marks, byte, count] : one) {
        if (w.isEmpty()) {
            sentenceEnds += marks == 2 ? 1 : 0;
            continue;
        }
        while (word == generated[text].words.size())
            ++text, word = 0;
        const auto& [wantWord, at] = generated[text].words[word++];
        ASSERT_EQ(w, wantWord) << running;
        ASSERT_EQ(byte, 2 * at + 1) << running;
        ASSERT_EQ(count, ++running);
    }
    for (const GeneratedText& g : generated) {
        wanted += g.words.size();
        sentenceEnds -= size_t(g.text.count(QStringLiteral("\u00A7")));
    }
    EXPECT_EQ(size_t(running), wanted);
    EXPECT_EQ(sentenceEnds, 0u);
    EXPECT_TRUE(std::any_of(one.begin(), one.end(), [](const auto& e) { return std::get<1>(e) == 1; }));

    for (const int threads : { 1, 3, 5 }) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(tell(threads), one);
    }
}

TEST(MakeWordlistCounting, ManyWordsAreSortedAndMadeInPartsInTheOrderOfOneThread)
{
    // Enough distinct words for the entries to be made in parts; capitals,
    // accents and tags as prefixes give words whose keys tie.
    std::mt19937 rng(23);
    const std::vector<QString> vocab = vocabulary(rng, 30000);
    std::discrete_distribution<int> zipf = zipfOf(30000);
    const QString text = generateText(rng, vocab, zipf, 120000, true).text;
    TWordlistMakeSettings s = defaults();
    s.tagTreatment = wltt_tag_as_prefix;
    s.byteDivisions = { 0, text.size() / 3, text.size() * 2 / 3 };
    const std::vector<std::vector<int64_t>> ends { chunkEnds(rng, text, 3, false) };
    const Fed one = feed(s, 0, { text }, ends, text.size());
    const Fed parts = feed(s, 3, { text }, ends, text.size());
    ASSERT_GT(one.holder->fWLWords->Count(), 2 * 8192);
    expectSameEntries(*parts.holder->fWLWords, *one.holder->fWLWords);
}

TEST(MakeWordlistCounting, WordsOfOneHashAreCountedApartAcrossChunks)
{
    // Two words of one hash, in chunks after each other: a chunk's look-up
    // of either meets the entry of the other first whenever the other was
    // met before.
    ASSERT_EQ(TExactKeyIndex::Hash(u"uhi", 3), TExactKeyIndex::Hash(u"jdxb", 4));
    const std::vector<QString> texts = { QStringLiteral("uhi uhi so § jdxb uhi jdxb § so jdxb § uhi"),
        QStringLiteral("jdxb so") };
    std::vector<std::vector<int64_t>> ends(texts.size());
    int64_t total = 0;
    for (size_t t = 0; t < texts.size(); ++t) {
        for (qsizetype at = texts[t].indexOf(u'§'); at >= 0; at = texts[t].indexOf(u'§', at + 1))
            ends[t].push_back(at + 1);
        ends[t].push_back(texts[t].size());
        total += texts[t].size();
    }
    for (const int threads : { 0, 2 }) {
        const Fed f = feed(defaults(), threads, texts, ends, total);
        EXPECT_EQ(countsOf(*f.holder->fWLWords),
            (Counts { { "uhi", P { 4, 1 } }, { "jdxb", P { 4, 2 } }, { "so", P { 3, 2 } } }))
            << threads;
    }
}

TEST(MakeWordlistCounting, ManyWordsPerTableKeepTheirCountsAndATreeEmptiedCountsAgain)
{
    // Enough distinct words for every table to keep its counts in several
    // blocks, with division counts beside them, cut on threads; then the
    // tree is emptied and counts a smaller list.
    const auto wordOf = [](int i) {
        QString w = QStringLiteral("w");
        for (int n = i; n > 0; n /= 26)
            w += QChar(u'a' + n % 26);
        return w;
    };
    std::mt19937 rng(31);
    TWordlistMakeSettings s = defaults();
    s.byteDivisions = { 0, 1000000 };
    TWordlistTree tree(s);
    tree.UseThreads(3);
    for (const int words : { 200000, 3000 }) {
        // Word i, (i % 3) + 1 times.
        QString text;
        for (int round = 0; round < 3; ++round)
            for (int i = 0; i < words; ++i)
                if (i % 3 >= round)
                    text += wordOf(i) + u' ';
        const Chunk c = chunkOf(text.toUtf8().constData());
        tree.total_bytes = text.size();
        tree.StartText(1);
        int64_t from = 0;
        for (const int64_t end : chunkEnds(rng, text, 12, false)) {
            ASSERT_TRUE(tree.Processed_Buffer(c.text.data() + from, c.kinds.data() + from, end - from, from));
            from = end;
        }
        tree.EndText(text.size());
        const auto holder = newHolder();
        tree.MakeEntries(*holder->fWLWords);
        const TKVWordList& list = *holder->fWLWords;
        ASSERT_EQ(list.Count(), words);
        QHash<QString, int> number;
        for (int i = 0; i < words; ++i)
            number.insert(wordOf(i), i);
        for (int32_t e = 0; e < list.Count(); ++e) {
            const auto& d = list.Entry(e)->data;
            ASSERT_TRUE(number.contains(d.w)) << d.w.toStdString();
            ASSERT_EQ(d.freq, number.value(d.w) % 3 + 1) << d.w.toStdString();
        }
        tree.Clear();
    }
}

TEST(MakeWordlistCounting, TheEntriesComeWithTheOrderOfAPlainSortByFrequency)
{
    // The frequency order made with the entries (from the counts, not the
    // entries) is that of a plain sort by (frequency, row), both descending:
    // a Zipf text gives many equal frequencies and some of several bytes,
    // made in one part and in several.
    std::mt19937 rng(29);
    const std::vector<QString> vocab = vocabulary(rng, 30000);
    std::discrete_distribution<int> zipf = zipfOf(30000);
    const QString text = generateText(rng, vocab, zipf, 400000, false).text;
    const std::vector<std::vector<int64_t>> ends { chunkEnds(rng, text, 3, false) };
    for (const int threads : { 0, 3 }) {
        SCOPED_TRACE(threads);
        const Fed fed = feed(defaults(), threads, { text }, ends, text.size());
        const TKVWordList& list = *fed.holder->fWLWords;
        ASSERT_GT(list.Count(), 2 * 8192);
        std::vector<std::pair<int32_t, int32_t>> byFrequency; // (frequency, row)
        for (int32_t row = 0; row < list.Count(); ++row)
            byFrequency.emplace_back(list.Entry(row)->data.freq, row);
        ASSERT_GT(byFrequency.size(), 0u);
        std::sort(byFrequency.begin(), byFrequency.end(), std::greater<>());
        ASSERT_GT(byFrequency.front().first, 255);
        std::vector<int32_t> rows;
        for (const auto& [freq, row] : byFrequency)
            rows.push_back(row);
        EXPECT_EQ(list.fFreqNums, rows);
    }
}

TEST(MakeWordlistCounting, WordsWhoseKeysBeginAlikeAreInTheCollatorsOrder)
{
    // Enough distinct words for parts, whose collator keys agree on their first
    // bytes or end early: long shared beginnings, words that begin others,
    // capitals and accents. The rows must follow the collator word by word.
    const QStringList stems { QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("abcdefghijkl"),
        QStringLiteral("Abcdefghijkl"), QStringLiteral("abcd\u00E9fghijkl"), QStringLiteral("abcdefghijklmnop") };
    QString text;
    for (int i = 0; i < 30000; ++i) {
        QString w = stems[i % stems.size()];
        for (int n = i; n > 0; n /= 26)
            w += QChar(u'a' + n % 26);
        text += w + u' ';
        if (i % 3 == 0)
            text += stems[i % stems.size()] + u' ';
    }
    std::mt19937 rng(7);
    const Fed fed = feed(defaults(), 3, { text }, { chunkEnds(rng, text, 4, false) }, text.size());
    const TKVWordList& list = *fed.holder->fWLWords;
    ASSERT_GT(list.Count(), 2 * 8192);
    const kv::Collator& coll = kv::Collator::forLcid(list.LCID(), true);
    for (int32_t i = 1; i < list.Count(); ++i)
        ASSERT_LT(kv::compareWords(coll, list.Entry(i - 1)->data.w, list.Entry(i)->data.w), 0) << i;
}

TEST(MakeWordlistCounting, WordsOfOneHashAreCountedApart)
{
    // Real words whose hashes are equal (found among generated spellings), so
    // that a look-up that trusted the hash would join them: in one chunk, in
    // several, and on threads. Short words, and long words alike in their
    // first eight units (where a look-up that trusted the start would join
    // them too).
    for (const std::u16string stem : { u"q", u"stemword" }) {
        SCOPED_TRACE(QString::fromStdU16String(stem).toStdString());
        std::vector<std::pair<uint32_t, std::u16string>> hashed;
        for (int i = 0; i < 300000; ++i) {
            std::u16string w = stem;
            for (int n = i; n > 0; n /= 26)
                w += char16_t(u'a' + n % 26);
            hashed.emplace_back(TExactKeyIndex::Hash(w.data(), w.size()), w);
        }
        std::sort(hashed.begin(), hashed.end());
        std::vector<std::pair<QString, QString>> alike;
        for (size_t i = 1; i < hashed.size() && alike.size() < 3; ++i)
            if (hashed[i].first == hashed[i - 1].first)
                alike.emplace_back(QString::fromStdU16String(hashed[i - 1].second),
                    QString::fromStdU16String(hashed[i].second));
        ASSERT_EQ(alike.size(), 3u);
        // Pair k: its first word 2k + 1 times, its second k + 1 times, mixed.
        QString text;
        std::map<QString, int32_t> want;
        for (int round = 0; round < 7; ++round)
            for (size_t k = 0; k < alike.size(); ++k) {
                if (round < int(2 * k + 1)) {
                    text += alike[k].first + u' ';
                    ++want[alike[k].first];
                }
                if (round < int(k + 1)) {
                    text += alike[k].second + QStringLiteral(". ");
                    ++want[alike[k].second];
                }
            }
        std::mt19937 rng(3);
        for (const int threads : { 0, 3 })
            for (const int cuts : { 0, 3 }) {
                SCOPED_TRACE(testing::Message() << threads << " threads, " << cuts << " cuts");
                const Fed fed
                    = feed(defaults(), threads, { text }, { chunkEnds(rng, text, cuts, false) }, text.size());
                const TKVWordList& list = *fed.holder->fWLWords;
                std::map<QString, int32_t> got;
                for (int32_t i = 0; i < list.Count(); ++i)
                    got[list.Entry(i)->data.w] = list.Entry(i)->data.freq;
                EXPECT_EQ(got, want);
            }
    }
}

TEST(MakeWordlistCounting, LargeArraysStartOnALargePageAndGiveBackAllTheyTook)
{
    constexpr size_t kLarge = size_t(2) << 20;
    const auto mappedKb = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1L;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmSize:"))
                return line.mid(7).trimmed().split(' ').first().toLong();
        return -1L;
    };
    // Below a large page, exactly one, one byte more, and several and a bit.
    for (const size_t bytes : { size_t(300) << 10, kLarge, kLarge + 1, 5 * kLarge + 4097 }) {
        SCOPED_TRACE(bytes);
        auto* p = static_cast<unsigned char*>(AllocateOwnPages(bytes));
        if (bytes >= kLarge) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kLarge, 0u);
        }
        for (size_t i = 0; i < bytes; ++i)
            p[i] = static_cast<unsigned char>(i * 7);
        EXPECT_EQ(p[bytes - 1], static_cast<unsigned char>((bytes - 1) * 7));
        FreeOwnPages(p, bytes);
    }
    // What is taken to place an array is given back with it.
    const long before = mappedKb();
    for (int round = 0; round < 64; ++round)
        FreeOwnPages(AllocateOwnPages(3 * kLarge + 4097), 3 * kLarge + 4097);
    ASSERT_GT(before, 0);
    EXPECT_LT(mappedKb() - before, 16L << 10);
}

TEST(MakeWordlistCounting, ExactKeysWithOneHashLongKeysAndCellsGivenBack)
{
    // Keys given one hash (as words whose hashes meet in one table), keys of
    // every length up to a long one, and keys that differ only at their end.
    TExactKeyIndex index;
    std::vector<std::u16string> keys;
    for (int i = 0; i < 3000; ++i) {
        std::u16string k(size_t(1 + i % 300), u'a');
        k.back() = char16_t(u'a' + i / 300);
        keys.push_back(k);
    }
    keys.push_back(std::u16string(70000, u'z'));
    const auto hashOf
        = [&](size_t i) { return i % 2 ? 7u : TExactKeyIndex::Hash(keys[i].data(), keys[i].size()); };
    for (size_t i = 0; i < keys.size(); ++i) {
        bool isNew = false;
        const auto& e = index.FindOrAdd(keys[i].data(), keys[i].size(), hashOf(i), int32_t(i), isNew);
        ASSERT_TRUE(isNew) << i;
        EXPECT_EQ(index.Number(e), i);
    }
    ASSERT_EQ(index.Count(), int32_t(keys.size()));
    // Found again, and after the cells are given back (and made anew from
    // the keys, by their own hashes).
    for (const bool released : { false, true }) {
        if (released)
            index.ReleaseLookup();
        for (size_t i = 0; i < keys.size(); ++i) {
            bool isNew = true;
            const uint32_t hash = released ? TExactKeyIndex::Hash(keys[i].data(), keys[i].size()) : hashOf(i);
            const auto& e = index.FindOrAdd(keys[i].data(), keys[i].size(), hash, -5, isNew);
            ASSERT_FALSE(isNew) << i;
            ASSERT_EQ(e.value, int32_t(i));
            ASSERT_EQ(std::u16string(index.Key(e), e.length), keys[i]);
        }
    }
    EXPECT_EQ(index.Count(), int32_t(keys.size()));
}

TEST(MakeWordlistCounting, KeyHeadsAndHashesReadTheKeyAlone)
{
    // A key of every length up to past two heads, its last unit the last of
    // a readable page (the next is not): its head is its first units and
    // zeros, read without touching what follows it, and its hash is the one
    // of the same units anywhere else.
    const long page = sysconf(_SC_PAGESIZE);
    auto* pages = static_cast<char*>(
        mmap(nullptr, size_t(2 * page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(pages + page, size_t(page), PROT_NONE), 0);
    for (size_t n = 0; n <= 2 * TExactKeyIndex::kHead + 3; ++n) {
        SCOPED_TRACE(n);
        std::u16string units;
        for (size_t i = 0; i < n; ++i)
            units.push_back(char16_t(0xD000 + 0x111 * i));
        auto* key = reinterpret_cast<char16_t*>(pages + page) - n;
        std::copy(units.begin(), units.end(), key);
        char16_t want[TExactKeyIndex::kHead] = {};
        std::copy_n(units.begin(), std::min(n, TExactKeyIndex::kHead), want);
        const TExactKeyIndex::Head head = TExactKeyIndex::HeadOf(key, n);
        EXPECT_EQ(std::memcmp(&head, want, sizeof want), 0);
        EXPECT_EQ(TExactKeyIndex::Hash(key, n), TExactKeyIndex::Hash(units.data(), n));
    }
    munmap(pages, size_t(2 * page));
}

TEST(MakeWordlistCounting, KeysAlikeButForTrailingZeroUnitsAreApart)
{
    // Keys alike in their head but for trailing zero units (the head pads a
    // short key with zeros), all given one hash: each is a key of its own.
    TExactKeyIndex index;
    const std::u16string keys[] = { u"", std::u16string(1, u'\0'), std::u16string(2, u'\0'), u"ab",
        std::u16string(u"ab\0", 3), std::u16string(u"ab\0\0\0\0\0\0", 8),
        std::u16string(u"ab\0\0\0\0\0\0\0", 9), u"abcdefgh", std::u16string(u"abcdefgh\0", 9) };
    for (const bool again : { false, true })
        for (size_t i = 0; i < std::size(keys); ++i) {
            bool isNew = false;
            const auto& e = index.FindOrAdd(keys[i].data(), keys[i].size(), 7u, int32_t(i), isNew);
            EXPECT_EQ(isNew, !again) << i;
            EXPECT_EQ(e.value, int32_t(i)) << i;
        }
    EXPECT_EQ(index.Count(), int32_t(std::size(keys)));
}

TEST(MakeWordlistCounting, AnEntryHoldsAKeyOnlyWhenEveryUnitAgrees)
{
    // Keys held in their entries (up to a head long) and in the arena,
    // alike but for one unit, their length or trailing zero units: each
    // entry holds its own key and none of the others, whatever table grew
    // or was given back meanwhile.
    const std::u16string keys[] = { u"a", u"b", u"ab", std::u16string(u"a\0", 2), u"abcdefg", u"abcdefh",
        u"abcdefgh", u"abcdefgi", std::u16string(u"abcdefgh\0", 9), u"abcdefghi", u"abcdefghj",
        u"bbcdefghi", u"abcdefghijklmnopq", u"abcdefghijklmnopr" };
    for (const bool released : { false, true }) {
        SCOPED_TRACE(released);
        TExactKeyIndex index;
        std::vector<uint32_t> numbers;
        for (const std::u16string& k : keys) {
            bool isNew = false;
            numbers.push_back(index.Number(index.FindOrAdd(k.data(), k.size(), 7u, 0, isNew)));
            ASSERT_TRUE(isNew);
        }
        if (released)
            index.ReleaseLookup();
        for (size_t i = 0; i < std::size(keys); ++i) {
            EXPECT_EQ(std::u16string(index.Key(index.At(numbers[i])), index.At(numbers[i]).length), keys[i]);
            for (size_t j = 0; j < std::size(keys); ++j) {
                const std::u16string& k = keys[j];
                const TExactKeyIndex::Head head = TExactKeyIndex::HeadOf(k.data(), k.size());
                const char16_t* rest = k.size() > TExactKeyIndex::kHead ? k.data() : nullptr;
                EXPECT_EQ(index.Holds(numbers[i], head, k.size(), rest), i == j) << i << " " << j;
            }
        }
    }
}

TEST(MakeWordlistCounting, ArenaHandsOutWhatWasGivenBackZeroedAndReturnsWholeLargePages)
{
    constexpr size_t kLarge = size_t(2) << 20, kPiece = kLarge / 4;
    const auto resident = [](const void* p, size_t bytes) {
        std::vector<unsigned char> in(bytes / 4096);
        EXPECT_EQ(mincore(const_cast<void*>(p), bytes, in.data()), 0);
        return size_t(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }));
    };
    const auto allZero = [](const void* p, size_t bytes) {
        const auto* b = static_cast<const unsigned char*>(p);
        return std::all_of(b, b + bytes, [](unsigned char c) { return c == 0; });
    };
    TPageArena arena;
    // Eight pieces end to end fill the first two large pages of a stretch.
    std::vector<char*> pieces;
    for (int i = 0; i < 8; ++i) {
        pieces.push_back(static_cast<char*>(arena.Take(kPiece)));
        ASSERT_TRUE(allZero(pieces.back(), kPiece)) << i;
        std::memset(pieces.back(), 0x5a, kPiece);
        if (i > 0) {
            ASSERT_EQ(pieces[i], pieces[i - 1] + kPiece);
        }
    }
    ASSERT_EQ(reinterpret_cast<uintptr_t>(pieces[0]) % kLarge, 0u);
    // Two neighbours given back hold one piece of twice the size, written
    // before and zero again; a piece given back beside pieces in use keeps
    // its pages (its large page is not broken up).
    arena.GiveBack(pieces[1], kPiece);
    EXPECT_EQ(resident(pieces[1], kPiece), kPiece / 4096);
    arena.GiveBack(pieces[2], kPiece);
    auto* both = static_cast<char*>(arena.Take(2 * kPiece));
    EXPECT_EQ(both, pieces[1]);
    EXPECT_TRUE(allZero(both, 2 * kPiece));
    // A large page all given back goes back to the system, whatever the
    // order its pieces came back in; the other stays while a piece is used.
    std::memset(both, 0x5a, 2 * kPiece);
    for (const int i : { 3, 0 })
        arena.GiveBack(pieces[i], kPiece);
    arena.GiveBack(both, 2 * kPiece);
    EXPECT_EQ(resident(pieces[0], kLarge), 0u);
    for (const int i : { 4, 6, 5 })
        arena.GiveBack(pieces[i], kPiece);
    EXPECT_EQ(resident(pieces[4], kLarge), kLarge / 4096);
    arena.GiveBack(pieces[7], kPiece);
    EXPECT_EQ(resident(pieces[4], kLarge), 0u);
    // All of it is handed out again, zeroed, before new memory is.
    auto* all = static_cast<char*>(arena.Take(2 * kLarge));
    EXPECT_EQ(all, pieces[0]);
    EXPECT_TRUE(allZero(all, 2 * kLarge));
}

TEST(MakeWordlistCounting, TablesSharingAnArenaKeepTheirOwnCells)
{
    // Two tables take their cells from one arena, side by side: the cells
    // each gives back as it grows, or all at once, lie next to the other's.
    TPageArena arena;
    TExactKeyIndex tables[2];
    for (TExactKeyIndex& t : tables)
        t.UseArena(&arena);
    const auto keyOf = [](int table, int i) { return QStringLiteral("k%1 %2").arg(table).arg(i).toStdU16String(); };
    const auto findOrAdd = [&](int table, int i, bool& isNew) -> const TExactKeyIndex::Entry& {
        const std::u16string k = keyOf(table, i);
        return tables[table].FindOrAdd(k.data(), k.size(), TExactKeyIndex::Hash(k.data(), k.size()), i, isNew);
    };
    constexpr int kKeys = 40000;
    for (int i = 0; i < kKeys; ++i)
        for (int table = 0; table < 2; ++table) {
            bool isNew = false;
            findOrAdd(table, i, isNew);
            ASSERT_TRUE(isNew) << table << " " << i;
        }
    for (const bool released : { false, true }) {
        if (released)
            tables[0].ReleaseLookup(); // made again from its keys at its first look-up
        for (int table = 1; table >= 0; --table)
            for (int i = 0; i < kKeys; ++i) {
                bool isNew = true;
                const auto& e = findOrAdd(table, i, isNew);
                ASSERT_FALSE(isNew) << table << " " << i;
                ASSERT_EQ(e.value, i);
            }
    }
}

TEST(MakeWordlistCounting, GrowingArrayKeepsItsThingsAndStartsNewOnesAtZero)
{
    // Grown in uneven steps, past the pages readied ahead and past the pages
    // held (which move), and moved to another array halfway: what was
    // written stays, and every new thing reads zero until written.
    TGrowingArray<uint32_t> a;
    const size_t steps[] = { 1, 3, kReadyAhead / 4 - 4, kReadyAhead / 4 + 9, 70000, 3 * kReadyAhead, 1 << 20 };
    for (size_t s = 0; s < std::size(steps); ++s) {
        const size_t before = a.size();
        a.growTo(steps[s]);
        ASSERT_EQ(a.size(), steps[s]);
        for (size_t i = 0; i < before; ++i)
            ASSERT_EQ(a[i], uint32_t(i * 7 + 1)) << i;
        for (size_t i = before; i < a.size(); ++i) {
            ASSERT_EQ(a[i], 0u) << i;
            a[i] = uint32_t(i * 7 + 1);
        }
        if (s == 3) {
            TGrowingArray<uint32_t> moved(std::move(a));
            a = std::move(moved);
        }
    }
}

TEST(MakeWordlistCounting, ReadyingPagesKeepsWhatTheirOwnerWrites)
{
    // Pages readied while their owner fills them (a buffer handed out before
    // its readying is done): every byte written before or meanwhile stays.
    constexpr size_t kBytes = size_t(8) << 20;
    TLargePages pages(kBytes);
    auto* bytes = pages.as<unsigned char>();
    for (size_t i = 0; i < kBytes / 2; ++i)
        bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    std::thread owner([&] {
        for (size_t i = kBytes / 2; i < kBytes; ++i)
            std::atomic_ref<unsigned char>(bytes[i]).store(static_cast<unsigned char>(i * 131 + 7), std::memory_order_relaxed);
    });
    ReadyPages(bytes, kBytes);
    owner.join();
    for (size_t i = 0; i < kBytes; ++i)
        ASSERT_EQ(bytes[i], static_cast<unsigned char>(i * 131 + 7)) << i;
}

TEST(MakeWordlistCounting, AStopEndsTheThreadsWork)
{
    std::u16string text;
    for (int i = 0; i < 20000; ++i)
        text += u"word" + std::u16string(1, char16_t(u'a' + i % 26)) + u" ";
    std::vector<uint16_t> kinds(text.size() + 2, 0);
    kv::fillCharTypes(text.data(), text.size(), kinds.data());
    TWordlistTree tree(defaults());
    tree.UseThreads(3);
    int chunks = 0;
    tree.stopRequested = [&] { return chunks >= 5; };
    tree.StartText(1);
    bool stopped = false;
    for (; chunks < 1000 && !stopped; ++chunks)
        stopped = !tree.Processed_Buffer(text.data(), kinds.data(), int64_t(text.size()), 0);
    EXPECT_TRUE(stopped);
    EXPECT_LE(chunks, 6);
    tree.EndText(0); // waits for the chunks in hand, which stop too
}

} // namespace
