#include "zudoverance_collocates.h"

#include "resource_strings.h"
#include "corpus_statistics.h"
#include "current_tool.h"
#include "ansi_text.h"
#include "kv_files.h"
#include "kv_lemmatiser.h"
#include "kv_memory.h"
#include "kv_page_arena.h"
#include "kv_string_forms.h"
#include "zudoverance_counting.h"
#include "zudoverance_holder.h"

#include "dialog_routines.h"
#include "log_file.h"
#include "yield_process.h"
#include "kv_format.h"
#include "progress_reporter.h"
#include "kvhub7.h"
#include "kvhub7_conc_statistics.h"
#include "locale_order.h"
#include "text_statistics.h"
#include "text_case.h"
#include "wordlist.h"
#include "wordlist_reference.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <map>
#include <new>
#include <set>
#include <span>
#include <tuple>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

// Up to kHeld counts sit inline in held_; beyond that held_ stores the pointer of a separate array
// (far()), so only that case is deleted. Leaves size_ 0, which later calls read as inline storage.
void TCollocateCounts::release()
{
    if (size_ > kHeld)
        delete[] far();
    size_ = 0;
}

// Replaces the counts with from..to, choosing inline or separate storage by the new length n
// rather than the old one.
void TCollocateCounts::assign(const int32_t* from, const int32_t* to)
{
    // (from..to may lie in these counts: they are copied before any is let go.)
    const size_t n = size_t(to - from);
    // A fresh array is filled before release(), so a source range inside the old separate array is
    // still alive while it is copied; the new pointer is then written into held_ byte by byte.
    if (n > kHeld) {
        int32_t* into = new int32_t[n];
        std::copy(from, to, into);
        release();
        std::memcpy(held_, &into, sizeof into);
    } else if (size_ > kHeld) {
        int32_t* was = far();
        std::copy(from, to, held_);
        delete[] was;
    } else
        std::copy(from, to, held_);
    size_ = uint32_t(n);
}

// Works through a zeroed vector, keeping the first min(n, size()) counts and padding with zeros.
// For example, counts {4,7} resized to 4 become {4,7,0,0}. assign then picks the storage for the
// new length.
void TCollocateCounts::resize(size_t n)
{
    std::vector<int32_t> v(n, 0);
    std::copy_n(begin(), std::min(n, size()), v.begin());
    assign(v.data(), v.data() + n);
}

// Each entry starts with zeroed figures, no scores, no counts and no extras.
TCollocateEntry::TCollocateEntry(TKVBaseDataClass* owner)
    : TKVBaseListObject(owner)
{
    ZeroTheDataRec();
}

// Score storage is made lazily. Setting kNone while no array exists does nothing. The first other
// score makes an array filled with kNone and then writes slot k, so an entry that was never scored
// costs one null pointer.
void TCollocateScores::Set(size_t k, float score)
{
    if (!held_) {
        if (score == kNone)
            return;
        held_ = std::make_unique<std::array<float, kCount>>();
        held_->fill(kNone);
    }
    (*held_)[k] = score;
}

// Resets figures, scores and counts. Extras that already exist are kept and emptied field by
// field: lemma data, old association, pad and spare. Affix texts and category in them are not
// touched here.
void TCollocateEntry::ZeroTheDataRec()
{
    rec = {};
    scores.Clear();
    counts.clear();
    if (extras_) {
        extras_->lemma_counts.clear();
        extras_->lemma = {};
        extras_->old_association = 0.0f;
        std::fill(std::begin(extras_->pad73), std::end(extras_->pad73), uint8_t(0));
        extras_->spare.reset();
    }
}

// Drops lemma figures and per-position lemma counts without making extras when there are none;
// DoPostJoinOrUnjoiningOperation calls it on every entry before summing joins again.
void TCollocateEntry::ClearLemmaData()
{
    if (extras_) {
        extras_->lemma = {};
        extras_->lemma_counts.clear();
    }
}

// Figures equal byte for byte to kNoLemmaFigures make no extras, so an entry without lemma data
// stays without extras; once extras exist, any figures are stored.
void TCollocateEntry::SetLemmaFigures(const TCollocateLemmaFigures& figures)
{
    const TCollocateLemmaFigures& none = kNoLemmaFigures;
    if (extras_ || std::memcmp(&figures, &none, sizeof figures) != 0)
        extras().lemma = figures;
}

void TCollocateEntry::SetOldAssociation(float score)
{
    // (by its bits: a -0 read is written back as it was)
    if (extras_ || std::bit_cast<uint32_t>(score) != 0)
        extras().old_association = score;
}

// Builds the fixed-size record that SaveToStream writes. The main figures and every score slot are
// always filled. The extras fields are filled only when extras exist; otherwise they stay zero
// from the value-initialised record. Spare bytes are copied only when some were kept.
TCollocateEntryRec32 TCollocateEntry::Record() const
{
    TCollocateEntryRec32 r {};
    r.highest = rec.highest;
    r.total = rec.total;
    r.left_total = rec.left_total;
    r.right_total = rec.right_total;
    r.n_texts = rec.n_texts;
    r.sw_number = rec.sw_number;
    r.is_lemmatised = rec.is_lemmatised;
    for (size_t k = 0; k < TCollocateScores::kCount; ++k)
        r.scores[k] = scores[k];
    if (extras_) {
        const TCollocateExtras& x = *extras_;
        r.old_association = x.old_association;
        r.lemma_total = x.lemma.total;
        r.lemma_left_total = x.lemma.left_total;
        r.lemma_right_total = x.lemma.right_total;
        r.lemma_n_texts = x.lemma.n_texts;
        r.lemma_highest = x.lemma.highest;
        std::copy(std::begin(x.pad73), std::end(x.pad73), r.pad73);
        if (x.spare)
            std::copy(x.spare->begin(), x.spare->end(), r.spare);
    }
    return r;
}

// Inverse of Record: each extras field goes through a setter that makes extras only for a
// non-default value, so a record whose extra fields are zero leaves the entry without extras.
// Scores are cleared and set one by one, so a record holding kNone in every slot allocates no
// score array.
void TCollocateEntry::SetRecord(const TCollocateEntryRec32& r)
{
    rec.highest = r.highest;
    rec.total = r.total;
    rec.left_total = r.left_total;
    rec.right_total = r.right_total;
    rec.n_texts = r.n_texts;
    rec.sw_number = r.sw_number;
    rec.is_lemmatised = r.is_lemmatised;
    scores.Clear();
    for (size_t k = 0; k < TCollocateScores::kCount; ++k)
        scores.Set(k, r.scores[k]);
    SetOldAssociation(r.old_association);
    SetLemmaFigures({ r.lemma_total, r.lemma_left_total, r.lemma_right_total, r.lemma_n_texts, r.lemma_highest });
    // Pad bytes are stored when any is non-zero, or when extras already exist and would otherwise
    // keep earlier bytes; spare bytes only when any is non-zero.
    const bool padded = std::any_of(std::begin(r.pad73), std::end(r.pad73), [](uint8_t b) { return b != 0; });
    const bool spared = std::any_of(std::begin(r.spare), std::end(r.spare), [](uint8_t b) { return b != 0; });
    if (padded || extras_)
        std::copy(std::begin(r.pad73), std::end(r.pad73), extras().pad73);
    // Spare bytes get their own allocation. An all-zero spare drops any held one, so Record then
    // writes zeros for it.
    if (spared) {
        extras().spare = std::make_unique<std::array<uint8_t, sizeof r.spare>>();
        std::copy(std::begin(r.spare), std::end(r.spare), extras_->spare->begin());
    } else if (extras_)
        extras_->spare.reset();
}

// Counts are indexed from first_position: position p reads counts[p - first_position]. A position
// outside the stored counts answers 0; with first_position 20 and 11 counts, p 19 and p 31 both
// give 0.
int32_t TCollocateEntry::CountAt(int p) const
{
    const int i = p - first_position;
    return i >= 0 && i < int(counts.size()) ? counts[size_t(i)] : 0;
}

// Same mapping over the lemma counts, which are empty when there are no extras, so every position
// then answers 0.
int32_t TCollocateEntry::LemmaCountAt(int p) const
{
    const int i = p - first_position;
    const std::vector<int32_t>& lemma = LemmaCounts();
    return i >= 0 && i < int(lemma.size()) ? lemma[size_t(i)] : 0;
}

// Makes the extras block on first use. Its affixes are seeded through emptyText from the
// emptyAffixes_ bits, and the bits are then cleared because the texts now live in the extras.
TCollocateExtras& TCollocateEntry::extras()
{
    if (!extras_) {
        auto made = std::make_unique<TCollocateExtras>();
        made->prefix_or_tag = emptyText(kEmptyPrefix);
        made->suffix = emptyText(kEmptySuffix);
        extras_ = std::move(made);
        emptyAffixes_ = 0;
    }
    return *extras_;
}

// affix is kEmptyPrefix or kEmptySuffix. It picks both the bit of emptyAffixes_ and the extras
// field written. A non-empty text, or any text once extras exist, goes into that field.
void TCollocateEntry::setAffix(uint8_t affix, const QString& text)
{
    // None or empty, and no extras: a bit says which.
    if (!extras_ && text.isEmpty()) {
        // The bit is set for an empty non-null text and cleared for a null one.
        emptyAffixes_ = text.isNull() ? uint8_t(emptyAffixes_ & ~affix) : uint8_t(emptyAffixes_ | affix);
        return;
    }
    (affix == kEmptyPrefix ? extras().prefix_or_tag : extras().suffix) = text;
}

void TCollocateEntry::SetPrefixOrTag(const QString& p) { setAffix(kEmptyPrefix, p); }

void TCollocateEntry::SetSuffix(const QString& s) { setAffix(kEmptySuffix, s); }

// Answers a shared static empty vector when there are no extras, so reading never makes extras.
const std::vector<int32_t>& TCollocateEntry::LemmaCounts() const
{
    static const std::vector<int32_t> none;
    return extras_ ? extras_->lemma_counts : none;
}

// An empty vector makes no extras; once extras exist, any vector replaces the held counts, an
// empty one included.
void TCollocateEntry::SetLemmaCounts(std::vector<int32_t> counts)
{
    if (extras_ || !counts.empty())
        extras().lemma_counts = std::move(counts);
}

// The default category is colour -1 and number 0; only another pair makes extras, and both fields
// are then written.
void TCollocateEntry::SetCategory(int32_t colour, int32_t number)
{
    if (extras_ || colour != -1 || number != 0) {
        extras().category_colour = colour;
        extras().category_number = number;
    }
}

QString TCollocateEntry::GetAWordAsString(int column) const
{
    switch (column) {
    case 1:
        return word;
    case 2:
        // Rows with sw_number -99 (the lemmatised centre rows ComputeCollocates makes) show no
        // search word; others show it in lower case.
        return rec.sw_number == -99 ? QString() : search_word.toLower();
    case kCollocateSetColumn:
        return GetSetText();
    default:
        return TKVBaseListObject::GetAWordAsString(column);
    }
}

void TCollocateEntry::SetAWordAsString(int column, const QString& w)
{
    // A null word is stored as an empty non-null string.
    if (column == 1)
        word = w.isNull() ? QStringLiteral("") : w;
    else
        TKVBaseListObject::SetAWordAsString(column, w);
}

void TCollocateEntry::SetAPrefixAsString(int column, const QString& p)
{
    // Only column 1 carries affixes. A null text becomes empty and non-null, which setAffix
    // records as an empty affix rather than as none.
    if (column == 1)
        SetPrefixOrTag(p.isNull() ? QStringLiteral("") : p);
}

void TCollocateEntry::SetASuffixAsString(int column, const QString& s)
{
    // Same as the prefix: column 1 only, null turned into empty non-null.
    if (column == 1)
        SetSuffix(s.isNull() ? QStringLiteral("") : s);
}

namespace {
// The value of a grid column of an entry as a number (lemma figures when in use).
double entryValue(const TCollocateList* l, const TCollocateEntry& e, int column)
{
    // Columns 3..13 are score slots 0..10.
    if (column >= 3 && column <= 13)
        return e.scores[size_t(column - 3)];
    const TCollocateLemmaFigures& lf = e.LemmaFigures();
    // Lemma figures replace the entry's own only when the list has lemma frequencies in use and
    // this entry has a positive lemma total, that is, it heads a joined group. Without a list, the
    // entry's own figures are used.
    const bool lemma = l && l->lemma_frequencies_in_use && lf.total > 0;
    switch (column) {
    case 15:
        return lemma ? lf.n_texts : e.rec.n_texts;
    case 16:
        return lemma ? lf.total : e.rec.total;
    case 17:
        return lemma ? lf.left_total : e.rec.left_total;
    case 18:
        return lemma ? lf.right_total : e.rec.right_total;
    default:
        break;
    }
    // Columns 0..2 and 14 have no number.
    if (column < kCollocateFirstCountColumn)
        return 0.0;
    // Count column kCollocateFirstCountColumn + k is span position first_position + k; for
    // example, the third count column reads position first_position + 2.
    const int p = e.first_position + column - kCollocateFirstCountColumn;
    return lemma ? e.LemmaCountAt(p) : e.CountAt(p);
}
} // namespace

float TCollocateEntry::GetAValueAsSingle(int column) const
{
    // The owner, cast to a collocate list, decides whether lemma figures apply; any other owner
    // gives a null list and the entry's own figures.
    return float(entryValue(dynamic_cast<const TCollocateList*>(Owner()), *this, column));
}

