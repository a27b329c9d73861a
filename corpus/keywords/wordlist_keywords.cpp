#include "wordlist_keywords.h"

#include "keywords_holder.h"
#include "wordlist.h"

#include "resource_strings.h"
#include "list_kinds.h"
#include "tool_tables.h"
#include "kv_dates.h"
#include "kv_format.h"
#include "kvhub7.h"
#include "text_statistics.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <string>

namespace {

// The running words of a list: its statistics' total, or the sum of the
// frequencies when the word-list index settings ask for it (or there are no
// statistics).
template <class SumFrequencies> int64_t RunningWordsOf(const TKVStatsList* stats, SumFrequencies sum)
{
    TWordlist_index_settings_rec index {};
    GetWordlistIndexSettings(index);
    const bool fromFrequencies = reinterpret_cast<const uint8_t*>(&index)[3037] != 0;
    if (!fromFrequencies && stats && stats->Overall_stats.running_words > 0)
        return stats->Overall_stats.running_words;
    return sum();
}

class TStoredWordlistForKeywords final : public TKeywordsWordlist {
public:
    explicit TStoredWordlistForKeywords(std::unique_ptr<T_WholeWordlistHolder> holder)
        : holder_(std::move(holder))
    {
    }
    TKVBaseLemmaMatchCapableList& List() override { return *holder_->fWLWords; }
    TKVStatsList* Stats() override { return holder_->fStats.get(); }
    std::unique_ptr<TKVStatsList> TakeStats() override { return std::move(holder_->fStats); }
    const TTextsett_rec32& TextSettings() const override { return holder_->TextSettings(); }
    int32_t Texts() const override { return holder_->fStats ? holder_->fStats->Count() : 0; }
    int64_t RunningWords() const override
    {
        return RunningWordsOf(holder_->fStats.get(), [this] {
            int64_t total = 0;
            const TKVWordList& list = *holder_->fWLWords;
            for (int32_t i = 0; i < list.Count(); ++i)
                if (const TKVBaseListObject* e = list.Items(i))
                    total += e->MainWordFrequency();
            return total;
        });
    }
    bool IsUnicode() const override { return holder_->GetUnicode(); }

private:
    std::unique_ptr<T_WholeWordlistHolder> holder_;
};

std::unique_ptr<T_WholeWordlistHolder> NewHolder(bool usingStoplist, bool usingLemmaList)
{
    return std::make_unique<T_WholeWordlistHolder>(
        nullptr, nullptr, nullptr, uint8_t(kv::lkWordList), usingStoplist, usingLemmaList);
}

// A stored word list read for key words only: the rows of its main list (word,
// affixes, frequencies, texts, marks), its statistics and text settings, taken
// straight from the file's bytes into one arena, without
// making the list's entries. Only the common form is read this way: a UTF-16
// list of the word-list kind stored in sorted order; anything else (and any
// damage) is left to the whole-word-list holder, which reads it or says why
// not. Blocks after the statistics list are not read.
class TMappedWordlistForKeywords final : public TKeywordsWordlist {
public:
    TMappedWordlistForKeywords(bool usingStoplist, bool usingLemmaList)
        : usingStoplist_(usingStoplist)
        , usingLemmaList_(usingLemmaList)
    {
    }

    // Reads the bytes; false when they are not in the form read here. In two
    // steps: the rows (the bulk of the work, from the bytes alone, so any
    // thread may take it), then the statistics and the rest (on the thread
    // that uses the list: reading a list may yield to the message loop).
    bool Parse(const QByteArray& bytes) { return ParseRows(bytes) && ParseRest(bytes); }
    bool ParseRows(const QByteArray& bytes);
    bool ParseRest(const QByteArray& bytes);
    // After ParseRows: the bytes ParseRest still needs (a copy of the end of
    // `bytes`), so that `bytes` may be reused meanwhile.
    QByteArray TakeRest(const QByteArray& bytes)
    {
        if (restAt_ < 0)
            return {};
        QByteArray rest(bytes.constData() + restAt_, bytes.size() - restAt_);
        restAt_ = 0;
        return rest;
    }
    QString source; // the file the bytes came from, when they came from one
    QByteArray sourceBytes; // or the bytes themselves (a zip member)

