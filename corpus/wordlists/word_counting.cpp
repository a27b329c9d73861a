#include "word_counting.h"

#include "chunk_pool.h"
#include "dispersion.h"
#include "kv_memory.h"
#include "locale_order.h"

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <string_view>
#include <stdexcept>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

void addUnit(kv::TUnitLengthStats& into, double sum, double sumsq, int32_t n)
{
    into.count = n;
    if (n <= 0)
        return;
    const double mean = sum / n;
    into.mean = float(mean);
    into.sd = n < 2 ? 0.0f : float(std::sqrt(std::max(0.0, (sumsq - n * mean * mean) / (n - 1))));
}

// A record's key: the word alone, or word, 0, tag text, 0, tag number (keyOf).
size_t wordLengthOf(const char16_t* key, size_t n)
{
    return size_t(std::find(key, key + n, u'\0') - key);
}
// The tag text and number of a key whose word is wordLength long (none for a
// word alone).
void readTag(const char16_t* key, size_t n, size_t wordLength, Wordlist_tree_rec& r)
{
    if (n > wordLength) {
        r.prefixo_or_tag = QString(reinterpret_cast<const QChar*>(key + wordLength + 1), qsizetype(n - wordLength - 3));
        r.tag_number_1Based = key[n - 1];
    }
}

} // namespace

TWordlistTree::TWordlistTree(TWordlistMakeSettings settings)
    : s_(std::move(settings))
    , inline_(std::make_unique<CutState>())
    , inlineWork_(std::make_unique<ChunkWork>())
{
    overall_.sttr_basis = uint16_t(std::max<int16_t>(0, s_.wl.sttrSection));
    static_assert(sizeof(TWordCounts) % sizeof(int32_t) == 0 && alignof(TWordCounts) == alignof(int32_t));
    // A record within as few lines as it can: 32 or 64 bytes when it fits
    // (blocks start on pages), else a multiple of 16.
    const size_t divisionBytes = s_.byteDivisions.size() * sizeof(uint16_t);
    const size_t bytes = sizeof(TWordCounts) + std::max(divisionBytes, divisionBytes > 0 ? sizeof(uint32_t) : 0);
    recordBytes_ = divisionBytes == 0 ? sizeof(TWordCounts) : bytes <= 32 ? 32 : bytes <= 64 ? 64 : (bytes + 15) / 16 * 16;
}

TWordlistTree::~TWordlistTree()
{
    if (!pool_)
        return;
    {
        std::lock_guard lock(pool_->m);
        pool_->quit = true;
        pool_->stopping = true;
    }
    pool_->workReady.notify_all();
    for (std::thread& t : pool_->threads)
        t.join();
}

void TWordlistTree::SetRunningWordSink(TRunningWordSink* sink)
{
    sink_ = sink;
}

QStringView TWordlistTree::RecordWord(int32_t record) const
{
    // Threads cutting meanwhile may add to the record's table and move its
    // keys: the word is copied under the table's lock.
    const TPartitionedKeys& recs = records();
    std::lock_guard lock(recs.Lock(TPartitionedKeys::PartOfId(record)));
    const char16_t* key = recs.KeyOf(record);
    const size_t n = recs.EntryOf(record).length;
    recordWord_.assign(key, size_t(std::find(key, key + n, u'\0') - key));
    return QStringView(recordWord_.data(), qsizetype(recordWord_.size()));
}

void TWordlistTree::RecordWords(const int32_t* ids, size_t n, std::vector<char16_t>& units,
    std::vector<std::pair<uint32_t, uint32_t>>& spans) const
{
    // The records by table (a counting sort), then each table's words copied
    // under its lock.
    constexpr uint32_t kParts = TPartitionedKeys::kParts;
    size_t starts[kParts + 1] = {};
    for (size_t i = 0; i < n; ++i)
        ++starts[TPartitionedKeys::PartOfId(ids[i]) + 1];
    for (uint32_t p = 0; p < kParts; ++p)
        starts[p + 1] += starts[p];
    std::vector<uint32_t> byTable(n);
    {
        size_t at[kParts];
        std::copy(starts, starts + kParts, at);
        for (size_t i = 0; i < n; ++i)
            byTable[at[TPartitionedKeys::PartOfId(ids[i])]++] = uint32_t(i);
    }
    spans.resize(n);
    const TPartitionedKeys& recs = records();
    for (uint32_t p = 0; p < kParts; ++p) {
        if (starts[p] == starts[p + 1])
            continue;
        std::lock_guard lock(recs.Lock(p));
        for (size_t j = starts[p]; j < starts[p + 1]; ++j) {
            const uint32_t i = byTable[j];
            const char16_t* key = recs.KeyOf(ids[i]);
            const size_t length = size_t(std::find(key, key + recs.EntryOf(ids[i]).length, u'\0') - key);
            if (units.size() + length > UINT32_MAX)
                throw std::length_error("too many units in the words asked for");
            spans[i] = { uint32_t(units.size()), uint32_t(length) };
            units.insert(units.end(), key, key + length);
        }
    }
}

std::vector<std::pair<int64_t, int>> TWordlistTree::divisionsOfChunk(
    int64_t n, int64_t start, const std::function<int64_t(int64_t)>& bytePos) const
{
    // Where the division changes within the chunk: the byte positions rise
    // with the characters, so each division start (and the corpus end) is
    // found by halving.
    std::vector<std::pair<int64_t, int>> at;
    if (s_.byteDivisions.empty() || n <= 0)
        return at;
    const auto pos = [&](int64_t i) { return start + (bytePos ? bytePos(i) : i); };
    at.emplace_back(0, divisionOf(pos(0)));
    std::vector<int64_t> limits(s_.byteDivisions.begin() + 1, s_.byteDivisions.end());
    limits.push_back(total_bytes);
    const int64_t first = pos(0), last = pos(n - 1);
    for (const int64_t b : limits) {
        if (b <= first)
            continue;
        if (b > last)
            break;
        int64_t lo = 0, hi = n - 1; // pos(hi) >= b
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (pos(mid) >= b)
                hi = mid;
            else
                lo = mid + 1;
        }
        at.emplace_back(lo, divisionOf(pos(lo)));
    }
    return at;
}