namespace {
// Byte views of the record, so that its ranges can be written and read raw at fixed offsets.
const auto* bytesOf(const TCollocateEntryRec32& r) { return reinterpret_cast<const uint8_t*>(&r); }
auto* bytesOf(TCollocateEntryRec32& r) { return reinterpret_cast<uint8_t*>(&r); }

bool readCounts(kv::StreamReader& r, std::vector<int32_t>& out)
{
    // Format: an int32 count n, then n 32-bit values. The read fails if the count cannot be read
    // or n does not pass canHold(n, 4). The target is sized only after that check, and n 0 reads
    // no bytes.
    int32_t n = 0;
    if (!r.readInt32(n) || !r.canHold(n, 4))
        return false;
    out.assign(size_t(n), 0);
    return n == 0 || r.readBytes(out.data(), qint64(n) * 4);
}

bool readCounts(kv::StreamReader& r, TCollocateCounts& out)
{
    // Reads into a vector first and then assigns it, so the compact counts pick inline or separate
    // storage by length.
    std::vector<int32_t> read;
    if (!readCounts(r, read))
        return false;
    out = read;
    return true;
}

bool writeCounts(kv::StreamWriter& w, const int32_t* v, size_t n)
{
    // Mirror of readCounts: the length as int32, then the raw values; an empty run writes the
    // length alone.
    return w.writeInt32(int32_t(n)) && (n == 0 || w.writeBytes(v, qint64(n) * 4));
}

// A score counts as computed when it is finite and neither 0 nor kNotApplicable.
bool scoreIsSet(float s) { return s != 0.0f && s != float(kNotApplicable) && std::isfinite(s); }

// The number of association score slots, the same as grid columns 3..13.
constexpr int kScores = 11;

// The search word of an old list's entry, by its number in the holder's search words.
QString searchWordByNumber(const TCollocateList* l, int32_t n)
{
    // Resolves a stored search word number against the holder's search words. A number out of
    // range, or a list without a linewise holder, gives a null string.
    const auto* h = l ? dynamic_cast<const T_WholeLinewiseHolder*>(l->Holder()) : nullptr;
    return h && n >= 0 && n < h->fSWs.Count() ? h->fSWs[n].typed : QString();
}
} // namespace

// Writes three byte ranges of the record: 0..27, 48..67 and 72..271. Then come word, prefix and
// suffix through the list's string writer, the search word, and the main and lemma count runs.
// Bytes 28..47 and 68..71 are not written; ReadFromStream zeroes them, and the two methods must
// keep the same ranges.
bool TCollocateEntry::SaveToStream(kv::StreamWriter& w) const
{
    const auto* l = dynamic_cast<const TKVBaseLemmaMatchCapableList*>(Owner());
    const TCollocateEntryRec32 record = Record();
    const uint8_t* b = bytesOf(record);
    return w.writeBytes(b, 28) && w.writeBytes(b + 48, 20) && w.writeBytes(b + 72, 200)
        && TKVBaseLemmaMatchCapableList::WriteListString(l, w, word)
        && TKVBaseLemmaMatchCapableList::WriteListString(l, w, PrefixOrTag())
        && TKVBaseLemmaMatchCapableList::WriteListString(l, w, Suffix()) && kv::WriteAString(w, search_word)
        && writeCounts(w, counts.data(), counts.size())
        && writeCounts(w, LemmaCounts().data(), LemmaCounts().size());
}

// Layouts up to version 10: 20 record bytes, the word, the counts, then as many int32 fields as
// the holder's searchWordsBlock says. With 1 this is the search word number; with 2 or more, the
// number of texts as well. The search word text is then looked up by number, since this layout
// stores none.
bool TCollocateEntry::readOldLayout(kv::StreamReader& r, const TCollocateList* l, TCollocateEntryRec32& record)
{
    uint8_t* b = bytesOf(record);
    if (!r.readBytes(b, 20) || !TKVBaseLemmaMatchCapableList::ReadListString(l, r, word) || !readCounts(r, counts))
        return false;
    const auto* h = l ? dynamic_cast<const T_WholeLinewiseHolder*>(l->Holder()) : nullptr;
    const int block = h ? h->fSettings.searchWordsBlock : 0;
    int32_t n = 0;
    if (block > 0) {
        if (!r.readInt32(n))
            return false;
        record.sw_number = n;
    }
    if (block > 1) {
        if (!r.readInt32(n))
            return false;
        record.n_texts = n;
    }
    search_word = searchWordByNumber(l, record.sw_number);
    return true;
}

// Starts from a zeroed entry and its current record, fills the record from the stream by the
// owning list's version (the current version when no list owns it), then applies it through
// SetRecord, so extras are made only for non-default data.
bool TCollocateEntry::ReadFromStream(kv::StreamReader& r)
{
    ZeroTheDataRec();
    auto* l = dynamic_cast<TCollocateList*>(Owner());
    const int32_t v = l ? l->version : kCollocateListVersion;
    TCollocateEntryRec32 record = Record();
    uint8_t* b = bytesOf(record);
    // Versions 11 and 12 read 28 record bytes, three strings and the counts; 12 adds the search
    // word text. 13 and later also read the ranges at 48 and 72 and the lemma counts.
    if (v <= 10) {
        if (!readOldLayout(r, l, record))
            return false;
    } else {
        if (!r.readBytes(b, 28) || (v >= 13 && (!r.readBytes(b + 48, 20) || !r.readBytes(b + 72, 200))))
            return false;
        QString prefix, suffix;
        if (!TKVBaseLemmaMatchCapableList::ReadListString(l, r, word)
            || !TKVBaseLemmaMatchCapableList::ReadListString(l, r, prefix)
            || !TKVBaseLemmaMatchCapableList::ReadListString(l, r, suffix))
            return false;
        // Affixes go through the setters, so empty ones make no extras.
        SetPrefixOrTag(prefix);
        SetSuffix(suffix);
        if (v >= 12) {
            if (!kv::ReadAString(r, search_word))
                return false;
        } else
            search_word = searchWordByNumber(l, record.sw_number);
        std::vector<int32_t> lemma;
        if (!readCounts(r, counts) || (v >= 13 && !readCounts(r, lemma)))
            return false;
        SetLemmaCounts(std::move(lemma));
    }
    // Record bytes that no layout reads are zeroed before the record is applied.
    std::fill(b + 28, b + 48, uint8_t(0));
    std::fill(b + 68, b + 72, uint8_t(0));
    // The scores' place held other data before 13; a score that is not a
    // number is none.
    for (size_t k = 0; k < kScores; ++k) {
        float score = record.scores[k];
        // Before version 13 every slot is set to kNotApplicable; from 13 only non-finite slots
        // are.
        if (v < 13 || !std::isfinite(score))
            score = float(kNotApplicable);
        record.scores[k] = score;
    }
    // A non-finite old association is read as none (0), so it never marks scores as computed.
    if (!std::isfinite(float(record.old_association)))
        record.old_association = 0.0f;
    SetRecord(record);
    // The list learns each entry's total through NoteFrequency. Its flags record whether any entry
    // carries computed scores. A non-zero old association also sets the old-association flag,
    // which makes the list's ReadFromStream copy that value into a score slot.
    if (l) {
        first_position = l->first_position;
        l->NoteFrequency(rec.total);
        if (OldAssociation() != 0.0f)
            l->saved_relationships_computed = l->saved_relations_computed_before21_04_16 = true;
        for (size_t k = 0; k < kScores; ++k)
            if (scoreIsSet(scores[k]))
                l->saved_relationships_computed = true;
    }
    return true;
}

// Rows are made by the factory lambda as TCollocateEntry, which Entry() and the static cast in
// DoASort rely on. The list starts at the current version, with the default word sort and headings
// built.
TCollocateList::TCollocateList(TKVBaseHolder* holder, int32_t signature)
    : TKVBaseLemmaMatchCapableList(
          holder, [](TKVBaseDataClass* l) { return std::make_unique<TCollocateEntry>(l); }, signature,
          uint8_t(kv::lkCollocates), 0)
{
    version = kCollocateListVersion;
    SetSortSettingsToDefault(false);
    SetUpGridHeadings();
}

// dynamic_cast yields null when the item is not a collocate.
TCollocateEntry* TCollocateList::Entry(int32_t i) const { return dynamic_cast<TCollocateEntry*>(Items(i)); }

// Turns the holder's horizons into span positions around kSpanCentre. left is clamped to
// 0..kSpanCentre and right to 0..101-kSpanCentre, so positions stay within 0..101. Horizons 5 and
// 5 give kSpanCentre-5 .. kSpanCentre+5, which is 11 positions. Without a linewise holder the span
// is left unchanged.
void TCollocateList::ComputeLeftAndRightSpan()
{
    const auto* h = dynamic_cast<const T_WholeLinewiseHolder*>(Holder());
    if (!h)
        return;
    first_position = kv::kSpanCentre - std::clamp<int>(h->fSettings.collocateSpan.left, 0, kv::kSpanCentre);
    last_position = kv::kSpanCentre + std::clamp<int>(h->fSettings.collocateSpan.right, 0, 101 - kv::kSpanCentre);
}

TCollocateEntryRec32 TCollocateList::CollocateData(int32_t row) const
{
    const TCollocateEntry* e = Entry(row);
    // A row that is not there gives an all-zero record.
    return e ? e->Record() : TCollocateEntryRec32 {};
}

// Maps a count column to its span position, using the main counts when main is true and the lemma
// counts otherwise. Columns before the counts, or beyond the counts the entry holds, answer
// kNoSpanPosition.
int TCollocateList::ColToSpan(int column, int32_t row, bool main) const
{
    const TCollocateEntry* e = Entry(row);
    if (!e || column < kCollocateFirstCountColumn)
        return kNoSpanPosition;
    const size_t k = size_t(column - kCollocateFirstCountColumn);
    const size_t n = main ? e->counts.size() : e->LemmaCounts().size();
    return k < n ? e->first_position + int(k) : kNoSpanPosition;
}

// Columns 15..18 give the lemma texts and totals, count columns give lemma counts, and any other
// column gives 0.
int32_t TCollocateList::LemmaFrequencies(int column, int32_t row) const
{
    const TCollocateEntry* e = Entry(row);
    if (!e)
        return 0;
    switch (column) {
    case 15:
        return e->LemmaFigures().n_texts;
    case 16:
        return e->LemmaFigures().total;
    case 17:
        return e->LemmaFigures().left_total;
    case 18:
        return e->LemmaFigures().right_total;
    default:
        return column >= kCollocateFirstCountColumn
            ? e->LemmaCountAt(e->first_position + column - kCollocateFirstCountColumn)
            : 0;
    }
}

void TCollocateList::CompleteResort(int column)
{
    // Sorts every row by the kinds in sortState; the column only goes to recordSort.
    DoASort(column, 0, Count() - 1);
}

namespace {
double sortFigure(const TCollocateList& l, const TCollocateEntry& e, int kind);

// A row as a sort by word and figures sees it: per level its figure, and the
// places of its word, prefix and suffix.
struct TPlacedRow {
    // One sort figure per level: 0 for word levels and for levels beyond sortState.levels.
    double figure[3];
    // Ranks of the word (0), prefix (1) and suffix (2) keys among all rows. Equal keys share a
    // rank, so comparing ranks orders the texts as their collation keys do.
    int32_t place[3];
    // Index in items_ of the row this stands for.
    uint32_t item;
};
} // namespace

