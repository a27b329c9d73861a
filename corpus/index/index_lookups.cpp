// Looking words up in an open index: by word through the types sorted in the
// language's order, by number through the types in number order, and every
// occurrence along a type's chain of token records.
#include "index_handler.h"

#include "resource_strings.h"
#include "list_kinds.h"
#include "log_file.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "kv_files.h"
#include "kv_format.h"
#include "kv_processors.h"
#include "locale_order.h"
#include "wordlist.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The texts of the stop-at setting of the relationships (0 no limit, 1-5 a
// break, 6 the end of a text).
QString stopAtText(int stopAt)
{
    if (stopAt <= 0)
        return _KVNoLimits;
    return stopAt >= 6 ? _KVStopAtEndOfText : _KVStopAtXBreak;
}

QString yesNo(bool b)
{
    return b ? _KVYes : _KVNo;
}

// Appends a number to lines of comma-separated numbers (a new line when there
// is none or the last is longer than 200 characters).
void appendNumber(QStringList& lines, int64_t n)
{
    if (lines.isEmpty() || lines.last().size() > 200) {
        lines.append(QString::number(n));
        return;
    }
    QString& last = lines.last();
    if (!last.isEmpty() && last.back().isDigit())
        last += QLatin1Char(',');
    last += QString::number(n);
}

// Token records read a small block at a time by positioned reads, for walks
// that jump across the file: they meet few records per block, and first
// touching a page of the map costs far more than copying a few bytes. A block
// starts `back` records before the one asked for and holds `back + reach` at
// least, so a walk's record and the phrase around it come in one read.
class RecordBlocks {
public:
    explicit RecordBlocks(const TTokenFileStream& f, int64_t back = 0, int64_t reach = 1)
        : f_(f)
        , records_(std::min<int64_t>(f.fTokenEntries, f.RecordsInFile()))
        , back_(std::max<int64_t>(back, 0))
        , length_(std::max<int64_t>(kLeast, back_ + std::max<int64_t>(reach, 1)))
        , block_(std::make_unique_for_overwrite<TTokensFileRec[]>(size_t(length_)))
    {
    }
    // The n records from record i on, among the index's tokens; null when the
    // file does not hold them or n is more than a block.
    const TTokensFileRec* at(int64_t i, int64_t n)
    {
        if (i < 0 || n <= 0 || n > length_ || i > records_ - n)
            return nullptr;
        if (i < from_ || i + n > from_ + count_) {
            const int64_t before = std::min(back_, length_ - n);
            const int64_t start = std::clamp<int64_t>(i - before, 0, std::max<int64_t>(0, records_ - length_));
            const int64_t count = std::min(length_, records_ - start);
            if (!f_.ReadAtByCopy(TTokenFileStream::RecordPosition(start), block_.get(), count * kTokenRecSize)) {
                count_ = 0;
                return nullptr;
            }
            from_ = start;
            count_ = count;
        }
        return block_.get() + (i - from_);
    }

private:
    static constexpr int64_t kLeast = 64; // records of a block at least (1 KB)
    const TTokenFileStream& f_;
    const int64_t records_;
    const int64_t back_;
    const int64_t length_;
    std::unique_ptr<TTokensFileRec[]> block_;
    int64_t from_ = 0;
    int64_t count_ = 0;
};

// Whether every page of the n bytes from pos of a mapped file lies in the
// system's cache, so that reading them from the map waits for no disk.
bool allInCache(const uint8_t* map, int64_t pos, int64_t n)
{
    constexpr int64_t kPage = 4096; // (a map starts on a page)
    if (n <= 0)
        return false;
    const int64_t first = pos / kPage, pages = (pos + n + kPage - 1) / kPage - first;
    std::vector<unsigned char> in(static_cast<size_t>(pages));
    if (mincore(const_cast<uint8_t*>(map) + first * kPage, size_t(pages * kPage), in.data()) != 0)
        return false;
    return std::all_of(in.begin(), in.end(), [](unsigned char c) { return (c & 1) != 0; });
}