void TWordlistTree::resolveChunk(CutState& cs, ChunkWork& w)
{
    // Each distinct key of the chunk gets its spelling's id, added when new,
    // and (without the plug-in, where the spellings are the records) the
    // chunk's counts. The keys are taken table by table, each table locked
    // once; cutters start at different tables so that they seldom wait for
    // each other.
    // (The keys by table come from cutChunk, in cs.byTable, and the counts
    // in w.words.)
    constexpr uint32_t kParts = TPartitionedKeys::kParts;
    const uint32_t* starts = cs.tableStarts;
    // A table's keys are taken twice. First each key's cell is read, which
    // tells the entry the key probably is (its hash's). Then the keys are
    // taken in the order of those entries, each entry checked and its counts
    // added: the entries, keys and counts of a table lie in the order the
    // keys were added, so these are read in one sweep from front to back
    // (pages and lines near each other, not each one a fresh one at random).
    // Keys without an entry of their hash come last, and are added. The
    // reads ahead are asked for by stages: a key's cell; an entry and its
    // counts, the key's word (or, for a key to add or longer than its head,
    // its place too); then
    // the table's copy of the key (and the chunk's copy of such a key).
    constexpr size_t kCellAhead = 16, kEntryAhead = 16, kKeyAhead = 8;
    constexpr uint32_t kBuckets = 1024;
    const auto first = uint32_t(w.sequence * 13);
    const bool counting = !s_.changeWord;
    // The keys of table p (whose lock the caller holds).
    const auto resolveTable = [&](uint32_t p) {
        TExactKeyIndex& table = spellings_.Part(p);
        const CutState::TableKey* keys = cs.byTable.data() + starts[p];
        const uint32_t n = starts[p + 1] - starts[p];
        cs.probable.resize(n);
        for (uint32_t j = 0; j < n; ++j) {
            if (j + kCellAhead < n)
                table.Prefetch(keys[j + kCellAhead].hash);
            cs.probable[j] = uint32_t(table.ProbableNumber(keys[j].hash) + 1);
        }
        // Ordered by buckets of entries (a counting sort), those without
        // last; about as many buckets as keys (a power of 2, at most
        // kBuckets), so that a few keys cost a few steps.
        uint32_t buckets = 2;
        while (buckets < n && buckets < kBuckets)
            buckets *= 2;
        int shift = 0;
        while ((uint32_t(table.Count()) >> shift) >= buckets - 1)
            ++shift;
        const uint32_t* probable = cs.probable.data();
        const auto bucketOf = [&](uint32_t j) { return probable[j] == 0 ? buckets - 1 : (probable[j] - 1) >> shift; };
        uint32_t at[kBuckets + 1];
        std::fill_n(at, buckets + 1, 0u);
        for (uint32_t j = 0; j < n; ++j)
            ++at[bucketOf(j) + 1];
        for (uint32_t b = 0; b < buckets; ++b)
            at[b + 1] += at[b];
        cs.entryOrder.resize(n);
        for (uint32_t j = 0; j < n; ++j)
            cs.entryOrder[at[bucketOf(j)]++] = j;
        const uint32_t* order = cs.entryOrder.data();
        for (uint32_t i = 0; i < n; ++i) {
            if (i + kEntryAhead < n) {
                const uint32_t ahead = order[i + kEntryAhead];
                if (const uint32_t m = probable[ahead]) {
                    __builtin_prefetch(&table.At(m - 1));
                    if (counting && size_t(m - 1) < countedRecords(p)) {
                        TWordCounts& c = countsAt(p, size_t(m - 1));
                        __builtin_prefetch(&c, 1);
                        if (w.dWidth > 0)
                            __builtin_prefetch(narrowAfter(c) + w.dLo + w.dWidth - 1, 1);
                    }
                }
                __builtin_prefetch(&w.words[keys[ahead].place], 1);
                if (probable[ahead] == 0 || keys[ahead].length > TExactKeyIndex::kHead)
                    __builtin_prefetch(&w.keys[keys[ahead].place]);
            }
            if (i + kKeyAhead < n) {
                const uint32_t ahead = order[i + kKeyAhead];
                const uint32_t m = probable[ahead];
                if (m != 0)
                    table.PrefetchUnits(table.At(m - 1));
                if (m == 0 || keys[ahead].length > TExactKeyIndex::kHead)
                    __builtin_prefetch(w.keyOf(w.keys[keys[ahead].place]));
            }
            const CutState::TableKey& k = keys[order[i]];
            const uint32_t m = probable[order[i]];
            const char16_t* rest = k.length > TExactKeyIndex::kHead ? w.keyOf(w.keys[k.place]) : nullptr;
            uint32_t number = 0;
            if (m != 0 && table.Holds(m - 1, k.head(), k.length, rest))
                number = m - 1;
            else {
                bool isNew = false;
                number = table.Number(table.FindOrAdd(w.keyOf(w.keys[k.place]), k.length, k.hash, kUnasked, isNew));
            }
            const int32_t id = TPartitionedKeys::Id(p, number);
            const int32_t count = w.words[k.place];
            w.words[k.place] = id;
            if (counting)
                countPlace(w, k.place, count, id);
        }
    };
    // A table another cutter holds is left for later, so that the cutter
    // does not wait while other tables are free; those left are taken in
    // turn once more, and at last waited for.
    uint32_t left[kParts];
    size_t leftCount = 0;
    for (uint32_t i = 0; i < kParts; ++i) {
        const uint32_t p = (first + i) & (kParts - 1);
        if (starts[p] == starts[p + 1])
            continue;
        std::unique_lock lock(spellings_.Lock(p), std::try_to_lock);
        if (lock.owns_lock())
            resolveTable(p);
        else
            left[leftCount++] = p;
    }
    for (int round = 0; leftCount > 0; ++round) {
        size_t stillLeft = 0;
        for (size_t i = 0; i < leftCount; ++i) {
            std::unique_lock lock(spellings_.Lock(left[i]), std::defer_lock);
            if (round > 0)
                lock.lock();
            else if (!lock.try_lock()) {
                left[stillLeft++] = left[i];
                continue;
            }
            resolveTable(left[i]);
        }
        leftCount = stillLeft;
    }
    w.resolved = true;
}