// Sorts items_[start..finish] by sortState. For large word sorts it computes each row's figures
// and collation ranks once on the counting threads, so every comparison is of numbers, and then
// moves the items into the sorted order. The other sorts go to the base sort.
bool TCollocateList::DoASort(int ATrueCol, int32_t start, int32_t finish)
{
    start = std::max<int32_t>(start, 0);
    finish = std::min<int32_t>(finish, Count() - 1);
    const int levels = std::clamp<int>(sortState.levels, 1, 3);
    // Placed first when every level is the word or a figure and one is the word.
    bool byWord = false, placeable = true;
    for (int level = 0; level < levels; ++level) {
        // Bit 7 of a sort kind is masked off. byWord needs some level to be the word; placeable
        // needs every level to be a kind that can be compared from numbers alone.
        const int kind = sortState.kinds[level] & 0x7F;
        byWord = byWord || kind == csk_word;
        placeable = placeable
            && (kind == csk_word || (kind >= csk_score0 && kind < csk_score0 + kScores) || kind == csk_texts
                || kind == csk_total || kind == csk_left || kind == csk_right || kind == csk_position);
    }
    // Few rows compare faster through the collator than placed first.
    constexpr int32_t kRowsWorthPlacing = 4096;
    // Sorts without a word level, sorts that use other kinds (search word, category, reversed,
    // length, capital), and ranges under 4096 rows use the base sort.
    if (!byWord || !placeable || finish - start + 1 < kRowsWorthPlacing)
        return TKVBaseLemmaMatchCapableList::DoASort(ATrueCol, start, finish);
    ShowPercent(0);
    const size_t rows = size_t(finish - start + 1);
    // The arrays below are filled on the counting threads, every element
    // written there: not first cleared on this thread.
    const auto placed = std::make_unique_for_overwrite<TPlacedRow[]>(rows);
    const uint32_t lcid = LCID();
    constexpr size_t kBlock = 8192;
    // One task per 8192 rows, for example 3 blocks for 20000 rows.
    const size_t blocks = (rows + kBlock - 1) / kBlock;
    // Each row's entry, found once; and per block whether any row has a word,
    // a prefix, a suffix.
    const auto entries = std::make_unique_for_overwrite<const TCollocateEntry*[]>(rows);
    // Per-block flags of whether any row has a word, prefix or suffix, so the key work for a field
    // can be skipped when no row has its text. Each task writes only its own block's flags.
    std::vector<std::array<uint8_t, 3>> textsIn(blocks);
    kv::ForEachCountingTask(blocks, [&](size_t b) {
        for (size_t row = b * kBlock; row < std::min(rows, (b + 1) * kBlock); ++row) {
            TPlacedRow& r = placed[row];
            // (Every row of the list is a collocate: no checked cast a row.)
            const TCollocateEntry& e = static_cast<const TCollocateEntry&>(*items_[size_t(start) + row]);
            entries[row] = &e;
            textsIn[b][0] |= !e.word.isEmpty();
            textsIn[b][1] |= !e.PrefixOrTag().isEmpty();
            textsIn[b][2] |= !e.Suffix().isEmpty();
            r.item = uint32_t(start) + uint32_t(row);
            for (int level = 0; level < 3; ++level) {
                const int kind = sortState.kinds[level] & 0x7F;
                // Score kinds read the score slot; texts, totals and position go through
                // sortFigure, lemma figures included.
                r.figure[level] = level >= levels || kind == csk_word ? 0.0
                    : kind >= csk_score0 && kind < csk_score0 + kScores
                    ? double(e.scores[size_t(kind - csk_score0)])
                    : sortFigure(*this, e, kind);
            }
        }
    });
    // One pass per text field (word, prefix, suffix) turns each row's text into its rank among
    // that field's distinct texts.
    for (int field = 0; field < 3; ++field) {
        const auto textOf = [&](size_t row) -> const QString& {
            const TCollocateEntry& e = *entries[row];
            return field == 0 ? e.word : field == 1 ? e.PrefixOrTag() : e.Suffix();
        };
        const bool anyText = std::any_of(textsIn.begin(), textsIn.end(), [&](const auto& t) { return t[field] != 0; });
        // When no row has this field's text, every rank is 0 and no keys are made.
        if (!anyText) {
            for (size_t row = 0; row < rows; ++row)
                placed[row].place[field] = 0;
            continue;
        }
        // Each row's key (whose byte order is compareWords'), made a block at a
        // time, and its lead: the key's first 8 bytes big-endian, zeros after a
        // shorter key. Leads order as the keys do and decide most comparisons;
        // equal leads leave the decision to the whole keys.
        struct TKeyed {
            uint64_t lead;
            uint32_t row;
        };
        std::vector<QByteArray> keysIn(blocks);
        // Offset and length in its block's keys.
        const auto keyAt = std::make_unique_for_overwrite<std::pair<uint32_t, uint32_t>[]>(rows);
        const auto order = std::make_unique_for_overwrite<TKeyed[]>(rows);
        kv::ForEachCountingTask(blocks, [&](size_t b) {
            // The collator is fetched inside each task, and keys go to a byte array per block, so
            // tasks write nothing they share.
            const kv::Collator& collator = kv::Collator::forLcid(lcid, true);
            QByteArray& keys = keysIn[b];
            keys.reserve(qsizetype(kBlock * 32));
            for (size_t row = b * kBlock; row < std::min(rows, (b + 1) * kBlock); ++row) {
                const size_t from = size_t(keys.size());
                kv::appendWordSortKey(collator, textOf(row), keys);
                const size_t length = size_t(keys.size()) - from;
                keyAt[row] = { uint32_t(from), uint32_t(length) };
                // For example, a key with bytes 41 42 43 gives the lead 0x4142430000000000. A key
                // that is a prefix of a longer one gets a lead no larger, so leads order as the
                // keys do.
                uint64_t lead = 0;
                for (size_t k = 0; k < 8; ++k)
                    lead = lead << 8 | (k < length ? uint8_t(keys[qsizetype(from + k)]) : 0u);
                order[row] = { lead, uint32_t(row) };
            }
        });
        const auto keyOf = [&](size_t row) {
            // The key's bytes lie in its block's array at the offset and length noted by keyAt.
            return std::string_view(keysIn[row / kBlock].constData() + keyAt[row].first, keyAt[row].second);
        };
        // Rows of equal keys get the same place, in whatever order they are sorted.
        kv::SortOnCountingThreads(order.get(), order.get() + rows, [&](const TKeyed& a, const TKeyed& b) {
            // Leads decide unless they are equal; then the full keys are compared as byte strings.
            return a.lead != b.lead ? a.lead < b.lead : keyOf(a.row) < keyOf(b.row);
        });
        // Each block of the order counts the keys beginning in it; then each
        // gives its rows their places from the keys begun before it.
        const auto freshKey = [&](size_t i) {
            // True where a new distinct key starts in the sorted order; position 0 is false, so
            // the first key's rank is 0.
            return i > 0 && (order[i].lead != order[i - 1].lead || keyOf(order[i].row) != keyOf(order[i - 1].row));
        };
        // Per-block counts become starting ranks. With blocks of 3 and sorted keys a a b | b c,
        // the blocks count 1 and 1 fresh keys, begunBefore becomes 0,1,2, and the ranks come out 0
        // 0 1 | 1 2.
        std::vector<int32_t> begunBefore(blocks + 1, 0);
        kv::ForEachCountingTask(blocks, [&](size_t b) {
            int32_t begun = 0;
            for (size_t i = b * kBlock; i < std::min(rows, (b + 1) * kBlock); ++i)
                begun += freshKey(i);
            begunBefore[b + 1] = begun;
        });
        for (size_t b = 0; b < blocks; ++b)
            begunBefore[b + 1] += begunBefore[b];
        kv::ForEachCountingTask(blocks, [&](size_t b) {
            int32_t place = begunBefore[b];
            for (size_t i = b * kBlock; i < std::min(rows, (b + 1) * kBlock); ++i) {
                place += freshKey(i);
                placed[order[i].row].place[field] = place;
            }
        });
    }
    // The same comparisons as CompareWithBase, level by level.
    const auto cmp = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
    // A word level compares word rank first. Then, with typed_search, it compares suffix before
    // prefix, and otherwise prefix before suffix. Typed sorts flip non-zero word results on later
    // levels, descending levels flip the sign, and the first non-zero level decides.
    const auto compare = [&](const TPlacedRow& a, const TPlacedRow& b) {
        for (int level = 0; level < levels; ++level) {
            int r;
            if ((sortState.kinds[level] & 0x7F) == csk_word) {
                r = cmp(a.place[0], b.place[0]);
                if (r == 0)
                    r = typed_search ? cmp(a.place[2], b.place[2]) : cmp(a.place[1], b.place[1]);
                if (r == 0)
                    r = typed_search ? cmp(a.place[1], b.place[1]) : cmp(a.place[2], b.place[2]);
                if (sortState.typedSearch && level > 0 && r != 0)
                    r = -r;
            } else
                r = cmp(a.figure[level], b.figure[level]);
            if (!sortState.ascending[level])
                r = -r;
            if (r != 0)
                return r;
        }
        return 0;
    };
    // When no two rows compare equal there is one sorted order, whichever sort
    // finds it: then the rows are sorted on every thread. Otherwise (or when a
    // figure is not a number) the list's own quicksort (the same pivots and
    // exchanges, so rows that compare equal end where they always did), from
    // the rows' own order: each row's item is its place in it.
    bool sorted = false;
    // A NaN figure makes the comparison inconsistent, so such rows skip the parallel sort and go
    // straight to the quicksort from their original order (placed is still in item order).
    if (std::none_of(placed.get(), placed.get() + rows, [&](const TPlacedRow& r) {
            return std::isnan(r.figure[0]) || std::isnan(r.figure[1]) || std::isnan(r.figure[2]);
        })) {
        kv::SortOnCountingThreads(placed.get(), placed.get() + rows,
            [&](const TPlacedRow& a, const TPlacedRow& b) { return compare(a, b) < 0; });
        // Adjacent rows comparing equal after the parallel sort mean ties, whose order the
        // parallel sort does not fix. The rows are then put back in item order for the quicksort.
        std::atomic<bool> equalRows { false };
        kv::ForEachCountingTask(blocks, [&](size_t b) {
            for (size_t i = std::max<size_t>(1, b * kBlock); i < std::min(rows, (b + 1) * kBlock) && !equalRows; ++i)
                if (compare(placed[i - 1], placed[i]) == 0)
                    equalRows = true;
        });
        sorted = !equalRows;
        if (!sorted)
            kv::SortOnCountingThreads(placed.get(), placed.get() + rows,
                [](const TPlacedRow& a, const TPlacedRow& b) { return a.item < b.item; });
    }
    if (!sorted) {
        TPlacedRow pivot {};
        // ListQuickSort copies the pivot, compares rows against it and swaps them in place, so
        // tied rows end as the list's own quicksort leaves them.
        kv::ListQuickSort(
            0, int32_t(rows) - 1, [&](int32_t p) { pivot = placed[size_t(p)]; },
            [&](int32_t i) { return compare(placed[size_t(i)], pivot); },
            [&](int32_t i, int32_t j) { std::swap(placed[size_t(i)], placed[size_t(j)]); });
    }
    // Items are first moved out into inOrder and then moved back from start, so no slot of items_
    // is overwritten before it is read.
    std::vector<std::unique_ptr<TKVBaseListObject>> inOrder(rows);
    kv::ForEachCountingTask(blocks, [&](size_t b) {
        for (size_t row = b * kBlock; row < std::min(rows, (b + 1) * kBlock); ++row)
            inOrder[row] = std::move(items_[placed[row].item]);
    });
    kv::ForEachCountingTask(blocks, [&](size_t b) {
        const auto from = inOrder.begin() + ptrdiff_t(b * kBlock);
        std::move(from, inOrder.begin() + ptrdiff_t(std::min(rows, (b + 1) * kBlock)),
            items_.begin() + start + ptrdiff_t(b * kBlock));
    });
    // The sort is recorded as done for ATrueCol, as the base sort would record it.
    recordSort(ATrueCol, false);
    return true;
}

// Rebuilds the headings in column order: 0 N; 1 Word; 2 With, shown only with several search
// words; 3..13 the score names, shown once scores are computed; 14 Set; 15 Texts; 16 Total; 17 and
// 18 the side totals; then one column per span position, named Centre, Ln or Rn by distance from
// kSpanCentre. The span must be set first, since it decides the count columns.
void TCollocateList::SetUpGridHeadings()
{
    const auto* h = dynamic_cast<const T_WholeLinewiseHolder*>(Holder());
    GridHeadings.clear();
    const auto add = [&](const QString& title, bool numeric, int decimals, bool visible = true) {
        TGridHeadingRec g;
        g.title = title;
        g.kind = numeric ? 1 : 0;
        g.numeric = numeric;
        g.decimals = decimals;
        g.visible = visible;
        GridHeadings.push_back(g);
    };
    add(QStringLiteral("N"), true, 0);
    add(QStringLiteral("Word"), false, 0);
    add(QStringLiteral("With"), false, 0, h && h->fSWs.Count() > 1);
    for (int m = 0; m < kScores; ++m)
        add(kv::RelationshipAsString(m), true, 3, saved_relationships_computed);
    add(QStringLiteral("Set"), false, 0);
    add(QStringLiteral("Texts"), true, 2);
    add(_KVTotal, true, 2);
    add(QStringLiteral("Total Left"), true, 2);
    add(QStringLiteral("Total Right"), true, 2);
    for (int p = first_position; p <= last_position; ++p)
        add(p == kv::kSpanCentre ? QStringLiteral("Centre")
                                 : (p < kv::kSpanCentre ? QStringLiteral("L%1").arg(kv::kSpanCentre - p)
                                                        : QStringLiteral("R%1").arg(p - kv::kSpanCentre)),
            true, 2);
}

void TCollocateList::ShowAssociationColumns(bool shown)
{
    // Shows or hides columns 3..13, only as far as the headings exist.
    for (int c = 3; c <= 13 && c < int(GridHeadings.size()); ++c)
        GridHeadings[size_t(c)].visible = shown;
}

namespace {
// The figure of a sort kind 15-19, from the lemma figures when they are in use.
double sortFigure(const TCollocateList& l, const TCollocateEntry& e, int kind)
{
    // Position sorts read the count column last chosen in HeaderColumnToSortNeeded
    // (Current_CollocFreqnum); the other kinds are used as the column itself.
    return entryValue(&l, e, kind == csk_position ? kCollocateFirstCountColumn + l.Current_CollocFreqnum : kind);
}

// Reverses by UTF-16 code unit, so "abc" gives "cba"; the reversed-word sort uses it to order
// words by their endings.
QString reversedWord(const QString& w)
{
    QString r(w.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < w.size(); ++i)
        r[w.size() - 1 - i] = w[i];
    return r;
}
} // namespace

