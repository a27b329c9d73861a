#include "General_Trees.h"
#include "Kvdef.h"
#include "kvane_minimal_progress.h"
#include "kv_format.h"
#include "Kvane_strings.h"
#include "chosenfilesbaseU_new.h"
#include "TagHandlingGeneral.h"
#include "Kvane_error_dlgs_1.h"
#include "Kvdef_mini.h"
#include "My_types.h"
#include "batch_procs.h"
#include "kv_messages.h"
#include "My_kpsmall.h"
#include "WordList_TreeU.h"
#include "dispersion.h"
#include "char_types.h"
#include "kv_test_support.h"
#include "kvhub7.h"
#include "Logging_utilities.h"
#include "stats_unit.h"
#include "locale_order.h"
#include "wordlist_base.h"
#include "wordlist_plugin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <thread>
#include <tuple>

namespace {

// A text as the reader hands it over: "<N>", "<V>" mark characters of kept
// tags 1 and 2, "<?>" a tag without a number, "§" a sentence end and "¶" a
// paragraph end marker.
struct Chunk {
    std::u16string text;
    std::vector<uint16_t> kinds;
};

Chunk chunkOf(const char* utf8)
{
    Chunk c;
    const QString s = QString::fromUtf8(utf8);
    c.text.assign(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
    c.kinds.assign(c.text.size() + 2, 0);
    kv::fillCharTypes(c.text.data(), c.text.size(), c.kinds.data());
    for (size_t i = 0; i < c.text.size(); ++i) {
        if (c.text[i] == u'§')
            c.kinds[i] = 0x8800 + 15;
        else if (c.text[i] == u'¶')
            c.kinds[i] = 0x8800 + 17;
        else if (c.text[i] == u'<' && i + 2 < c.text.size() && c.text[i + 2] == u'>') {
            const uint16_t k = c.text[i + 1] == u'N' ? 0x801 : c.text[i + 1] == u'V' ? 0x802 : 0x800;
            c.kinds[i] = c.kinds[i + 1] = c.kinds[i + 2] = k;
            i += 2;
        }
    }
    return c;
}

TWordlistMakeSettings defaults()
{
    TWordlistMakeSettings s;
    s.wl.minWordLength = 1;
    s.wl.maxWordLength = 49;
    s.wl.minFrequency = 1;
    s.wl.sttrSection = 1000;
    return s;
}

std::unique_ptr<T_WholeWordlistHolder> newHolder()
{
    return std::make_unique<T_WholeWordlistHolder>(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
        TOnFileInformation {}, uint8_t(kv::lkWordList), false, false);
}

// word (prefix + word) -> (frequency, texts)
using Counts = std::map<QString, std::pair<int32_t, int32_t>>;

Counts countsOf(const TKVWordList& list)
{
    Counts out;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const auto& d = list.Entry(i)->data;
        out[d.prefix() + d.w + d.suffix()] = { d.freq, d.n_files };
    }
    return out;
}

struct Made {
    Counts counts;
    std::vector<TOne_text_stats_rec> texts;
};

Made makeFrom(const std::vector<const char*>& texts, const TWordlistMakeSettings& s)
{
    TWordlistTree tree(s);
    Made m;
    for (size_t t = 0; t < texts.size(); ++t) {
        Chunk c = chunkOf(texts[t]);
        tree.StartText(int32_t(t + 1));
        EXPECT_TRUE(tree.Processed_Buffer(c.text.data(), c.kinds.data(), int64_t(c.text.size()), 0));
        m.texts.push_back(tree.EndText(int64_t(c.text.size())));
    }
    auto h = newHolder();
    tree.MakeEntries(*h->fWLWords);
    m.counts = countsOf(*h->fWLWords);
    return m;
}

using P = std::pair<int32_t, int32_t>;

TEST(MakeWordlistCutting, TableOfTextsAndSettings)
{
    struct Case {
        const char* what;
        std::vector<const char*> texts;
        std::function<void(TWordlistMakeSettings&)> set;
        Counts want;
    };
    const auto none = [](TWordlistMakeSettings&) {};
    const std::vector<Case> cases = {
        { "minimum length 3 drops at", { "at the cat, at." }, [](auto& s) { s.wl.minWordLength = 3; },
            { { "the", P { 1, 1 } }, { "cat", P { 1, 1 } } } },
        { "maximum length 8 cuts with +", { "extraordinary extraordinaire short" },
            [](auto& s) { s.wl.maxWordLength = 8; },
            { { "extraor+", P { 2, 1 } }, { "short", P { 1, 1 } } } },
        { "exact length drops longer words", { "extraordinary short" },
            [](auto& s) {
                s.wl.maxWordLength = 8;
                s.exactWordLength = true;
            },
            { { "short", P { 1, 1 } } } },
        { "numbers become #", { "in 1999 and 2000" }, none,
            { { "in", P { 1, 1 } }, { "#", P { 2, 1 } }, { "and", P { 1, 1 } } } },
        { "numbers kept when included", { "in 1999" }, [](auto& s) { s.includeNumbers = true; },
            { { "in", P { 1, 1 } }, { "1999", P { 1, 1 } } } },
        { "texts 1 and 3 give 2 texts", { "cat cat dog", "dog", "cat" }, none,
            { { "cat", P { 3, 2 } }, { "dog", P { 2, 2 } } } },
        { "a tag without a number ends the word, the next starts after it", { "cat<?>s dog x<?>y<?>x" }, none,
            { { "cat", P { 1, 1 } }, { "s", P { 1, 1 } }, { "dog", P { 1, 1 } }, { "x", P { 2, 1 } },
                { "y", P { 1, 1 } } } },
        { "tag treatment 0: words only", { "<N>run <V>run dog" }, none,
            { { "run", P { 2, 1 } }, { "dog", P { 1, 1 } } } },
        { "tag treatment 1: tag as prefix", { "<N>run <V>run <N>run dog" },
            [](auto& s) { s.tagTreatment = wltt_tag_as_prefix; },
            { { "<N>run", P { 2, 1 } }, { "<V>run", P { 1, 1 } }, { "dog", P { 1, 1 } } } },
        { "tag treatment 2: the tag instead", { "<N>run <V>run <N>cat dog" },
            [](auto& s) { s.tagTreatment = wltt_tag_instead; },
            { { "<N>", P { 2, 1 } }, { "<V>", P { 1, 1 } }, { "dog", P { 1, 1 } } } },
        { "tag treatment 3: only tagged words", { "<N>run <V>run <N>run dog" },
            [](auto& s) { s.tagTreatment = wltt_only_tagged; },
            { { "<N>run", P { 2, 1 } }, { "<V>run", P { 1, 1 } } } },
        { "continuous stop list", { "the cat and the dog" },
            [](auto& s) { s.isStopWord = [](const QString& w) { return w == "the" || w == "and"; }; },
            { { "cat", P { 1, 1 } }, { "dog", P { 1, 1 } } } },
        { "minimum frequency 0 adds nothing", { "one" }, [](auto& s) { s.wl.minFrequency = 0; },
            { { "one", P { 1, 1 } } } },
        { "minimum frequency and texts", { "a a b c", "a c" },
            [](auto& s) {
                s.wl.minFrequency = 2;
                s.wl.minTexts = 2;
            },
            { { "a", P { 3, 2 } }, { "c", P { 2, 2 } } } },
        { "plug-in joins color and colour, all counts", { "color colour", "color", "colour" },
            [](auto& s) {
                s.changeWord = [](const QString& w) -> std::optional<QString> {
                    return w == "color" ? QStringLiteral("colour") : w;
                };
            },
            { { "colour", P { 4, 3 } } } },
        { "plug-in nil and throwing drop words", { "keep drop boom keep" },
            [](auto& s) {
                s.changeWord = [](const QString& w) -> std::optional<QString> {
                    if (w == "boom")
                        throw std::runtime_error("plug-in failed");
                    if (w == "drop")
                        return std::nullopt;
                    return w;
                };
            },
            { { "keep", P { 2, 1 } } } },
        { "a supplementary letter starts a word", { "\xF0\x90\x90\x80x y" }, none,
            { { "\xF0\x90\x90\x80x", P { 1, 1 } }, { "y", P { 1, 1 } } } },
    };
    for (const Case& c : cases) {
        TWordlistMakeSettings s = defaults();
        c.set(s);
        EXPECT_EQ(makeFrom(c.texts, s).counts, c.want) << c.what;
    }
}

TEST(MakeWordlistCutting, TextStatistics)
{
    TWordlistMakeSettings s = defaults();
    s.wl.minWordLength = 3;
    s.wl.sttrSection = 2;
    // "at" is too short: not even a running word. Sentences of 3 and 2 words
    // (the last ends with the text), paragraphs of 4 and 1; one number removed;
    // sections of 2 words: {the, cat} has 2 types, {sat, the} has 2.
    const Made m = makeFrom({ "the cat sat§ at the¶ 1999" }, s);
    ASSERT_EQ(m.texts.size(), 1u);
    const TOne_text_stats_rec& t = m.texts[0];
    EXPECT_EQ(t.running_words, 5);
    EXPECT_EQ(t.numbers_removed, 1);
    EXPECT_EQ(t.types, 4); // the cat sat #
    EXPECT_EQ(t.word_lengths[3], 4);
    EXPECT_EQ(t.word_lengths[4], 1);
    EXPECT_EQ(t.sentences.count, 2);
    EXPECT_FLOAT_EQ(t.sentences.mean, 2.5f);
    EXPECT_EQ(t.paragraphs.count, 2);
    EXPECT_EQ(t.sttr.count, 2);
    EXPECT_FLOAT_EQ(t.sttr.mean, 2.0f);
}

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

// The texts of folder with these names, as chosen.
std::vector<TChosenFileDetailsFullRec> chosenIn(const QString& folder, std::initializer_list<const char*> names)
{
    std::vector<TChosenFileDetailsFullRec> chosen;
    for (const char* name : names) {
        TChosenFileDetailsFullRec d;
        d.folderName = folder;
        d.base.name = QString::fromUtf8(name);
        chosen.push_back(d);
    }
    return chosen;
}

TEST(MakeWordlistFromTexts, FolderToStoredListAndBack)
{
    kv::test::ScratchDir dir;
    ASSERT_TRUE(kv::test::writeAll(dir.file("one.txt"), "The cat sat on the mat. The end 1999."));
    ASSERT_TRUE(kv::test::writeAll(dir.file("two.txt"), "\xEF\xBB\xBFthe dog and the cat"));
    ASSERT_TRUE(kv::test::writeAll(dir.file("three.txt"), "Mat mat MAT"));
    const auto chosen = chosenIn(dir.path(), { "one.txt", "two.txt", "missing.txt", "three.txt" });

    auto h = newHolder();
    h->WordlistSettings.SetAllDefaults();
    h->WordlistSettings.caseSensitive = 0;
    h->WordlistSettings.minWordLength = 1;
    h->WordlistSettings.maxWordLength = 49;
    h->WordlistSettings.minFrequency = 1;
    TTextsett_rec32 text = h->TextSettings();
    text.includeNumbers = 0;
    h->SetTextSettings(text);
    const QByteArray original = kv::test::readAll(dir.file("one.txt"));
    int converted = -1;
    ASSERT_TRUE(h->MakeWordlist(chosen, 0, 0, converted)) << h->error_message.toStdString();
    EXPECT_EQ(converted, 3); // none is UTF-16: each is converted, in memory only
    EXPECT_EQ(kv::test::readAll(dir.file("one.txt")), original);
    EXPECT_EQ(h->dud_compute_files.Count(), 1);

    const Counts want = { { "THE", P { 5, 2 } }, { "CAT", P { 2, 2 } }, { "SAT", P { 1, 1 } },
        { "ON", P { 1, 1 } }, { "MAT", P { 4, 2 } }, { "END", P { 1, 1 } }, { "#", P { 1, 1 } },
        { "DOG", P { 1, 1 } }, { "AND", P { 1, 1 } } };
    EXPECT_EQ(countsOf(*h->fWLWords), want);
    EXPECT_EQ(h->fWLWords->WordlistData(true, 0).w, "THE");
    EXPECT_TRUE(h->fWLWords->InWordOrder());
    ASSERT_EQ(h->fStats->Count(), 3);
    EXPECT_EQ(h->fStats->Overall_stats.running_words, 17);
    EXPECT_EQ(h->fStats->Overall_stats.types, 9);

    const QString lst = dir.file("corpus.lst");
    ASSERT_TRUE(h->SaveToFile(lst, 300, 400, 96));
    // The road every tool takes to open a stored word list.
    auto back = newHolder();
    ASSERT_TRUE(back->ReadWholeFromFile(lst, kWordlistOwnerTool).b1);
    EXPECT_EQ(countsOf(*back->fWLWords), want);
    EXPECT_EQ(back->fStats->Count(), 3);
    EXPECT_EQ(back->fStats->Overall_stats.running_words, 17);
}

TEST(MakeWordlistFromTexts, RefusesIndexesUnknownModesAndEmptyChoices)
{
    auto h = newHolder();
    int converted = 0;
    EXPECT_FALSE(h->MakeWordlist({}, 0, 0, converted));
    EXPECT_EQ(h->error_message, _KVNoTextsChosen);
    TChosenFileDetailsFullRec d;
    d.base.name = QStringLiteral("/nowhere/x.txt");
    BatchProcedures = kv::freshBatchProcedures();
    EXPECT_FALSE(h->MakeWordlist({ d }, 1, 0, converted)); // no batch folder
    EXPECT_EQ(h->error_message, Format(_KVBatchFolderXCannotBeMade, { QString() }));
    EXPECT_FALSE(h->MakeWordlist({ d }, 4, 0, converted));
    EXPECT_EQ(h->error_message, Format(_KVUnknownBatchModeN, { 4 }));
    EXPECT_FALSE(h->MakeWordlist({ d }, 0, kv::lkIndex, converted));
    EXPECT_EQ(h->error_message, _KVNoIndexOpenForTheWords);
    EXPECT_FALSE(h->MakeWordlist({ d }, 0, 0, converted)); // nothing readable
    EXPECT_EQ(h->error_message, _KVNoneOfTheTextsCouldBeRead);
    EXPECT_EQ(h->fWLWords->Count(), 0);
}

// Entry names of a zip archive.
std::set<QString> zipNames(const QString& name)
{
    std::set<QString> out;
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(name).constData(), ZIP_RDONLY, &error);
    if (!z)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
        out.insert(QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), 0)));
    zip_discard(z);
    return out;
}