    TKVBaseLemmaMatchCapableList& List() override
    {
        // Only callers beyond the computation ask for entries: the whole list is
        // read then.
        if (!full_) {
            full_ = NewHolder(usingStoplist_, usingLemmaList_);
            if (!source.isEmpty()) {
                full_->ReadWholeFromFile(source, kWordlistOwnerTool);
            } else {
                kv::StreamReader r(sourceBytes);
                (void)(kv::readCheckHeader(r, full_->fCheck) && full_->ReadWholeFromStream(r));
            }
        }
        return *full_->fWLWords;
    }
    const TKeywordsRows& Rows() override { return rows_; }
    // After ParseRows: the rows' words looked up in `lookup` (FoundIn).
    void LookUpRows(const TKeywordsLookup& lookup, int32_t minCount)
    {
        found_ = lookup.FindRows(rows_, minCount);
        foundIn_ = &lookup;
    }
    std::span<const int32_t> FoundIn(const TKeywordsLookup& lookup) const override
    {
        return &lookup == foundIn_ ? std::span<const int32_t>(found_) : std::span<const int32_t>();
    }
    TKVStatsList* Stats() override { return stats_.get(); }
    std::unique_ptr<TKVStatsList> TakeStats() override { return std::move(stats_); }
    const TTextsett_rec32& TextSettings() const override { return textSettings_; }
    int32_t Texts() const override { return stats_ ? stats_->Count() : 0; }
    int64_t RunningWords() const override
    {
        return RunningWordsOf(stats_.get(), [this] {
            int64_t total = 0;
            for (int32_t i = 0; i < rows_.Count(); ++i)
                total += rows_.At(i).freq;
            return total;
        });
    }

private:
    static std::unique_ptr<T_WholeWordlistHolder> NewHolder(bool usingStoplist, bool usingLemmaList)
    {
        return std::make_unique<T_WholeWordlistHolder>(
            nullptr, nullptr, nullptr, uint8_t(kv::lkWordList), usingStoplist, usingLemmaList);
    }
    bool usingStoplist_, usingLemmaList_;
    TKVBaseHolder statsHolder_;
    std::unique_ptr<TKVStatsList> stats_;
    TTextsett_rec32 textSettings_ {};
    TKeywordsRows rows_;
    std::vector<int32_t> found_; // FoundIn(*foundIn_)
    const TKeywordsLookup* foundIn_ = nullptr;
    qint64 restAt_ = -1; // where the statistics start, once the rows are read
    int32_t listVersion_ = 0; // of the main list
    std::unique_ptr<T_WholeWordlistHolder> full_;
};

constexpr qint64 kKeyWordsSettingsBytes = sizeof(KV_keywords_settings_type32);

// A pointer string in UTF-16 width into `into` (nil and empty alike).
bool ReadUtf16Pointer(kv::StreamReader& r, std::u16string& into)
{
    int32_t n = 0;
    if (!r.readInt32(n) || n < -1)
        return false;
    if (n <= 0) {
        into.clear();
        return true;
    }
    if (!r.canHold(n, 2))
        return false;
    into.resize(size_t(n));
    return r.readBytes(into.data(), qint64(n) * 2);
}

bool TMappedWordlistForKeywords::ParseRows(const QByteArray& bytes)
{
    restAt_ = -1;
    kv::StreamReader r(bytes);
    TCheckSignature header {};
    if (!kv::readCheckHeader(r, header) || header.signature != CurrentSignature(kWordlistOwnerTool)
        || header.ListKind() != kv::lkWordList)
        return false;
    // Files of holder layouts before 5 keep their key-words settings in older
    // forms: those are left to the whole holder.
    if (!header.HasExtraStuffMark())
        return false;
    TKelvaneHolderExtraStuffHolder extra;
    if (!extra.ReadFromStream(r) || extra.rec.KelvaneHolderVersion < 5)
        return false;
    TWordlist_settings_rec wordlistSettings {};
    kv::TMyStreamableStringlist notes;
    if (!r.readRecord(wordlistSettings) || !notes.ReadFromStream(r) || !ReadInTextSettings(r, 0, textSettings_))
        return false;
    // The main word list: the frequency order (not needed), then the list stream.
    uint8_t reserved = 0;
    int32_t nFreq = 0;
    if (!r.readUInt8(reserved) || !r.readInt32(nFreq) || nFreq < 0 || !r.canHold(nFreq, 4) || !r.skip(qint64(nFreq) * 4))
        return false;
    TStoredListInfo info;
    TSortStateRec sort;
    uint8_t unicode = 0;
    if (!r.readRecord(info) || !r.readRecord(sort) || !r.readUInt8(unicode) || !r.skip(1))
        return false;
    if (info.version < 0 || info.notCounted < 0 || info.entryCount < info.notCounted || unicode == 0
        || sort.writtenSorted == 0)
        return false;
    const int32_t n = info.entryCount - info.notCounted;
    if (!r.canHold(n, 2))
        return false;
    const int fixedSize = info.version >= kWordlistDispersionVersion ? 12 : 8;
    const bool affixes = info.version >= kWordlistAffixesVersion;
    rows_.Reserve(size_t(n), size_t(r.bytesLeft() / 2));
    std::u16string word, prefix, suffix, ignored;
    auto readEntry = [&](int32_t& nFiles, int32_t& freq) {
        uint8_t fixed[12];
        if (!r.readBytes(fixed, fixedSize) || !ReadUtf16Pointer(r, word))
            return false;
        std::memcpy(&nFiles, fixed, 4);
        std::memcpy(&freq, fixed + 4, 4);
        if (!affixes) {
            prefix.clear();
            suffix.clear();
            return true;
        }
        return ReadUtf16Pointer(r, prefix) && ReadUtf16Pointer(r, suffix);
    };
    // Most rows carry neither private data nor joined entries: those are taken
    // straight from the bytes, their strings copied once into the rows' arena.
    // Any other row (and any row that runs past the end) is left to the reader
    // below, which reads it or fails.
    const char* const data = bytes.constData();
    const qint64 size = bytes.size();
    struct Units {
        qint64 at = 0;
        int32_t count = 0;
    };
    auto units = [&](qint64& at, Units& into) {
        int32_t count = 0;
        if (size - at < 4)
            return false;
        std::memcpy(&count, data + at, 4);
        at += 4;
        if (count < -1 || (count > 0 && (size - at) / 2 < count))
            return false;
        into = { at, std::max(count, 0) };
        at += qint64(into.count) * 2;
        return true;
    };
    auto plainRow = [&](qint64& at) {
        qint64 p = at;
        if (size - p < fixedSize)
            return false;
        int32_t nFiles = 0, freq = 0;
        std::memcpy(&nFiles, data + p, 4);
        std::memcpy(&freq, data + p + 4, 4);
        p += fixedSize;
        Units w, pre, suf;
        if (!units(p, w) || (affixes && !(units(p, pre) && units(p, suf))) || size - p < 2 || data[p] != 0
            || data[p + 1] != 0)
            return false;
        rows_.AddUnits(data + w.at, size_t(w.count), data + pre.at, size_t(pre.count), data + suf.at,
            size_t(suf.count), freq, 0, nFiles, false, false);
        at = p + 2;
        return true;
    };
    qint64 at = r.pos();
    for (int32_t i = 0; i < n; ++i) {
        if (plainRow(at))
            continue;
        if (!r.seek(at))
            return false;
        int32_t nFiles = 0, freq = 0;
        if (!readEntry(nFiles, freq))
            return false;
        uint32_t marks = 0;
        bool hasPrivate = false, hasJoined = false;
        if (!r.readBool(hasPrivate))
            return false;
        if (hasPrivate) {
            int32_t privateVersion = 0;
            QString setText;
            if (!r.readInt32(privateVersion) || privateVersion < 1 || !r.readUInt32(marks) || !kv::ReadAString(r, setText))
                return false;
        }
        if (!r.readBool(hasJoined))
            return false;
        int64_t joinedFreq = 0;
        if (hasJoined) {
            int32_t m = 0;
            if (!r.readInt32(m) || m < 0 || !r.canHold(m, 1))
                return false;
            // The joined entries' words are not needed; the last entry's stay
            // in the buffers, so the entry's own are kept aside.
            std::u16string w = word, p = prefix, x = suffix;
            for (int32_t j = 0; j < m; ++j) {
                int32_t jFiles = 0, jFreq = 0;
                if (!readEntry(jFiles, jFreq))
                    return false;
                joinedFreq += jFreq;
            }
            word.swap(w);
            prefix.swap(p);
            suffix.swap(x);
        }
        rows_.Add(word, prefix, suffix, freq, int32_t(std::clamp<int64_t>(joinedFreq, INT32_MIN, INT32_MAX)), nFiles,
            marks & TKVPrivateObject::pmDeleted, marks & TKVPrivateObject::pmJoinedElsewhere);
        at = r.pos();
    }
    if (!r.seek(at))
        return false;
    restAt_ = at;
    listVersion_ = info.version;
    return true;
}

bool TMappedWordlistForKeywords::ParseRest(const QByteArray& bytes)
{
    kv::StreamReader r(bytes);
    if (restAt_ < 0 || !r.seek(restAt_))
        return false;
    stats_ = std::make_unique<TKVStatsList>(&statsHolder_, CurrentSignature(kWordlistOwnerTool));
    if (!stats_->ReadFromStream(r))
        return false;
    // The blocks after the statistics are not needed, but a file cut short or
    // damaged there is refused as the whole holder refuses it: the key-word
    // list it carries (usually empty) is read, the two fixed blocks measured.
    if (listVersion_ >= 1) {
        TKeyWordList carried(&statsHolder_, CurrentSignature(kKeyWordsOwnerTool));
        if (!carried.ReadFromStream(r) || !r.canHold(kKeyWordsSettingsBytes + kv::kColoursBlockSize, 1))
            return false;
    }
    stats_->SetSortToFNameSort();
    stats_->SortNow();
    return true;
}

// Reads `bytes` the fast way; null when they need the whole holder.
std::unique_ptr<TKeywordsWordlist> MappedWordlist(
    const QByteArray& bytes, bool usingStoplist, bool usingLemmaList)
{
    auto list = std::make_unique<TMappedWordlistForKeywords>(usingStoplist, usingLemmaList);
    try {
        if (list->Parse(bytes))
            return list;
    } catch (const std::exception&) {
    }
    return nullptr;
}

// The bytes of a stored word list that begins as one of this tool's stored
// results into `bytes` (false, and `bytes` empty, for any other file, so that
// no large file of another kind is read for nothing). Read, not mapped: a list
// is read once, and unmapping stops every thread of the process to drop its
// address translations. A buffer given again keeps its memory, so that a
// thread reading list after list writes into memory at hand.
bool ReadWordlistFileBytes(const QString& fname, QByteArray& bytes)
{
    bytes.resize(0);
    QFile file(fname);
    const qint64 size = file.open(QIODevice::ReadOnly) ? file.size() : -1;
    if (size < kv::kCheckHeaderSize || size > std::numeric_limits<qsizetype>::max() / 2)
        return false;
    // Read into in two steps (the header, then the rest): the bytes are copied once.
    bytes.resize(qsizetype(size));
    bool read = file.read(bytes.data(), kv::kCheckHeaderSize) == kv::kCheckHeaderSize;
    if (read) {
        kv::StreamReader r(QByteArray::fromRawData(bytes.constData(), kv::kCheckHeaderSize));
        TCheckSignature header {};
        read = kv::readCheckHeader(r, header) && header.signature == CurrentSignature(kWordlistOwnerTool);
    }
    const qint64 rest = size - kv::kCheckHeaderSize;
    read = read && file.read(bytes.data() + kv::kCheckHeaderSize, rest) == rest && file.atEnd();
    if (!read)
        bytes.resize(0);
    return read;
}

QByteArray WordlistFileBytes(const QString& fname)
{
    QByteArray bytes;
    ReadWordlistFileBytes(fname, bytes);
    return bytes;
}

// Read by the whole-word-list holder (any form it knows); null and why not.
std::unique_ptr<TKeywordsWordlist> WholeWordlist(
    const QString& fname, QString& why, bool usingStoplist, bool usingLemmaList)
{
    auto holder = NewHolder(usingStoplist, usingLemmaList);
    const T2_BooleanRec read = holder->ReadWholeFromFile(fname, kWordlistOwnerTool);
    if (!read.b1 || holder->ListType() != kv::lkWordList) {
        why = Format(_KVFailedToReadX, { fname });
        return nullptr;
    }
    return std::make_unique<TStoredWordlistForKeywords>(std::move(holder));
}

} // namespace