// Compares one entry with the base entry of the current sort level, as given by EntryAndBase; a
// missing entry compares equal. Score kinds compare the floats directly. Text kinds go through the
// holder's CompareWords, or a plain compare without a holder.
int TCollocateList::CompareWithBase(const TKVBaseListObject& entry, int level) const
{
    const auto [a, b] = EntryAndBase<TCollocateEntry>(entry, level);
    if (!a)
        return 0;
    const auto cmp = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
    const auto words = [&](const QString& x, const QString& y) {
        return Holder() ? Holder()->CompareWords(x, y) : x.compare(y);
    };
    const int kind = sortState.kinds[level] & 0x7F;
    if (kind >= csk_score0 && kind < csk_score0 + kScores)
        return cmp(a->scores[size_t(kind - csk_score0)], b->scores[size_t(kind - csk_score0)]);
    switch (kind) {
    case csk_word: {
        int r = CompareAffixedWords(a->word, a->PrefixOrTag(), a->Suffix(), b->word, b->PrefixOrTag(), b->Suffix());
        // Typed sorts reverse the word order on later levels, as the placed sort does.
        if (sortState.typedSearch && level > 0 && r != 0)
            r = -r;
        return r;
    }
    case csk_capital:
        // In ascending order, words starting with an upper-case letter come after the rest (false
        // before true); empty words count as not upper-case.
        return cmp(a->word.isEmpty() ? false : a->word.front().isUpper(),
            b->word.isEmpty() ? false : b->word.front().isUpper());
    case csk_search_word:
        return words(a->search_word, b->search_word);
    case csk_category:
        return words(a->GetSetText(), b->GetSetText());
    case csk_texts:
    case csk_total:
    case csk_left:
    case csk_right:
    case csk_position:
        return cmp(sortFigure(*this, *a, kind), sortFigure(*this, *b, kind));
    case csk_reversed:
        return words(reversedWord(a->word), reversedWord(b->word));
    case csk_length:
        // Length in UTF-16 units.
        return cmp(a->word.size(), b->word.size());
    default:
        return 0;
    }
}

namespace {
// A sort on an association score was asked for before the scores were computed.
void CollocateAssociationNotComputed()
{
    // Shown each time a score column is clicked before scores exist.
    kv::showMessage(_KVWarning,
        QStringLiteral("The collocates' association scores have not been computed yet: compute them against a "
                       "reference word list first."),
        kv::DialogKind::Warning);
}
} // namespace

// Maps a clicked grid column to a sort kind. The word column follows the chosen word sort. Score
// columns are sortable only once scores exist; otherwise a warning is shown and the base mapping
// used. Columns 15..18 serve as their own kind. Count columns become csk_position, with the column
// remembered for sortFigure.
int TCollocateList::HeaderColumnToSortNeeded(int level, int column) const
{
    if (column == kCollocateSetColumn)
        return csk_category;
    switch (column) {
    case 1:
        switch (sortState.wordColumnChoice) {
        case 1:
            return csk_reversed;
        case 2:
            return csk_length;
        case 3:
            return csk_capital;
        default:
            return csk_word;
        }
    case 2:
        return csk_search_word;
    default:
        break;
    }
    if (column >= 3 && column <= 13) {
        if (saved_relationships_computed)
            return column;
        CollocateAssociationNotComputed();
        return TKVBaseLemmaMatchCapableList::HeaderColumnToSortNeeded(level, column);
    }
    if (column >= 15 && column <= 18)
        return column;
    if (column >= kCollocateFirstCountColumn) {
        Current_CollocFreqnum = column - kCollocateFirstCountColumn;
        return csk_position;
    }
    return TKVBaseLemmaMatchCapableList::HeaderColumnToSortNeeded(level, column);
}

void TCollocateList::SetSortSettingsToDefault(bool clearing)
{
    // The default is the base's, with the word on the first level.
    TKVBaseLemmaMatchCapableList::SetSortSettingsToDefault(clearing);
    Set1Sort(0, csk_word);
}

// Picks the value by cloud_kind. Kind 3 is the first score times 100, unless it is kNotApplicable.
// Kinds 4..13 are the other scores. The total kinds use the entry's own totals, and any other kind
// uses the rounded NumericalData of that column. Non-finite and kNotApplicable values become 0,
// and the row is 1-based.
TCloudDatum TCollocateList::GetOneCloudDatum(int32_t index) const
{
    TCloudDatum d;
    const TCollocateEntry* e = Entry(index);
    if (!e)
        return d;
    d.word = e->word;
    d.row = index + 1;
    if (cloud_kind == 3)
        d.value = e->scores[0] == kNotApplicable ? kNotApplicable : double(e->scores[0]) * 100.0;
    else if (cloud_kind >= 4 && cloud_kind <= 13)
        d.value = e->scores[size_t(cloud_kind - 3)];
    else if (cloud_kind == csk_total)
        d.value = e->rec.total;
    else if (cloud_kind == csk_left)
        d.value = e->rec.left_total;
    else if (cloud_kind == csk_right)
        d.value = e->rec.right_total;
    else
        d.value = std::round(NumericalData(cloud_kind, index + 1));
    if (!std::isfinite(d.value) || d.value == kNotApplicable)
        d.value = 0;
    return d;
}

TCloudDatum TCollocateList::GetNextCloudDatum()
{
    // A cursor over the rows. Past the last row it rewinds to 0 and answers an empty datum, which
    // marks the end of one pass.
    if (cloudCounter_ >= Count()) {
        cloudCounter_ = 0;
        return {};
    }
    return GetOneCloudDatum(cloudCounter_++);
}

// Recomputes lemma figures after joins change. Every entry's lemma data is cleared first. Then
// each entry with joins gets sums over its whole join tree, its own figures included.
void TCollocateList::DoPostJoinOrUnjoiningOperation()
{
    for (int32_t i = 0; i < Count(); ++i)
        if (TCollocateEntry* e = Entry(i))
            e->ClearLemmaData();
    for (int32_t i = 0; i < Count(); ++i) {
        TCollocateEntry* e = Entry(i);
        if (!e || !e->GetHasJoined())
            continue;
        lemma_frequencies_in_use = true;
        int64_t total = e->rec.total, left = e->rec.left_total, right = e->rec.right_total;
        int32_t texts = e->rec.n_texts;
        std::vector<int32_t> sum = e->counts.ToVector();
        // Joined entries hold their own joined entries in turn.
        std::vector<const TKVBaseListObject*> pending;
        for (const auto& j : e->GetJoinListAndDetails())
            pending.push_back(j.get());
        // An explicit stack walks the tree depth first. Each joined entry adds its totals and its
        // counts position by position, the count vector growing to the longest one met.
        while (!pending.empty()) {
            const auto* j = dynamic_cast<const TCollocateEntry*>(pending.back());
            pending.pop_back();
            if (!j)
                continue;
            for (const auto& k : j->GetJoinListAndDetails())
                pending.push_back(k.get());
            total += j->rec.total;
            left += j->rec.left_total;
            right += j->rec.right_total;
            // Texts take the largest of the group, not the sum.
            texts = std::max(texts, int32_t(j->rec.n_texts));
            if (sum.size() < j->counts.size())
                sum.resize(j->counts.size(), 0);
            for (size_t k = 0; k < j->counts.size(); ++k)
                sum[k] += j->counts[k];
        }
        // Totals are summed in 64 bits and capped at INT32_MAX, so two totals of 2000000000 store
        // 2147483647. The lemma highest is the largest summed position count.
        const auto clamp32 = [](int64_t v) { return int32_t(std::min<int64_t>(v, INT32_MAX)); };
        e->SetLemmaFigures({ clamp32(total), clamp32(left), clamp32(right), texts,
            sum.empty() ? 0 : *std::max_element(sum.begin(), sum.end()) });
        e->SetLemmaCounts(std::move(sum));
    }
}

// Rebuilds lemma joins from the lemma list. Joins and lemma use are reset first. Every
// variant/head pair that both appear among the entries joins each head entry with each variant
// entry of the same search word number and text; entries already joined elsewhere are skipped. The
// lemma figures are recomputed at the end.
void TCollocateList::CheckLemmas(bool)
{
    lemma_frequencies_in_use = false;
    SetJoinsMade(0);
    // Entries by their word, case ignored.
    QHash<QString, std::vector<int32_t>> byWord;
    for (int32_t i = 0; i < Count(); ++i)
        if (const TCollocateEntry* e = Entry(i))
            byWord[e->word.toCaseFolded()].push_back(i);
    TraverseLemmasDoing(current_tool_var,
        [&](const QString& variant, const QString& head, int, int32_t, int32_t, bool split, bool) {
            // Split forms are reduced by PalavraFromString before folding, so they match the
            // folded entry words.
            const QString v = (split ? PalavraFromString(variant) : variant).toCaseFolded();
            const QString hd = (split ? PalavraFromString(head) : head).toCaseFolded();
            const auto heads = byWord.constFind(hd);
            const auto forms = byWord.constFind(v);
            // A pair is skipped when either form has no entry or the variant folds to the head
            // itself.
            if (heads == byWord.cend() || forms == byWord.cend() || v == hd)
                return;
            for (int32_t hi : *heads) {
                const TCollocateEntry* he = Entry(hi);
                if (!he || he->GetJoinedElsewhere())
                    continue;
                for (int32_t vi : *forms) {
                    const TCollocateEntry* ve = Entry(vi);
                    if (ve && !ve->GetJoinedElsewhere() && ve->rec.sw_number == he->rec.sw_number
                        && ve->search_word == he->search_word)
                        Join(hi, vi, false);
                }
            }
        });
    DoPostJoinOrUnjoiningOperation();
}

double TCollocateList::NumericalData(int column, int32_t row) const
{
    // Rows here are 1-based: column 0 answers the row itself, and row r reads entry r-1.
    if (column == 0)
        return row;
    const auto* e = Entry(row - 1);
    return e ? entryValue(this, *e, column) : 0.0;
}

TGrid_data_rec TCollocateList::DrawgridDataRec(int column, int32_t row, int) const
{
    const TCollocateEntry* e = Entry(row);
    // Rows here are 0-based, and column 0 shows row+1.
    if (column == 0)
        return NumberCell(row + 1, 0);
    TGrid_data_rec cell;
    if (!e)
        return cell;
    if (column == 1 || column == 2 || column == kCollocateSetColumn) {
        cell.text = e->GetAWordAsString(column);
        if (column == 1) {
            cell.prefix = e->PrefixOrTag();
            cell.suffix = e->Suffix();
        }
        if (column == 2)
            cell.visible = size_t(column) >= GridHeadings.size() || GridHeadings[size_t(column)].visible;
        return cell;
    }
    if (column >= 3 && column <= 13) {
        cell = NumberCell(e->scores[size_t(column - 3)], 3);
        // Score cells stay hidden until scores are computed.
        cell.visible = saved_relationships_computed;
        return cell;
    }
    const int span = last_position - first_position + 1;
    // Columns past the last span position (18 + span) give an empty cell.
    if (column > 18 + span)
        return cell;
    const int32_t k = column - kCollocateFirstCountColumn; // the count's index in the span
    // For joined heads with lemma frequencies in use, every figure is a whole number; otherwise
    // the texts, totals and counts are shown as shares.
    if (lemma_frequencies_in_use && e->LemmaFigures().total > 0) {
        // Joined lemmas: the figures of the head word and its variants, as counts.
        if (column <= 18)
            return NumberCell(LemmaFrequencies(column, row), 0);
        const std::vector<int32_t>& lemma = e->LemmaCounts();
        return NumberCell(size_t(k) < lemma.size() ? lemma[size_t(k)] : 0, 0);
    }
    const auto* h = dynamic_cast<const T_WholeLinewiseHolder*>(Holder());
    const double total = e->rec.total;
    switch (column) {
    case 15:
        // Texts as a share of the texts holding the search word; total as a share of the
        // zudoverance lines; side totals as shares of the entry's total.
        return ShareCell(e->rec.n_texts, h ? h->fTextFilesWithSearchWord->Count() : 0, 0, _KVTextFiles);
    case 16:
        return ShareCell(e->rec.total, h ? h->fZudoveranceList->Count() : 0, 0, _KVEntries);
    case 17:
        return ShareCell(e->rec.left_total, total, 0, _KVTotal);
    case 18:
        return ShareCell(e->rec.right_total, total, 0, _KVTotal);
    default:
        break;
    }
    const int32_t count = e->CountAt(first_position + k);
    // A zero count shows as not applicable rather than 0.
    if (count == 0)
        return NumberCell(kNotApplicable, 2);
    cell = ShareCell(count, total, 0, _KVTotal);
    // Emphasised where the count equals the entry's highest; several positions may share it.
    cell.emphasised = count == int32_t(e->rec.highest);
    return cell;
}

bool TCollocateList::SaveToStream(kv::StreamWriter& w)
{
    // Never saves with a lower version than this code's, since the entries always write the
    // current layout.
    version = std::max(version, kCollocateListVersion);
    return TKVBaseLemmaMatchCapableList::SaveToStream(w);
}

bool TCollocateList::ReadFromStream(kv::StreamReader& r)
{
    // Flags the entries set while they are read are cleared first.
    saved_relationships_computed = false;
    saved_relations_computed_before21_04_16 = false;
    lemma_frequencies_in_use = false;
    if (!TKVBaseLemmaMatchCapableList::ReadFromStream(r))
        return false;
    TKeyWord_Database_settings measure {};
    GetKeywordsDatabaseSettings(measure);
    // Old association values go into the slot of the keyword database's association measure,
    // clamped to 0..10.
    old_association_slot = measure.associationMeasure;
    const int slot = std::clamp(old_association_slot, 0, kScores - 1);
    for (int32_t i = 0; i < Count(); ++i) {
        TCollocateEntry* e = Entry(i);
        if (!e)
            continue;
        if (saved_relations_computed_before21_04_16 && e->OldAssociation() != 0.0f)
            e->scores.Set(size_t(slot), e->OldAssociation());
        // Lemma frequencies count as in use when any entry was saved with a positive lemma total.
        lemma_frequencies_in_use = lemma_frequencies_in_use || e->LemmaFigures().total > 0;
    }
    // The headings are made afresh: every association measure and the set column.
    SetUpGridHeadings();
    // A read list always shows the set column, and score columns only when scores were saved.
    current_has_set_column = true;
    ShowAssociationColumns(saved_relationships_computed);
    return true;
}