void TWordlistTree::countPlace(ChunkWork& w, size_t place, int32_t count, int32_t record)
{
    makeRoomFor(record);
    TWordCounts& c = countsOf(record);
    if (c.file_number < w.fileNumber) {
        if (c.n_files == 0)
            ++w.newRecords;
        ++w.newTypes;
        ++c.n_files;
        c.file_number = w.fileNumber;
    }
    const int32_t before = c.f;
    c.f += count;
    if (s_.byteDivisions.empty())
        return;
    // (Widened as the frequency passes the mark even in a chunk outside
    // every division, whose words count in none.)
    int32_t* wide = nullptr;
    if (c.f > kNarrowMost) {
        const uint32_t p = TPartitionedKeys::PartOfId(record);
        wide = before <= kNarrowMost ? widen(p, c) : wideOf(p, c);
    }
    if (w.dWidth == 0)
        return;
    const auto add = [&](auto* into) {
        if (w.oneDivision)
            *into += count;
        else
            for (int d = 0; d < w.dWidth; ++d)
                into[d] += w.divisions[place * size_t(w.dWidth) + size_t(d)];
    };
    if (wide)
        add(wide + w.dLo);
    else
        add(narrowAfter(c) + w.dLo);
}

int32_t* TWordlistTree::widen(uint32_t p, TWordCounts& c)
{
    std::vector<int32_t>& wide = wideDivisions_[p];
    const size_t divisions = s_.byteDivisions.size();
    const size_t at = wide.size();
    if (at + divisions > UINT32_MAX)
        throw std::length_error("too many frequent words");
    const uint16_t* narrow = narrowAfter(c);
    wide.insert(wide.end(), narrow, narrow + divisions);
    const auto where = uint32_t(at);
    std::memcpy(narrowAfter(c), &where, sizeof where);
    return wide.data() + at;
}

void TWordlistTree::readDivisions(uint32_t p, TWordCounts& c, int32_t* into)
{
    const size_t divisions = s_.byteDivisions.size();
    if (c.f > kNarrowMost)
        std::copy_n(wideOf(p, c), divisions, into);
    else
        std::copy_n(narrowAfter(c), divisions, into);
}