TKeywordsWordlistReader StoredWordlistReader(bool usingStoplist, bool usingLemmaList)
{
    return [=](const QString& fname, QString& why) -> std::unique_ptr<TKeywordsWordlist> {
        if (std::unique_ptr<TKeywordsWordlist> fast
            = MappedWordlist(WordlistFileBytes(fname), usingStoplist, usingLemmaList)) {
            static_cast<TMappedWordlistForKeywords&>(*fast).source = fname;
            return fast;
        }
        return WholeWordlist(fname, why, usingStoplist, usingLemmaList);
    };
}

TKeywordsWordlistPrereader StoredWordlistPrereader(bool usingStoplist, bool usingLemmaList)
{
    return [=](const QString& fname, const TKeywordsLookup* reference, int32_t minCount) -> TKeywordsWordlistFinish {
        // The list is handed to the finishing step through a shared holder:
        // a std::function must be copyable.
        struct Read {
            QByteArray bytes;
            std::unique_ptr<TMappedWordlistForKeywords> list;
        };
        auto read = std::make_shared<Read>();
        // The rows are parsed from this thread's own buffer; only the bytes
        // after them are kept for the finishing step.
        thread_local QByteArray buffer;
        read->list = std::make_unique<TMappedWordlistForKeywords>(usingStoplist, usingLemmaList);
        try {
            if (ReadWordlistFileBytes(fname, buffer) && read->list->ParseRows(buffer)) {
                read->bytes = read->list->TakeRest(buffer);
                if (reference)
                    read->list->LookUpRows(*reference, minCount);
            } else
                read->list.reset();
        } catch (const std::exception&) {
            read->list.reset();
        }
        // A thread keeps a buffer of the size of ordinary lists, not of a huge one.
        constexpr qsizetype kKeptBufferBytes = 32 << 20;
        if (buffer.capacity() > kKeptBufferBytes)
            buffer = QByteArray();
        return [=](QString& why) -> std::unique_ptr<TKeywordsWordlist> {
            if (read->list) {
                try {
                    if (read->list->ParseRest(read->bytes)) {
                        read->list->source = fname;
                        read->bytes.clear();
                        return std::move(read->list);
                    }
                } catch (const std::exception&) {
                }
                read->list.reset();
            }
            read->bytes.clear();
            return WholeWordlist(fname, why, usingStoplist, usingLemmaList);
        };
    };
}