// ---- Counting ----

TCollocateFilters CollocateFiltersOf(const T_WholeLinewiseHolder& h)
{
    // Reads the filters from the holder's settings. Each minimum is at least 1, so a stored 0
    // behaves as 1. Numbers are kept when the text settings include them.
    TCollocateFilters f;
    const TConcStatisticsSettings s = ConcStatisticsSettings(h.fSettings);
    f.minimumFrequency = std::max<int32_t>(1, s.collocateMinFrequency);
    f.minimumTexts = std::max<int32_t>(1, s.collocateMinTexts);
    f.minimumLength = std::max<int32_t>(1, s.collocateMinLength);
    f.mergeSearchWords = (s.collocateOptions & kCollocatesMergeSearchWords) != 0;
    f.keepNumbers = h.TextSettings().includeNumbers != 0;
    return f;
}

void StoreCollocateFilters(TConcSettingsRec32& settings, const TCollocateFilters& f)
{
    TConcStatisticsSettings s = ConcStatisticsSettings(settings);
    // Stores into narrower fields, clamping frequency to 0..32767 and texts and length to 0..255;
    // a minimum frequency of 40000 is stored as 32767. Of the option bits, only the merge bit
    // changes.
    s.collocateMinFrequency = int16_t(std::clamp(f.minimumFrequency, 0, 32767));
    s.collocateMinTexts = uint8_t(std::clamp(f.minimumTexts, 0, 255));
    s.collocateMinLength = uint8_t(std::clamp(f.minimumLength, 0, 255));
    s.collocateOptions = uint8_t((s.collocateOptions & ~kCollocatesMergeSearchWords)
        | (f.mergeSearchWords ? kCollocatesMergeSearchWords : 0));
    SetConcStatisticsSettings(settings, s);
}

// Uses the filters stored in the holder's settings, which ComputeCollocates stores back unchanged.
bool ComputeCollocates(T_WholeLinewiseHolder& h) { return ComputeCollocates(h, CollocateFiltersOf(h)); }

namespace {
// The category of saved tag t (1-based) for the set column: its description
// in angle brackets when tags are replaced by descriptions, else the tag when
// it holds no blank, else its second blank-separated word.
QString tagCategory(const T_WholeLinewiseHolder& h, const TStoredTagRec& t)
{
    // For example, a tag whose text holds blanks, such as "pos noun", gives "noun"; a tag with no
    // blank is used as it is.
    if (h.ReplaceTagsWithDescriptions && !t.description.isEmpty())
        return QStringLiteral("<%1>").arg(t.description);
    if (!t.tag.contains(QLatin1Char(' ')))
        return t.tag;
    const QStringList parts = t.tag.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return parts.size() > 1 ? parts[1] : t.tag;
}

// Word numbers parted among n parts by their remainder, reckoned by
// multiplication (the remainder and quotient of a 32-bit number by a divisor
// fixed beforehand, through its 64-bit reciprocal).
class TWordParts {
public:
    // The reciprocal is floor((2^64-1)/n)+1, which is 1/n in 64-bit fixed point rounded up; for n
    // 3 it is 0x5555555555555556.
    explicit TWordParts(uint32_t n)
        : n_(n)
        , reciprocal_(UINT64_MAX / n + 1)
    {
    }
    uint32_t PartOf(uint32_t w) const
    {
        // The low 64 bits of reciprocal*w hold the fraction of w/n; times n, their top 64 bits
        // give the remainder. For n 3 and w 7, reciprocal*7 wraps to 0x555555555555555A, and times
        // 3 this gives 2^64+14, so the part is 1 = 7 mod 3.
        return uint32_t((static_cast<unsigned __int128>(reciprocal_ * w) * n_) >> 64);
    }
    // Its place among its part's words.
    uint32_t IndexOf(uint32_t w) const
    {
        // The top 64 bits of the full 128-bit product give floor(w/n): for n 3 and w 7 this is 2.
        // With one part every word keeps its own number.
        return n_ == 1 ? w : uint32_t((static_cast<unsigned __int128>(reciprocal_) * w) >> 64);
    }

private:
    uint32_t n_;
    uint64_t reciprocal_; // (0 for one part: every word in part 0)
};

} // namespace

bool ZudoveranceCountsInCapitals(const T_WholeLinewiseHolder& h)
{
    // Case is folded to capitals for counting when countLinesByLength is 0.
    return h.fSettings.countLinesByLength == 0;
}