void TWordlistTree::applyChunk(ChunkWork& w)
{
    // Each word of the chunk, its record (with the plug-in, the record its
    // spelling counts in, its counts added here) and its place among the
    // chunk's records: its own, or with the plug-in one place for the
    // spellings it joins.
    constexpr size_t kAhead = 16;
    const size_t words = w.words.size();
    const bool joining = bool(s_.changeWord);
    if (joining) {
        chunkRecords_.resize(words);
        size_t recordsUpTo = 0;
        for (size_t j = 0; j < words; ++j) {
            const int32_t r = recordOfSpelling(w.words[j]);
            chunkRecords_[j] = r;
            if (r >= 0) {
                countPlace(w, j, w.placeCounts[j], r);
                recordsUpTo = std::max(recordsUpTo, size_t(r) + 1);
            }
        }
        placeRecords_.clear();
        chunkPlaces_.resize(words);
        if (recordPlace_.size() < recordsUpTo)
            recordPlace_.resize(recordsUpTo, 0);
        for (size_t j = 0; j < words; ++j) {
            const int32_t r = chunkRecords_[j];
            if (r < 0) {
                chunkPlaces_[j] = -1;
                continue;
            }
            // recordPlace_ holds place + 1 while this chunk is counted.
            if (recordPlace_[size_t(r)] == 0) {
                placeRecords_.push_back(r);
                recordPlace_[size_t(r)] = uint32_t(placeRecords_.size());
            }
            chunkPlaces_[j] = int32_t(recordPlace_[size_t(r)]) - 1;
        }
        for (const int32_t r : placeRecords_)
            recordPlace_[size_t(r)] = 0;
    }
    // Without the plug-in the words' ids are their records.
    const std::vector<int32_t>& records = joining ? chunkRecords_ : w.words;
    const std::vector<int32_t>& placeRecords = joining ? placeRecords_ : w.words;
    recordCount_ += int32_t(w.newRecords);
    text_.types += int32_t(w.newTypes);

    // The running words in text order: units, and the distinct words of each
    // section of sttr running words (a word is new to its section when last
    // met before it). Per place, its last occurrence so far: unknown until
    // met (kUnmet); the first time, before the chunk's first section ends,
    // it is looked for among the words of the section open at the chunk's
    // start (after that, anything before the chunk is before the section).
    const int64_t base = countedWords_;
    const int32_t sttr = s_.wl.sttrSection;
    const bool sections = sttr > 0;
    constexpr int32_t kUnmet = INT32_MIN;
    if (sections)
        placeLast_.assign(placeRecords.size(), kUnmet);
    bool folded = false;
    size_t sectionFrom = 0; // the event the last section of the chunk starts at
    const bool chunked = sink_ && sink_->TakesChunks();
    const size_t events = w.events.size();
    // The counters in the loop are kept in locals (stores through the
    // chunk's arrays could otherwise be to them, so each would be read and
    // written per word); the unit counters get the words since the last
    // marker at once. Put back before anything that reads them.
    int64_t counted = countedWords_;
    int32_t sectionWords = sectionWords_, sectionTypes = sectionTypes_, unitWords = 0;
    const auto putBack = [&] {
        countedWords_ = counted;
        sectionWords_ = sectionWords;
        sectionTypes_ = sectionTypes;
        for (UnitCounter* u : { &sentence_, &paragraph_, &heading_, &section_ })
            u->words += unitWords;
        unitWords = 0;
    };
    for (size_t i = 0; i < events; ++i) {
        const uint32_t e = w.events[i];
        if (sections && i + kAhead < events && w.events[i + kAhead] < kEventMarker && !joining)
            __builtin_prefetch(&placeLast_[w.events[i + kAhead]]);
        if (e >= kEventMarker && e != kEventRunning) {
            const int m = int(e - kEventMarker);
            putBack();
            handleMarker(m);
            if (sink_ && !chunked && (m == mSentenceEnd || m == mParagraphEnd || m == mHeadingEnd || m == mSectionEnd))
                sink_->MarkLastWord(m == mSentenceEnd ? 2 : 4);
            continue;
        }
        ++counted;
        ++sectionWords;
        ++unitWords;
        if (e != kEventRunning) {
            const int32_t p = joining ? chunkPlaces_[e] : int32_t(e);
            if (p >= 0 && sections) {
                // (Once a section is folded an unmet word is new to its
                // section as it stands: kUnmet is below any running word.
                // Tested first, as whether a word was met is hard to guess.)
                int32_t& last = placeLast_[size_t(p)];
                if (!folded && last == kUnmet) {
                    const auto it = sectionLast_.find(placeRecords[size_t(p)]);
                    if (it != sectionLast_.end())
                        last = it->second;
                }
                sectionTypes += last <= counted - sectionWords ? 1 : 0;
                last = int32_t(counted);
            }
            if (sink_ && !chunked && records[e] >= 0) {
                putBack();
                const auto& at = w.places[i];
                sink_->RunningWord(records[e], at.punctuation ? 1 : 0, w.byteOf(at.start), counted);
            }
        }
        if (sections && sectionWords >= sttr) {
            putBack();
            foldSection();
            sectionWords = sectionWords_;
            sectionTypes = sectionTypes_;
            folded = true;
            sectionFrom = i + 1;
        }
    }
    putBack();
    // The words of the section still open, for the next chunk.
    if (sections) {
        if (folded)
            sectionLast_.clear();
        for (size_t i = sectionFrom; i < events; ++i) {
            const uint32_t e = w.events[i];
            if (e >= kEventMarker)
                continue;
            const int32_t p = joining ? chunkPlaces_[e] : int32_t(e);
            if (p >= 0)
                sectionLast_[placeRecords[size_t(p)]] = placeLast_[size_t(p)];
        }
    }

    if (chunked)
        sink_->RunningWords(w.run, records, base);

    // The chunk's plain figures.
    totalRunningWords_ += w.running + w.stopWords;
    textRunningWords_ += w.running;
    text_.running_words += int32_t(w.running);
    text_.numbers_removed += int32_t(w.numbersRemoved);
    text_.tokens_used += int32_t(w.tokensUsed);
    for (int n = 0; n <= kv::kMaxCountedWordLength; ++n)
        text_.word_lengths[n] += w.lengths[n];
    ATextHasTags = ATextHasTags || w.hasTags;
}

int TWordlistTree::divisionOf(int64_t bytePosition) const
{
    return s_.byteDivisions.empty() ? -1 : CorrectDivision(s_.byteDivisions, total_bytes, bytePosition);
}

void TWordlistTree::makeRoomFor(int32_t record)
{
    const uint32_t p = TPartitionedKeys::PartOfId(record);
    const size_t n = TPartitionedKeys::NumberOfId(record);
    const size_t blockBytes = kCountBlock * recordBytes_;
    const uint32_t group = countGroupOf(p);
    while (countedRecords(p) <= n) {
        countBlocks_[p].push_back(static_cast<uint8_t*>(countArenas_[group].Take(blockBytes)));
        if (countBlocks_[p].size() == 1)
            ++tablesCounted_[group];
    }
}

void TWordlistTree::releaseCounts(uint32_t p)
{
    // The blocks of a group's tables lie side by side: given back one by
    // one, the system would break up their large pages and stop every
    // thread to forget each block's mapping. They go all at once with the
    // group's last table's (the tables are made into entries about in
    // order, so the groups go one after another).
    giveBack(wideDivisions_[p]);
    if (countBlocks_[p].empty())
        return;
    giveBack(countBlocks_[p]);
    const uint32_t group = countGroupOf(p);
    if (--tablesCounted_[group] == 0)
        countArenas_[group].Reset();
}

int32_t TWordlistTree::recordOfSpelling(int32_t spelling)
{
    // The plug-in is asked once per spelling; its answer decides the record
    // every occurrence of the spelling counts in, so joined words share all
    // their counts (frequency, texts, divisions) exactly. (No threads cut
    // with a plug-in: the spellings do not change meanwhile.)
    const TExactKeyIndex::Entry& e = spellings_.EntryOf(spelling);
    if (e.value != kUnasked)
        return e.value;
    const Wordlist_tree_rec spelt = recordOf(spellings_.KeyOf(spelling), e.length);
    std::optional<QString> changed;
    try {
        changed = s_.changeWord(spelt.w);
    } catch (...) {
        changed.reset(); // a plug-in that throws drops the word
    }
    int32_t record = -1;
    if (changed && !changed->isEmpty()) {
        const std::u16string finalKey = keyOf(*changed, spelt.prefixo_or_tag, spelt.tag_number_1Based);
        bool isNew = false;
        record = finals_.IdOf(finalKey.data(), finalKey.size(),
            TExactKeyIndex::Hash(finalKey.data(), finalKey.size()), 0, isNew);
    }
    spellings_.EntryOf(spelling).value = record;
    return record;
}

