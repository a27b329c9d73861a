/*
 * Keeps three lists of a zudoverance: the source texts it was made from, the texts that gave no
 * hits, and the clusters found in its lines. Source-text entries store a full filename, a status
 * and a stored zero-based original number. The list keeps a forward table and an inverse table
 * between stored numbers and positions, and rebuilds both after every sort. Cluster rows hold
 * their related clusters either as units of their own or as an index into a shared, held source. A
 * sort by related clusters works out each row's text and packed key once, then carries the keys
 * through the quicksort beside the rows.
 */
#include "zudoverance_lists.h"

#include "list_kinds.h"
#include "corpus_statistics.h"
#include "yield_process.h"
#include "kv_string_forms.h"
#include "kvhub7.h"
#include "locale_order.h"
#include "text_statistics.h"
#include "zudoverance_counting.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// ---------------------------------------------------------------------------
// Source texts

TLinewiseFilenameEntry::TLinewiseFilenameEntry(TKVBaseDataClass* owner)
    : TKVBaseListObject(owner)
{
}

// The given position becomes the stored zero-based original number; status 1 marks the text
// present and a word count of -1 leaves it unknown.
TLinewiseFilenameEntry::TLinewiseFilenameEntry(
    TKVBaseDataClass* owner, int32_t position, const TChosenFileDetailsFullRec& d)
    : TKVBaseListObject(owner)
{
    data.other_data.zero_based_filename_num = position;
    data.other_data.file_size = d.base.size;
    data.other_data.TextualDateAndTime = d.base.julianDate;
    data.other_data.KindOfFile[0] = d.base.contentKind;
    data.other_data.version = d.base.recordVersion;
    QString folder = d.folderName;
    // A slash is added only to a non-empty folder: "C:/texts" with "a.txt" gives "C:/texts/a.txt",
    // while an empty folder leaves just the name.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    data.full_filename = folder + d.base.name;
    data.filestatus = 1;
    data.words_in_source_file = -1;
}

// Splits the full filename back into name and folder with QFileInfo, whose path carries no
// trailing slash. Size and date come from the stored data, and the folder index is set to -1.
TChosenFileDetailsFullRec TLinewiseFilenameEntry::DataAsChosenFileRec() const
{
    TChosenFileDetailsFullRec d;
    const QFileInfo fi(data.full_filename);
    d.base.name = fi.fileName();
    d.folderName = fi.path();
    d.base.size = data.other_data.file_size;
    d.base.julianDate = data.other_data.TextualDateAndTime;
    d.base.wanted = fw_ok;
    d.base.folderIndex = -1;
    return d;
}

QString TLinewiseFilenameEntry::GetAWordAsString(int column) const
{
    return column == 1 ? data.full_filename : TKVBaseListObject::GetAWordAsString(column);
}

void TLinewiseFilenameEntry::SetAWordAsString(int, const QString& word)
{
    data.full_filename = word;
}

// Layout: an 8-byte head with the status in byte 0, bytes 1..3 zero and the word count in bytes
// 4..7 in memory order. Then the filename with the app folder converted (mode 1), then the
// other_data record.
bool TLinewiseFilenameEntry::SaveToStream(kv::StreamWriter& w) const
{
    uint8_t head[8] = {};
    head[0] = data.filestatus;
    std::memcpy(head + 4, &data.words_in_source_file, 4);
    return w.writeBytes(head, 8) && kv::WriteAString(w, kv::ConvertedAppFolderInFilename(data.full_filename, 1))
        && w.writeRecord(data.other_data);
}