TKeywordsWordlistBytesReader StoredWordlistBytesReader(bool usingStoplist, bool usingLemmaList)
{
    return [=](const QByteArray& bytes, QString& why) -> std::unique_ptr<TKeywordsWordlist> {
        if (std::unique_ptr<TKeywordsWordlist> fast = MappedWordlist(bytes, usingStoplist, usingLemmaList)) {
            static_cast<TMappedWordlistForKeywords&>(*fast).sourceBytes = bytes;
            return fast;
        }
        auto holder = NewHolder(usingStoplist, usingLemmaList);
        kv::StreamReader r(bytes);
        const bool read = kv::readCheckHeader(r, holder->fCheck)
            && holder->fCheck.signature == CurrentSignature(kWordlistOwnerTool) && holder->ReadWholeFromStream(r)
            && holder->ListType() == kv::lkWordList;
        if (!read) {
            why = Format(_KVFailedToReadX, { _KVWordList });
            return nullptr;
        }
        return std::make_unique<TStoredWordlistForKeywords>(std::move(holder));
    };
}

void UseStoredWordlists(T_WholeKeywordsHolder& holder)
{
    holder.WordlistReader = StoredWordlistReader(holder.Using_Stoplist, holder.Using_Lemmalist);
    holder.WordlistBytesReader = StoredWordlistBytesReader(holder.Using_Stoplist, holder.Using_Lemmalist);
    holder.WordlistPrereader = StoredWordlistPrereader(holder.Using_Stoplist, holder.Using_Lemmalist);
}

TKVComputeResultRec CompareStoredWordlists(T_WholeWordlistHolder& asker, const QString& Wordlist1Filename,
    const QString& WordList2Filename, uint8_t Ahandle_amount, std::unique_ptr<TKeyWordList>& keyWords)
{
    T_WholeKeywordsHolder kws(asker.fOnGetCentreOfMainForm, asker.fOnMainListEntriesKnown, asker.fOnDudFile,
        kv::lkKeyWords, asker.Using_Stoplist, asker.Using_Lemmalist);
    UseStoredWordlists(kws);
    const bool fastBefore = GetFastMinimalProcessing();
    SetFastMinimalProcessing(true);
    const TKVComputeResultRec result = kws.ComputeKWs(
        { Wordlist1Filename }, WordList2Filename, QString(), 0, Ahandle_amount, kv::lkKeyWords, false);
    SetFastMinimalProcessing(fastBefore);
    if (result.OK && !result.suspended && kws.fKWList && kws.fKWList->Count() > 0)
        keyWords.reset(kws.TakeKWs());
    return result;
}

void UseKeywordsForWordlistComparison()
{
    SetWordlistComparer(CompareStoredWordlists);
}