Wordlist_tree_rec TWordlistTree::recordOf(const char16_t* key, size_t n)
{
    Wordlist_tree_rec r;
    const size_t wordLength = wordLengthOf(key, n);
    // (Sized exactly: the list keeps these strings.)
    r.w = QString(reinterpret_cast<const QChar*>(key), qsizetype(wordLength));
    readTag(key, n, wordLength, r);
    return r;
}

void TWordlistTree::StartText(int32_t file_number)
{
    text_ = {};
    text_.sttr_basis = overall_.sttr_basis;
    file_number_ = file_number;
    textRunningWords_ = 0;
    sectionWords_ = sectionTypes_ = 0;
    sttrSum_ = sttrSumSq_ = 0;
    sttrN_ = 0;
    sentence_ = paragraph_ = heading_ = section_ = {};
    inHeading_ = false;
    sectionLast_.clear();
}

void TWordlistTree::closeUnit(UnitCounter& u)
{
    if (u.words > 0) {
        u.sum += u.words;
        u.sumsq += double(u.words) * u.words;
        ++u.n;
    }
    u.words = 0;
}

void TWordlistTree::handleMarker(int marker)
{
    switch (marker) {
    case mSentenceStart:
    case mSentenceEnd:
        if (!inHeading_)
            closeUnit(sentence_);
        else
            sentence_.words = 0;
        break;
    case mParagraphStart:
    case mParagraphEnd:
        closeUnit(paragraph_);
        break;
    case mHeadingStart:
        closeUnit(heading_);
        inHeading_ = true;
        break;
    case mHeadingEnd:
        closeUnit(heading_);
        inHeading_ = false;
        sentence_.words = 0;
        break;
    case mSectionStart:
    case mSectionEnd:
        closeUnit(section_);
        break;
    default:
        break;
    }
}

void TWordlistTree::foldSection()
{
    // The distinct words of a full section of sttr_basis running words.
    sttrSum_ += sectionTypes_;
    sttrSumSq_ += double(sectionTypes_) * sectionTypes_;
    ++sttrN_;
    oSttrSum_ += sectionTypes_;
    oSttrSumSq_ += double(sectionTypes_) * sectionTypes_;
    ++oSttrN_;
    sectionWords_ = sectionTypes_ = 0;
}

void TWordlistTree::finishUnit(const UnitCounter& u, kv::TUnitLengthStats& out)
{
    addUnit(out, u.sum, u.sumsq, u.n);
}

TOne_text_stats_rec TWordlistTree::EndText(int64_t textBytes)
{
    drain();
    // Units still open at the end of the text end there.
    for (UnitCounter* u : { &sentence_, &paragraph_, &heading_, &section_ })
        closeUnit(*u);
    for (auto [t, o] : { std::pair { &sentence_, &oSentence_ }, { &paragraph_, &oParagraph_ },
             { &heading_, &oHeading_ }, { &section_, &oSection_ } }) {
        o->sum += t->sum;
        o->sumsq += t->sumsq;
        o->n += t->n;
    }
    finishUnit(sentence_, text_.sentences);
    finishUnit(paragraph_, text_.paragraphs);
    finishUnit(heading_, text_.headings);
    finishUnit(section_, text_.sections);
    addUnit(text_.sttr, sttrSum_, sttrSumSq_, sttrN_);
    text_.text_size = uint32_t(std::min<int64_t>(textBytes, UINT32_MAX));
    text_.words_in_list = text_.tokens_used;
    overall_.running_words += text_.running_words;
    overall_.tokens_used += text_.tokens_used;
    overall_.words_in_list += text_.words_in_list;
    overall_.numbers_removed += text_.numbers_removed;
    overall_.text_size = uint32_t(std::min<int64_t>(int64_t(overall_.text_size) + textBytes, UINT32_MAX));
    for (int n = 0; n <= kv::kMaxCountedWordLength; ++n)
        overall_.word_lengths[n] += text_.word_lengths[n];
    double mean = 0, sd = 0;
    kv::MeanAndSDWordLength(text_, mean, sd);
    text_.word_length = { text_.running_words, float(mean), float(sd) };
    return text_;
}

TOne_text_stats_rec TWordlistTree::OverallStats()
{
    drain();
    TOne_text_stats_rec o = overall_;
    o.types = RecordCount();
    finishUnit(oSentence_, o.sentences);
    finishUnit(oParagraph_, o.paragraphs);
    finishUnit(oHeading_, o.headings);
    finishUnit(oSection_, o.sections);
    addUnit(o.sttr, oSttrSum_, oSttrSumSq_, oSttrN_);
    double mean = 0, sd = 0;
    kv::MeanAndSDWordLength(o, mean, sd);
    o.word_length = { o.running_words, float(mean), float(sd) };
    return o;
}

void TWordlistTree::Clear()
{
    drain();
    spellings_.Clear();
    finals_.Clear();
    for (uint32_t p = 0; p < TPartitionedKeys::kParts; ++p)
        releaseCounts(p);
    recordCount_ = 0;
    sectionLast_.clear();
    overall_ = {};
    overall_.sttr_basis = uint16_t(std::max<int16_t>(0, s_.wl.sttrSection));
    oSttrSum_ = oSttrSumSq_ = 0;
    oSttrN_ = 0;
    oSentence_ = oParagraph_ = oHeading_ = oSection_ = {};
    totalRunningWords_ = 0;
    countedWords_ = 0;
}