TEST(MakeWordlistFromTexts, BatchModesSaveAListPerTextOrFolder)
{
    kv::test::ScratchDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("a")) && QDir().mkpath(dir.file("b")));
    ASSERT_TRUE(kv::test::writeAll(dir.file("a/one.txt"), "cat cat dog"));
    ASSERT_TRUE(kv::test::writeAll(dir.file("a/two.txt"), "dog emu"));
    ASSERT_TRUE(kv::test::writeAll(dir.file("b/three.txt"), "fox"));
    std::vector<TChosenFileDetailsFullRec> chosen;
    for (const char* name : { "a/one.txt", "a/two.txt", "a/missing.txt", "b/three.txt" }) {
        TChosenFileDetailsFullRec d;
        d.folderName = QFileInfo(dir.file(name)).path();
        d.base.name = QFileInfo(dir.file(name)).fileName();
        chosen.push_back(d);
    }
    SetCurrentTool(ttWordlist);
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
        SCOPED_TRACE(c.mode * 10 + c.zip);
        const QString root = dir.file(QStringLiteral("out%1%2").arg(c.mode).arg(c.zip ? "z" : ""));
        QDir(root).removeRecursively();
        BatchProcedures = kv::freshBatchProcedures();
        BatchProcedures.BatchRootFolder = root;
        BatchProcedures.Zip_Too = c.zip;
        auto h = newHolder();
        h->WordlistSettings.SetAllDefaults();
        h->WordlistSettings.minWordLength = 1;
        h->WordlistSettings.minFrequency = 1;
        int converted = 0;
        ASSERT_TRUE(h->MakeWordlist(chosen, c.mode, 0, converted)) << h->error_message.toStdString();
        EXPECT_EQ(h->dud_compute_files.Count(), 1);
        EXPECT_EQ(lists(root), c.lists);
        for (const auto& [zip, names] : c.zips)
            EXPECT_EQ(zipNames(QDir(root).filePath(zip)), names) << zip.toStdString();
    }
    // What the lists hold: one text's words, or one folder's.
    EXPECT_EQ(stored(dir.file("out1/one.lst")), (Counts { { "CAT", P { 2, 1 } }, { "DOG", P { 1, 1 } } }));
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
    EXPECT_EQ(secondNote(dir.file("out1/one.lst")), "# 1");
    EXPECT_EQ(secondNote(dir.file("out1/two.lst")), "# 2");
    EXPECT_EQ(secondNote(dir.file("out1/three.lst")), "# 4");
    EXPECT_EQ(secondNote(dir.file("out3/these files: a.lst")), "# 3");
    EXPECT_EQ(secondNote(dir.file("out3/these files: b.lst")), "# 4");
    // A plain run afterwards: the batch record says so, and its notes have no number.
    EXPECT_EQ(BatchProcedures.mode, 3);
    auto plain = newHolder();
    int converted = 0;
    ASSERT_TRUE(plain->MakeWordlist(chosen, 0, 0, converted));
    EXPECT_EQ(BatchProcedures.mode, 0);
    EXPECT_FALSE(kv::Global_batch_mode);
    EXPECT_EQ(plain->MainNotes().value(0), list_type_as_string(kv::lkWordList));
    EXPECT_FALSE(plain->MainNotes().value(1).startsWith("# ")) << plain->MainNotes().join(u'|').toStdString();
    BatchProcedures = kv::freshBatchProcedures();
}