// Stores the filters, clears the list, its flags and the work done, and sets the span and headings
// before anything is counted, so with no lines it answers false with an empty list.
bool ComputeCollocates(T_WholeLinewiseHolder& h, const TCollocateFilters& f)
{
    // The rows are many small allocations: heaps grow in large steps meanwhile.
    const kv::TBulkAllocationScope bulk;
    StoreCollocateFilters(h.fSettings, f);
    TCollocateList& list = *h.fCollocateList;
    list.Clear();
    list.saved_relationships_computed = false;
    list.saved_relations_computed_before21_04_16 = false;
    list.lemma_frequencies_in_use = false;
    list.sws_found.clear();
    h.work_done.Collocates_computed = false;
    h.work_done.Association_computed = false;
    const TZudoveranceList& lines = *h.fZudoveranceList;
    list.ComputeLeftAndRightSpan();
    list.SetUpGridHeadings();
    if (lines.Count() == 0)
        return false;
    const bool stops = h.LoadStopListIfWanted();
    // Lemmas are used only when wanted and a lemma list is loaded; with lemmas the search words
    // are always merged.
    const bool lemmas = h.Using_Lemmalist && ListLoaded(current_tool_var, llLemma);
    const bool merge = f.mergeSearchWords || lemmas;
    const bool fold = ZudoveranceCountsInCapitals(h);
    list.current_has_set_column = true;
    // One count per position from first_position to last_position, for example 11 for horizons 5
    // and 5.
    const size_t width = size_t(list.last_position - list.first_position + 1);
    const int stopAt = h.fSettings.collocateStopAt;
    // The number of saved tags; with none, tags are not looked up at all.
    const int32_t savedTags = int32_t(h.fArrayOfSavedTags.size());
    list.ShowShortMessage(_KVCollocates);
    // Every word of the span is counted by the number of its counted form (in
    // capitals unless case matters); the search words of the lines join the
    // same numbering. The lines are parted by the word counted, each part
    // counted on a thread of its own; a collocate's first place in the lines
    // then puts the collocates in the order they were met.
    const std::shared_ptr<TCountedWords> numbering
        = CountedWordsOf(lines, list.first_position, list.last_position, fold, false);
    TCountedWords& words = *numbering;
    // Decides whether each line's search word is read from the numbering while spans are read, or
    // interned here in advance.
    const bool centreNumbered = kv::kSpanCentre >= words.From() && kv::kSpanCentre <= words.To();
    // The number of each typed search word, upper-cased when folding; lines whose centre holds no
    // text use it.
    std::vector<uint32_t> typedSearchWord(size_t(std::max(0, h.fSWs.Count())), 0);
    std::vector<uint32_t> lineSearchWord;
    if (!merge) {
        std::u16string scratch;
        for (int i = 0; i < h.fSWs.Count(); ++i) {
            scratch.assign(reinterpret_cast<const char16_t*>(h.fSWs[i].typed.utf16()), size_t(h.fSWs[i].typed.size()));
            if (fold)
                kv::upperInPlace(scratch.data(), scratch.size());
            typedSearchWord[size_t(i)] = words.Intern(QStringView(scratch.data(), qsizetype(scratch.size())));
        }
        // A per-line table is needed only when the centre is not numbered.
        if (!centreNumbered)
            lineSearchWord.assign(size_t(lines.Count()), 0);
        std::u16string centre;
        // With the centre among the numbered positions (as it always is when the
        // numbering covers the horizons) each line's search word is found on
        // every thread as its span is read, below.
        for (int32_t i = 0; i < lines.Count() && !centreNumbered; ++i) {
            // Lines that were not numbered are counted nowhere.
            if (!words.Counted(i))
                continue;
            const TZudoveranceEntry& line = *lines.Entry(i);
            const int32_t swn = line.fData.base.sw_number;
            QStringView sw = line.WordViewAtSpan(kv::kSpanCentre);
            // A centre without text takes the typed search word of its sw_number; otherwise the
            // centre text itself is interned.
            if (sw.isEmpty() && swn >= 0 && swn < h.fSWs.Count())
                lineSearchWord[size_t(i)] = typedSearchWord[size_t(swn)];
            else {
                centre.assign(reinterpret_cast<const char16_t*>(sw.utf16()), size_t(sw.size()));
                if (fold)
                    kv::upperInPlace(centre.data(), centre.size());
                lineSearchWord[size_t(i)] = words.Intern(QStringView(centre.data(), qsizetype(centre.size())));
            }
        }
    }
    // A word holding a digit counts as "#" unless numbers are kept: a bit a
    // word, so that the words met at random are looked up in little memory.
    const uint32_t numberWord = f.keepNumbers ? 0 : words.Intern(u"#");
    // The numbering is only read from here on: the counts waiting to share it
    // may start.
    SettleCountedWords(lines);
    // Word numbers run 1..Count() and 0 means no word, so arrays indexed by word are sized
    // Count()+1.
    const uint32_t wordsCounted = words.Count() + 1;
    // One bit per word number: word 70 sits in numeric[1] at bit 6.
    std::vector<uint64_t> numeric(numberWord != 0 ? wordsCounted / 64 + 1 : 0, 0);
    for (uint32_t w = 1; w < wordsCounted && numberWord != 0; ++w) {
        const QStringView t = words.Text(w);
        if (std::any_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); }))
            numeric[w / 64] |= uint64_t(1) << (w % 64);
    }
    const auto countedAs = [&](uint32_t w) {
        return numberWord != 0 && (numeric[w / 64] >> (w % 64) & 1) != 0 ? numberWord : w;
    };
    struct Key {
        // The counted word number, after digit-holding words are folded to "#".
        uint32_t word;
        // The saved tag number 1..savedTags at that place, else 0.
        int32_t tag;
        // The line's search word number: -2 when merged, and -99 for a lemmatised centre.
        int32_t sw_number;
        // The interned number of the line's search word, 0 when merged.
        uint32_t search_word;
    };
    // (Aligned as its 32-bit fields: with its counts, a record a multiple of 4
    // bytes long, not 8.)
    struct __attribute__((packed, aligned(4))) Found {
        Key key;
        uint64_t first = 0; // line * 128 + position of its first place in the lines
        uint32_t next = 0; // the next collocate of the same word + 1
        int32_t lastText = -1; // the text of the place met last
        int32_t texts = 0; // met so far
    };
    // 16 bytes of key, 8 of first place, and 4 each for next, lastText and texts make 36; 4-byte
    // alignment keeps records a multiple of 4 long.
    static_assert(sizeof(Found) == 36 && alignof(Found) == 4);
    // The centre of a lemmatised search word, always entered: with lemmas,
    // search words are merged (-2) and the centre alone is keyed -99.
    const auto lemmatised = [&](const Found& fc) { return lemmas && fc.key.sw_number == -99; };
    // A part's collocates one after another in one array, each with its counts
    // (one a position) right after it: counting a place then reaches into one
    // stretch of memory, not two far apart. The array grows in place, its
    // pages remapped rather than copied into fresh ones.
    class FoundTable {
    public:
        explicit FoundTable(size_t width)
            : stride_((sizeof(Found) + width * sizeof(int32_t) + alignof(Found) - 1) / alignof(Found) * alignof(Found))
        {
        }
        uint32_t Size() const { return uint32_t(records_.size() / stride_); }
        size_t Stride() const { return stride_; }
        // Record n starts at n*stride. std::launder is used because the object was made by
        // placement new in the byte array.
        Found& At(uint32_t n) { return *std::launder(reinterpret_cast<Found*>(records_.data() + n * stride_)); }
        const Found& At(uint32_t n) const
        {
            return *std::launder(reinterpret_cast<const Found*>(records_.data() + n * stride_));
        }
        int32_t* CountsOf(uint32_t n)
        {
            return std::launder(reinterpret_cast<int32_t*>(records_.data() + n * stride_ + sizeof(Found)));
        }
        const int32_t* CountsOf(uint32_t n) const
        {
            return std::launder(reinterpret_cast<const int32_t*>(records_.data() + n * stride_ + sizeof(Found)));
        }
        // Adds f with its counts zero; answers its number.
        uint32_t Add(const Found& f)
        {
            const uint32_t n = Size();
            // Growing may move the array, so references taken by At or CountsOf before an Add are
            // not used after it.
            records_.growTo(records_.size() + stride_); // (zeroed)
            new (records_.data() + n * stride_) Found(f);
            return n;
        }

    private:
        size_t stride_;
        TGrowingArray<std::byte> records_; // (page-aligned)
    };
    // The number of parts follows the work (lines times width). Each part is counted on one
    // thread, and wordParts gives every word exactly one part.
    const size_t parts = kv::CountingThreads(size_t(lines.Count()) * width);
    // The counted lines are read in the order of their texts (then as they
    // stand): each collocate then meets its texts in order, and its texts are
    // the times its text changes. Each line's span within the horizons is found
    // once, and the places in it are handed to the part that counts their word:
    // per block of lines so read, each part's places in that order (line's
    // place in the block * 128 + position). A word's part is its number modulo
    // the parts, reckoned rather than looked up; its place among its part's
    // words, its number divided by the parts.
    const TWordParts wordParts { uint32_t(parts) };
    constexpr int32_t kSpanLines = 4096;
    // Each counted line as its text (its sign bit flipped, so that the
    // numbers order as the texts do) above its number; the others last.
    std::vector<uint64_t> inTextOrder(size_t(lines.Count()), ~uint64_t(0));
    kv::ForEachCountingTask(size_t((lines.Count() + kSpanLines - 1) / kSpanLines), [&](size_t b) {
        const int32_t end = std::min<int32_t>(lines.Count(), int32_t(b + 1) * kSpanLines);
        for (int32_t i = int32_t(b) * kSpanLines; i < end; ++i)
            if (words.Counted(i)) {
                const auto text = uint32_t(lines.Entry(i)->fData.base.filename_num_original) ^ 0x80000000u;
                inTextOrder[size_t(i)] = uint64_t(text) << 32 | uint32_t(i);
            }
    });
    kv::SortOnCountingThreads(inTextOrder.begin(), inTextOrder.end(), std::less<uint64_t>());
    // The number of counted lines, found as the start of the all-ones tail.
    const size_t countedLines
        = size_t(std::lower_bound(inTextOrder.begin(), inTextOrder.end(), ~uint64_t(0)) - inTextOrder.begin());
    const size_t spanBlocks = (countedLines + kSpanLines - 1) / kSpanLines;
    // What the counts need of each line, in the order read, kept apart from
    // the line itself.
    struct LineFacts {
        const TZudoveranceEntry* line;
        // The line's filename_num_original, whose changes count the texts.
        int32_t text;
        // The line's own sw_number, used as the key unless search words are merged.
        int32_t sw_number;
        int32_t index; // in the lines
        uint32_t searchWord; // the number of its search word (0 when they are merged)
    };
    // Each line's record is found first, side by side on every thread (the
    // lines lie at random: one look-up after another does not wait for the
    // one before), the rest as its span is read.
    const auto facts = std::make_unique_for_overwrite<LineFacts[]>(countedLines);
    // Only the line pointer and index are filled here; readBlock fills text, sw_number and
    // searchWord.
    kv::ForEachCountingTask(spanBlocks, [&](size_t b) {
        for (size_t k = b * kSpanLines; k < std::min(countedLines, (b + 1) * kSpanLines); ++k) {
            const auto i = int32_t(uint32_t(inTextOrder[k]));
            facts[k].line = lines.Entry(i);
            facts[k].index = i;
        }
    });
    // A block's places, each part's end to end (a part's from its start) in the
    // order read. A place: its word's counted number above the line's place in
    // the block * 128 + position.
    struct BlockPlaces {
        std::vector<uint64_t> places;
        std::vector<uint32_t> starts; // per part, and the end
        // The places as met and their parts: scratch, kept for the block
        // read into this slot next round.
        std::vector<uint64_t> met;
        std::vector<uint16_t> partsMet;
    };
    // The blocks are read and counted a round at a time, so that the places of
    // one round reuse the memory of the round before.
    constexpr size_t kRoundBlocks = 16;
    // Round slots: block b uses slot b % 16, so the vectors' capacity is reused by the block 16
    // later.
    std::vector<BlockPlaces> placesIn(std::min(spanBlocks, kRoundBlocks));
    // Reads one block of up to 4096 counted lines. It fills each line's facts, notes every
    // numbered word within the positions FarthestSpanPosition allows together with its part, and
    // then groups the places by part with a counting sort that keeps the read order within each
    // part.
    const auto readBlock = [&](size_t b) {
        const size_t start = b * kSpanLines;
        const size_t end = std::min(countedLines, start + kSpanLines);
        BlockPlaces& block = placesIn[b % kRoundBlocks];
        std::vector<uint64_t>& met = block.met;
        std::vector<uint16_t>& partsMet = block.partsMet;
        met.clear();
        partsMet.clear();
        met.reserve((end - start) * width);
        partsMet.reserve((end - start) * width);
        // The lines lie at random, and their numbered words too: each line's
        // record and words are asked for a few lines ahead.
        constexpr size_t kAhead = 8;
        const auto askAhead = [&](size_t k) {
            kv::AskAheadForRecord(facts[k].line);
            const uint32_t* row = words.Row(facts[k].index);
            __builtin_prefetch(row);
            __builtin_prefetch(row + words.To() - words.From());
        };
        for (size_t k = start; k < std::min(end, start + kAhead); ++k)
            askAhead(k);
        for (size_t k = start; k < end; ++k) {
            if (k + kAhead < end)
                askAhead(k + kAhead);
            const int32_t i = facts[k].index;
            const TZudoveranceEntry& line = *facts[k].line;
            uint32_t searchWord = 0;
            // Unmerged, the search word comes from the numbered centre, or from the typed search
            // word when the centre has no text; with the centre unnumbered it comes from the
            // table. Merged, it is 0.
            if (!merge && centreNumbered) {
                const int32_t swn = line.fData.base.sw_number;
                const bool typed = line.WordViewAtSpan(kv::kSpanCentre).isEmpty() && swn >= 0 && swn < h.fSWs.Count();
                searchWord = typed ? typedSearchWord[size_t(swn)] : words.At(i, kv::kSpanCentre);
            } else if (!merge)
                searchWord = lineSearchWord[size_t(i)];
            facts[k].text = line.fData.base.filename_num_original;
            facts[k].sw_number = line.fData.base.sw_number;
            facts[k].searchWord = searchWord;
            const int first = FarthestSpanPosition(true, list.first_position, stopAt, line);
            const int last = FarthestSpanPosition(false, list.last_position, stopAt, line);
            // The row is shifted so that row[p] is the word number at position p; 0 means no word
            // there.
            const uint32_t* row = words.Row(i) - words.From();
            for (int p = first; p <= last; ++p)
                if (row[p] != 0) {
                    const uint32_t w = countedAs(row[p]);
                    // For word 5, the line at index 3 of the block, and position 50, the place is
                    // 5<<32 | 3*128+50 = 5<<32 | 434. Positions are at most 101, so they fit in
                    // the 7 bits below the line.
                    met.push_back(uint64_t(w) << 32 | uint32_t(k - start) << 7 | uint32_t(p));
                    partsMet.push_back(uint16_t(wordParts.PartOf(w)));
                }
        }
        // Counting sort by part: with 2 parts and partsMet 1,0,1, starts becomes 0,1,3 and places
        // holds met[1], met[0], met[2].
        block.starts.assign(parts + 1, 0);
        for (const uint16_t part : partsMet)
            ++block.starts[part + 1];
        for (size_t part = 0; part < parts; ++part)
            block.starts[part + 1] += block.starts[part];
        block.places.resize(met.size());
        std::vector<uint32_t> next(block.starts.begin(), block.starts.end() - 1);
        for (size_t m = 0; m < met.size(); ++m)
            block.places[next[partsMet[m]]++] = met[m];
    };
    std::vector<FoundTable> foundIn;
    for (size_t part = 0; part < parts; ++part)
        foundIn.emplace_back(width);
    std::vector<std::vector<uint32_t>> firstIn(parts); // per part: word -> its first collocate + 1
    // Counts one part's places of block b in read order. For each place it finds or adds the
    // collocate with the place's key along its word's chain, bumps the count at its position,
    // keeps the smallest first place, and counts a text whenever the text differs from the last
    // one met. Only the part's own thread touches firstOf and found.
    const auto countBlock = [&](size_t part, size_t b) {
        std::vector<uint32_t>& firstOf = firstIn[part];
        FoundTable& found = foundIn[part];
        const BlockPlaces& block = placesIn[b % kRoundBlocks];
        // The words' chains and collocates lie at random in memory: each
        // place's chain is asked for a few places ahead, and its first
        // collocate when the chain is in, half as far ahead (a place is
        // counted in much less time than a look-up of memory takes).
        constexpr size_t kAhead = 32;
        const size_t end = block.starts[part + 1];
        const auto askAheadForChain
            = [&](size_t m) { __builtin_prefetch(&firstOf[wordParts.IndexOf(uint32_t(block.places[m] >> 32))]); };
        const auto askAheadForFound = [&](size_t m) {
            if (const uint32_t at = firstOf[wordParts.IndexOf(uint32_t(block.places[m] >> 32))]; at != 0) {
                const auto* record = reinterpret_cast<const char*>(&found.At(at - 1));
                __builtin_prefetch(record);
                __builtin_prefetch(record + found.Stride() - 1);
            }
        };
        for (size_t m = block.starts[part]; m < std::min(end, block.starts[part] + kAhead); ++m)
            askAheadForChain(m);
        for (size_t m = block.starts[part]; m < end; ++m) {
            if (m + kAhead < end)
                askAheadForChain(m + kAhead);
            if (m + kAhead / 2 < end)
                askAheadForFound(m + kAhead / 2);
            const uint64_t place = block.places[m];
            // The low 32 bits shifted right by 7 give the line's index in the block; the low 7
            // bits give its position.
            const LineFacts& line = facts[b * kSpanLines + (uint32_t(place) >> 7)];
            const int32_t i = line.index;
            const int p = int(place & 127);
            const int32_t text = line.text;
            const int32_t swKey = merge ? -2 : line.sw_number;
            const uint32_t swId = line.searchWord;
            const auto w = uint32_t(place >> 32);
            // The tag of the word at that place, read only when tags were saved.
            const int32_t tagAt = savedTags > 0 ? line.line->SortInfoAtSpan(p).Tag_number_1Based : 0;
            const bool centre = lemmas && p == kv::kSpanCentre;
            // Tags outside 1..savedTags are keyed 0, as no tag.
            const Key key { w, tagAt >= 1 && tagAt <= savedTags ? tagAt : 0, centre ? -99 : swKey, swId };
            // The collocates of this word: a chain through `next`.
            uint32_t& first = firstOf[wordParts.IndexOf(w)];
            // The chain fixes the word, so only tag and the two search word fields are compared;
            // before tracks the last link, so a new collocate is appended at the chain's end.
            uint32_t at = first, before = 0;
            while (at != 0) {
                const Key& k = found.At(at - 1).key;
                if (k.tag == key.tag && k.sw_number == key.sw_number && k.search_word == key.search_word)
                    break;
                before = at;
                at = found.At(at - 1).next;
            }
            if (at == 0) {
                // A new collocate starts with texts 1 and this text as lastText; Add leaves its
                // counts zeroed, and the bump below gives the first count.
                at = found.Add({ key, uint64_t(i) * 128 + uint64_t(p), 0, text, 1 }) + 1;
                (before == 0 ? first : found.At(before - 1).next) = at;
            }
            Found& d = found.At(at - 1);
            ++found.CountsOf(at - 1)[p - list.first_position];
            // Lines are read in text order, not line order, so a later place may belong to an
            // earlier line; the minimum keeps the earliest.
            d.first = std::min(d.first, uint64_t(i) * 128 + uint64_t(p));
            // A text's lines are read together, so each text counts once per collocate: places in
            // texts 4, 4, 7 give texts 2.
            if (text != d.lastText) {
                d.lastText = text;
                ++d.texts;
            }
        }
    };
    // Each round reads up to 16 blocks on every thread, and then each part counts them in block
    // order. A panic state of 2 or more stops between rounds, keeping the collocates counted so
    // far.
    for (size_t from = 0; from < spanBlocks && global_panic_state < 2; from += kRoundBlocks) {
        const size_t to = std::min(spanBlocks, from + kRoundBlocks);
        kv::ForEachCountingTask(to - from, [&](size_t r) { readBlock(from + r); });
        kv::ForEachCountingTask(parts, [&](size_t part) {
            if (firstIn[part].empty())
                firstIn[part].assign(size_t(wordsCounted / parts + 1), 0);
            for (size_t b = from; b < to; ++b)
                countBlock(part, b);
        });
    }
    // The places and chains are freed before the rows are made; the collocates themselves stay in
    // foundIn.
    std::vector<BlockPlaces>().swap(placesIn);
    std::vector<std::vector<uint32_t>>().swap(firstIn);
    // Every collocate by its first place in the lines.
    struct Placed {
        // The collocate's first place, line * 128 + position.
        uint64_t first;
        // The part whose FoundTable holds the collocate.
        uint32_t part;
        // The collocate's number in that part's FoundTable.
        uint32_t index;
    };
    // Each part's collocates are sorted on their own, then merged: read in
    // the lines' order (lines sorted by their texts), a part met its
    // collocates in the order of their first places already.
    std::vector<size_t> partStart(parts + 1, 0);
    for (size_t part = 0; part < parts; ++part)
        partStart[part + 1] = partStart[part] + foundIn[part].Size();
    const auto found = std::make_unique_for_overwrite<Placed[]>(partStart[parts]);
    const size_t foundCount = partStart[parts];
    kv::ForEachCountingTask(parts, [&](size_t part) {
        for (uint32_t k = 0; k < foundIn[part].Size(); ++k)
            found[partStart[part] + k] = { foundIn[part].At(k).first, uint32_t(part), k };
    });
    // (No two collocates were first met at the same place.)
    kv::SortRunsOnCountingThreads(
        found.get(), partStart, [](const Placed& a, const Placed& b) { return a.first < b.first; });
    QString mergedSearchWord;
    if (merge) {
        QStringList merged;
        for (int i = 0; i < h.fSWs.Count(); ++i)
            merged << h.fSWs[i].typed.toLower();
        // Search words "Run" and "ran" give "(run/ran)", the form searchWordFrequency splits
        // again.
        mergedSearchWord = QStringLiteral("(%1)").arg(merged.join(QLatin1Char('/')));
    }
    // The stop list is asked on the calling thread, once a word.
    std::vector<uint8_t> stopped;
    if (stops) {
        // Indexed by word number, as ComputeCollocates interned it.
        stopped.assign(size_t(words.Count()) + 1, 0);
        std::vector<uint8_t> asked(stopped.size(), 0);
        for (const Placed& at : std::span(found.get(), foundCount))
            if (const Found& fc = foundIn[at.part].At(at.index); !asked[fc.key.word]) {
                asked[fc.key.word] = 1;
                stopped[fc.key.word]
                    = FoundInTheList(current_tool_var, words.Text(fc.key.word).toString(), kLemmaIgnoreCase, llStop);
            }
    }
    // The rows are made a block at a time on every thread; a row not kept
    // stays empty. Each block notes the range of its rows' totals and its
    // search words in the order met.
    std::vector<std::unique_ptr<TKVBaseListObject>> kept(foundCount);
    constexpr size_t kEntryBlock = 4096;
    struct TBlockMade {
        int32_t lowest = INT32_MAX;
        int32_t highest = 0;
        std::vector<std::pair<uint32_t, QString>> searchWords;
    };
    std::vector<TBlockMade> madeIn((foundCount + kEntryBlock - 1) / kEntryBlock);
    // Each block keeps its own string storage, lowest and highest totals, and search word runs, so
    // tasks share no writes.
    kv::ForEachCountingTask(madeIn.size(), [&](size_t b) {
        TBlockMade& made = madeIn[b];
        // The words many to a block of memory; a search word made once a task
        // (its own copy: rows made side by side on other threads do not count
        // their shares of one string).
        kv::TStringBlocks strings;
        uint32_t searchWord = 0;
        QString searchWordText = merge ? QString(mergedSearchWord.constData(), mergedSearchWord.size()) : QString();
        // The collocates lie at random among the parts' records: each is
        // asked for a few rows ahead (its address is reckoned, not read).
        const size_t blockEnd = std::min(foundCount, (b + 1) * kEntryBlock);
        constexpr size_t kAhead = 16;
        const auto askAheadForFound = [&](size_t i) {
            const auto* record = reinterpret_cast<const char*>(&foundIn[found[i].part].At(found[i].index));
            __builtin_prefetch(record);
            __builtin_prefetch(record + foundIn[found[i].part].Stride() - 1);
        };
        for (size_t i = b * kEntryBlock; i < std::min(blockEnd, b * kEntryBlock + kAhead); ++i)
            askAheadForFound(i);
        for (size_t i = b * kEntryBlock; i < blockEnd; ++i) {
            if (i + kAhead < blockEnd)
                askAheadForFound(i + kAhead);
            const Found& fc = foundIn[found[i].part].At(found[i].index);
            const int32_t* counts = foundIn[found[i].part].CountsOf(found[i].index);
            // Stopped words are dropped before the filters.
            if (stops && stopped[fc.key.word])
                continue;
            const QStringView word = words.Text(fc.key.word);
            int32_t total = 0;
            for (size_t k = 0; k < width; ++k)
                total += counts[k];
            const int32_t texts = fc.texts;
            // Lemmatised centre rows skip the minimum texts, frequency and length; every other
            // collocate must meet all three, with length in UTF-16 units.
            if (!lemmatised(fc) && (texts < f.minimumTexts || total < f.minimumFrequency || word.size() < f.minimumLength))
                continue;
            auto e = std::make_unique<TCollocateEntry>(&list);
            kv::NoteBulkAllocation(e.get());
            e->first_position = list.first_position;
            e->word = strings.Make(reinterpret_cast<const char16_t*>(word.utf16()), size_t(word.size()));
            // A tagged collocate carries its tag as prefix.
            if (fc.key.tag > 0)
                e->SetPrefixOrTag(h.fArrayOfSavedTags[size_t(fc.key.tag - 1)].tag.tag);
            // The search word text is fetched again only when it differs from the previous row's.
            if (!merge && fc.key.search_word != searchWord) {
                searchWord = fc.key.search_word;
                searchWordText = words.Text(searchWord).toString();
            }
            e->search_word = searchWordText;
            e->rec.sw_number = fc.key.sw_number;
            e->rec.is_lemmatised = lemmatised(fc) ? 1 : 0;
            // Positions left of the centre add to left_total and positions right of it to
            // right_total; the centre adds only to the total. highest is the largest count at any
            // position.
            for (size_t k = 0; k < width; ++k) {
                const int p = list.first_position + int(k);
                if (p < kv::kSpanCentre)
                    e->rec.left_total += counts[k];
                else if (p > kv::kSpanCentre)
                    e->rec.right_total += counts[k];
                e->rec.highest = std::max(int32_t(e->rec.highest), counts[k]);
            }
            e->rec.total = total;
            e->rec.n_texts = texts;
            if (fc.key.tag > 0) {
                const TStoredTagRec& t = h.fArrayOfSavedTags[size_t(fc.key.tag - 1)].tag;
                e->SetSetText(tagCategory(h, t));
                // The tag's background colour and number become the category.
                e->SetCategory(t.background_colour, fc.key.tag);
            }
            e->counts.assign(counts, counts + width);
            const uint32_t sw = merge ? 0 : fc.key.search_word;
            // A block notes a search word only when it differs from the last one noted, so a run
            // is noted once.
            if (made.searchWords.empty() || made.searchWords.back().first != sw)
                made.searchWords.push_back({ sw, e->search_word });
            made.lowest = std::min(made.lowest, total);
            made.highest = std::max(made.highest, total);
            kept[i] = std::move(e);
        }
    });
    // The search words that gave collocates in the order met: one a number
    // (every row has the merged one when they are merged).
    std::vector<uint8_t> searchWordMet(merge ? 1 : size_t(words.Count()) + 1, 0);
    int32_t lowest = INT32_MAX, highest = 0;
    // Blocks are merged in order, so sws_found lists search words in the order their first
    // collocate was met, each once.
    for (const TBlockMade& made : madeIn) {
        for (const auto& [sw, text] : made.searchWords)
            if (!searchWordMet[sw]) {
                searchWordMet[sw] = 1;
                list.sws_found << text;
            }
        lowest = std::min(lowest, made.lowest);
        highest = std::max(highest, made.highest);
    }
    // Rows dropped by the stop list or filters leave empty slots, which are removed. The lowest
    // and highest totals of the kept rows are handed over with them.
    std::erase_if(kept, [](const auto& e) { return !e; });
    list.AddMadeEntries(std::move(kept), lowest, highest);
    list.SetUpGridHeadings();
    // Computed only when some row was kept.
    h.work_done.Collocates_computed = list.Count() > 0;
    // Joins come before the sort, so heads of joined groups sort by their lemma totals.
    if (lemmas)
        list.CheckLemmas(false);
    // By total, highest first, then by word, over every row.
    list.SetSortSettingsToDefault(false);
    list.Set1Sort(0, csk_total);
    list.sortState.ascending[0] = 0;
    list.SetSecondSortAsWordSort();
    // Column 16 is the Total heading.
    list.CompleteResort(16);
    list.ShowShortMessage({});
    return h.work_done.Collocates_computed;
}