// Finds the records of one word type in the stretch [from, last] of a token
// file and hands them on to `visit` in file order, with their places. A long
// stretch (that of a frequent word is most of the file) is read in pieces by
// other threads, each taking the next piece not yet taken, while this thread
// hands on the pieces in order as they come. A piece is small enough to stay
// in its reader's cache between its copy and its scan; what a reader finds
// goes into one of a ring of slots, taken again once its piece is handed on,
// so that a reader held up holds up the others only when the ring is full.
// Ends when `visit` returns false, at the end of the stretch, or where a piece
// cannot be read (what lies before it is handed on).
template <class Visit>
void scanForType(const TTokenFileStream& f, int64_t from, int64_t last, uint32_t type, Visit&& visit)
{
    constexpr int64_t kPiece = int64_t(1) << 14; // records per piece (256 KB)
    const int64_t pieces = (last - from) / kPiece + 1;
    const int readers = int(std::clamp<int64_t>(std::min<int64_t>(kv::UsableProcessors() - 1, pieces / 2), 0, 8));
    const size_t pieceSize = size_t(std::min(kPiece, last - from + 1));
    // What a piece holds of the word: its records and their places in it.
    struct Slot {
        std::unique_ptr<uint32_t[]> at;
        std::unique_ptr<TTokensFileRec[]> found;
        size_t count = 0;
        bool read = true;
        std::atomic<int64_t> ready { -1 }; // the piece the slot holds
    };
    const size_t ring = size_t(readers == 0 ? 1 : 3 * readers);
    // Every allocation before the threads start (their blocks too).
    std::vector<Slot> slot(ring);
    for (Slot& s : slot) {
        s.at = std::make_unique_for_overwrite<uint32_t[]>(pieceSize);
        s.found = std::make_unique_for_overwrite<TTokensFileRec[]>(pieceSize);
    }
    // A stretch whose pages are all in the system's cache is scanned where the
    // file is mapped, without a copy (once touched, its pages stay mapped for
    // the next look-up). Else it is read by positioned reads, as the disk
    // brings it in, so that a read that fails ends the walk rather than the
    // program.
    const int64_t stretch = TTokenFileStream::RecordPosition(last + 1) - TTokenFileStream::RecordPosition(from);
    const uint8_t* const mapped
        = f.MappedSize() >= TTokenFileStream::RecordPosition(last + 1)
            && allInCache(f.Mapped(), TTokenFileStream::RecordPosition(from), stretch)
        ? f.Mapped()
        : nullptr;
    const auto scan = [&](TTokensFileRec* block, Slot& s, int64_t start) {
        s.count = 0;
        const int64_t count = std::min(kPiece, last - start + 1);
        const int64_t pos = TTokenFileStream::RecordPosition(start);
        const char* bytes = reinterpret_cast<const char*>(block);
        s.read = true;
        if (mapped)
            bytes = reinterpret_cast<const char*>(mapped + pos);
        else if (!(s.read = f.ReadAtByCopy(pos, block, count * kTokenRecSize)))
            return;
        // (Records in the map lie off their alignment: read by copies.)
        uint32_t* at = s.at.get();
        TTokensFileRec* found = s.found.get();
        size_t n = 0;
        const auto take = [&](int64_t j) {
            at[n] = uint32_t(j);
            std::memcpy(&found[n++], bytes + j * kTokenRecSize, sizeof(TTokensFileRec));
        };
        int64_t j = 0;
#if defined(__SSE2__)
        // Four records' type words side by side, compared at once: most
        // groups hold none of the word's records and take no branch.
        const __m128i mask = _mm_set1_epi32(int(kTypeNumberMask));
        const __m128i want = _mm_set1_epi32(int(type));
        for (; j + 4 <= count; j += 4) {
            const auto* r = reinterpret_cast<const __m128i*>(bytes + j * kTokenRecSize);
            const __m128i ab = _mm_unpacklo_epi32(_mm_loadu_si128(r), _mm_loadu_si128(r + 1));
            const __m128i cd = _mm_unpacklo_epi32(_mm_loadu_si128(r + 2), _mm_loadu_si128(r + 3));
            const __m128i types = _mm_and_si128(_mm_unpacklo_epi64(ab, cd), mask);
            for (unsigned m = unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(types, want)))); m != 0;
                 m &= m - 1)
                take(j + __builtin_ctz(m));
        }