// The notes say in how many of the list's own texts a header was cut, however
// many lists were made before and whatever count the hub held.
TEST(MakeWordlistFromTexts, TheNotesCountTheHeadersCutInTheListsOwnTexts)
{
    kv::test::ScratchDir dir;
    ASSERT_TRUE(kv::test::writeAll(dir.file("one.txt"), "title <body>cat dog"));
    ASSERT_TRUE(kv::test::writeAll(dir.file("two.txt"), "name <body>dog emu"));
    ASSERT_TRUE(kv::test::writeAll(dir.file("three.txt"), "no header here"));
    const auto chosen = chosenIn(dir.path(), { "one.txt", "two.txt", "three.txt" });
    SetCurrentTool(ttWordlist);
    ASSERT_TRUE(SetEndOfTextHeader(QStringLiteral("</head>;<body>")));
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
    SetTimesEndOfTextHeaderCut(5); // left by earlier lists
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        const auto h = made(0);
        EXPECT_TRUE(h->MainNotes().contains(noteOf(2))) << h->MainNotes().join(u'|').toStdString();
        EXPECT_EQ(h->fWLWords->Find_Word(QStringLiteral("TITLE")), -1);
    }
    // One list per text: each counts its own text.
    BatchProcedures = kv::freshBatchProcedures();
    BatchProcedures.BatchRootFolder = dir.file("out");
    made(1);
    for (const auto& [lst, cut] : { std::pair { "out/one.lst", 1 }, { "out/two.lst", 1 }, { "out/three.lst", 0 } }) {
        auto back = newHolder();
        ASSERT_TRUE(back->ReadWholeFromFile(dir.file(lst), kWordlistOwnerTool).b1) << lst;
        EXPECT_TRUE(back->MainNotes().contains(noteOf(cut))) << back->MainNotes().join(u'|').toStdString();
    }
    BatchProcedures = kv::freshBatchProcedures();
    SetEndOfTextHeader(QString());
}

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
    const int32_t saved = global_own_HWnd;
    global_own_HWnd = 7614;
    kv::MessageEndpoint endpoint(global_own_HWnd, &target);
    ASSERT_TRUE(endpoint.isListening()) << endpoint.errorString().toStdString();
    std::vector<std::pair<uint32_t, int32_t>> heard;
    QObject::connect(
        &endpoint, &kv::MessageEndpoint::messageReceived, [&](uint32_t m, uint32_t w, int32_t l) {
            if (m == kv::WM_USER + 614)
                heard.emplace_back(w, l);
        });
    auto h = newHolder();
    h->WordlistSettings.SetAllDefaults();
    h->WordlistSettings.minWordLength = 1;
    int converted = 0;
    ASSERT_TRUE(h->MakeWordlist(chosen, 0, 0, converted));
    kv::flushPostedMessages(1000);
    endpoint.drain();
    global_own_HWnd = saved;
    EXPECT_EQ(heard, (std::vector<std::pair<uint32_t, int32_t>> { { 1u, 2 }, { 2u, 4 } }));
}