// ---- Scores ----

QString FileNameFromWord(const QString& word)
{
    // Control characters, slashes, backslashes and NUL become '_'.
    QString out;
    for (QChar c : word) {
        if (c.category() == QChar::Other_Control || c == QLatin1Char('/') || c == QLatin1Char('\\')
            || c == QChar(0))
            out += QLatin1Char('_');
        else
            out += c;
    }
    // Dot runs are collapsed until no ".." remains: "a...b" becomes "a_.b". An empty name or "."
    // becomes "_".
    while (out.contains(QLatin1String("..")))
        out.replace(QLatin1String(".."), QLatin1String("_"));
    if (out.isEmpty() || out == QLatin1String("."))
        out = QStringLiteral("_");
    return out;
}

namespace {
QByteArray utf16File(const QStringList& lines) { return kv::encodeUtf16LeWithBom(kv::joinCrlf(lines)); }

QString fmtScore(float s, int decimals = 4)
{
    // kNotApplicable prints as an empty cell; other scores print in fixed point, with 4 decimals
    // by default.
    return s == float(kNotApplicable) ? QString() : QString::number(double(s), 'f', decimals);
}

bool writeRefusingOthers(const QString& path, const QByteArray& bytes, bool overwrite, QString& problem)
{
    // Without overwrite, an existing file is left alone and reported in problem; otherwise the
    // bytes go through saveFileAtomically, whose error text becomes the problem.
    if (!overwrite && QFileInfo::exists(path)) {
        problem = QStringLiteral("%1 exists and was not replaced").arg(path);
        return false;
    }
    QString err;
    if (!kv::saveFileAtomically(path, bytes, &err)) {
        problem = err;
        return false;
    }
    return true;
}

// The reference frequency of a collocate's search word: a merged one
// ("(a/b)") counts its search words together; a phrase the reference does not
// know may come from the phrase callback.
int64_t searchWordFrequency(const QString& sw, const TReferenceFrequency& reference, const TReferenceFrequency& phrase)
{
    const auto one = [&](const QString& w) -> int64_t {
        // Negative frequencies count as 0. The phrase callback is asked only for forms holding a
        // blank that the reference gives no positive frequency.
        int64_t f = reference(w);
        if (f <= 0 && phrase && w.contains(QLatin1Char(' ')))
            f = phrase(w);
        return std::max<int64_t>(0, f);
    };
    // Only a text enclosed in parentheses is treated as merged; "(run/ran)" sums the frequencies
    // of "run" and "ran".
    if (!(sw.startsWith(QLatin1Char('(')) && sw.endsWith(QLatin1Char(')'))))
        return one(sw);
    int64_t sum = 0;
    for (const QString& w : sw.mid(1, sw.size() - 2).split(QLatin1Char('/'), Qt::SkipEmptyParts))
        sum += one(w);
    return sum;
}
} // namespace

TCollocateScoringResult ComputeCollocateAssociationScores(TCollocateList& list, const TReferenceFrequency& reference,
    int64_t corpusSize, int left, int right, const QString& detailsName, bool overwrite)
{
    // Fills the scoring options from the separate arguments; the other options keep their
    // defaults.
    TCollocateScoringOptions o;
    o.left = left;
    o.right = right;
    o.detailsName = detailsName;
    o.overwrite = overwrite;
    return ComputeCollocateAssociationScores(list, reference, corpusSize, o);
}

// Scores every row. joint is the row's figure in o.jointColumn, f1 the reference frequency of its
// search word, f2 that of the collocate, and the corpus size completes the inputs to each
// relationship measure. Rows without joint or f2 keep no scores, and non-finite scores become
// kNotApplicable. Each scored row adds a tab-separated details line.
TCollocateScoringResult ComputeCollocateAssociationScores(TCollocateList& list, const TReferenceFrequency& reference,
    int64_t corpusSize, const TCollocateScoringOptions& o)
{
    TCollocateScoringResult res;
    QStringList details;
    details << QStringLiteral("COLLOCATE RELATIONSHIP: DETAILS")
            << QStringLiteral("Collocate horizons L%1 to R%2").arg(o.left).arg(o.right);
    QStringList heads { QStringLiteral("JOINT"), QStringLiteral("FREQUENCY 1"), QStringLiteral("FREQUENCY 2"),
        QStringLiteral("TOTAL") };
    for (int m = 0; m < kv::kRelationshipMeasures; ++m)
        heads << kv::RelationshipAsString(m).toUpper();
    details << heads.join(QLatin1Char('\t'));
    // The horizons the measures receive; negative ones count as 0.
    const uint32_t horizons = kv::RelationshipHorizons(uint16_t(std::max(0, o.left)), uint16_t(std::max(0, o.right)));
    // One search word: the holder's, else the collocates' own.
    int32_t searchWords = 0;
    // The number of search words decides what an unknown search word frequency means: with one,
    // scoring stops with error 4700; with several, only that row is skipped.
    if (const auto* h = dynamic_cast<const T_WholeLinewiseHolder*>(list.Holder()))
        searchWords = h->fSWs.Count();
    // Without a holder's count, the distinct search words of the rows are counted.
    if (searchWords == 0) {
        std::set<QString> seen;
        for (int32_t i = 0; i < list.Count(); ++i)
            seen.insert(list.Entry(i)->search_word);
        searchWords = int32_t(seen.size());
    }
    const bool several = searchWords > 1;
    QString previous;
    int64_t f1 = 0;
    bool looked = false;
    const int32_t n = list.Count();
    for (int32_t i = 0; i < n; ++i) {
        // Every 256 rows it yields and shows progress.
        if ((i & 0xFF) == 0) {
            MyYieldProcess();
            list.ShowPercent(int32_t(int64_t(i) * 100 / std::max(1, n)));
        }
        TCollocateEntry& e = *list.Entry(i);
        // Scores are cleared first, so a skipped row ends with none.
        e.scores.Clear();
        const int64_t joint = std::llround(list.NumericalData(o.jointColumn, i + 1));
        if (joint <= 0)
            continue;
        // f1 is reused while consecutive rows share the search word.
        if (!looked || e.search_word != previous) {
            previous = e.search_word;
            looked = true;
            f1 = searchWordFrequency(e.search_word, reference, o.phraseFrequency);
        }
        if (f1 <= 0) {
            if (!several) {
                res.error = 4700;
                break;
            }
            looked = false; // the next collocate looks it up again
            continue;
        }
        const int64_t f2 = reference(e.word);
        if (f2 <= 0)
            continue;
        QStringList line { QStringLiteral("%1 & %2:").arg(e.word, e.search_word), QString::number(joint),
            QString::number(f1), QString::number(f2), QString::number(corpusSize) };
        for (int m = 0; m < kv::kRelationshipMeasures; ++m) {
            const double sc = kv::RelationshipComputation(m, joint, f1, f2, corpusSize, horizons);
            e.scores.Set(size_t(m), std::isfinite(sc) ? float(sc) : float(kNotApplicable));
            line << fmtScore(e.scores[size_t(m)]);
        }
        details << line.join(QLatin1Char('\t'));
        ++res.scored;
    }
    list.ShowPercent(0);
    // Scores count as computed only when some row was scored.
    list.saved_relationships_computed = res.scored > 0;
    list.ShowAssociationColumns(list.saved_relationships_computed);
    // Details go beside detailsName, only when its folder exists: "run.colls.dat" gives
    // "run.colls.details.txt". With overwrite, OKToOverwriteWithBackup must accept first; without
    // it, an existing file is refused.
    if (!o.detailsName.isEmpty() && QFileInfo(o.detailsName).absoluteDir().exists()) {
        const QFileInfo fi(o.detailsName);
        const QString name = fi.absoluteDir().filePath(fi.completeBaseName() + QStringLiteral(".details.txt"));
        // Replacing an older details file keeps it as a backup.
        if ((!o.overwrite || OKToOverwriteWithBackup(name, &res.detailsBackup, &res.problem))
            && writeRefusingOthers(name, utf16File(details), o.overwrite, res.problem))
            res.detailsFile = name;
    }
    return res;
}