#endif
        for (; j < count; ++j) {
            uint32_t t;
            std::memcpy(&t, bytes + j * kTokenRecSize, sizeof t);
            if (TypeRecWithoutTextMarker(t) == type)
                take(j);
        }
        s.count = n;
    };
    // Hands a piece on; false to stop.
    const auto handOn = [&](const Slot& s, int64_t start) {
        for (size_t k = 0; k < s.count; ++k)
            if (!visit(start + int64_t(s.at[k]), s.found[k]))
                return false;
        return s.read;
    };
    if (readers == 0) {
        const auto block = std::make_unique_for_overwrite<TTokensFileRec[]>(pieceSize);
        for (int64_t start = from; start <= last; start += kPiece) {
            scan(block.get(), slot[0], start);
            if (!handOn(slot[0], start))
                return;
        }
        return;
    }
    std::atomic<int64_t> next { 0 }; // the next piece to take
    std::atomic<int64_t> handed { 0 }; // pieces handed on (all of them once stopped)
    std::vector<std::unique_ptr<TTokensFileRec[]>> blocks;
    for (int n = 0; n < readers; ++n)
        blocks.push_back(std::make_unique_for_overwrite<TTokensFileRec[]>(pieceSize));
    std::vector<std::thread> workers;
    // However this ends (a throw from `visit` or from starting a thread
    // too), the threads are told to stop and are waited for.
    const auto finish = [&] {
        next.store(pieces);
        handed.store(pieces, std::memory_order_release);
        handed.notify_all();
        for (std::thread& w : workers)
            if (w.joinable())
                w.join();
    };
    struct Finishing {
        const decltype(finish)& f;
        ~Finishing() { f(); }
    } finishing { finish };
    // A stretch not in the cache is asked of the system at the start, 8 MB at
    // a time (until the walk ends), so that the disk reads it in long runs
    // while the readers copy and scan what came.
    if (!mapped)
        workers.emplace_back([&] {
            constexpr int64_t kAhead = 32; // pieces per request
            for (int64_t p = 0; p < pieces && handed.load(std::memory_order_relaxed) < pieces; p += kAhead)
                f.ReadAhead(TTokenFileStream::RecordPosition(from + p * kPiece),
                    std::min(kAhead * kPiece, last + 1 - (from + p * kPiece)) * kTokenRecSize);
        });
    for (int n = 0; n < readers; ++n)
        workers.emplace_back([&, n] {
            for (int64_t p; (p = next.fetch_add(1)) < pieces;) {
                // The slot is free once the piece that held it is handed on.
                for (int64_t h; (h = handed.load(std::memory_order_acquire)) <= p - int64_t(ring);)
                    handed.wait(h);
                if (handed.load(std::memory_order_relaxed) >= pieces)
                    return;
                Slot& s = slot[size_t(p) % ring];
                scan(blocks[size_t(n)].get(), s, from + p * kPiece);
                s.ready.store(p, std::memory_order_release);
                s.ready.notify_one();
            }
        });
    for (int64_t p = 0; p < pieces; ++p) {
        Slot& s = slot[size_t(p) % ring];
        for (int64_t r; (r = s.ready.load(std::memory_order_acquire)) != p;)
            s.ready.wait(r);
        const bool go = handOn(s, from + p * kPiece);
        handed.store(go ? p + 1 : pieces, std::memory_order_release);
        handed.notify_all();
        if (!go)
            break;
    }
}

} // namespace

bool TIndexHandler::chainBroken(const char* what)
{
    error_ = QStringLiteral("Index Seek problem (%1).").arg(QLatin1String(what));
    return false;
}