TEST(MakeWordlistFromTexts, AStoppedRunKeepsTheTextsReadAndSaysItStopped)
{
    kv::test::ScratchDir dir;
    ASSERT_TRUE(kv::test::writeAll(dir.file("one.txt"), "one two"));
    ASSERT_TRUE(kv::test::writeAll(dir.file("three.txt"), "three"));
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
            EXPECT_TRUE(h.MainNotes().contains(Format(_KVStoppedAfterNTexts, { 1, 3 })));
            EXPECT_TRUE(h.SuggestedFilename.contains(_KVStopped));
        }
        global_panic_state = 0;
    }
}

// The bytes of a text in one of the encodings a corpus holds.
QByteArray encodedAs(const QString& s, const QString& how)
{
    if (how == "utf8")
        return s.toUtf8();
    QByteArray out;
    const bool big = how.startsWith("utf16be");
    if (how.endsWith("-bom"))
        out += big ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (const QChar c : s) {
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
    entities.items.push_back({ u'&', 0, "&amp;" });
    ASSERT_TRUE(entities.SavedToTempfile());
    SetTagsExcludeWanted(1);
    SetTagsExcludeModified(true);
    SetTagsTranslateWanted(1);
    SetTagTranslateModified(true);
    TTextsett_rec32 before {}, ts {};
    GetTextSettings(before);
    ts = before;
    ASSERT_TRUE(kv::setTextMarker(ts, 17, "</p>", false));
    SetTextSettings(ts);

    struct Text {
        const char* how;
        QString tagged;
        QString plain;
    };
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
        EXPECT_EQ(d.base.words, plainFiles.GetFullFileDetails(i).base.words) << i;
        EXPECT_GT(d.base.words, 0) << i;
    }
}