void TWordlistTree::MakeEntries(TKVWordList& list)
{
    drain();
    const int32_t minFreq = std::max<int32_t>(1, s_.wl.minFrequency);
    const int32_t maxFreq = s_.wl.maxFrequency > 0 ? s_.wl.maxFrequency : INT32_MAX;
    const int32_t maxTexts = s_.maxTextsPerWord > 0 ? s_.maxTextsPerWord : INT32_MAX;
    // The look-up cells are not needed to make the entries, nor (with the
    // plug-in) the spellings.
    for (uint32_t p = 0; p < TPartitionedKeys::kParts; ++p) {
        spellings_.Part(p).ReleaseLookup();
        finals_.Part(p).ReleaseLookup();
    }
    if (s_.changeWord)
        spellings_.Clear();
    // Nor the chunk copies and what was found in them, the cutters' cells,
    // keys by table and scratch, and the counting's scratch (all made again
    // should more chunks come): the entries are made in the pages they free.
    const auto release = [](ChunkWork& w) {
        giveBack(w.words);
        giveBack(w.divisions);
        giveBack(w.events);
        giveBack(w.places);
        giveBack(w.keys);
        giveBack(w.placeCounts);
        giveBack(w.ownUnits);
        giveBack(w.byteOffsets);
    };
    const auto releaseState = [](CutState& cs) {
        cs.slotPages = TLargePages();
        cs.slotCount = 0;
        giveBack(cs.byTable);
        giveBack(cs.probable);
        giveBack(cs.entryOrder);
        giveBack(cs.scratch);
    };
    releaseState(*inline_);
    release(*inlineWork_);
    if (pool_) {
        // (Only the idle copies: a thread may still be readying its share.)
        std::lock_guard lock(pool_->m);
        for (ChunkWork* w : pool_->idle) {
            w->copy = TLargePages();
            release(*w);
        }
        for (const auto& cs : pool_->states)
            releaseState(*cs);
    }
    giveBack(chunkRecords_);
    giveBack(chunkPlaces_);
    giveBack(placeRecords_);
    sectionLast_ = {};
    giveBack(placeLast_);
    giveBack(recordPlace_);
    // An entry per kept record, table by table, each table's records given
    // back as soon as its entries are made, so that the records and the
    // entries are not held whole at the same time. Beside each entry its
    // collator key (in one buffer per part), which orders the entries; with
    // threads each part works on a thread of its own.
    TPartitionedKeys& recs = records();
    // What the sorting reads of entry i, beside its collator key: the entries
    // themselves are not read again.
    struct Made {
        uint32_t keyEnd; // where the key ends
        int32_t freq;
        uint16_t tag; // tag number
    };
    struct Part {
        TOwnPagesVector<std::unique_ptr<TKVBaseListObject>> made;
        QByteArray keys; // the collator keys end to end
        TOwnPagesVector<Made> rows;
        int32_t lowestFreq = INT32_MAX, highestFreq = INT32_MIN;
    };
    // The list's word order: the word (its collator key, then its code units),
    // the tag text, the suffix and the tag number.
    const auto keyOfEntry = [](const Part& p, uint32_t i) {
        const uint32_t from = i == 0 ? 0 : p.rows[i - 1].keyEnd;
        return std::string_view(p.keys.constData() + from, p.rows[i].keyEnd - from);
    };
    // The leads, the first 8 bytes of the keys big-endian, decide most
    // comparisons: they order as the keys do (a key shorter than 8 bytes is
    // padded with zeros), and equal leads leave the decision to the whole
    // keys and then to this.
    const auto leadOf = [](const Part& p, uint32_t i) {
        const uint32_t from = i == 0 ? 0 : p.rows[i - 1].keyEnd;
        const uint32_t length = p.rows[i].keyEnd - from;
        if (size_t(from) + 8 > size_t(p.keys.size())) {
            uint64_t lead = 0;
            for (uint32_t b = 0; b < 8; ++b)
                lead = lead << 8 | (b < length ? uint8_t(p.keys[from + b]) : 0u);
            return lead;
        }
        // The 8 bytes from the key's start, those after a shorter key cleared.
        const uint64_t lead = qFromBigEndian<quint64>(p.keys.constData() + from);
        return length >= 8 ? lead : lead & ~(~uint64_t(0) >> (8 * length));
    };
    const auto sameLeadBefore
        = [&](const kv::Collator& coll, const Part& pa, uint32_t a, const Part& pb, uint32_t b) {
              const int c = keyOfEntry(pa, a).compare(keyOfEntry(pb, b));
              if (c != 0)
                  return c < 0;
              const TWordlist_entry_rec& x = static_cast<const TWordlistEntry*>(pa.made[a].get())->data;
              const TWordlist_entry_rec& y = static_cast<const TWordlistEntry*>(pb.made[b].get())->data;
              const int u = QStringView(x.w).compare(QStringView(y.w));
              if (u != 0)
                  return u < 0;
              const int p = kv::compareWords(coll, x.prefix(), y.prefix());
              if (p != 0)
                  return p < 0;
              const int q = kv::compareWords(coll, x.suffix(), y.suffix());
              return q != 0 ? q < 0 : pa.rows[a].tag < pb.rows[b].tag;
          };
    const uint32_t lcid = list.LCID();
    const size_t n = size_t(recordCount_);
    constexpr size_t kPartMinimum = 8192;
    constexpr size_t kKeyBytesAhead = 16; // a key per record reserved in advance
    const size_t partCount = pool_ ? std::min(pool_->threads.size() + 1, n / kPartMinimum + 1) : 1;
    const auto inParts = [&](const std::function<void(size_t)>& f) {
        if (partCount > 1)
            pool_->inParts(partCount, f);
        else
            f(0);
    };
    std::vector<Part> parts(partCount);
    const size_t divisions = s_.byteDivisions.size();
    inParts([&](size_t part) {
        const kv::Collator& coll = kv::Collator::forLcid(lcid, true);
        Part& into = parts[part];
        // Room for every record of the part's tables (the kept ones may be
        // fewer: the room beyond them is never touched), so that the arrays
        // are not copied into fresh pages as they grow.
        size_t records = 0;
        for (uint32_t p = uint32_t(part); p < TPartitionedKeys::kParts; p += uint32_t(partCount))
            records += std::min(countedRecords(p), size_t(recs.Part(p).Count()));
        into.made.reserve(records);
        into.rows.reserve(records);
        // And for keys of a word's usual length: growing by copies would
        // touch fresh pages for every copy.
        into.keys.reserve(qsizetype(records * kKeyBytesAhead));
        std::vector<int32_t> counts(divisions), read(divisions);
        // Most words are rare, and a rare word's occurrences per division are
        // one of few patterns: the dispersion of each pattern met is kept
        // (up to 8 divisions of at most 255 each, a byte a division, as the
        // key; the key of a word met nowhere is 0, which no kept pattern
        // has), in a table where a pattern replaces the one of its place.
        constexpr size_t kPatternBits = 12;
        struct Pattern {
            uint64_t key = 0;
            float dispersion = 0;
        };
        std::vector<Pattern> patterns(divisions <= 8 ? size_t(1) << kPatternBits : 0);
        const auto dispersionOf = [&](const int32_t* inDivisions, int32_t f) {
            uint64_t key = 0;
            if (f <= UINT8_MAX && !patterns.empty())
                for (size_t d = 0; d < divisions; ++d)
                    key |= uint64_t(inDivisions[d]) << (8 * d);
            if (key == 0) {
                std::copy_n(inDivisions, divisions, counts.begin());
                return DispersionValue(counts);
            }
            Pattern& p = patterns[size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - kPatternBits))];
            if (p.key != key) {
                std::copy_n(inDivisions, divisions, counts.begin());
                p = { key, DispersionValue(counts) };
            }
            return p.dispersion;
        };
        // The words, many to a block of memory.
        kv::TStringBlocks words;
        for (uint32_t p = uint32_t(part); p < TPartitionedKeys::kParts; p += uint32_t(partCount)) {
            TExactKeyIndex& table = recs.Part(p);
            const size_t records = std::min(countedRecords(p), size_t(table.Count()));
            for (uint32_t i = 0; i < records; ++i) {
                TWordCounts& h = countsAt(p, i);
                if (h.f < minFreq || h.f > maxFreq || h.n_files < s_.wl.minTexts || h.n_files > maxTexts)
                    continue;
                const TExactKeyIndex::Entry& k = table.At(i);
                const char16_t* key = table.Key(k);
                const size_t wordLength = wordLengthOf(key, k.length);
                Wordlist_tree_rec r;
                readTag(key, k.length, wordLength, r);
                std::unique_ptr<TKVBaseListObject> made = list.NewEntry();
                kv::NoteBulkAllocation(made.get());
                auto* e = static_cast<TWordlistEntry*>(made.get());
                e->data.w = words.Make(key, wordLength);
                if (!r.prefixo_or_tag.isEmpty())
                    e->data.setPrefix(std::move(r.prefixo_or_tag));
                e->data.n_files = h.n_files;
                e->data.freq = h.f;
                into.lowestFreq = std::min(into.lowestFreq, h.f);
                into.highestFreq = std::max(into.highestFreq, h.f);
                if (divisions > 0)
                    readDivisions(p, h, read.data());
                e->data.dispersion = dispersionOf(read.data(), h.f);
                if (r.tag_number_1Based > 0 && s_.tagDisplay) {
                    const QString set = s_.tagDisplay(r.tag_number_1Based);
                    if (!set.isEmpty())
                        e->SetAWordAsString(8, set);
                }
                coll.appendSortKey(e->data.w, into.keys);
                into.rows.push_back({ uint32_t(into.keys.size()), h.f, r.tag_number_1Based });
                into.made.push_back(std::move(made));
            }
            table.Clear();
            releaseCounts(p);
        }
        into.keys.squeeze();
    });