// Scores the holder's collocates against a stored word list. With no collocates or no such file it
// answers only a problem text. Otherwise it scores with the holder's horizons, always overwriting
// details, and records the outcome in the list's flags, column visibility, log, modified flag and
// work_done; detailsName becomes the file actually written.
TCollocateAssociationResult T_WholeLinewiseHolder::REComputeCollocateAssociation(const QString& referenceFile,
    QString& detailsName, const TReferenceFrequency& multiWord, bool fullLemmaProcessing, bool caseSensitive,
    int jointColumn)
{
    TCollocateAssociationResult result;
    preferred_column_for_joint = jointColumn;
    TCollocateList& list = *fCollocateList;
    if (list.Count() == 0 || !QFileInfo(referenceFile).isFile()) {
        result.problem = list.Count() == 0 ? QStringLiteral("there are no collocates")
                                           : QStringLiteral("%1 does not exist").arg(referenceFile);
        return result;
    }
    // Headings are rebuilt when they do not yet reach the count columns.
    if (list.GridHeadings.size() < size_t(kCollocateFirstCountColumn))
        list.SetUpGridHeadings();
    AddToLogFile(QStringLiteral("using %1 to compute relationships").arg(referenceFile));
    if (GlobalProgress)
        GlobalProgress->ProgressLongMessage(_KVCollocateRelationship);
    const TWordlistReference ref = ReferenceFromStoredWordlist(referenceFile, caseSensitive, fullLemmaProcessing);
    if (ref.ok()) {
        TCollocateScoringOptions o;
        o.left = fSettings.collocateSpan.left;
        o.right = fSettings.collocateSpan.right;
        o.detailsName = detailsName;
        o.overwrite = true;
        o.jointColumn = jointColumn;
        o.phraseFrequency = multiWord;
        const TCollocateScoringResult r = ComputeCollocateAssociationScores(list, ref.frequency, ref.corpusSize, o);
        result.error = r.error;
        result.computed = r.scored > 0;
        result.problem = r.problem;
        if (!r.detailsFile.isEmpty())
            detailsName = r.detailsFile;
        WriteSettingsToLog(result.computed, QStringLiteral("ComputeKVsCollocateAssociation"));
    } else
        result.problem = ref.problem;
    // A failed reference also leaves the scores marked as not computed and their columns hidden.
    list.saved_relationships_computed = result.computed;
    list.ShowAssociationColumns(result.computed);
    AddToLogFile(QStringLiteral("result: %1").arg(result.computed ? QStringLiteral("True") : QStringLiteral("False")));
    if (result.computed)
        list.fModified = true;
    work_done.Association_computed = result.computed;
    kv::Global_Busy_Dont_Show_Data = false;
    return result;
}

// A threshold of 0 or a non-finite one is no test. Any other needs the score set and at least the
// threshold; a NaN score fails because the comparison is false. With a threshold of 3 on one slot,
// 2.5 there fails and 3.0 passes.
bool PassesRelationshipThresholdTests(const float scores[11], const float thresholds[11])
{
    for (int m = 0; m < kScores; ++m) {
        const float t = thresholds[m];
        if (t == 0.0f || !std::isfinite(t))
            continue;
        if (scores[m] == float(kNotApplicable) || !(scores[m] >= t))
            return false;
    }
    return true;
}

QString RelationshipRequirements(const float thresholds[11])
{
    QStringList parts;
    // Lists only the active thresholds, to 3 decimals, joined by ", "; with none active the text
    // is empty.
    for (int m = 0; m < kScores; ++m)
        if (thresholds[m] != 0.0f && std::isfinite(thresholds[m]))
            parts << QStringLiteral("%1 >= %2").arg(kv::RelationshipAsString(m)).arg(double(thresholds[m]), 0, 'f', 3);
    return parts.join(QStringLiteral(", "));
}

TCollocateBatchSettings TCollocateBatchSettings::FromHub()
{
    // Collocate count bounds come from the script settings and thresholds from the concgram
    // checks; the other bounds keep their defaults.
    TCollocateBatchSettings b;
    TCollocateScriptSettings script {};
    GetCollocateScriptSettings(script);
    b.minCollocates = script.minCollocates;
    b.maxCollocates = script.maxCollocates;
    TConcgramMutualChecks checks {};
    GetConcgramMutualChecks(checks);
    std::copy(std::begin(checks.thresholds), std::end(checks.thresholds), b.thresholds);
    return b;
}

namespace {
template <typename T>
bool within(T v, T lo, T hi)
{
    // An upper bound below 1 means no upper bound, while the lower bound always applies: within(5,
    // 2, 0) is true and within(5, 2, 4) is false.
    return v >= lo && (hi < 1 || v <= hi);
}
} // namespace

// For each batch word within the length, frequency and text bounds, it makes a zudoverance through
// makeFor and computes its collocates with the filters. Words whose collocate count is out of
// bounds or with nothing scored are skipped. The rest are sorted by score slot 4 descending, then
// word, and the rows that pass are written to one tab-separated file. Answers the paths written,
// and refusals go to refused when given.
QStringList ComputeCollocatesForWordList(const std::vector<TBatchWord>& words,
    const std::function<bool(const QString& word, T_WholeLinewiseHolder*& holder)>& makeFor,
    const TCollocateFilters& filters, const TCollocateBatchSettings& b, const TReferenceFrequency& reference,
    int64_t corpusSize, const QString& folder, bool overwrite, QStringList* refused,
    const std::function<void(int32_t done, int32_t total, const QString& message)>& progress)
{
    QStringList written;
    // A folder that cannot be made ends the batch before any word.
    if (!QDir().mkpath(folder)) {
        if (refused)
            *refused << QStringLiteral("%1 could not be made").arg(folder);
        return written;
    }
    const QString requirements = RelationshipRequirements(b.thresholds);
    QStringList heads;
    for (int m = 0; m < kScores; ++m)
        heads << kv::RelationshipAsString(m);
    for (const TBatchWord& bw : words) {
        MyYieldProcess();
        // A panic state of 2 or more stops the batch after the current word.
        if (global_panic_state >= 2)
            break;
        if (!within<int32_t>(int32_t(bw.word.size()), b.minLength, b.maxLength)
            || !within<int64_t>(bw.frequency, b.minFrequency, b.maxFrequency)
            || !within<int64_t>(bw.texts, b.minTexts, b.maxTexts))
            continue;
        T_WholeLinewiseHolder* h = nullptr;
        if (!makeFor(bw.word, h) || !h || !ComputeCollocates(*h, filters))
            continue;
        TCollocateList& list = *h->fCollocateList;
        if (!within<int32_t>(list.Count(), b.minCollocates, b.maxCollocates))
            continue;
        TCollocateScoringOptions o;
        o.left = h->fSettings.collocateSpan.left;
        o.right = h->fSettings.collocateSpan.right;
        // A word with nothing scored writes no file.
        if (ComputeCollocateAssociationScores(list, reference, corpusSize, o).scored == 0)
            continue;
        // By log-likelihood, highest first, then by word.
        list.SetSortSettingsToDefault(false);
        list.Set1Sort(0, csk_score0 + 4);
        list.sortState.ascending[0] = 0;
        list.SetSecondSortAsWordSort();
        // Column 7 is the heading of score slot 4 (3+4).
        list.CompleteResort(7);
        QStringList lines { Format(_KVCollocatesOfX, { bw.word }) };
        if (!requirements.isEmpty())
            lines << Format(_KVRequirementsEqX, { requirements });
        // The titles of grid columns 3 onward, then the score names again, matching the cells
        // below.
        QStringList headRow { QStringLiteral("Word") };
        for (int c = 3; c < int(list.GridHeadings.size()); ++c)
            headRow << list.GridHeadings[size_t(c)].title;
        lines << (headRow + heads).join(QLatin1Char('\t'));
        // Cells 3..columns-1 are drawn as in the grid, numbers with 3 decimals and kNotApplicable
        // left empty.
        const int columns = kCollocateFirstCountColumn + (list.last_position - list.first_position + 1);
        int32_t rows = 0;
        for (int32_t i = 0; i < list.Count(); ++i) {
            const TCollocateEntry& e = *list.Entry(i);
            float scores[kScores];
            bool scored = false;
            for (int m = 0; m < kScores; ++m) {
                scores[m] = e.scores[size_t(m)];
                scored = scored || scores[m] != float(kNotApplicable);
            }
            // The node word itself in any case, unscored rows, and totals outside the bounds are
            // left out.
            if (!scored || e.word.compare(bw.word, Qt::CaseInsensitive) == 0
                || !within<int32_t>(e.rec.total, b.minTotal, b.maxTotal))
                continue;
            if (!PassesRelationshipThresholdTests(scores, b.thresholds))
                continue;
            QStringList cells { e.word };
            for (int c = 3; c < columns; ++c) {
                const TGrid_data_rec cell = list.DrawgridDataRec(c, i, 0);
                cells << (cell.isNumber ? (cell.value == kNotApplicable ? QString()
                                                                         : QString::number(cell.value, 'f', 3))
                                        : cell.text);
            }
            for (int m = 0; m < kScores; ++m)
                cells << fmtScore(scores[m], 3);
            lines << cells.join(QLatin1Char('\t'));
            ++rows;
        }
        // A word with no passing row writes no file.
        if (rows == 0)
            continue;
        // The file is named after the word made safe by FileNameFromWord; words giving the same
        // name fall under the overwrite rule.
        const QString path = QDir(folder).filePath(FileNameFromWord(bw.word) + QStringLiteral(".txt"));
        QString problem;
        if (writeRefusingOthers(path, utf16File(lines), overwrite, problem)) {
            written << path;
            if (progress)
                progress(int32_t(written.size()), int32_t(words.size()), Format(_KVXSavedOK, { bw.word.left(100) }));
        } else if (refused)
            *refused << problem;
    }
    return written;
}

// Runs the batch over every undeleted non-empty word of the list, using the texts of the stats
// list and the list's own reference frequencies. Answers the number of files written, 0 when there
// are no words, no texts or no reference.
int32_t T_WholeLinewiseHolder::ComputeAndSaveCollocatesForWholeWordList(const QString& folder,
    const TKVWordList& words, const TKVStatsList& stats,
    const std::function<void(int32_t, int32_t, const QString&)>& progress)
{
    std::vector<TBatchWord> batch;
    batch.reserve(size_t(words.Count()));
    for (int32_t i = 0; i < words.Count(); ++i) {
        const TWordlistEntry* e = words.Entry(i);
        if (e && !e->GetDeleted() && !e->data.w.isEmpty())
            batch.push_back({ e->data.w, e->data.freq, e->data.n_files });
    }
    std::vector<TChosenFileDetailsFullRec> texts;
    for (int32_t i = 0; i < stats.Count(); ++i)
        if (const TStatsEntry* row = stats.Row(i))
            texts.push_back(row->DataAsChosenFileRec());
    const TWordlistReference ref = ReferenceFromWordlist(words, &stats, false, true);
    if (batch.empty() || texts.empty() || !ref.ok())
        return 0;
    // One zudoverance at a time: the one before is freed when the next is made.
    std::unique_ptr<T_WholeLinewiseHolder> current;
    // Each holder copies this one's settings, options and Unicode setting. The previous holder is
    // freed first, and a failed or empty zudoverance leaves none held.
    const auto makeFor = [&](const QString& word, T_WholeLinewiseHolder*& made) {
        current.reset();
        auto one = std::make_unique<T_WholeLinewiseHolder>(
            TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {}, uint8_t(10));
        one->AdoptUnicodeSetting(this);
        one->fSettings = fSettings;
        one->MakeOptions = MakeOptions;
        if (!one->MakeZudoverance(texts, word) || one->fZudoveranceList->Count() == 0)
            return false;
        current = std::move(one);
        made = current.get();
        return true;
    };
    const QStringList written = ComputeCollocatesForWordList(batch, makeFor, CollocateFiltersOf(*this),
        TCollocateBatchSettings::FromHub(), ref.frequency, ref.corpusSize, folder, true, nullptr, progress);
    return int32_t(written.size());
}