TEST(MakeWordlistFromTexts, ProgressFailureDoneTimingAndTheNameOfTheList)
{
    kv::test::ScratchDir dir;
    ASSERT_TRUE(kv::test::writeAll(dir.file("novel.txt"), "one two two"));
    const bool hadProgress = GlobalProgress != nullptr;
    if (!hadProgress)
        kv::createGlobalProgress();
    GlobalProgress->Hidden = false;
    kv::ScriptedDialogs dialogs;
    auto h = newHolder();
    TKVFileDetails files(false, 0);
    ASSERT_TRUE(files.ToolAddAFile(dir.file("novel.txt")));
    int converted = 0;
    ASSERT_TRUE(h->MakeWordlist(files, 0, 0, converted));
    tProgressParams shown {};
    GetProgressParams(shown);
    EXPECT_EQ(shown.overallPercent, 100);
    EXPECT_EQ(shown.runningCount, 3); // the running words of the texts read
    EXPECT_EQ(kv::fixedString(shown.shortMessage, 201), _KVDone);
    EXPECT_EQ(h->SuggestedFilename, "novel");
    EXPECT_GE(kv::Global_process_times[kv::lkWordList], 0);
    EXPECT_GE(kv::Global_process_times[T_WholeWordlistHolder::kSortTimeSlot], 0);
    EXPECT_TRUE(dialogs.shown().empty());

    // A UTF-8 text with one stray byte is read as UTF-8, and the notes say so.
    QByteArray stray = QString::fromUtf8("Grüße aus Köln. ").repeated(2000).toUtf8();
    stray[113] = char(0xFF); // a blank: one byte alone is not UTF-8
    ASSERT_TRUE(kv::test::writeAll(dir.file("stray.txt"), stray));
    TKVFileDetails strayFiles(false, 0);
    ASSERT_TRUE(strayFiles.ToolAddAFile(dir.file("stray.txt")));
    ASSERT_TRUE(h->MakeWordlist(strayFiles, 0, 0, converted));
    EXPECT_TRUE(h->MainNotes().contains(u'\t' + Format(_KVNBytesNotUTF8, { dir.file("stray.txt"), 1 })))
        << h->MainNotes().join(u'|').toStdString();
    EXPECT_GE(h->fWLWords->Find_Word(QString::fromUtf8("KÖLN")), 0);

    // With a log kept, the first 50 words go to it, ten to a line.
    std::string many;
    for (char a = 'a'; a < 'a' + 6; ++a)
        for (char b = 'a'; b < 'a' + 10; ++b)
            many += std::string { a, b, ' ' };
    ASSERT_TRUE(kv::test::writeAll(dir.file("many.txt"), QByteArray::fromStdString(many)));
    const QString log = dir.file("kelvane.log");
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
    SetLogging(hadLogging);
    SetTheLogFilename(hadLogName);
    global_keeping_log = false;
    SetLogFilename(QString());
    ASSERT_TRUE(madeMany);
    GetProgressParams(shown);
    EXPECT_EQ(shown.runningCount, 60);
    const QStringList logged = QString::fromUtf8(kv::test::readAll(log)).split(QStringLiteral("\r\n"));
    const qsizetype first = logged.indexOf(Format(_KVFirstNWords, { 50 }));
    ASSERT_GE(first, 0) << logged.join(u'|').toStdString();
    ASSERT_GT(logged.size(), first + 5);
    // The list is in word order (AA .. FJ, capitals): words 1-10 are AA .. AJ,
    // words 41-50 EA .. EJ.
    QString firstLine, lastLine;
    for (int i = 0; i < 10; ++i) {
        firstLine += Format(_KVWordNIs, { i + 1, QStringLiteral("A") + QChar(char16_t(u'A' + i)) }) + QStringLiteral("; ");
        lastLine += Format(_KVWordNIs, { i + 41, QStringLiteral("E") + QChar(char16_t(u'A' + i)) }) + QStringLiteral("; ");
    }
    EXPECT_EQ(logged[first + 1], firstLine);
    EXPECT_EQ(logged[first + 5], lastLine);

    // A text that cannot be read: the failure names the list kind and the text.
    TChosenFileDetailsFullRec gone;
    gone.folderName = dir.path();
    gone.base.name = "gone.txt";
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
        SetReplaceTagsWithDescriptions(c.descriptions);
        TTextTagHandler handler(1033, 1252);
        T_WholeWordlistHolder h(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {},
            uint8_t(kv::lkWordList), false, false, &handler);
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
            got[e->data.w] = { e->data.affixes.get(false), e->GetAWordAsString(8), e->data.freq };
        }
        EXPECT_EQ(got, c.entries);
    }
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
    h->WordlistSettings.caseSensitive = 1;
    int converted = 0;
    ASSERT_TRUE(h->MakeWordlist({ d }, 0, 0, converted));
    EXPECT_EQ(countsOf(*h->fWLWords),
        (Counts { { QString::fromUtf8("caf\u00e9"), P { 2, 1 } },
            { QString::fromUtf8("\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645"), P { 1, 1 } },
            { QString::fromUtf8("a\u200db"), P { 1, 1 } } }));
}