// The layout depends on the owning list's version, and 22 is assumed when the owner is not a
// source-text list. Below 11 the name is a Latin-1 short string, from 11 a string converted back
// (mode 0). Only versions above 11 carry other_data, so a version-11 entry keeps it zeroed by the
// reset above.
bool TLinewiseFilenameEntry::ReadFromStream(kv::StreamReader& r)
{
    data = {};
    uint8_t head[8] = {};
    if (!r.readBytes(head, 8))
        return false;
    data.filestatus = head[0];
    std::memcpy(&data.words_in_source_file, head + 4, 4);
    auto* list = dynamic_cast<TLinewiseFilenamelist*>(Owner());
    const int32_t v = list ? list->version : 22;
    if (v < 11) {
        QByteArray ansi;
        if (!kv::ReadShortString(r, ansi))
            return false;
        data.full_filename = QString::fromLatin1(ansi);
    } else {
        QString name;
        if (!kv::ReadAString(r, name))
            return false;
        data.full_filename = kv::ConvertedAppFolderInFilename(name, 0);
    }
    if (v > 11 && !r.readRecord(data.other_data))
        return false;
    // A single entry with a stored number above 0 is enough to mark the list's original numbers as
    // known.
    if (list && data.other_data.zero_based_filename_num > 0)
        list->OriginalFilenumbersKnown = true;
    return true;
}

TLinewiseFilenamelist::TLinewiseFilenamelist(TKVBaseHolder* holder, int32_t signature)
    : TKVBaseLemmaMatchCapableList(
          holder, [](TKVBaseDataClass* l) { return std::make_unique<TLinewiseFilenameEntry>(l); }, signature,
          uint8_t(kv::lkSourceTexts), 0)
{
    SetSortSettingsToDefault(false);
}

TLinewiseFilenameEntry* TLinewiseFilenamelist::Entry(int32_t i) const
{
    return dynamic_cast<TLinewiseFilenameEntry*>(Items(i));
}

// Maps a zero-based original number to the position of its entry. The inverse table is trusted
// only while the forward table's size still matches Count. Otherwise, or when no entry claimed
// that number, the number is taken as its own position if in range: with 5 entries and a stale
// table, 3 gives 3 and 7 gives -1.
int32_t TLinewiseFilenamelist::PositionOfOriginal(int32_t n) const
{
    if (n < 0)
        return -1;
    // OriginalFilenumbers[pos] is the original number of the entry at pos;
    // positionOfOriginal_ is its inverse, made with it.
    if (int32_t(OriginalFilenumbers.size()) == Count() && size_t(n) < positionOfOriginal_.size()
        && positionOfOriginal_[size_t(n)] >= 0)
        return positionOfOriginal_[size_t(n)];
    return n < Count() ? n : -1;
}

TLinewiseFilenameEntry* TLinewiseFilenamelist::EntryOfLineNumber(int32_t filename_num_original) const
{
    // Line numbers are one-based originals, so 1 looks up original 0.
    const int32_t p = PositionOfOriginal(filename_num_original - 1);
    return p >= 0 ? Entry(p) : nullptr;
}

QString TLinewiseFilenamelist::FilenameOfLineNumber(int32_t filename_num_original) const
{
    const auto* e = EntryOfLineNumber(filename_num_original);
    return e ? e->data.full_filename : QString();
}

QString TLinewiseFilenamelist::GetFilename(int32_t i) const
{
    const auto* e = Entry(i);
    return e ? e->data.full_filename : QString();
}