#ifdef __GLIBC__
    // The records' memory goes back to the system before the list grows on.
    malloc_trim(0);
#endif
    // The entries in the list's word order. They are split into ranges of
    // their leads, chosen from a sample so that each range holds about as
    // many entries; the parts put their entries into the ranges, and a thread
    // sorts each range. Entries of equal leads fall in one range, so the
    // ranges end to end are in order, and each is placed at its offset.
    constexpr int kPartShift = 27;
    constexpr uint32_t kEntryMask = (1u << kPartShift) - 1;
    size_t total = 0;
    for (const Part& p : parts) {
        if (p.made.size() > kEntryMask)
            throw std::length_error("too many distinct words");
        total += p.made.size();
    }
    const size_t rangeCount = partCount;
    std::vector<uint64_t> bounds; // range r: bounds[r - 1] <= lead < bounds[r]
    {
        constexpr size_t kSamplesPerRange = 256;
        const size_t step = std::max<size_t>(1, total / (rangeCount * kSamplesPerRange));
        std::vector<uint64_t> sample;
        for (const Part& p : parts)
            for (size_t i = 0; i < p.rows.size(); i += step)
                sample.push_back(leadOf(p, uint32_t(i)));
        std::sort(sample.begin(), sample.end());
        for (size_t r = 1; r < rangeCount && !sample.empty(); ++r)
            bounds.push_back(sample[r * sample.size() / rangeCount]);
    }
    // A range's entries as (lead, part and entry number, frequency): most
    // comparisons are decided by the leads at hand, and the frequencies make
    // the list's frequency order without reading the entries again. Each part
    // counts its entries of every range and then puts them at its own place
    // in each range, in the order of the part's entries, so that every entry
    // is looked at once, on the thread that made it.
    struct Ranked {
        uint64_t lead;
        uint32_t at;
        int32_t freq;
    };
    const size_t ranges = bounds.size() + 1;
    const auto rangeOf = [&](uint64_t lead) {
        size_t r = 0;
        for (const uint64_t b : bounds)
            r += lead >= b;
        return r;
    };
    std::vector<std::vector<size_t>> placeOf(partCount, std::vector<size_t>(ranges, 0));
    inParts([&](size_t p) {
        for (size_t i = 0; i < parts[p].rows.size(); ++i)
            ++placeOf[p][rangeOf(leadOf(parts[p], uint32_t(i)))];
    });
    std::vector<size_t> offsets(ranges + 1, 0); // of each range in the list
    std::vector<TZeroedArray<Ranked>> ranked(ranges);
    for (size_t r = 0; r < ranges; ++r) {
        size_t at = 0;
        for (size_t p = 0; p < partCount; ++p) {
            const size_t count = placeOf[p][r];
            placeOf[p][r] = at;
            at += count;
        }
        offsets[r + 1] = offsets[r] + at;
        ranked[r] = TZeroedArray<Ranked>(at);
    }
    inParts([&](size_t p) {
        const Part& part = parts[p];
        std::vector<size_t>& place = placeOf[p];
        for (size_t i = 0; i < part.rows.size(); ++i) {
            const uint64_t lead = leadOf(part, uint32_t(i));
            const size_t r = rangeOf(lead);
            ranked[r][place[r]++] = { lead, uint32_t(p) << kPartShift | uint32_t(i), part.rows[i].freq };
        }
    });
    const auto inRanges = [&](const std::function<void(size_t)>& f) {
        if (ranges > 1)
            pool_->inParts(ranges, f);
        else
            f(0);
    };
    // Each range sorted: its entries put into buckets by the bits of their
    // leads that follow the bits every lead of the range shares (in place,
    // each entry moved once), then each bucket, a few hundred entries that
    // lie in the cache, sorted by comparisons.
    inRanges([&](size_t r) {
        const kv::Collator& coll = kv::Collator::forLcid(lcid, true);
        const auto before = [&](const Ranked& a, const Ranked& b) {
            if (a.lead != b.lead)
                return a.lead < b.lead;
            return sameLeadBefore(coll, parts[a.at >> kPartShift], a.at & kEntryMask,
                parts[b.at >> kPartShift], b.at & kEntryMask);
        };
        Ranked* const a = ranked[r].begin();
        const size_t n = ranked[r].size();
        uint64_t lowest = ~uint64_t(0), highest = 0;
        for (size_t i = 0; i < n; ++i) {
            lowest = std::min(lowest, a[i].lead);
            highest = std::max(highest, a[i].lead);
        }
        constexpr size_t kBucketsFrom = 4096; // fewer entries are sorted at once
        if (n < kBucketsFrom || lowest == highest) {
            std::sort(a, a + n, before);
            return;
        }
        constexpr int kBits = 16;
        constexpr size_t kBuckets = size_t(1) << kBits;
        const int shift = std::max(0, 64 - std::countl_zero(lowest ^ highest) - kBits);
        const auto bucketOf = [&](const Ranked& x) { return size_t(x.lead >> shift) & (kBuckets - 1); };
        std::vector<uint32_t> next(kBuckets, 0), end(kBuckets, 0);
        for (size_t i = 0; i < n; ++i)
            ++end[bucketOf(a[i])];
        uint32_t at = 0;
        for (size_t b = 0; b < kBuckets; ++b) {
            next[b] = at;
            at += end[b];
            end[b] = at;
        }
        for (size_t b = 0; b < kBuckets; ++b)
            while (next[b] < end[b]) {
                // The entry at the bucket's next place goes to its own
                // bucket, and the one there on, until one belongs here.
                Ranked x = a[next[b]];
                for (size_t to = bucketOf(x); to != b; to = bucketOf(x))
                    std::swap(x, a[next[to]++]);
                a[next[b]++] = x;
            }
        for (size_t b = 0, from = 0; b < kBuckets; from = end[b++])
            std::sort(a + from, a + end[b], before);
    });
    // The order is found: the collator keys and the tag numbers are not
    // needed to add the entries.
    for (Part& p : parts) {
        p.keys = QByteArray();
        giveBack(p.rows);
    }
    // The list's array of entries, its pages made ready by the threads of
    // the ranges, each its share: made whole here, it would first touch them
    // all on this thread alone.
    std::vector<std::unique_ptr<TKVBaseListObject>> ordered;
    ordered.reserve(total);
    kv::AdviseLargePages(ordered.data(), total * sizeof(ordered[0]));
    inRanges([&](size_t r) { ReadyPagesOf(ordered.data() + offsets[r], ordered.data() + offsets[r + 1]); });
    ordered.resize(total);
    TZeroedArray<int32_t> frequencies(total);
    inRanges([&](size_t r) {
        // (The entries are taken from the parts at random: each is asked for
        // a few entries ahead.)
        constexpr size_t kAhead = 16;
        const auto madeOf = [&](const Ranked& x) -> std::unique_ptr<TKVBaseListObject>& {
            return parts[x.at >> kPartShift].made[x.at & kEntryMask];
        };
        const Ranked* const xs = ranked[r].begin();
        const size_t n = ranked[r].size();
        size_t k = offsets[r];
        for (size_t i = 0; i < n; ++i) {
            if (i + kAhead < n)
                __builtin_prefetch(&madeOf(xs[i + kAhead]), 1);
            ordered[k] = std::move(madeOf(xs[i]));
            frequencies[k++] = xs[i].freq;
        }
        ranked[r] = TZeroedArray<Ranked>();
    });
    int32_t lowestFreq = INT32_MAX, highestFreq = INT32_MIN;
    for (Part& p : parts)
        if (!p.made.empty()) {
            lowestFreq = std::min(lowestFreq, p.lowestFreq);
            highestFreq = std::max(highestFreq, p.highestFreq);
        }
    // (Emptied: each part's array still goes through its pointers.)
    inParts([&](size_t p) { giveBack(parts[p].made); });
    const bool wasEmpty = list.Count() == 0;
    list.AddMadeEntries(std::move(ordered), lowestFreq, highestFreq);
    if (wasEmpty)
        list.SetFrequencyOrder(std::span<const int32_t>(frequencies.data(), frequencies.size()));
    else
        list.DoAnyFreqSorting();
}