TEST(MakeWordlistFromTexts, ATextTheUserAgreesToConvertIsConvertedAndRead)
{
    kv::test::ScratchDir dir;
    ASSERT_TRUE(kv::test::writeAll(dir.file("sig.txt"),
        "\xEF\xBB\xBF"
        "caf\xC3\xA9"
        " au lait"));
    TChosenFileDetailsFullRec d;
    d.folderName = dir.path();
    d.base.name = "sig.txt";
    SetConvertTextFileOptions(8 | 4);
    kv::ScriptedDialogs dialogs;
    dialogs.answer(kv::DialogAnswer::Yes);
    auto h = newHolder();
    int converted = 0;
    const bool made = h->MakeWordlist({ d }, 0, 0, converted);
    SetConvertTextFileOptions(0);
    ASSERT_TRUE(made) << h->error_message.toStdString();
    EXPECT_EQ(converted, 1);
    EXPECT_EQ(countsOf(*h->fWLWords),
        (Counts {
            { QString::fromUtf8("CAF\u00c9"), P { 1, 1 } }, { "AU", P { 1, 1 } }, { "LAIT", P { 1, 1 } } }));
    EXPECT_EQ(h->dud_compute_files.Count(), 0);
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
    const QString longWord(300, u'x'); // answered through a second, larger buffer
    EXPECT_EQ(p.Change(longWord), std::optional<QString>(longWord + longWord));

    // Named in the user's settings and used by the maker; a relative name or a
    // missing file is refused with a reason.
    SetUseUserFilter(0, true);
    ASSERT_TRUE(SetUserDLLFileName(QStringLiteral(KV_EXAMPLE_WORD_PLUGIN)));
    auto fromSettings = TWordPlugin::FromUserSettings(1033);
    ASSERT_TRUE(fromSettings && fromSettings->Loaded());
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
    EXPECT_EQ(countsOf(*h->fWLWords), (Counts { { "COLOUR", P { 3, 1 } }, { "CAT", P { 1, 1 } } }));

    // A plug-in that cannot be loaded is said once; the list is made without it.
    ASSERT_TRUE(SetUserDLLFileName(dir.file("gone.so")));
    kv::ScriptedDialogs dialogs;
    ASSERT_TRUE(h->MakeWordlist({ d }, 0, 0, converted));
    EXPECT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(countsOf(*h->fWLWords).size(), 4u);

    SetUseUserFilter(0, false);
    EXPECT_EQ(TWordPlugin::FromUserSettings(1033), nullptr);
}
#endif

} // namespace