int32_t TLinewiseFilenamelist::IndexOfAFilename(const QString& name) const
{
    // Case-insensitive linear search; the first match wins.
    for (int32_t i = 0; i < Count(); ++i)
        if (Entry(i)->data.full_filename.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Rebuilds both tables from each entry's stored number. For stored numbers [2, 0, 1] the inverse
// is [1, 2, 0]. A number out of range is left out of the inverse, a duplicate keeps the first
// position, and an unclaimed slot stays -1.
void TLinewiseFilenamelist::EnsureOrderTableAllocated()
{
    OriginalFilenumbers.resize(size_t(Count()));
    for (int32_t i = 0; i < Count(); ++i)
        OriginalFilenumbers[size_t(i)] = Entry(i)->data.other_data.zero_based_filename_num;
    positionOfOriginal_.assign(size_t(Count()), -1);
    for (int32_t i = 0; i < Count(); ++i) {
        const int32_t n = OriginalFilenumbers[size_t(i)];
        if (n >= 0 && n < Count() && positionOfOriginal_[size_t(n)] < 0)
            positionOfOriginal_[size_t(n)] = i;
    }
}

// Makes entry n's stored number equal to its position; an n out of range is ignored.
void TLinewiseFilenamelist::SetOriginalFilenumber(int32_t n)
{
    if (n >= 0 && n < Count())
        Entry(n)->data.other_data.zero_based_filename_num = n;
}

// Sets each status to 1 (present) or 2 (missing) and returns how many are present. A folder found
// missing is remembered, so later texts in it are marked without touching the disk. The in-place
// flag ends true only when some text exists.
int32_t TLinewiseFilenamelist::FilesStillExisting(bool)
{
    fTextFilesStillInPlace = tb_false;
    QSet<QString> missingFolders;
    int32_t present = 0;
    for (int32_t i = 0; i < Count(); ++i) {
        MyYieldProcess();
        auto* e = Entry(i);
        const QFileInfo fi(e->data.full_filename);
        const QString folder = fi.path();
        if (missingFolders.contains(folder)) {
            e->data.filestatus = 2;
        } else if (QFileInfo(folder).isDir()) {
            if (fi.exists()) {
                e->data.filestatus = 1;
                ++present;
                fTextFilesStillInPlace = tb_true;
            } else {
                e->data.filestatus = 2;
            }
        } else {
            e->data.filestatus = 2;
            missingFolders.insert(folder);
        }
    }
    return present;
}

// Replaces only the first case-insensitive occurrence, in the folder or in the name as asked, then
// rebuilds the filename with a slash between them. Returns how many filenames changed.
int32_t TLinewiseFilenamelist::DoAFilenameSearchAndReplace(
    const QString& search, const QString& replace, bool withinPathOnly)
{
    int32_t changed = 0;
    for (int32_t i = 0; i < Count(); ++i) {
        MyYieldProcess();
        auto* e = Entry(i);
        const QFileInfo fi(e->data.full_filename);
        QString folder = fi.path();
        QString name = fi.fileName();
        QString& part = withinPathOnly ? folder : name;
        const qsizetype at = part.indexOf(search, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        part.replace(at, search.size(), replace);
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        e->data.full_filename = folder + name;
        ++changed;
    }
    return changed;
}

void TLinewiseFilenamelist::Set1Sort(int level, int kind)
{
    TKVBaseLemmaMatchCapableList::Set1Sort(level, kind);
}

// Every level compares the whole filename case-insensitively, whatever the level's kind; the
// result is folded to -1, 0 or 1.
int TLinewiseFilenamelist::CompareWithBase(const TKVBaseListObject& entry, int level) const
{
    const auto [a, b] = EntryAndBase<TLinewiseFilenameEntry>(entry, level);
    if (!a)
        return 0;
    const int c = a->data.full_filename.compare(b->data.full_filename, Qt::CaseInsensitive);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Positions change with any sort, so the original-number tables are rebuilt after it.
bool TLinewiseFilenamelist::DoASort(int ATrueCol, int32_t start, int32_t finish)
{
    const bool done = TKVBaseLemmaMatchCapableList::DoASort(ATrueCol, start, finish);
    EnsureOrderTableAllocated();
    return done;
}

// Saves at least version 22, the layout whose entries carry other_data.
bool TLinewiseFilenamelist::SaveToStream(kv::StreamWriter& w)
{
    version = std::max(version, 22);
    return TKVBaseLemmaMatchCapableList::SaveToStream(w);
}

// The flag is cleared first so that only the entries just read can set it again; the texts'
// presence is checked only after a good read.
bool TLinewiseFilenamelist::ReadFromStream(kv::StreamReader& r)
{
    OriginalFilenumbersKnown = false;
    const bool ok = TKVBaseLemmaMatchCapableList::ReadFromStream(r);
    if (ok) {
        FilesStillExisting(false);
        SetNewChoiceOfTextFiles(1, 1);
    }
    return ok;
}

// The status column asks the file system on each draw instead of showing the stored status;
// statuses other than 1 and 2 show no text.
TGrid_data_rec TLinewiseFilenamelist::DrawgridDataRec(int column, int32_t row, int gridAlternative) const
{
    TGrid_data_rec cell = TKVBaseLemmaMatchCapableList::DrawgridDataRec(column, row, gridAlternative);
    const TLinewiseFilenameEntry* e = row >= 0 ? Entry(row) : nullptr;
    if (column != kStatusColumn || !e)
        return cell;
    const int32_t status = GetFileStatusOfAFile(e->data.full_filename, GetUNCNetworkFilesChecking());
    cell.value = status;
    cell.isNumber = false;
    cell.text = status == 1 ? QStringLiteral("present") : status == 2 ? QStringLiteral("missing") : QString();
    return cell;
}

// Only another source-text list can be merged. Each of its entries is extracted, re-owned and
// added here, and the other list is packed afterwards.
bool TLinewiseFilenamelist::MergeWith(TKVBaseLemmaMatchCapableList* Another)
{
    auto* other = dynamic_cast<TLinewiseFilenamelist*>(Another);
    if (!other)
        return false;
    for (int32_t i = 0; i < other->Count(); ++i) {
        auto e = other->Extract(i);
        e->SetOwner(this);
        Add(std::move(e));
    }
    other->Pack();
    return true;
}

// ---------------------------------------------------------------------------
// Texts without hits

void TUnusedFileList::Clear()
{
    // The version is kept at 1 or more so that later saves write the filenames.
    fversion_num = std::max(fversion_num, 1);
    items.clear();
}

int32_t TUnusedFileList::IndexOfAFilename(const QString& name) const
{
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].filename.compare(name, Qt::CaseInsensitive) == 0)
            return int32_t(i);
    return -1;
}

TUnusedFileRec TUnusedFileList::Item(int32_t i) const
{
    return i >= 0 && i < Count() ? items[size_t(i)] : TUnusedFileRec {};
}

// Stable sort by plain code-unit order, so case matters and equal names keep their order.
void TUnusedFileList::SortAlphabetically()
{
    std::stable_sort(items.begin(), items.end(),
        [](const TUnusedFileRec& a, const TUnusedFileRec& b) { return a.filename < b.filename; });
}

// The count goes out negated (3 texts give -3), with the unknown-size marker in its place when
// there are none; the version follows. A non-negative count therefore marks the old layout.
bool TUnusedFileList::SaveToStream(kv::StreamWriter& w, kv::TextWidth width, int codePage)
{
    fversion_num = std::max(fversion_num, 1);
    bool ok = w.writeInt32(items.empty() ? kv::kUnknownFileSizeMarker : -int32_t(items.size()))
        && w.writeInt32(fversion_num);
    for (const auto& t : items)
        ok = ok && w.writeRecord(t.old) && kv::StreamWritePchar(w, t.filename, width, codePage);
    return ok;
}

// Three heads are possible: the marker (no texts, then a version), a negative count (then a
// version), or a positive count from the old layout, which has version 0. A version-0 layout has
// records only and no names. The count is checked against the bytes left before anything is
// reserved.
bool TUnusedFileList::ReadFromStream(kv::StreamReader& r, kv::TextWidth width, int codePage)
{
    items.clear();
    int32_t n = 0;
    if (!r.readInt32(n))
        return false;
    if (n == kv::kUnknownFileSizeMarker) {
        n = 0;
        if (!r.readInt32(fversion_num))
            return false;
    } else if (n < 0) {
        if (!r.readInt32(fversion_num))
            return false;
        n = -n;
    } else {
        fversion_num = 0;
    }
    if (n < 0 || !r.canHold(n, qint64(sizeof(TUnusedFileRecOLd)))) {
        r.fail();
        return false;
    }
    items.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        TUnusedFileRec t;
        if (!r.readRecord(t.old))
            return false;
        if (fversion_num > 0 && !kv::StreamReadPchar(r, width, codePage, t.filename, 32767))
            return false;
        items.push_back(std::move(t));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Clusters

TRelatedClusters& TRelatedClusters::operator=(const TRelatedClusters& other)
{
    // A spelt copy shares and holds the same source; a copy of its own units gets fresh units
    // through Set.
    if (this == &other)
        return *this;
    if (other.p_ & kSpelt)
        SpellFrom(*reinterpret_cast<const TRelatedClustersSource*>(other.p_ & ~kSpelt), other.n_);
    else
        Set(QStringView(reinterpret_cast<const char16_t*>(other.p_), qsizetype(other.n_)));
    return *this;
}

// Takes the other's pointer and length and leaves it empty; what this held is released first.
TRelatedClusters& TRelatedClusters::operator=(TRelatedClusters&& other) noexcept
{
    if (this != &other) {
        clear();
        p_ = std::exchange(other.p_, 0);
        n_ = std::exchange(other.n_, 0);
    }
    return *this;
}

// A spelt value releases its hold on the source; otherwise its own units are freed. Either way it
// ends empty.
void TRelatedClusters::clear() noexcept
{
    if (p_ & kSpelt)
        reinterpret_cast<const TRelatedClustersSource*>(p_ & ~kSpelt)->Release();
    else
        std::free(reinterpret_cast<void*>(p_));
    p_ = 0;
    n_ = 0;
}

// A spelt value asks its source to spell entry n_; its own units are copied into a new string.
QString TRelatedClusters::Text() const
{
    if (p_ & kSpelt)
        return reinterpret_cast<const TRelatedClustersSource*>(p_ & ~kSpelt)->Spell(n_);
    return QString(reinterpret_cast<const QChar*>(p_), qsizetype(n_));
}

// For its own units no copy is made: the string refers to them raw and stays valid only while this
// value keeps them unchanged.
QString TRelatedClusters::Viewed() const
{
    if (p_ & kSpelt)
        return Text();
    return QString::fromRawData(reinterpret_cast<const QChar*>(p_), qsizetype(n_));
}

// The length must fit n_, which is 32 bits wide; empty text leaves the pointer 0.
void TRelatedClusters::Set(QStringView text)
{
    // Units of its own, copied before what it held goes (the text may be a
    // view of it).
    void* units = nullptr;
    if (!text.isEmpty()) {
        if (size_t(text.size()) > UINT32_MAX)
            throw std::length_error("related clusters' text too long");
        units = std::malloc(size_t(text.size()) * sizeof(char16_t));
        if (!units)
            throw std::bad_alloc();
        std::memcpy(units, text.utf16(), size_t(text.size()) * sizeof(char16_t));
    }
    clear();
    p_ = reinterpret_cast<uintptr_t>(units);
    n_ = units ? uint32_t(text.size()) : 0;
}

// Reads an int32 count, then count times two bytes. A failed read frees the new units and leaves
// the value empty, since it was cleared first.
bool TRelatedClusters::Read(kv::StreamReader& r)
{
    // As kv::ReadAString reads it, straight into units of its own.
    clear();
    int32_t n = 0;
    if (!r.readInt32(n))
        return false;
    if (!r.canHold(n, 2)) {
        r.fail();
        return false;
    }
    if (n == 0)
        return true;
    void* units = std::malloc(size_t(n) * sizeof(char16_t));
    if (!units)
        throw std::bad_alloc();
    if (!r.readBytes(units, qint64(n) * 2)) {
        std::free(units);
        return false;
    }
    p_ = reinterpret_cast<uintptr_t>(units);
    n_ = uint32_t(n);
    return true;
}

// The source is held before clear so that releasing a previous hold on the same source cannot free
// it. kSpelt is or-ed into the pointer, marking the value as spelt, and masked off on use; n_ then
// holds the index.
void TRelatedClusters::SpellFrom(const TRelatedClustersSource& source, uint32_t index)
{
    source.Hold();
    clear();
    p_ = reinterpret_cast<uintptr_t>(&source) | kSpelt;
    n_ = index;
}

// A row is its base's two pointers, its frequency, length and text, and its
// related clusters: 64 bytes, many to a block.
static_assert(sizeof(void*) != 8 || sizeof(TZudoveranceClusterEntry) <= 64);

TZudoveranceClusterEntry::TZudoveranceClusterEntry(TKVBaseDataClass* owner)
    : TKVBaseListObject(owner)
{
}

// The row record is copied and the related clusters are spelt into it.
TClusterEntryRec TZudoveranceClusterEntry::Rec() const
{
    TClusterEntryRec r;
    static_cast<TClusterRowRec&>(r) = data;
    r.related_line = related.Text();
    return r;
}

QString TZudoveranceClusterEntry::GetAWordAsString(int column) const
{
    switch (column) {
    case 1:
        return data.line;
    case 3:
        return GetSetText();
    case 5:
        return related.Text();
    default:
        return TKVBaseListObject::GetAWordAsString(column);
    }
}

void TZudoveranceClusterEntry::SetAWordAsString(int column, const QString& word)
{
    if (column == 1)
        data.line = word;
    else
        TKVBaseListObject::SetAWordAsString(column, word);
}

// Column 2 gives the frequency, 4 the cluster length, any other column 1.
float TZudoveranceClusterEntry::GetAValueAsSingle(int column) const
{
    return column == 2 ? float(data.frequency) : column == 4 ? float(data.cluster_length) : 1.0f;
}

// Layout: frequency, line (as a list string), cluster length, related clusters; Viewed avoids a
// copy for units of its own.
bool TZudoveranceClusterEntry::SaveToStream(kv::StreamWriter& w) const
{
    const auto* l = dynamic_cast<const TKVBaseLemmaMatchCapableList*>(Owner());
    return w.writeInt32(data.frequency) && TKVBaseLemmaMatchCapableList::WriteListString(l, w, data.line)
        && w.writeInt32(data.cluster_length) && kv::WriteAString(w, related.Viewed());
}

// Every frequency read is reported to the owning cluster list. Versions up to 10 end after the
// line; without a cluster-list owner, version 11 is assumed.
bool TZudoveranceClusterEntry::ReadFromStream(kv::StreamReader& r)
{
    data = {};
    related = {};
    auto* l = dynamic_cast<TZudoveranceClusterList*>(Owner());
    if (!r.readInt32(data.frequency))
        return false;
    if (l)
        l->NoteFrequency(data.frequency);
    if (!TKVBaseLemmaMatchCapableList::ReadListString(l, r, data.line))
        return false;
    if ((l ? l->version : 11) <= 10)
        return true;
    return r.readInt32(data.cluster_length) && related.Read(r);
}

TZudoveranceClusterList::TZudoveranceClusterList(TKVBaseHolder* holder, int32_t signature)
    : TKVBaseLemmaMatchCapableList(
          holder, [](TKVBaseDataClass* l) { return std::make_unique<TZudoveranceClusterEntry>(l); }, signature,
          uint8_t(kv::lkZudoveranceClusters), 0)
{
    SetSortSettingsToDefault(false);
}

TZudoveranceClusterEntry* TZudoveranceClusterList::Entry(int32_t i) const
{
    return dynamic_cast<TZudoveranceClusterEntry*>(Items(i));
}

TClusterEntryRec TZudoveranceClusterList::ClusterData(int32_t row) const
{
    const auto* e = Entry(row);
    return e ? e->Rec() : TClusterEntryRec {};
}

// A cluster's length is one more than the spaces in its trimmed line: "the cat sat" gives 3.
void TZudoveranceClusterList::SetClusterLengths()
{
    for (int32_t i = 0; i < Count(); ++i) {
        auto* e = Entry(i);
        e->data.cluster_length = int32_t(1 + e->data.line.trimmed().count(QLatin1Char(' ')));
    }
}

namespace {
// A row's related clusters as a sort by them compares them: their text, and
// its first eight units packed high to low (missing ones as 0), so that two
// keys that differ order their texts as the texts' units do; only equal keys
// compare the texts.
struct TRelatedSortKey {
    // The first four units, 16 bits each, the first unit in the top bits.
    uint64_t high = 0;
    // Units five to eight, packed the same way.
    uint64_t low = 0;
    // Points into a text kept elsewhere, which must outlive the key.
    const char16_t* units = nullptr;
    qsizetype size = 0;
    explicit TRelatedSortKey(QStringView text = {})
        : units(text.utf16())
        , size(text.size())
    {
        // For "ab", high is 0x0061006200000000 and low is 0.
        for (qsizetype i = 0; i < 8; ++i) {
            const uint64_t u = i < size ? uint64_t(units[i]) : 0;
            (i < 4 ? high : low) |= u << (16 * (3 - (i & 3)));
        }
    }
    int Compare(const TRelatedSortKey& other) const
    {
        if (high != other.high)
            return high < other.high ? -1 : 1;
        if (low != other.low)
            return low < other.low ? -1 : 1;
        // Only keys whose first eight units agree compare the whole texts.
        return QStringView(units, size).compare(QStringView(other.units, other.size));
    }
};
} // namespace

// The special path runs only when some level sorts by related clusters (kind 4) and the range
// holds at least two rows; otherwise the base sort runs.
bool TZudoveranceClusterList::DoASort(int ATrueCol, int32_t start, int32_t finish)
{
    constexpr int kByRelated = 4;
    start = std::max<int32_t>(start, 0);
    finish = std::min<int32_t>(finish, Count() - 1);
    const int levels = std::clamp<int>(sortState.levels, 1, 3);
    bool byRelated = false;
    for (int level = 0; level < levels; ++level)
        byRelated = byRelated || (sortState.kinds[level] & 0x7F) == kByRelated;
    if (!byRelated || start >= finish)
        return TKVBaseLemmaMatchCapableList::DoASort(ATrueCol, start, finish);
    ShowPercent(0);
    // Each row's related clusters spelt once (on the counting threads), their
    // keys kept beside the rows through the same quicksort as the other sorts
    // and compared as CompareWithBase compares the texts; the other levels
    // compare through it. The texts stay where they were spelt.
    const size_t rows = size_t(finish - start + 1);
    // Holds the spelt texts in their first order; the keys point into them, so this vector is
    // never reordered.
    std::vector<QString> related(rows);
    std::vector<TRelatedSortKey> keys(rows);
    constexpr size_t kBlock = 4096;
    // Rows split into blocks of 4096, one task per block: 10000 rows make 3 tasks.
    kv::ForEachCountingTask((rows + kBlock - 1) / kBlock, [&](size_t b) {
        for (size_t i = b * kBlock; i < std::min(rows, (b + 1) * kBlock); ++i)
            if (const auto* e = dynamic_cast<const TZudoveranceClusterEntry*>(items_[size_t(start) + i].get())) {
                related[i] = e->related.Viewed();
                keys[i] = TRelatedSortKey(related[i]);
            }
    });
    TRelatedSortKey pivot;
    // Three callbacks: take a pivot (set the base for every level and copy its key), compare a row
    // with the pivot, and swap two rows.
    kv::ListQuickSort(
        start, finish,
        [&](int32_t p) {
            for (int level = 0; level < levels; ++level)
                SetBase(*items_[size_t(p)], level);
            pivot = keys[size_t(p - start)];
        },
        [&](int32_t i) {
            for (int level = 0; level < levels; ++level) {
                int r = (sortState.kinds[level] & 0x7F) == kByRelated ? keys[size_t(i - start)].Compare(pivot)
                                                                        : CompareWithBase(*items_[size_t(i)], level);
                // A descending level negates its result before ties fall through to the next
                // level.
                if (!sortState.ascending[level])
                    r = -r;
                if (r != 0)
                    return r;
            }
            return 0;
        },
        [&](int32_t i, int32_t j) {
            std::swap(items_[size_t(i)], items_[size_t(j)]);
            // Keys swap with their rows so that key index i - start always belongs to row i.
            std::swap(keys[size_t(i - start)], keys[size_t(j - start)]);
        });
    recordSort(ATrueCol, false);
    return true;
}

int TZudoveranceClusterList::CompareWithBase(const TKVBaseListObject& entry, int level) const
{
    const auto [a, b] = EntryAndBase<TZudoveranceClusterEntry>(entry, level);
    if (!a)
        return 0;
    const auto cmp = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
    // Kinds: 0 line, 1 set text, 2 frequency, 3 cluster length, 4 related clusters in plain
    // code-unit order; any other kind compares equal.
    switch (sortState.kinds[level] & 0x7F) {
    case 0: {
        // Without a holder, lines compare by plain code units.
        int c = Holder() ? Holder()->CompareWords(a->data.line, b->data.line) : a->data.line.compare(b->data.line);
        // A typed search walks the texts the other way while the main sort descends.
        if (c != 0 && typed_search && !MainSortAscends())
            c = -c;
        return c;
    }
    case 1:
        return Holder() ? Holder()->CompareWords(a->GetSetText(), b->GetSetText()) : 0;
    case 2:
        return cmp(a->data.frequency, b->data.frequency);
    case 3:
        return cmp(a->data.cluster_length, b->data.cluster_length);
    case 4:
        return a->related.Text().compare(b->related.Text());
    default:
        return 0;
    }
}

void TZudoveranceClusterList::SetSortSettingsToDefault(bool clearing)
{
    TKVBaseLemmaMatchCapableList::SetSortSettingsToDefault(clearing);
    // By default a cluster list sorts by its lines.
    Set1Sort(0, 0);
}

int TZudoveranceClusterList::HeaderColumnToSortNeeded(int, int column) const
{
    // Columns map to kinds: 1 line, 2 frequency, 4 length, 5 related clusters; any other column
    // sorts by set text.
    switch (column) {
    case 1:
        return 0;
    case 2:
        return 2;
    case 4:
        return 3;
    case 5:
        return 4;
    default:
        return 1;
    }
}

// Rows here are 1-based, with column 0 the row itself. Columns from 6 give the set text as a
// number, which is 0 when it does not parse; the other columns give 1.
double TZudoveranceClusterList::NumericalData(int column, int32_t row) const
{
    const auto* e = Entry(row - 1);
    if (column == 0)
        return row;
    if (!e)
        return 0;
    if (column == 2)
        return e->data.frequency;
    if (column == 4)
        return e->data.cluster_length;
    if (column >= 6)
        return e->GetSetText().toDouble();
    return 1;
}

TGrid_data_rec TZudoveranceClusterList::DrawgridDataRec(int column, int32_t row, int) const
{
    const TZudoveranceClusterEntry* e = Entry(row);
    // Data rows are 0-based, hence row + 1. Column 0 is drawn even without an entry, while columns
    // 2 and 4 then show not applicable.
    if (column == 0 || column == 2 || column == 4)
        return NumberCell(e || column == 0 ? NumericalData(column, row + 1) : kNotApplicable, 0);
    TGrid_data_rec cell;
    if (e && (column == 1 || column == 3 || column == 5))
        cell.text = e->GetAWordAsString(column);
    return cell;
}

// Walks the rows once; past the end an empty datum comes back. The last field is the cursor after
// the step, which is the row's 1-based number.
TCloudDatum TZudoveranceClusterList::GetNextCloudDatum()
{
    if (cloudCursor_ >= Count())
        return {};
    const auto* e = Entry(cloudCursor_++);
    return { e->data.line, double(e->data.frequency), cloudCursor_ };
}

bool TZudoveranceClusterList::SaveToStream(kv::StreamWriter& w)
{
    // Saves at least version 11, so that lengths and related clusters are written.
    version = std::max(version, 11);
    return TKVBaseLemmaMatchCapableList::SaveToStream(w);
}

bool TZudoveranceClusterList::ReadFromStream(kv::StreamReader& r)
{
    const bool ok = TKVBaseLemmaMatchCapableList::ReadFromStream(r);
    // Versions up to 10 stored no lengths, so they are worked out from the lines.
    if (ok && version <= 10)
        SetClusterLengths();
    return ok;
}