void TIndexHandler::SetupSortedWords()
{
    sortedWords_.clear();
    QByteArray keys;
    std::vector<std::pair<size_t, size_t>> at; // key offset and length per entry
    const kv::Collator& c = kv::Collator::forLcid(uint32_t(collatorLcid()), caseSensitive());
    for (size_t i = 0; i < types_.size(); ++i) {
        if (types_[i].r.freq <= 0 || types_[i].w.isEmpty())
            continue;
        const size_t from = size_t(keys.size());
        kv::appendWordSortKey(c, types_[i].w, keys);
        at.emplace_back(from, size_t(keys.size()) - from);
        sortedWords_.push_back(int32_t(i));
    }
    std::vector<size_t> order(sortedWords_.size());
    std::iota(order.begin(), order.end(), 0);
    const auto* k = reinterpret_cast<const unsigned char*>(keys.constData());
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const auto [oa, la] = at[a];
        const auto [ob, lb] = at[b];
        const int d = std::memcmp(k + oa, k + ob, std::min(la, lb));
        return d != 0 ? d < 0 : la < lb;
    });
    std::vector<int32_t> sorted(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        sorted[i] = sortedWords_[order[i]];
    sortedWords_ = std::move(sorted);
    sortedWordsReady_ = true;
}

const std::vector<int32_t>& TIndexHandler::SortedWords()
{
    if (!sortedWordsReady_)
        SetupSortedWords();
    return sortedWords_;
}

