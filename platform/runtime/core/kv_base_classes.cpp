/*
 * Implements the base list entry, the list that owns its entries and the holder that owns lists.
 * An entry keeps its owner in one tagged word, link_, which turns into a pointer to a heap
 * PrivateAndOwner once marks, set text or joined entries are needed; that block then carries the
 * owner. The list keeps entries as unique_ptrs, sorts them with a pivot-based quicksort whose
 * per-level bases must be set before comparing, tracks whether they lie in word order so word
 * lookups can bisect, and records deletions, matches and zaps on an undo stack. Saving writes a
 * TStoredListInfo header whose counts can be patched later.
 */
#include "kv_base_classes.h"

#include "yield_process.h"
#include "codepages.h"
#include "kv_processors.h"
#include "kv_string_forms.h"
#include "locale_order.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// Written ahead of each entry's private data; ReadPrivateFromStream rejects a version below 1.
constexpr int32_t kPrivateDataVersion = 1;

// Reverses code unit by code unit, as QString indexes UTF-16 units; the reverse-word sort compares
// these.
QString reversed(const QString& s)
{
    QString r;
    r.reserve(s.size());
    for (qsizetype i = s.size() - 1; i >= 0; --i)
        r.append(s[i]);
    return r;
}

// Reduces a difference to -1, 0 or 1; callers widen to int64_t first so subtracting two 32-bit
// values cannot overflow.
int sign(int64_t v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Characters a number's digit run may hold, so "1,000.5" counts as one run.
bool isDigitRunChar(QChar c)
{
    return c.isDigit() || c == u'.' || c == u',';
}

// Frees the entries in the order of their addresses. A list's rows are seldom
// in the order its entries were made (a word list's are in word order), while
// entries made one after another lie side by side, and so do the strings they
// were given: freed row by row, every entry and every string would be a read
// at random, freed in address order they are read in order. A long list is
// ordered in pieces on several threads, and the pieces are freed as one order,
// the lowest address of the pieces' next entries first. Few entries are freed
// as they lie.
void freeEntries(std::vector<std::unique_ptr<TKVBaseListObject>>& entries) noexcept
{
    // Below 16384 entries the sort is skipped and entries are freed in row order; there is one
    // piece per 262144 entries, at least one and at most the usable processor count.
    constexpr size_t kSortedFrom = 16384;
    constexpr size_t kPieceFrom = 1 << 18;
    const size_t n = entries.size();
    if (n >= kSortedFrom) {
        using Entry = std::unique_ptr<TKVBaseListObject>;
        const auto below = [](const TKVBaseListObject* a, const TKVBaseListObject* b) {
            // std::less gives a total order over unrelated pointers, which the built-in < does not
            // promise.
            return std::less<const TKVBaseListObject*>()(a, b);
        };
        // For example n = 600000 gives 600000 / 262144 = 2 pieces when two processors are usable,
        // while n = 20000 gives 0, clamped to 1, sorted on this thread alone.
        const size_t pieces
            = std::clamp<size_t>(n / kPieceFrom, 1, size_t(std::max(1, kv::UsableProcessors())));
        std::vector<std::pair<Entry*, Entry*>> next(pieces); // each piece's entries not freed yet
        for (size_t p = 0; p < pieces; ++p)
            next[p] = { entries.data() + n * p / pieces, entries.data() + n * (p + 1) / pieces };
        const auto sortPiece = [&](size_t p) {
            std::sort(next[p].first, next[p].second,
                [&](const Entry& a, const Entry& b) { return below(a.get(), b.get()); });
        };
        std::vector<std::thread> threads;
        // p starts at 1 because piece 0 is always sorted on the calling thread.
        size_t p = 1;
        try {
            for (; p < pieces; ++p)
                threads.emplace_back(sortPiece, p);
        } catch (const std::system_error&) {
            // (No more threads: the rest are sorted here.)
        }
        // If creating a thread failed at piece p, that piece and every later one are sorted here,
        // so all pieces are sorted before the merge.
        for (size_t q = p; q < pieces; ++q)
            sortPiece(q);
        sortPiece(0);
        for (std::thread& t : threads)
            t.join();
        // A merge over the pieces' heads: each round scans every piece, frees the entry at the
        // lowest address among their next entries and advances that piece, ending when all pieces
        // are used up; each round costs one comparison per piece, at most the processor count.
        for (;;) {
            size_t lowest = pieces;
            for (size_t q = 0; q < pieces; ++q)
                if (next[q].first != next[q].second
                    && (lowest == pieces || below(next[q].first->get(), next[lowest].first->get())))
                    lowest = q;
            if (lowest == pieces)
                break;
            (next[lowest].first++)->reset();
        }
    }
    // On the short path this frees every entry; after the merge every pointer is already null and
    // reset does nothing.
    for (auto& e : entries)
        e.reset();
    entries.clear();
    // Releases the vector's own buffer as well as its entries.
    entries.shrink_to_fit();
}

// Where needle occurs in hay from `from` on, under the case rule.
qsizetype indexOfUnderRule(const QString& hay, const QString& needle, qsizetype from, int caseRule)
{
    return hay.indexOf(needle, from, caseRule == kCaseIgnored ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

bool startsWithUnderRule(const QString& s, const QString& prefix, int caseRule)
{
    return s.startsWith(prefix, caseRule == kCaseIgnored ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

// Whether word (a search form, possibly led by "#" for a digit run) lies in s at
// the start, the end, both (the whole word) or anywhere.
bool positionalMatch(
    const QString& s, const QString& word, int caseRule, bool atStart, bool atEnd, bool isNumber)
{
    QString rest = word;
    qsizetype from = 0;
    // With isNumber, a leading "#" stands for a run of digits, dots and commas at the start of s,
    // so the match is anchored at the start whatever atStart says.
    if (isNumber && rest.startsWith(u'#')) {
        rest = rest.mid(1);
        // The digit run must lead the word; the rest follows it directly.
        qsizetype n = 0;
        while (n < s.size() && isDigitRunChar(s[n]))
            ++n;
        // The run must begin with a real digit: ".5" or ",5" in s is not a number.
        if (n == 0 || !s[0].isDigit())
            return false;
        if (rest.isEmpty())
            return !atEnd || n == s.size();
        // Any split of the run may leave the rest to follow.
        for (qsizetype k = 1; k <= n; ++k) {
            const QString tail = s.mid(k);
            if (!startsWithUnderRule(tail, rest, caseRule))
                continue;
            if (!atEnd || tail.size() == rest.size())
                return true;
        }
        return false;
    }
    // An empty search word never matches outside the number form.
    if (rest.isEmpty())
        return false;
    if (atStart && atEnd)
        return s.size() == rest.size() && startsWithUnderRule(s, rest, caseRule);
    if (atStart)
        return startsWithUnderRule(s, rest, caseRule);
    if (atEnd)
        return s.endsWith(rest, caseRule == kCaseIgnored ? Qt::CaseInsensitive : Qt::CaseSensitive);
    return indexOfUnderRule(s, rest, from, caseRule) >= 0;
}

// A copy of an entry through its own record, for joining it under another.
std::unique_ptr<TKVBaseListObject> copyThroughRecord(TKVBaseDataClass& list, const TKVBaseListObject& entry)
{
    // The copy is made by saving the entry to bytes and reading them into a fresh entry from the
    // list's factory, so it has the class of the list's entries; the set text is copied separately
    // afterwards, while marks and joined entries are not. A failed save, factory or read gives
    // null.
    QByteArray bytes;
    {
        kv::StreamWriter w(bytes);
        if (!entry.SaveToStream(w))
            return nullptr;
    }
    auto copy = list.NewEntry();
    if (!copy)
        return nullptr;
    kv::StreamReader r(bytes);
    if (!copy->ReadFromStream(r))
        return nullptr;
    copy->SetSetText(entry.GetSetText());
    return copy;
}

} // namespace

double AsPercentOrPPMOfTotal(double part, double total, int32_t perMillion)
{
    // Scales part/total to a percentage or, with perMillion non-zero, to parts per million: part 5
    // of total 200 gives 2.5 or 25000. total must be non-zero.
    return part * (perMillion != 0 ? 1000000.0 : 100.0) / total;
}

void MarkAsShareCell(TGrid_data_rec& cell, int32_t perMillion, const QString& basis)
{
    cell.isNumber = true;
    cell.dataKind = gdk_number;
    cell.numberDisplay = 2;
    cell.shareDisplay = perMillion != 0 ? nd_per_million : nd_percent;
    cell.shareBasis = basis;
}

int32_t GetAPercentageColour(int32_t percent)
{
    // Each channel runs linearly from the blue at 0 to the red at 100, packed as 0xRRGGBB with red
    // highest; percent 50 gives red 0x1F + (0xC0 - 0x1F) * 50 / 100 = 31 + 80 = 0x6F. Out-of-range
    // percents are clamped first.
    const int32_t p = std::clamp<int32_t>(percent, 0, 100);
    constexpr int32_t from[3] = { 0x1F, 0x4E, 0x9A }; // blue
    constexpr int32_t to[3] = { 0xC0, 0x10, 0x10 }; // red
    int32_t rgb = 0;
    for (int c = 0; c < 3; ++c)
        rgb = (rgb << 8) | (from[c] + (to[c] - from[c]) * p / 100);
    return rgb;
}

// ---------------------------------------------------------------------------
// TStoredListInfoHolder

bool TStoredListInfoHolder::SaveToStream(kv::StreamWriter& w)
{
    // Remembers where the header lies so ResaveEntries can overwrite its counts once the entries
    // are written.
    recordPos_ = w.pos();
    return w.writeRecord(rec);
}

bool TStoredListInfoHolder::ReadFromStream(kv::StreamReader& r)
{
    TStoredListInfo read;
    if (!r.readRecord(read))
        return false;
    // A negative version or uncounted total, or fewer entries than uncounted ones, fails the
    // stream and leaves rec unchanged.
    if (read.version < 0 || read.notCounted < 0 || read.entryCount < read.notCounted) {
        r.fail();
        return false;
    }
    rec = read;
    return true;
}

bool TStoredListInfoHolder::ResaveEntries(kv::StreamWriter& w)
{
    // Refuses if SaveToStream was never called (recordPos_ below zero) or the header would run
    // past the written data; otherwise overwrites only entryCount and notCounted in place, at
    // their offsets within the record as laid out in memory.
    if (recordPos_ < 0 || recordPos_ + qint64(sizeof(TStoredListInfo)) > w.size())
        return false;
    return w.patchInt32At(recordPos_ + qint64(offsetof(TStoredListInfo, entryCount)), rec.entryCount)
        && w.patchInt32At(recordPos_ + qint64(offsetof(TStoredListInfo, notCounted)), rec.notCounted);
}

// ---------------------------------------------------------------------------
// TKVBaseListObject

TKVBaseListObject::TKVBaseListObject(TKVBaseDataClass* owner)
    : link_(reinterpret_cast<uintptr_t>(owner))
{
    // The low bits of link_ carry the flags kLinkPrivate and kLinkNotForSaving, so both pointer
    // types stored there must be aligned beyond kLinkBits to leave those bits free.
    static_assert(alignof(TKVBaseDataClass) > kLinkBits && alignof(PrivateAndOwner) > kLinkBits);
}

TKVBaseListObject::~TKVBaseListObject()
{
    // Only the private block is owned; the owner that link_ or the block points at is not.
    if (PrivateObjExists())
        delete privateAndOwner();
}

void TKVBaseListObject::SetOwner(TKVBaseDataClass* owner)
{
    // With a private block the owner lives there and link_ is left alone; otherwise link_ takes
    // the new pointer and keeps only the kLinkNotForSaving flag.
    if (PrivateObjExists())
        privateAndOwner()->owner = owner;
    else
        link_ = reinterpret_cast<uintptr_t>(owner) | (link_ & kLinkNotForSaving);
}

bool TKVBaseListObject::IsDuplicateOf(const TKVBaseListObject& other) const
{
    // Duplicates are judged by main word alone, compared exactly with case, not by frequency or
    // other columns.
    return MainWordOnly() == other.MainWordOnly();
}

float TKVBaseListObject::GetAValueAsSingle(int) const
{
    // -999999 is the result the base entry gives for every column; NumericalData gives the same
    // for a missing row.
    return -999999.0f;
}

int32_t TKVBaseListObject::JoinedWordDatum() const
{
    // Summed in 64 bits and clamped, so many large joined frequencies saturate at INT32_MAX
    // instead of wrapping.
    int64_t total = 0;
    for (const auto& j : GetJoinListAndDetails())
        total += j->MainWordFrequency();
    return int32_t(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
}

QString TKVBaseListObject::GetAWordAsString(int) const
{
    return {};
}

QString TKVBaseListObject::GetAWordPlusAffixesAsString(int column) const
{
    // In the base class all three parts are empty, so only subclasses that supply them give text.
    return GetAPrefixAsString(column) + GetAWordAsString(column) + GetASuffixAsString(column);
}

void TKVBaseListObject::SetAWordAsString(int, const QString&) { }
QString TKVBaseListObject::GetAPrefixAsString(int) const
{
    return {};
}
void TKVBaseListObject::SetAPrefixAsString(int, const QString&) { }
QString TKVBaseListObject::GetASuffixAsString(int) const
{
    return {};
}
void TKVBaseListObject::SetASuffixAsString(int, const QString&) { }
// The base entry stores nothing: reading and saving just report the stream's state.
bool TKVBaseListObject::ReadFromStream(kv::StreamReader& r)
{
    return r.ok();
}
bool TKVBaseListObject::SaveToStream(kv::StreamWriter& w) const
{
    return w.ok();
}

int TKVBaseListObject::ThisListsMainWordColumn() const
{
    const TKVBaseDataClass* owner = Owner();
    // An entry with no owner falls back to column 1.
    return owner ? owner->MainWordColumn() : 1;
}

void TKVBaseListObject::SetSetText(const QString& text)
{
    // Clearing the text of an entry without a private block does nothing, so empty text never
    // allocates one.
    if (text.isEmpty() && !PrivateObjExists())
        return;
    EnsurePrivateObjExists().setText = text;
}

TKVPrivateObject& TKVBaseListObject::EnsurePrivateObjExists()
{
    if (!PrivateObjExists()) {
        // The new block takes over the owner pointer; link_ then points at the block, flagged
        // kLinkPrivate, and keeps kLinkNotForSaving.
        auto* p = new PrivateAndOwner;
        p->owner = Owner();
        link_ = reinterpret_cast<uintptr_t>(p) | kLinkPrivate | (link_ & kLinkNotForSaving);
    }
    return *privateAndOwner();
}

void TKVBaseListObject::FreePrivateObj()
{
    if (!PrivateObjExists())
        return;
    // The unique_ptr deletes the block on return, after its owner has gone back into link_; marks,
    // set text and joined entries go with it.
    const std::unique_ptr<PrivateAndOwner> p(privateAndOwner());
    link_ = reinterpret_cast<uintptr_t>(p->owner) | (link_ & kLinkNotForSaving);
}

void TKVBaseListObject::setMark(uint32_t m, bool value)
{
    // Clearing a mark on an entry without a private block is a no-op, since it has no marks set.
    if (!value && !PrivateObjExists())
        return;
    auto& p = EnsurePrivateObjExists();
    p.marks = value ? (p.marks | m) : (p.marks & ~m);
}

bool TKVBaseListObject::SavePrivateToStream(
    const TKVBaseDataClass*, kv::StreamWriter& w, const TStoredListInfo&) const
{
    const TKVPrivateObject* p = PrivateObjExists() ? privateAndOwner() : nullptr;
    // Writes version, marks and set text; an entry without a block writes zero marks and an empty
    // string, so every entry's record has the same shape.
    return w.writeInt32(kPrivateDataVersion) && w.writeUInt32(p ? p->marks : 0)
        && kv::WriteAString(w, p ? p->setText : QString());
}

bool TKVBaseListObject::ReadPrivateFromStream(
    const TKVBaseDataClass*, kv::StreamReader& r, const TStoredListInfo&)
{
    int32_t version = 0;
    uint32_t marks = 0;
    QString setText;
    // A short read or a version below 1 fails the stream; otherwise a block is made even when the
    // marks are 0 and the text empty.
    if (!r.readInt32(version) || version < 1 || !r.readUInt32(marks) || !kv::ReadAString(r, setText)) {
        r.fail();
        return false;
    }
    auto& p = EnsurePrivateObjExists();
    p.marks = marks;
    p.setText = setText;
    return true;
}

const std::vector<std::unique_ptr<TKVBaseListObject>>& TKVBaseListObject::GetJoinListAndDetails() const
{
    // A shared empty vector lets entries without a block return a reference without allocating.
    static const std::vector<std::unique_ptr<TKVBaseListObject>> none;
    return PrivateObjExists() ? privateAndOwner()->joined : none;
}

void TKVBaseListObject::AddPrivateJoinInstance(std::unique_ptr<TKVBaseListObject> joined)
{
    // A null entry is ignored and makes no block.
    if (joined)
        EnsurePrivateObjExists().joined.push_back(std::move(joined));
}

std::vector<std::unique_ptr<TKVBaseListObject>> TKVBaseListObject::TakeJoined()
{
    if (!PrivateObjExists())
        return {};
    // Empties the block's join list but keeps the block itself.
    return std::exchange(privateAndOwner()->joined, {});
}

// ---------------------------------------------------------------------------
// TKVBaseDataClass

TKVBaseDataClass::TKVBaseDataClass(
    TKVBaseHolder* holder, TEntryFactory entryClass, int32_t gridKind, uint8_t listKind, int32_t signature)
    : entryClass_(std::move(entryClass))
    , holder_(holder)
    , gridKind_(gridKind)
    , listKind_(listKind)
    , signature_(signature)
{
}

TKVBaseDataClass::~TKVBaseDataClass()
{
    // Frees the entries in address order when the list is long, through freeEntries.
    freeEntries(items_);
}

uint32_t TKVBaseDataClass::LCID() const
{
    return holder_ ? holder_->LCID() : kv::kDefaultLcid;
}

void TKVBaseDataClass::entriesChanged()
{
    // Any change to the entry vector drops the word-order flag, so Find_Word stops bisecting until
    // a sort or a check sets it again.
    inWordOrder_ = false;
    fModified = true;
}

void TKVBaseDataClass::Grow()
{
    // Doubles capacity, starting at 16, so that repeated Grow calls stay amortised.
    items_.reserve(std::max<size_t>(16, items_.capacity() * 2));
}

int32_t TKVBaseDataClass::AddABlankEntryWithMainWord(const QString& word)
{
    auto entry = NewEntry();
    if (!entry)
        return -1;
    entry->SetAWordAsString(MainWordColumn(), word);
    // Returns the new row, or -1 if the factory gave no entry.
    return Add(std::move(entry));
}

void TKVBaseDataClass::AdjustEntryCount()
{
    // notCounted entries count toward the stored total though they are not held in items_.
    info.rec.entryCount = Count() + info.rec.notCounted;
}

void TKVBaseDataClass::AdjustStopListWordLengths(const TKVBaseListObject& entry, TStatsWordLengths& lengths)
{
    const int32_t len = entry.MainWordLength();
    // Lengths 1 to 50 have their own slot; 0, negatives and anything over 50 go into slot 0, and
    // each adds the word's frequency, not 1.
    const int slot = (len >= 1 && len <= 50) ? len : 0;
    lengths.counts[slot] += entry.MainWordFrequency();
}

bool TKVBaseDataClass::CanDeleteRandomly(int32_t) const
{
    return false;
}
void TKVBaseDataClass::CheckedPPMFormatHeading(int, TGrid_data_rec&) const { }

int TKVBaseDataClass::CompareDispersions(const TKVBaseListObject& a, const TKVBaseListObject& b) const
{
    const float da = a.GetDispersion();
    const float db = b.GetDispersion();
    // A NaN dispersion compares equal to anything, as both tests fail.
    return da < db ? -1 : (da > db ? 1 : 0);
}

int TKVBaseDataClass::CompareWordsReverse(const TKVBaseListObject& a, const TKVBaseListObject& b) const
{
    const auto& c = kv::Collator::forLcid(LCID(), true);
    // Reversing both words makes the collator compare endings first, so "walked" and "talked" are
    // ordered as "deklaw" and "deklat".
    return kv::compareWords(c, reversed(a.MainWordOnly()), reversed(b.MainWordOnly()));
}

int TKVBaseDataClass::CompareWordsByLength(const TKVBaseListObject& a, const TKVBaseListObject& b) const
{
    // Shorter words come first; equal lengths tie.
    return sign(int64_t(a.MainWordLength()) - b.MainWordLength());
}

int32_t TKVBaseDataClass::GetAFileStatus(int32_t) const
{
    return 0;
}
void TKVBaseDataClass::SetAFileStatus(int32_t, int32_t) { }
bool TKVBaseDataClass::ShowPercent(int32_t)
{
    return true;
}
void TKVBaseDataClass::ShowShortMessage(const QString&) { }

int32_t TKVBaseDataClass::Add(std::unique_ptr<TKVBaseListObject> entry)
{
    if (!entry)
        return -1;
    entry->SetOwner(this);
    items_.push_back(std::move(entry));
    entriesChanged();
    // Count() is read after the push, so this is the new last row.
    return Count() - 1;
}

void TKVBaseDataClass::AddJoinedWordDataToStringlist(int32_t row, QStringList& list) const
{
    const TKVBaseListObject* e = Items(row);
    if (!e)
        return;
    for (const auto& j : e->GetJoinListAndDetails())
        list.append(j->MainWordOnly());
}

bool TKVBaseDataClass::CanEdit(int) const
{
    return false;
}
bool TKVBaseDataClass::ColumnCanSelectForStatusbar(int) const
{
    return true;
}
void TKVBaseDataClass::ComputeColumnTotals(int) { }
int32_t TKVBaseDataClass::ConvertedForFrequency(int32_t row, int) const
{
    return row;
}

void TKVBaseDataClass::ConvertEntriesToUnicode()
{
    for (auto& e : items_)
        if (e)
            e->ConvertEntryToUnicode();
    if (holder_)
        holder_->SetUnicode(true);
}

TGrid_data_rec TKVBaseDataClass::DrawgridDataRec(int column, int32_t row, int) const
{
    TGrid_data_rec cell;
    if (column == 0) {
        // Column 0 is the 1-based row number, given as both text and value.
        cell.text = QString::number(row + 1);
        cell.value = row + 1;
        cell.isNumber = true;
        return cell;
    }
    if (const TKVBaseListObject* e = Items(row))
        cell.text = e->GetAWordPlusAffixesAsString(column);
    return cell;
}

void TKVBaseDataClass::EnsureAlphabeticalAscendingSort()
{
    // Only level 0 is set; levels goes back to 1 so the other levels are not compared.
    sortState.kinds[0] = 0;
    sortState.levels = 1;
    sortState.ascending[0] = 1;
    fSortModified = true;
}

int32_t TKVBaseDataClass::DoAFilenameSearchAndReplace(const QString&, const QString&, bool)
{
    return 0;
}

bool TKVBaseDataClass::DoASort(int ATrueCol, int32_t start, int32_t finish)
{
    // The range is clipped to the list; one row or fewer is left unsorted, but the sort is still
    // recorded.
    start = std::max<int32_t>(start, 0);
    finish = std::min<int32_t>(finish, Count() - 1);
    if (start < finish)
        quickSort(start, finish);
    recordSort(ATrueCol, false);
    return true;
}

void TKVBaseDataClass::recordSort(int ATrueCol, bool inWordOrder)
{
    sortState.sortColumn = ATrueCol;
    sortState.sortLcid = LCID();
    fSortModified = true;
    // Clears the pivots set during the sort, so CompareWithBase gives 0 until SetBase is called
    // again.
    for (auto& b : base_)
        b = nullptr;
    // When the caller does not say the result is in word order, a full pass checks it, so any sort
    // that leaves the words in order still lets lookups bisect.
    inWordOrder_ = inWordOrder || checkWordOrder();
}

int TKVBaseDataClass::compareToPivot(const TKVBaseListObject& entry) const
{
    // At most three levels are compared, and a descending level flips its sign; the first non-zero
    // level decides.
    const int levels = std::clamp<int>(sortState.levels, 1, 3);
    for (int level = 0; level < levels; ++level) {
        int r = CompareWithBase(entry, level);
        if (!sortState.ascending[level])
            r = -r;
        if (r != 0)
            return r;
    }
    return 0;
}

void TKVBaseDataClass::quickSort(int32_t lo, int32_t hi)
{
    // The first callback records pivot p in base_ for every level, the second compares row i with
    // that pivot and the third swaps rows; comparing before the pivot is set would find every row
    // equal.
    const int levels = std::clamp<int>(sortState.levels, 1, 3);
    kv::ListQuickSort(
        lo, hi,
        [&](int32_t p) {
            const TKVBaseListObject* pivot = items_[size_t(p)].get();
            for (int level = 0; level < levels; ++level)
                SetBase(*pivot, level);
        },
        [&](int32_t i) { return compareToPivot(*items_[size_t(i)]); },
        [&](int32_t i, int32_t j) { std::swap(items_[size_t(i)], items_[size_t(j)]); });
}

bool TKVBaseDataClass::checkWordOrder() const
{
    // Uses the case-sensitive collator of the word sort; a null entry or any descending pair means
    // not in word order.
    const auto& c = kv::Collator::forLcid(LCID(), true);
    QString prev;
    for (int32_t i = 0; i < Count(); ++i) {
        if (!items_[size_t(i)])
            return false;
        QString w = items_[size_t(i)]->MainWordOnly();
        if (i > 0 && kv::compareWords(c, prev, w) > 0)
            return false;
        prev = std::move(w);
    }
    return true;
}

bool TKVBaseDataClass::DonePreMergeChecks(const TKVBaseDataClass& other) const
{
    // A list cannot merge with itself, and both must have the same list type.
    return &other != this && other.ListType() == ListType();
}

QString TKVBaseDataClass::EntryDetailsAsString(int32_t row) const
{
    const TKVBaseListObject* e = Items(row);
    return e ? e->GetAWordPlusAffixesAsString(MainWordColumn()) : QString();
}

int32_t TKVBaseDataClass::Find_PosWord(
    const QString& word, int caseRule, bool atStart, bool atEnd, bool isNumber, int32_t fromRow) const
{
    // A linear scan from fromRow, with a negative start taken as 0; returns the first matching row
    // or -1.
    for (int32_t i = std::max<int32_t>(fromRow, 0); i < Count(); ++i) {
        const TKVBaseListObject* e = Items(i);
        if (e && positionalMatch(e->MainWordOnly(), word, caseRule, atStart, atEnd, isNumber))
            return i;
    }
    return -1;
}

int32_t TKVBaseDataClass::Find_Word(const QString& word) const
{
    return Find_Word(word, kCaseMustMatch, 0);
}

int32_t TKVBaseDataClass::Find_Word(const QString& word, int caseRule, int32_t fromRow) const
{
    // Bisects only when the search starts from the top and the list is known to be in word order;
    // otherwise it scans up to the last row.
    if (fromRow <= 0 && inWordOrder_)
        return binaryFind(word, caseRule);
    return Find_Word(word, caseRule, fromRow, Count() - 1);
}

int32_t TKVBaseDataClass::Find_Word(const QString& word, int caseRule, int32_t fromRow, int32_t toRow) const
{
    // Ignored case compares with the case-insensitive collator; any other rule uses exact QString
    // equality.
    const auto& c = kv::Collator::forLcid(LCID(), false);
    toRow = std::min<int32_t>(toRow, Count() - 1);
    for (int32_t i = std::max<int32_t>(fromRow, 0); i <= toRow; ++i) {
        const TKVBaseListObject* e = Items(i);
        if (!e)
            continue;
        const QString w = e->MainWordOnly();
        if (caseRule == kCaseIgnored ? c.compare(w, word) == 0 : w == word)
            return i;
    }
    return -1;
}

int32_t TKVBaseDataClass::binaryFind(const QString& word, int caseRule) const
{
    // The entries lie in the case-sensitive order with identical-word tie-break;
    // words that the case-insensitive order finds equal lie together in it.
    const bool exact = caseRule != kCaseIgnored;
    const auto& c = kv::Collator::forLcid(LCID(), exact);
    // An exact search uses the order the word sort used (compareWords with the case-sensitive
    // collator); ignoring case it uses the case-insensitive compare, relying on words equal under
    // it lying together.
    auto cmp = [&](const QString& w) { return exact ? kv::compareWords(c, w, word) : c.compare(w, word); };
    int32_t lo = 0;
    int32_t hi = Count();
    // Lower-bound search: lo ends at the first row not below word, so among equal words the first
    // row is returned.
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (cmp(items_[size_t(mid)]->MainWordOnly()) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < Count() && cmp(items_[size_t(lo)]->MainWordOnly()) == 0)
        return lo;
    return -1;
}

TCloudDatum TKVBaseDataClass::GetOneCloudDatum(int32_t index) const
{
    TCloudDatum d;
    if (const TKVBaseListObject* e = Items(index)) {
        d.word = e->MainWordOnly();
        d.value = e->MainWordFrequency();
    }
    return d;
}

TCloudDatum TKVBaseDataClass::GetNextCloudDatum()
{
    // Wraps to row 0 after the last row, so repeated calls cycle through the list; on an empty
    // list every call returns an empty datum.
    if (cloudCursor_ >= Count())
        cloudCursor_ = 0;
    return GetOneCloudDatum(cloudCursor_++);
}

QString TKVBaseDataClass::GetStatusbarDataAsString(int column, int32_t row) const
{
    return DrawgridDataRec(column, row, GridKind()).text;
}

int TKVBaseDataClass::HeaderColumnToSortNeeded(int, int) const
{
    return 0;
}
bool TKVBaseDataClass::IsEmptyDataColumn(int) const
{
    return false;
}

int32_t TKVBaseDataClass::ImportDataFromStringList(const QStringList& lines)
{
    int32_t added = 0;
    for (const QString& line : lines) {
        // Each line is trimmed and blank lines skipped; the result counts only entries actually
        // added.
        const QString w = line.trimmed();
        if (w.isEmpty())
            continue;
        if (AddABlankEntryWithMainWord(w) >= 0)
            ++added;
    }
    return added;
}

double TKVBaseDataClass::NumericalData(int column, int32_t row) const
{
    const TKVBaseListObject* e = Items(row);
    return e ? double(e->GetAValueAsSingle(column)) : -999999.0;
}

bool TKVBaseDataClass::ReadFromStream(kv::StreamReader& r)
{
    if (!info.ReadFromStream(r))
        return false;
    version = info.rec.version;
    return true;
}

bool TKVBaseDataClass::Remove(int32_t index)
{
    if (index < 0 || index >= Count())
        return false;
    // Later rows move up one place.
    items_.erase(items_.begin() + index);
    entriesChanged();
    return true;
}

void TKVBaseDataClass::Set1Sort(int level, int kind)
{
    if (level < 0 || level > 2)
        return;
    sortState.kinds[level] = uint8_t(kind);
    // levels only grows: setting level 2 makes three levels active, and setting level 0 afterwards
    // keeps three.
    sortState.levels = uint8_t(std::max<int>(sortState.levels, level + 1));
    fSortModified = true;
}

bool TKVBaseDataClass::SaveToStream(kv::StreamWriter& w)
{
    // The saved version never falls below kBaseListInfoVersion, nor below a higher one read
    // earlier.
    version = std::max(version, kBaseListInfoVersion);
    info.rec.version = version;
    info.rec.listKind = listKind_;
    info.rec.signature = signature_;
    info.rec.gridKind = gridKind_;
    AdjustEntryCount();
    return info.SaveToStream(w);
}

void TKVBaseDataClass::SetBase(const TKVBaseListObject& entry, int level)
{
    if (level >= 0 && level < 3)
        base_[level] = &entry;
}

void TKVBaseDataClass::SetSecondSortAsWordSort()
{
    Set1Sort(1, 0);
}

void TKVBaseDataClass::Set3Sorts(int kind0, int kind1, int kind2)
{
    Set1Sort(0, kind0);
    Set1Sort(1, kind1);
    Set1Sort(2, kind2);
}

void TKVBaseDataClass::SortOnCategory(bool, int) { }

void TKVBaseDataClass::SortAlphabeticallyAscending()
{
    EnsureAlphabeticalAscendingSort();
    DoASort(MainWordColumn(), 0, Count() - 1);
}

void TKVBaseDataClass::SetSortSettingsToDefault(bool clearing)
{
    // The block's version survives even a full reset, raised to at least kSortStateVersion.
    const int32_t blockVersion = sortState.version;
    if (clearing) {
        sortState = TSortStateRec {};
    } else {
        sortState.kinds[0] = sortState.kinds[1] = sortState.kinds[2] = 0;
        sortState.levels = 1;
        sortState.ascending[0] = sortState.ascending[1] = sortState.ascending[2] = 1;
    }
    sortState.version = std::max(blockVersion, kSortStateVersion);
    fSortModified = true;
}

QStringList TKVBaseDataClass::SelectedStatsFilenames(int32_t) const
{
    return {};
}

void TKVBaseDataClass::TellLemmasNoLongerJoined(int32_t index)
{
    TKVBaseListObject* head = Items(index);
    if (!head || !head->GetHasJoined())
        return;
    // Every copy joined under the row is taken off it; for each, the first entry with the same
    // main word that is flagged joined elsewhere is unflagged and undeleted. The taken copies are
    // freed when joined goes out of scope.
    const auto joined = head->TakeJoined();
    for (const auto& j : joined) {
        const QString w = j->MainWordOnly();
        for (int32_t i = 0; i < Count(); ++i) {
            TKVBaseListObject* e = Items(i);
            if (e && e->GetJoinedElsewhere() && e->MainWordOnly() == w) {
                e->SetJoinedElsewhere(false);
                e->SetDeleted(false);
                break;
            }
        }
    }
    fModified = true;
    DoPostJoinOrUnjoiningOperation();
}

void TKVBaseDataClass::TimeLineDataDateHeaders(QStringList&) const { }
void TKVBaseDataClass::TopRowDataRec(int, TGrid_data_rec&) const { }

int TKVBaseDataClass::CompareWithBase(const TKVBaseListObject& entry, int level) const
{
    const TKVBaseListObject* base = (level >= 0 && level < 3) ? base_[level] : nullptr;
    if (!base)
        return 0;
    // With a base set, kind 0 compares words with the case-sensitive collator, 1 frequencies, 2
    // reversed words and 3 lengths; any other kind compares equal.
    switch (sortState.kinds[level]) {
    case 0:
        return kv::compareWords(
            kv::Collator::forLcid(LCID(), true), entry.MainWordOnly(), base->MainWordOnly());
    case 1:
        return sign(int64_t(entry.MainWordFrequency()) - base->MainWordFrequency());
    case 2:
        return CompareWordsReverse(entry, *base);
    case 3:
        return CompareWordsByLength(entry, *base);
    default:
        return 0;
    }
}

TKVBaseListObject* TKVBaseDataClass::Items(int32_t index) const
{
    // An out-of-range row gives null; a row in range may also hold null after Extract or Put with
    // null.
    return (index >= 0 && index < Count()) ? items_[size_t(index)].get() : nullptr;
}

std::unique_ptr<TKVBaseListObject> TKVBaseDataClass::NewEntry()
{
    if (!entryClass_)
        return nullptr;
    // The owner is set on whatever the factory returns.
    auto e = entryClass_(this);
    if (e)
        e->SetOwner(this);
    return e;
}

bool TKVBaseDataClass::Put(int32_t index, std::unique_ptr<TKVBaseListObject> entry)
{
    if (index < 0 || index >= Count())
        return false;
    if (entry)
        entry->SetOwner(this);
    items_[size_t(index)] = std::move(entry);
    entriesChanged();
    return true;
}

std::unique_ptr<TKVBaseListObject> TKVBaseDataClass::Extract(int32_t index)
{
    // The row keeps a null pointer until Pack removes it.
    if (index < 0 || index >= Count())
        return nullptr;
    entriesChanged();
    return std::move(items_[size_t(index)]);
}

void TKVBaseDataClass::Pack()
{
    const auto before = items_.size();
    // Removes the null rows left by Extract or Put; rows after each gap shift down.
    std::erase_if(items_, [](const auto& e) { return !e; });
    if (items_.size() != before)
        entriesChanged();
}

void TKVBaseDataClass::Clear()
{
    freeEntries(items_);
    // Undo history is dropped along with the entries.
    undo_.clear();
    entriesChanged();
}

bool TKVBaseDataClass::Join(int32_t head, int32_t variant, bool undoable)
{
    TKVBaseListObject* h = Items(head);
    TKVBaseListObject* v = Items(variant);
    if (!h || !v || head == variant)
        return false;
    // The head gets a copy, not the variant itself; the variant stays in the list, flagged joined
    // elsewhere and deleted, so TellLemmasNoLongerJoined can restore it.
    auto copy = copyThroughRecord(*this, *v);
    if (!copy)
        return false;
    // The copy belongs to no list, so ThisListsMainWordColumn on it falls back to column 1.
    copy->SetOwner(nullptr);
    // What was joined under the variant now lies under the head, through the copy.
    for (auto& j : v->TakeJoined())
        copy->AddPrivateJoinInstance(std::move(j));
    h->AddPrivateJoinInstance(std::move(copy));
    v->SetJoinedElsewhere(true);
    v->SetDeleted(true);
    // The undo step is a plain delete step for the variant row.
    if (undoable)
        pushUndo(uaDelete, { variant });
    ++joinsMade_;
    fModified = true;
    return true;
}

bool TKVBaseDataClass::DeleteOne(int32_t index, bool deleting)
{
    TKVBaseListObject* e = Items(index);
    if (!e)
        return false;
    e->SetDeleted(deleting);
    fModified = true;
    return true;
}

void TKVBaseDataClass::MatchARange(const std::vector<int32_t>& indices, bool undoable, bool matching)
{
    std::vector<int32_t> changed;
    for (int32_t i : indices)
        if (TKVBaseListObject* e = Items(i); e && e->GetMatched() != matching) {
            e->SetMatched(matching);
            changed.push_back(i);
        }
    if (undoable && !changed.empty())
        pushUndo(uaMatch, changed);
    // Once set, fModified stays set; it becomes set only if something changed.
    fModified = fModified || !changed.empty();
}

void TKVBaseDataClass::DeleteARange(const std::vector<int32_t>& indices, bool undoable, bool deleting)
{
    std::vector<int32_t> changed;
    for (int32_t i : indices)
        if (TKVBaseListObject* e = Items(i); e && e->GetDeleted() != deleting) {
            e->SetDeleted(deleting);
            changed.push_back(i);
        }
    if (undoable && !changed.empty())
        pushUndo(uaDelete, changed);
    fModified = fModified || !changed.empty();
}

void TKVBaseDataClass::UnmatchAll()
{
    for (auto& e : items_)
        if (e)
            e->SetMatched(false);
    fModified = true;
}

void TKVBaseDataClass::AddItemsToUndoList(const std::vector<int32_t>& indices, int action)
{
    if (!indices.empty())
        pushUndo(action, indices);
}

void TKVBaseDataClass::pushUndo(int action, const std::vector<int32_t>& indices)
{
    UndoStep step;
    step.action = action;
    step.indices = indices;
    undo_.push_back(std::move(step));
}

int32_t TKVBaseDataClass::Zap(bool undoable)
{
    UndoStep step;
    step.action = uaZap;
    std::vector<std::unique_ptr<TKVBaseListObject>> kept;
    kept.reserve(items_.size());
    // Deleted entries move into the undo step with their old rows when undoable, or are freed when
    // kept replaces items_; null rows are dropped too and count as removed. With 5 rows and rows 1
    // and 3 deleted, 3 are kept, 2 removed, and the step holds rows 1 and 3.
    for (int32_t i = 0; i < Count(); ++i) {
        auto& e = items_[size_t(i)];
        if (e && e->GetDeleted()) {
            if (undoable)
                step.removed.emplace_back(i, std::move(e));
        } else if (e) {
            kept.push_back(std::move(e));
        }
    }
    const int32_t removed = Count() - int32_t(kept.size());
    items_ = std::move(kept);
    if (removed > 0) {
        entriesChanged();
        // Removing entries keeps the order the others were in.
        inWordOrder_ = checkWordOrder();
    }
    if (undoable && !step.removed.empty())
        undo_.push_back(std::move(step));
    return removed;
}

bool TKVBaseDataClass::UndoLast()
{
    if (undo_.empty())
        return false;
    UndoStep step = std::move(undo_.back());
    undo_.pop_back();
    switch (step.action) {
    case uaZap:
        // Back into their former places, in ascending order of place.
        for (auto& [index, entry] : step.removed) {
            entry->SetOwner(this);
            const auto at = std::min<size_t>(size_t(index), items_.size());
            items_.insert(items_.begin() + qsizetype(at), std::move(entry));
        }
        entriesChanged();
        break;
    // Delete and match steps flip each recorded row's flag back, since only rows whose flag
    // changed were recorded.
    case uaDelete:
        for (int32_t i : step.indices)
            if (TKVBaseListObject* e = Items(i))
                e->SetDeleted(!e->GetDeleted());
        break;
    case uaMatch:
        for (int32_t i : step.indices)
            if (TKVBaseListObject* e = Items(i))
                e->SetMatched(!e->GetMatched());
        break;
    default:
        break;
    }
    fModified = true;
    return true;
}

int32_t TKVBaseDataClass::Find_WordStr(const QString& word, int caseRule) const
{
    return Find_Word(word, caseRule, 0);
}

int32_t TKVBaseDataClass::Find_PosWordStr(
    const QString& word, int caseRule, bool atStart, bool atEnd, bool isNumber, int32_t fromRow) const
{
    return Find_PosWord(word, caseRule, atStart, atEnd, isNumber, fromRow);
}

void TKVBaseDataClass::DoAlphabeticalAscendingSort()
{
    SortAlphabeticallyAscending();
}

void TKVBaseDataClass::SetListBusy(bool busy, int action)
{
    busy_ = busy;
    // busyAction_ is cleared along with the busy flag.
    busyAction_ = busy ? action : 0;
}

// ---------------------------------------------------------------------------
// TKVBaseHolder

TKVBaseHolder::TKVBaseHolder(uint32_t lcid, bool unicode)
    : lcid_(lcid)
    , unicode_(unicode)
{
}

TKVBaseHolder::~TKVBaseHolder()
{
    // The lists go first, while the holder they point at still stands.
    lists_.clear();
}

int TKVBaseHolder::CodePage() const
{
    // The ANSI code page follows from the holder's locale identifier.
    return kv::ansiCodePageForLcid(lcid_);
}

int TKVBaseHolder::CompareWords(const QString& a, const QString& b, bool caseSensitive) const
{
    return kv::compareWords(kv::Collator::forLcid(lcid_, caseSensitive), a, b);
}

bool TKVBaseHolder::CheckExportSettings(int32_t rows)
{
    auto& s = exportSelection;
    // An invalid or reversed explicit range falls back to all rows; with all rows and rows = 0,
    // firstRow is 0, lastRow -1, and the result is false.
    if (!s.allRows && (s.firstRow < 0 || s.lastRow >= rows || s.firstRow > s.lastRow))
        s.allRows = true;
    if (s.allRows) {
        s.firstRow = 0;
        s.lastRow = rows - 1;
    }
    return rows > 0;
}

TKVBaseDataClass* TKVBaseHolder::RegisterList(std::unique_ptr<TKVBaseDataClass> list)
{
    if (!list)
        return nullptr;
    TKVBaseDataClass* raw = list.get();
    lists_.push_back(std::move(list));
    // ListRegistered is told after the list is stored; the holder keeps ownership and returns a
    // plain pointer.
    ListRegistered(raw);
    return raw;
}

std::unique_ptr<TKVBaseDataClass> TKVBaseHolder::UnregisterList(TKVBaseDataClass* list)
{
    const auto it
        = std::find_if(lists_.begin(), lists_.end(), [&](const auto& l) { return l.get() == list; });
    if (it == lists_.end())
        return nullptr;
    // Listeners are told while the list is still in lists_; the caller then owns it, or gets null
    // if it was not registered here.
    ListUnregistering(list);
    auto owned = std::move(*it);
    lists_.erase(it);
    return owned;
}