int32_t TIndexHandler::Find(QStringView word)
{
    const std::vector<int32_t>& sorted = SortedWords();
    const kv::Collator& c = kv::Collator::forLcid(uint32_t(collatorLcid()), caseSensitive());
    int64_t lo = 0, hi = int64_t(sorted.size()) - 1;
    while (lo <= hi) {
        const int64_t mid = (lo + hi) / 2;
        const int d = kv::compareWords(c, word, types_[size_t(sorted[size_t(mid)])].w);
        if (d == 0)
            return int32_t(mid);
        if (d < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    // Not spelt the same: a word the language's order finds equal (another
    // case in a list that ignores case) stands next to where it would be.
    for (const int64_t at : { lo - 1, lo })
        if (at >= 0 && at < int64_t(sorted.size()) && c.compare(word, types_[size_t(sorted[size_t(at)])].w) == 0)
            return int32_t(at);
    return -1;
}

int32_t TIndexHandler::WordNumberFromWord(QStringView word)
{
    const int32_t at = Find(word);
    return at < 0 ? -1 : sortedWords_[size_t(at)];
}

const TIndexTypeRec* TIndexHandler::PointerFromWordType(int32_t n) const
{
    if (n < 0 || size_t(n) >= types_.size() || types_[size_t(n)].r.freq <= 0)
        return nullptr;
    return &types_[size_t(n)];
}

QString TIndexHandler::WordFromWordType(int32_t n) const
{
    const TIndexTypeRec* t = PointerFromWordType(n);
    return t ? t->w : QString();
}

template <class Blocks, class Take>
const char* TIndexHandler::walkChain(int32_t type, Blocks& blocks, Take&& take)
{
    // Records are read a block at a time where the file holds them, else one
    // at a time (ReadTokenRec, which throws past the tokens).
    TTokenFileStream& f = *fTokenFileStream;
    const int64_t records = std::min<int64_t>(f.fTokenEntries, f.RecordsInFile());
    const TIndexTypeRec& t = types_[size_t(type)];
    int64_t i = t.r.first_token_place;
    int32_t k = 0;
    TTokensFileRec rec;
    // A word whose places lie close together is found by reading its
    // stretch of the records in order (a step along the chain waits for the
    // record before it): each record of the word met must be the one the
    // chain leads to. Where one is not, the chain is followed from there, as
    // it would have been, so the places and the faults found are the same.
    constexpr int64_t kDense = 16; // records read per place at most
    const int64_t last = std::min<int64_t>(t.r.last_token_place, records - 1);
    if (i >= 0 && t.r.freq > 0 && last >= i && last - i < kDense * int64_t(t.r.freq)) {
        bool chained = true;
        const char* broken = nullptr;
        bool ended = false;
        scanForType(f, i, last, uint32_t(type), [&](int64_t at, const TTokensFileRec& found) {
            if (at != i) {
                chained = false; // not where the chain leads: followed from i below
                return false;
            }
            rec = found;
            take(i, rec);
            if ((k & 4095) == 0)
                MyYieldProcess();
            if (rec.next_known_token < 0) {
                ended = true;
                return false;
            }
            if (rec.next_known_token <= i) {
                broken = "a chain leads back";
                return false;
            }
            i = rec.next_known_token;
            if (++k >= t.r.freq) {
                ended = true;
                return false;
            }
            return true;
        });
        if (broken)
            return broken;
        if (ended)
            return nullptr;
    }
    try {
        for (; k < t.r.freq; ++k) {
            if (const TTokensFileRec* r = blocks.at(i, 1))
                rec = *r;
            else
                f.ReadTokenRec(i, rec);
            if (TypeRecWithoutTextMarker(rec.word_type_number) != uint32_t(type))
                return "a chain leads to another word";
            take(i, rec);
            if ((k & 4095) == 0)
                MyYieldProcess();
            if (rec.next_known_token < 0)
                break;
            // Occurrences follow in corpus order: a link back is damage.
            if (rec.next_known_token <= i)
                return "a chain leads back";
            i = rec.next_known_token;
        }
    } catch (const TIndexSeekProblem&) {
        return kChainPastTokens;
    }
    return nullptr;
}

bool TIndexHandler::ListOfAllContextsToAWord(QStringView word, TTokenRecAndPlaceList& list)
{
    list.clear();
    if (!fTokenFileStream)
        return chainBroken("no index is open");
    const int32_t type = WordNumberFromWord(word);
    if (type < 0)
        return true;
    list.reserve(size_t(std::clamp<int64_t>(types_[size_t(type)].r.freq, 0, fTokenFileStream->fTokenEntries)));
    RecordBlocks blocks(*fTokenFileStream);
    const char* broken = walkChain(type, blocks, [&](int64_t i, const TTokensFileRec& rec) {
        list.push_back({ int32_t(i), rec });
    });
    if (broken == kChainPastTokens)
        list.clear();
    return !broken || chainBroken(broken);
}

bool TIndexHandler::AddListOfAllContextsTo(QStringView word, TLinewiseJumpToList& list)
{
    if (!fTokenFileStream)
        return chainBroken("no index is open");
    const int32_t type = WordNumberFromWord(word);
    if (type < 0)
        return true;
    // The places go straight into the list; a broken chain leaves it as it was.
    const int32_t before = list.Count();
    list.Reserve(size_t(before)
        + size_t(std::clamp<int64_t>(types_[size_t(type)].r.freq, 0, fTokenFileStream->fTokenEntries)));
    RecordBlocks blocks(*fTokenFileStream);
    const char* broken = walkChain(type, blocks, [&](int64_t, const TTokensFileRec& rec) {
        list.Add({ rec.file_number - 1, uint32_t(rec.file_byte_position) });
    });
    if (!broken)
        return true;
    list.KeepFirst(before);
    return chainBroken(broken);
}

bool TIndexHandler::AllContextsOf(const QString& phrase, TLinewiseJumpToList& list)
{
    list.Clear();
    const QStringList words = phrase.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return true;
    if (words.size() > kMaxPhraseWords) {
        error_ = QStringLiteral("A phrase can have at most %1 words.").arg(kMaxPhraseWords);
        return false;
    }
    std::vector<uint32_t> numbers;
    for (const QString& w : words) {
        const int32_t n = WordNumberFromWord(w);
        numbers.push_back(n < 0 ? kWildcardType : uint32_t(n));
    }
    // A phrase with a word the index lacks occurs nowhere.
    if (std::find(numbers.begin(), numbers.end(), kWildcardType) != numbers.end())
        return true;
    // Every occurrence of the phrase holds its least frequent word at the
    // same place: that word's chain is walked (in corpus order, as the first
    // word's would be), and the records around each of its places are
    // checked from where the phrase would start.
    size_t rare = 0;
    for (size_t j = 1; j < numbers.size(); ++j)
        if (types_[numbers[j]].r.freq < types_[numbers[rare]].r.freq)
            rare = j;
    const auto n = int64_t(words.size());
    RecordBlocks around(*fTokenFileStream, int64_t(rare), n);
    // The word walked, its occurrences and their byte positions.
    QString logged;
    int64_t walked = 0;
    const char* broken = walkChain(int32_t(numbers[rare]), around, [&](int64_t i, const TTokensFileRec& rec) {
        ++walked;
        if (global_keeping_log)
            logged += QStringLiteral("%1,").arg(uint32_t(rec.file_byte_position), 6, 16, QLatin1Char('0'));
        // Too near either end of the index: no match.
        const TTokensFileRec* buf = around.at(i - int64_t(rare), n);
        if (!buf)
            return;
        // A phrase lies within one text: records that run on into the next
        // text are no match.
        for (int64_t j = 0; j < n; ++j)
            if (TypeRecWithoutTextMarker(buf[j].word_type_number) != numbers[size_t(j)]
                || buf[j].file_number != buf[0].file_number)
                return;
        list.Add({ buf[0].file_number - 1, uint32_t(buf[0].file_byte_position) });
    });
    if (broken) {
        list.Clear();
        return chainBroken(broken);
    }
    if (global_keeping_log)
        AddToLogFile(QStringLiteral("%1 has %2 contexts: ").arg(words[qsizetype(rare)]).arg(walked) + logged);
    return true;
}

bool TIndexHandler::TypeRecArrayToString(const std::vector<uint32_t>& numbers, QString& result) const
{
    result.clear();
    for (size_t i = 0; i < numbers.size(); ++i) {
        QString w;
        if (numbers[i] == kWildcardType)
            w = QStringLiteral("*");
        else {
            w = numbers[i] > uint32_t(INT32_MAX) ? QString() : WordFromWordType(int32_t(numbers[i]));
            if (w.isNull())
                return false;
        }
        if (i > 0)
            result += QLatin1Char(' ');
        result += w;
    }
    return true;
}

int32_t TIndexHandler::AddHeadWordToExtras(QStringView headWord)
{
    const int32_t head = WordNumberFromWord(headWord);
    if (head >= 0)
        LemmaExtras.push_back({ head, {} });
    return head;
}

int32_t TIndexHandler::AddVariantToExtras(QStringView variant, int32_t headNumber)
{
    const int32_t at = Find(variant);
    if (at >= 0 && headNumber >= 0 && !LemmaExtras.empty() && LemmaExtras.back().head == headNumber)
        LemmaExtras.back().variants.push_back(SortedWords()[size_t(at)]);
    return at;
}

QStringList TIndexHandler::DetailsOfCurrentSettings(bool clustering) const
{
    QStringList lines;
    lines << Format(_KVMinimumXIs, { _KVIndexFrequency, IndexSettings.minLoadFrequency });
    if (!clustering) {
        // The relationships list's own text, for the relationship settings of this index.
        TRelationshipsList relationships(holder_, CurrentSignature(kWordlistOwnerTool));
        relationships.fSettings = IndexSettings.relationSettings;
        if (holder_ && holder_->fRelationships)
            relationships.stoplist_MI_words_found = holder_->fRelationships->stoplist_MI_words_found;
        return lines << relationships.DetailsOfCurrentSettings();
    }
    const TWordClusterSettingsRec& c = IndexSettings.clusterSettings;
    lines << Format(_KVIncludingXY, { _KVStopList, yesNo(c.stopListUsed != 0) })
          << Format(_KVXContainingYWillBEExcludedQ, { _KVClusters, _KVStopListWords }) + QStringLiteral(": ")
            + yesNo(c.excludeStopListClusters != 0)
          << Format(_KVIncludingXY, { _KVNumbers, yesNo(IndexSettings.relationSettings.numbersRemoved == 0) })
          << Format(_KVIncludingXY, { _KVDispersion, yesNo(c.keepDispersion != 0) })
          << Format(_KVIncludingXY, { _KVPhraseFrames, yesNo(c.phraseFramesOff == 0) })
          << Format(_KVMaximumXIs, { _KVSecondsPerWord, c.secondsPerWord })
          << Format(_KVMinimumXIs, { _KVClusterSize, c.minLength })
          << Format(_KVMaximumXIs, { _KVClusterSize, c.maxLength })
          << Format(_KVMaximumFloatIs, { _KVWorkingPercent, double(c.maxWorkingPercent) })
          << Format(_KVMinimumXIs, { _KVFrequency, c.minFrequency })
          << Format(_KVStopAt, { stopAtText(IndexSettings.relationSettings.stopAt) });
    return lines;
}

QString TIndexHandler::SelectionDescription(int selectionKind) const
{
    switch (selectionKind) {
    case 0:
        return _KVAll;
    case 1:
        return ItemsToProcess.size() == 1 ? ItemsToProcess.first() : _KVSelected;
    case 2:
        return _KVTextFile;
    default:
        return _KVOther;
    }
}

bool TIndexHandler::ExportData(const QString& fileName, int mode, const QString& word)
{
    if (!fTokenFileStream)
        return chainBroken("no index is open");
    QStringList positions, textLengths, sentenceLengths;
    int64_t found = 0;
    QString foundWord;
    try {
        if (!word.isEmpty()) {
            // The type file is read for the word, ignoring case, so that
            // types below the minimum load frequency are found too.
            TIndexTypeRec t;
            bool have = false;
            for (int32_t n = 0; fTypeFileStream && n < fTypeFileStream->fTypeEntries && !have; ++n) {
                have = fTypeFileStream->ReadTypeRecInto(n, t) && t.w.compare(word, Qt::CaseInsensitive) == 0;
                if ((n & 1023) == 0)
                    MyYieldProcess();
            }
            if (have) {
                foundWord = t.w;
                int64_t i = t.r.first_token_place;
                int32_t text = -1;
                for (int32_t k = 0; k < t.r.freq && i >= 0; ++k) {
                    TTokensFileRec rec {};
                    fTokenFileStream->ReadTokenRec(i, rec);
                    if (rec.file_number != text) {
                        text = rec.file_number;
                        positions.append(fStats->GetFilename(text - 1) + QStringLiteral("\r\n") + _KVBytePositions);
                        positions.append(QString());
                    }
                    appendNumber(positions, rec.file_byte_position);
                    ++found;
                    i = rec.next_known_token > i ? rec.next_known_token : -1;
                }
            }
        }
        int64_t inText = 0, inSentence = 0, sentences = 0, texts = 0;
        const int64_t n = fTokenFileStream->fTokenEntries;
        for (int64_t i = 0; i < n; ++i) {
            TTokensFileRec rec {};
            fTokenFileStream->ReadTokenRec(i, rec);
            ++inText;
            ++inSentence;
            if (TypeRecIsTextEnd(rec.word_type_number)) {
                appendNumber(textLengths, inText);
                inText = 0;
                ++texts;
            }
            if (mode == 1 && (TypeRecIsSentEnd(rec.word_type_number) || TypeRecIsTextEnd(rec.word_type_number))) {
                appendNumber(sentenceLengths, inSentence);
                inSentence = 0;
                ++sentences;
            }
            if ((i & 65535) == 0)
                MyYieldProcess();
        }
        if (inText > 0) {
            appendNumber(textLengths, inText);
            ++texts;
        }
        if (mode == 1 && inSentence > 0) {
            appendNumber(sentenceLengths, inSentence);
            ++sentences;
        }
        QString report = Format(_KVNmanyTexts, { texts }) + QStringLiteral("\r\n") + _KVWordLengths
            + QStringLiteral(":\r\n") + textLengths.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
        if (found > 0)
            report += foundWord.toUpper() + QStringLiteral(": ") + Format(_KVNmanyEntriesFound, { found })
                + QStringLiteral("\r\n") + positions.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
        if (mode == 1)
            report += Format(_KVNManyX, { sentences, _KVSentences }) + QStringLiteral("\r\n") + _KVWordLengths
                + QStringLiteral(":\r\n") + sentenceLengths.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
        if (kv::saveFileAtomically(fileName, report.toUtf8()))
            return true;
        error_ = Format(_KVFailedToSaveX, { fileName });
        return false;
    } catch (const TIndexSeekProblem&) {
        return chainBroken("a record lies past the tokens");
    }
}
