/*
 * Builds and keeps a database of key words gathered from many key-word lists, each accepted list
 * counting as one text. BeganTheDatabase clears everything, AddToDatabase is called once per list
 * to gather each word's texts and frequencies, and FinishedTheDatabase turns the gathered words
 * into entries and scores their associates; that order is required because the gathering maps live
 * only between those calls. Words are stored once in BaseWords, and every entry or associate
 * refers to its word by number; texts are numbered from 1, so text t is row t-1 of the statistics
 * list. Associates are the other entries that are key in the same texts, each kept with its
 * strength and its shared texts; the rest of the code shows, sorts, exports, merges and stores the
 * database in that shape.
 */
#include "keywords_database.h"

#include "keyword_entries.h"
#include "resource_strings.h"
#include "corpus_statistics.h"
#include "kv_export_routines.h"
#include "kv_files.h"
#include "kv_format.h"
#include "kv_task_runner.h"
#include "progress_reporter.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "kvhub7.h"
#include "locale_order.h"
#include "result_holder.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Every list of the database carries the key-words tool's signature.
int32_t DatabaseSignature()
{
    return CurrentSignature(kKeyWordsOwnerTool);
}

// Reads an Int32 count of Int32 values, the count bounded by the bytes left.
bool ReadBoundedInts(kv::StreamReader& r, int32_t n, std::vector<int32_t>& into)
{
    into.clear();
    // A negative count, or one needing more than the bytes left at four bytes each, fails before
    // any resize, so a damaged count cannot cause a huge allocation.
    if (n < 0 || !r.canHold(n, 4))
        return false;
    into.resize(size_t(n));
    // A count of zero succeeds without a read; otherwise the values are copied byte for byte into
    // the resized vector.
    return n == 0 || r.readBytes(into.data(), qint64(n) * 4);
}

// The numbers in both ascending lists: each of the shorter list looked up in
// the longer one, from where the last look-up ended.
void SharedTexts(const std::vector<int32_t>& x, const std::vector<int32_t>& y, int32_t expected,
    std::vector<int32_t>& shared)
{
    // With equal sizes x is taken as the shorter list; the result is the same either way.
    const std::vector<int32_t>& few = x.size() <= y.size() ? x : y;
    const std::vector<int32_t>& many = x.size() <= y.size() ? y : x;
    shared.clear();
    // expected only sizes the reservation; a negative value reserves nothing.
    shared.reserve(size_t(std::max(expected, 0)));
    // Each search resumes where the last one ended, which is valid only because both lists ascend.
    // Example: few {2, 5, 9} and many {1, 2, 3, 5, 8}: 2 and 5 are found, 9 runs past the end and
    // stops the walk, giving {2, 5}.
    auto from = many.begin();
    for (int32_t t : few) {
        from = std::lower_bound(from, many.end(), t);
        if (from == many.end())
            break;
        if (*from == t)
            shared.push_back(t);
    }
}

bool WriteInts(kv::StreamWriter& w, const std::vector<int32_t>& v)
{
    // Writes the values only, not their count, which the caller writes first; an empty vector
    // writes nothing and succeeds.
    return v.empty() || w.writeBytes(v.data(), qint64(v.size()) * 4);
}

int sign(double d)
{
    // Reduces a comparison or a difference to -1, 0 or 1, the form every sort comparison here
    // returns.
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// Two words compared from their ends, case-insensitive.
int CompareReversed(QString a, QString b)
{
    // The copies are reversed so that words sharing an ending sort together: "walked" and "talked"
    // become "deklaw" and "deklat", which differ only in their last character.
    std::reverse(a.begin(), a.end());
    std::reverse(b.begin(), b.end());
    return sign(QString::compare(a, b, Qt::CaseInsensitive));
}

// Progress of the long loops, at the program's progress reporter (none in tests
// and benchmarks unless they make one).
constexpr int32_t kProgressEvery = 256;

int32_t percentOf(int64_t done, int64_t total)
{
    // Integer percent of done over total, clamped to 0..100; a total of zero or less gives 0.
    // Example: 37 of 80 gives 3700 / 80 = 46.
    return total > 0 ? int32_t(std::clamp<int64_t>(done * 100 / total, 0, 100)) : 0;
}

// Like the other progress helpers, this does nothing when GlobalProgress is null.
void thisPercent(int32_t percent)
{
    if (GlobalProgress)
        GlobalProgress->ThisPercent(percent);
}

void overallPercent(int64_t done, int64_t total)
{
    if (GlobalProgress)
        GlobalProgress->OverallPercent(percentOf(done, total));
}

void longMessage(const QString& text)
{
    if (GlobalProgress)
        GlobalProgress->ProgressLongMessage(text);
}

void clearBars()
{
    if (GlobalProgress)
        GlobalProgress->ClearBarsOnly();
}

// The datum of row cursor (filled by fill) and the cursor moved on; past the
// last row an empty datum.
template <class Fill> TCloudDatum nextCloudDatum(int32_t& cursor, int32_t rows, Fill fill)
{
    // Only a cursor inside 0..rows-1 is filled, and the datum's row is 1-based; any other cursor
    // gives a default datum. Example: with 3 rows, cursor 2 fills row 3 and moves to 3, and every
    // later call gives an empty datum.
    TCloudDatum d;
    if (cursor >= 0 && cursor < rows) {
        fill(cursor, d);
        d.row = cursor + 1;
    }
    // The cursor stops at INT32_MAX, so repeated calls past the end cannot overflow it.
    if (cursor < INT32_MAX)
        ++cursor;
    return d;
}

void shareHeading(int column, int shareColumn, TGrid_data_rec& cell)
{
    // Only the share column's heading is rewritten, to per-million or percent as the display
    // setting asks, so the heading matches its cells.
    if (column == shareColumn)
        cell.text = TKVBaseLemmaMatchCapableList::HeadingForNumberType(
            cell.text, GetDisplayWordsPerMillion() != 0 ? nd_per_million : nd_percent);
}

} // namespace

// ---------------------------------------------------------------------------
// Associates

QString TKWDBAssociateEntry::GetAWordAsString(int column) const
{
    // Associate entries store no word. Column 1 looks up the parent database's BaseWords by word
    // number and shows it in upper case; without a parent list it falls through to the base class,
    // as every column other than 5 does.
    auto* list = dynamic_cast<TKWDBAssociateList*>(Owner());
    if (column == 1 && list && list->fpatraoList)
        return list->fpatraoList->WordOf(data.parent_base_word_entry_number).toUpper();
    if (column == 5)
        return GetSetText();
    return TKVBaseListObject::GetAWordAsString(column);
}

void TKWDBAssociateEntry::SetAWordAsString(int column, const QString& word)
{
    auto* list = dynamic_cast<TKWDBAssociateList*>(Owner());
    // Renaming column 1 writes into the parent's BaseWords, so the new word shows for every entry
    // and associate that carries the same word number; SetWordOf ignores an empty word.
    if (column == 1 && list && list->fpatraoList)
        list->fpatraoList->SetWordOf(data.parent_base_word_entry_number, word);
    else if (column == 5)
        SetSetText(word);
}

bool TKWDBAssociateEntry::ReadFromStream(kv::StreamReader& r)
{
    // Cleared first, so a read that fails partway leaves no values from an earlier read. The order
    // read here (word number, texts, strength, linked-text count, linked texts) must stay in step
    // with SaveToStream.
    data = {};
    int32_t k = 0;
    if (!r.readInt32(data.parent_base_word_entry_number) || !r.readInt32(data.n_text_files)
        || !r.readSingle(data.association_strength) || !r.readInt32(k))
        return false;
    // ReadBoundedInts checks the linked-text count k against the bytes left.
    return ReadBoundedInts(r, k, data.linked_file_numbers);
}

bool TKWDBAssociateEntry::SaveToStream(kv::StreamWriter& w) const
{
    // The linked-text count is written from the vector's size, so the stored count and the stored
    // values always agree.
    return w.writeInt32(data.parent_base_word_entry_number) && w.writeInt32(data.n_text_files)
        && w.writeSingle(data.association_strength) && w.writeInt32(int32_t(data.linked_file_numbers.size()))
        && WriteInts(w, data.linked_file_numbers);
}

// Entries are made by the factory lambda as associate entries; patraoList may be null, in which
// case every word lookup below answers an empty string.
TKWDBAssociateList::TKWDBAssociateList(TKVBaseHolder* APatrao, TKWDBList* patraoList)
    : TKVBaseLemmaMatchCapableList(
        APatrao, [](TKVBaseDataClass* l) { return std::make_unique<TKWDBAssociateEntry>(l); }, DatabaseSignature(),
        kv::lkKeyWordsDatabaseAssociates, 13)
    , fpatraoList(patraoList)
{
    SetSortSettingsToDefault(true);
}

void TKWDBAssociateList::SetSortSettingsToDefault(bool clearing)
{
    TKVBaseLemmaMatchCapableList::SetSortSettingsToDefault(clearing);
    // The default sort is by strength, descending, so the strongest associate comes first.
    sortState.kinds[0] = kAssocSortStrength;
    sortState.ascending[0] = 0;
}

int TKWDBAssociateList::HeaderColumnToSortNeeded(int level, int ATrueCol) const
{
    // The predefined set column is tested before the numbered columns, so it wins wherever it
    // lies; columns 3 and 4 both sort by the shared-text count because column 4 shows that count
    // as a share.
    if (ATrueCol == PredefinedSetColumnNumber())
        return kAssocSortCategory;
    switch (ATrueCol) {
    case 1:
        return sortState.wordColumnChoice == 1 ? kAssocSortWordReversed : kAssocSortWord;
    case 2:
        return kAssocSortStrength;
    case 3:
    case 4:
        return kAssocSortTexts;
    default:
        return TKVBaseLemmaMatchCapableList::HeaderColumnToSortNeeded(level, ATrueCol);
    }
}

QString TKWDBAssociateList::WordOfEntry(const TKWDBAssociateEntry& e) const
{
    return fpatraoList ? fpatraoList->WordOf(e.data.parent_base_word_entry_number) : QString();
}

int TKWDBAssociateList::CompareWordsReverse(const TKVBaseListObject& a, const TKVBaseListObject& b) const
{
    const auto* x = dynamic_cast<const TKWDBAssociateEntry*>(&a);
    const auto* y = dynamic_cast<const TKWDBAssociateEntry*>(&b);
    // When either object is not an associate entry, the base class compares them.
    if (!x || !y)
        return TKVBaseLemmaMatchCapableList::CompareWordsReverse(a, b);
    return CompareReversed(WordOfEntry(*x), WordOfEntry(*y));
}

int TKWDBAssociateList::CompareWithBase(const TKVBaseListObject& entry, int level) const
{
    const auto [a, b] = EntryAndBase<TKWDBAssociateEntry>(entry, level);
    if (!a)
        return TKVBaseLemmaMatchCapableList::CompareWithBase(entry, level);
    switch (sortState.kinds[level]) {
    case kAssocSortWord: {
        const int c = sign(QString::compare(WordOfEntry(*a), WordOfEntry(*b), Qt::CaseInsensitive));
        // While the main sort descends, a typed search flips the word comparison, as
        // TKWDBList::CompareByKind also does.
        return sortState.typedSearch && !sortState.ascending[0] ? -c : c;
    }
    case kAssocSortStrength:
        // Differences are taken in double, so the sign is right for any two values.
        return sign(double(a->data.association_strength) - double(b->data.association_strength));
    case kAssocSortTexts:
    case kAssocSortTextsShare:
        return sign(double(a->data.n_text_files) - double(b->data.n_text_files));
    case kAssocSortCategory:
        return kv::compareWords(kv::Collator::forLcid(LCID(), true), a->GetSetText(), b->GetSetText());
    case kAssocSortWordReversed:
        return CompareWordsReverse(*a, *b);
    default:
        return 0;
    }
}

TKWDBAssociateEntry* TKWDBAssociateList::Entry(int32_t row) const
{
    // Bounds-checked: a row outside 0..Count()-1 gives null rather than an invalid item.
    return row >= 0 && row < Count() ? static_cast<TKWDBAssociateEntry*>(Items(row)) : nullptr;
}

int32_t TKWDBAssociateList::RowOfAssociate(int32_t wordNumber) const
{
    // Linear scan; the first row with that parent word number wins, and -1 means none.
    for (int32_t i = 0; i < Count(); ++i)
        if (Entry(i)->data.parent_base_word_entry_number == wordNumber)
            return i;
    return -1;
}

float TKWDBAssociateList::StrengthOfAssociate(int32_t wordNumber) const
{
    const int32_t row = RowOfAssociate(wordNumber);
    // -1 marks an absent associate; GenerateAssocFollowupWords tests RowOfAssociate before it
    // compares strengths.
    return row < 0 ? -1.0f : Entry(row)->data.association_strength;
}

QString TKWDBAssociateList::GetParentPromptWD() const
{
    return fpatraoList ? fpatraoList->WordOf(Base_KWDB_entry_rec.base_word_entry_number) : QString();
}

double TKWDBAssociateList::NumericalData(int ATrueCol, int32_t ARow) const
{
    const TKWDBAssociateEntry* e = Entry(ARow);
    if (!e)
        return kNotApplicable;
    switch (ATrueCol) {
    // Column 0 is the 1-based row number; columns 1 and 5 hold text and give kNotApplicable;
    // columns not listed give 1.
    case 0:
        return ARow + 1;
    case 2:
        return e->data.association_strength;
    case 3:
        return e->data.n_text_files;
    case 4:
        // A parent with no texts has no share, which also keeps the share computation from
        // dividing by zero.
        if (Base_KWDB_entry_rec.n_files <= 0)
            return kNotApplicable;
        return AsPercentOrPPMOfTotal(e->data.n_text_files, Base_KWDB_entry_rec.n_files, GetDisplayWordsPerMillion());
    case 1:
    case 5:
        return kNotApplicable;
    default:
        return 1;
    }
}

TGrid_data_rec TKWDBAssociateList::DrawgridDataRec(int column, int32_t row, int) const
{
    const TKWDBAssociateEntry* e = Entry(row);
    // Column 0 always shows the row number, even past the last entry; the other columns of a
    // missing row are empty cells.
    if (column == 0 || !e)
        return column == 0 ? NumberCell(row + 1, 0) : TGrid_data_rec {};
    if (column == 1 || column == 5) {
        TGrid_data_rec cell;
        cell.text = e->GetAWordAsString(column);
        return cell;
    }
    if (column == 4)
        return ShareCell(e->data.n_text_files, Base_KWDB_entry_rec.n_files, GetDisplayWordsPerMillion(), _KVTexts);
    // Strength shows with two decimals, and every other number with none.
    return NumberCell(NumericalData(column, row), column == 2 ? 2 : 0);
}

void TKWDBAssociateList::CheckedPPMFormatHeading(int column, TGrid_data_rec& cell) const
{
    shareHeading(column, 4, cell);
}

TCloudDatum TKWDBAssociateList::GetNextCloudDatum()
{
    // Each cloud datum pairs the associate's word, taken from the parent, with its count of shared
    // texts.
    return nextCloudDatum(cloudRow_, Count(), [&](int32_t row, TCloudDatum& d) {
        const TKWDBAssociateEntry* e = Entry(row);
        d.word = fpatraoList ? fpatraoList->WordOf(e->data.parent_base_word_entry_number) : QString();
        d.value = e->data.n_text_files;
    });
}

QStringList TKWDBAssociateList::SelectedStatsFilenames(int32_t OfADataRow) const
{
    QStringList names = TKVBaseLemmaMatchCapableList::SelectedStatsFilenames(OfADataRow);
    if (!fpatraoList)
        return names;
    // A negative row means every row. Otherwise only that row is used, and a row past the end
    // gives an empty range because last falls below first.
    const int32_t first = OfADataRow < 0 ? 0 : OfADataRow;
    const int32_t last = OfADataRow < 0 ? Count() - 1 : std::min(OfADataRow, Count() - 1);
    for (int32_t row = first; row <= last; ++row) {
        const std::vector<int32_t>& texts = Entry(row)->data.linked_file_numbers;
        for (size_t k = 0; k < texts.size(); ++k) {
            // Linked text numbers are 1-based while the statistics list is 0-based, hence the
            // minus one; texts without a name are skipped.
            const QString name = fpatraoList->fStatsFileList->GetFilename(texts[k] - 1);
            if (name.isEmpty())
                continue;
            // Each line holds the text's position in this associate's list, its database text
            // number and its name; identical lines are added once.
            const QString line = Format(QStringLiteral("%d (%.0n) %s"), { int32_t(k + 1), double(texts[k]), name });
            if (!names.contains(line))
                names.append(line);
        }
    }
    return names;
}

// ---------------------------------------------------------------------------
// Entries

TKWDBEntry::TKWDBEntry(TKVBaseDataClass* owner)
    : TKVBaseListObject(owner)
{
}

// Null when the owner is not a database, which the callers below test for.
TKWDBList* TKWDBEntry::db() const
{
    return dynamic_cast<TKWDBList*>(Owner());
}

QString TKWDBEntry::GetAWordAsString(int column) const
{
    // Unlike the associates list, the database shows its words as stored, without upper-casing.
    if (column == 1 && db())
        return db()->WordOf(data.base_word_entry_number);
    if (column == 7)
        return GetSetText();
    return TKVBaseListObject::GetAWordAsString(column);
}

void TKWDBEntry::SetAWordAsString(int column, const QString& word)
{
    if (column == 1 && db())
        db()->SetWordOf(data.base_word_entry_number, word);
    else if (column == 7)
        SetSetText(word);
}

bool TKWDBEntry::ReadFromStream(kv::StreamReader& r)
{
    data = {};
    TKWDBList* list = db();
    // A fresh associates list is made before any field is read, so even a failed read leaves the
    // entry with a list; its holder is null when the entry has no database.
    associates = std::make_unique<TKWDBAssociateList>(list ? list->Holder() : nullptr, list);
    if (!r.readInt32(data.base_word_entry_number) || !r.readInt32(data.n_files) || !r.readInt32(data.overall_tokenfreq))
        return false;
    // The count of text numbers is n_files itself, so texts and frequencies come out one per text.
    if (data.n_files < 0 || !ReadBoundedInts(r, data.n_files, data.KWDB_file_numbers_1Based))
        return false;
    // Without an owning database the entry is read in the version-12 layout. Version 11 and later
    // carry the related clusters, and version 12 and later the per-text frequencies; for older
    // data the frequencies are zero-filled, so both vectors keep the same length.
    const int32_t v = list ? list->version : 12;
    if (v > 10 && !data.related_clusters.ReadFromStream(r))
        return false;
    if (v > 11) {
        if (!ReadBoundedInts(r, data.n_files, data.KW_freqs_0Based))
            return false;
    } else {
        data.KW_freqs_0Based.assign(size_t(data.n_files), 0);
    }
    // The database's count of related clusters is summed entry by entry; TKWDBList::ReadFromStream
    // zeroes it before the entries are read.
    if (list)
        list->fSettings.relatedClustersFound += int32_t(data.related_clusters.size());
    // The entry's associates follow its own fields in the stream.
    return associates->ReadFromStream(r);
}

bool TKWDBEntry::SaveToStream(kv::StreamWriter& w) const
{
    const int32_t n = int32_t(data.KWDB_file_numbers_1Based.size());
    // Refuses to write unless the text numbers, n_files and the frequencies share one length, so
    // the stored form always matches what ReadFromStream reads back.
    if (n != data.n_files || data.KW_freqs_0Based.size() != size_t(n))
        return false;
    // Always written in the newest layout: clusters and frequencies are present whatever version
    // the entry was read with.
    if (!w.writeInt32(data.base_word_entry_number) || !w.writeInt32(n) || !w.writeInt32(data.overall_tokenfreq)
        || !WriteInts(w, data.KWDB_file_numbers_1Based) || !data.related_clusters.SaveToStream(w)
        || !WriteInts(w, data.KW_freqs_0Based))
        return false;
    // An entry without an associates list fails to save.
    return associates && associates->SaveToStream(w);
}

// ---------------------------------------------------------------------------
// The database

TKWDBList::TKWDBList(TKVBaseHolder* APatrao, std::shared_ptr<TKVStatsList> AStatsList)
    : TKVBaseLemmaMatchCapableList(
        APatrao, [](TKVBaseDataClass* l) { return std::make_unique<TKWDBEntry>(l); }, DatabaseSignature(),
        kv::lkKeyWordsDatabase, 12)
    , fStatsFileList(AStatsList ? std::move(AStatsList) : std::make_shared<TKVStatsList>(APatrao, DatabaseSignature()))
    , fShowingAssociatesList(APatrao, this)
{
    // Settings come from the hub. version is raised to at least 12, the layout
    // TKWDBEntry::SaveToStream always writes and TKWDBEntry::ReadFromStream expects from version
    // 12.
    GetKeywordsDatabaseSettings(fSettings);
    version = std::max<int32_t>(version, 12);
    SetSortSettingsToDefault(true);
}

TKWDBList::~TKWDBList() = default;

TKWDBEntry* TKWDBList::Entry(int32_t row) const
{
    return row >= 0 && row < Count() ? static_cast<TKWDBEntry*>(Items(row)) : nullptr;
}

QString TKWDBList::WordOf(int32_t number) const
{
    // A word number outside BaseWords gives an empty word rather than failing.
    return number >= 0 && number < BaseWords.size() ? BaseWords[number] : QString();
}

void TKWDBList::SetWordOf(int32_t number, const QString& word)
{
    // Out-of-range numbers and empty words leave BaseWords unchanged.
    if (number >= 0 && number < BaseWords.size() && !word.isEmpty())
        BaseWords[number] = word;
}

void TKWDBList::GetSettingsFromTEXTBUF()
{
    // Every setting comes fresh from the hub except the three the database computes itself (total
    // texts and the two related-cluster fields), which are carried over.
    TKeyWord_Database_settings hub {};
    GetKeywordsDatabaseSettings(hub);
    hub.totalTexts = fSettings.totalTexts;
    hub.hasRelatedClusters = fSettings.hasRelatedClusters;
    hub.relatedClustersFound = fSettings.relatedClustersFound;
    fSettings = hub;
}

bool TKWDBList::BeganTheDatabase()
{
    // Also clears the statistics list, which may be shared with whoever passed it to the
    // constructor; this must come before the AddToDatabase calls.
    Clear();
    gathered_.clear();
    gatheredIndex_.clear();
    BaseWords.clear();
    fStatsFileList->Clear();
    fComputeKWDBFiles.clear();
    database_total_text_files = 0;
    fSettings.totalTexts = 0;
    fSettings.hasRelatedClusters = 0;
    fSettings.relatedClustersFound = 0;
    GetSettingsFromTEXTBUF();
    return true;
}

bool TKWDBList::AddToDatabase(const TKeyWordList& aList, const QString& aFullFilename)
{
    // One accepted list becomes one text of the database. A list without statistics rows, or with
    // fewer entries than minKeyWords, is recorded in fComputeKWDBFiles and answers false, and so
    // is a list with no usable entry.
    const TKVStatsList* stats = aList.fKWStats.get();
    auto setAside = [&] {
        fComputeKWDBFiles.append(aFullFilename);
        return false;
    };
    if (!stats || stats->Count() == 0 || aList.Count() < fSettings.minKeyWords)
        return setAside();
    // Text numbers are 1-based and follow the count of lists accepted so far, so text t always
    // matches row t-1 of the statistics list, which gets its row below.
    const int32_t text = database_total_text_files + 1;
    bool any = false;
    for (int32_t i = 0; i < aList.Count(); ++i) {
        MyYieldProcess();
        const TKeyWordEntry* e = aList.Entry(i);
        // Entries joined under another head, negative key words and empty words are left out of
        // the database.
        if (!e || e->GetJoinedElsewhere() || e->data.fixed.negative || e->data.w.isEmpty())
            continue;
        // gatheredIndex_ maps the exact word to its slot in gathered_, so a word met in a later
        // list adds to the same gathered record.
        auto [it, added] = gatheredIndex_.try_emplace(e->data.w, int32_t(gathered_.size()));
        if (added)
            gathered_.push_back({ e->data.w, {} });
        Gathered& g = gathered_[size_t(it->second)].second;
        // A word listed twice in one result counts once for the text.
        if (!g.texts.empty() && g.texts.back() == text) {
            g.freqs.back() += e->data.fixed.freq;
        } else {
            // Texts are appended in increasing order, so each word's text list stays ascending,
            // which SharedTexts relies on later.
            g.texts.push_back(text);
            g.freqs.push_back(e->data.fixed.freq);
            ++g.n_text_files;
        }
        g.overall_freq += e->data.fixed.freq;
        any = true;
    }
    if (!any)
        return setAside();
    // Only the list's first statistics row is kept, as the text's row, and it is added only when
    // the list gave at least one word.
    fStatsFileList->Add(std::make_unique<TStatsEntry>(stats->Row(0)->DataFormatted(), fStatsFileList.get(), false));
    ++database_total_text_files;
    return true;
}

bool TKWDBList::FinishedTheDatabase(int32_t total_texts)
{
    // Sorted by word in QString's code-unit order, so the word numbers in BaseWords follow that
    // order.
    std::sort(gathered_.begin(), gathered_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [word, g] : gathered_) {
        MyYieldProcess();
        // Words key in fewer than minTextsKeyIn texts are dropped; the minimum is never below one.
        if (g.n_text_files < std::max(int32_t(fSettings.minTextsKeyIn), 1))
            continue;
        auto e = std::make_unique<TKWDBEntry>(this);
        BaseWords.append(word);
        // Each entry refers to its word by its index in BaseWords; the gathered vectors are moved
        // in, one frequency per text.
        e->data.base_word_entry_number = int32_t(BaseWords.size() - 1);
        e->data.n_files = g.n_text_files;
        e->data.overall_tokenfreq = g.overall_freq;
        e->data.KWDB_file_numbers_1Based = std::move(g.texts);
        e->data.KW_freqs_0Based = std::move(g.freqs);
        e->associates = std::make_unique<TKWDBAssociateList>(Holder(), this);
        Add(std::move(e));
    }
    gathered_.clear();
    gatheredIndex_.clear();
    // Associates are computed only when there are entries and a positive text total; the message
    // with the count is shown in either case.
    const bool ok = Count() > 0 && total_texts > 0;
    if (ok)
        ComputeAllAssociates(total_texts);
    longMessage(Format(_KVXKWsInDatabase, { double(Count()) }));
    return ok;
}

double TKWDBList::AssociationStrength(int32_t a, int32_t b, int32_t c, int32_t N) const
{
    // c is the number of texts both words are key in, a and b the texts of each word, N the
    // database's texts; a non-finite result is stored as kNotApplicable.
    const double v = kv::RelationshipComputation(fSettings.associationMeasure, c, a, b, N, 0);
    return std::isfinite(v) ? v : kNotApplicable;
}

void TKWDBList::ComputeAllAssociates(int32_t total_texts)
{
    // Related clusters are marked absent, so RelatedText and the related sort fall back to
    // associates until ComputeRelatedClusters runs again.
    GetSettingsFromTEXTBUF();
    fSettings.hasRelatedClusters = 0;
    clearBars();
    // The rows are put in a fixed order first. Row numbers index every vector below and must not
    // change until the work is done.
    SortBy(0, true);
    const int32_t n = Count();
    // Words key in many texts take long: their names are shown as they come.
    const int32_t announceAbove = std::max<int32_t>(int32_t(std::lround(total_texts / 200.0)), 2);
    // Inverted lists: the rows key in each text. Only pairs sharing a text are visited.
    std::vector<std::vector<int32_t>> rowsOfText(size_t(std::max(total_texts, 0)) + 1);
    // The texts and word of every row side by side, so the pair loop reads no entry.
    std::vector<int32_t> textsOfRow(static_cast<size_t>(n)), wordOfRow(static_cast<size_t>(n));
    // Every row's associates list is replaced here, before any thread starts, so each thread adds
    // only to lists that no other thread touches. rowsOfText has total_texts + 1 slots so that a
    // 1-based text number indexes it directly; slot 0 stays empty, and numbers beyond total_texts
    // are skipped.
    for (int32_t i = 0; i < n; ++i) {
        textsOfRow[size_t(i)] = Entry(i)->data.n_files;
        wordOfRow[size_t(i)] = Entry(i)->data.base_word_entry_number;
        if (i % kProgressEvery == 0)
            ShowPercent(percentOf(i, n));
        Entry(i)->associates = std::make_unique<TKWDBAssociateList>(Holder(), this);
        for (int32_t t : Entry(i)->data.KWDB_file_numbers_1Based)
            if (t >= 1 && size_t(t) < rowsOfText.size())
                rowsOfText[size_t(t)].push_back(i);
    }
    // A candidate associate: its row, the texts shared, the strength, its word.
    struct Candidate {
        int32_t row;
        int32_t common;
        float strength;
        int32_t word;
    };
    // What a thread uses again from row to row: the texts shared with each
    // other row, the rows met, the candidates.
    struct Scratch {
        std::vector<int32_t> common;
        std::vector<int32_t> touched;
        std::vector<Candidate> found;
    };
    // A negative maximum keeps no associates at all.
    const size_t keep = size_t(std::max(int(fSettings.maxAssociatesPerEntry), 0));
    // Strongest first; equal strengths by word number so the result never depends on visiting order.
    const auto stronger = [](const Candidate& a, const Candidate& b) {
        if (a.strength != b.strength)
            return a.strength > b.strength;
        return a.word < b.word;
    };
    const auto associatesOf = [&](int32_t i, Scratch& s) {
        TKWDBEntry* ei = Entry(i);
        // First pass: for each text of row i, every other row key in it bumps its counter, and the
        // first bump records the row in touched, so common[j] ends as the number of texts i and j
        // share.
        s.touched.clear();
        for (int32_t t : ei->data.KWDB_file_numbers_1Based) {
            if (t < 1 || size_t(t) >= rowsOfText.size())
                continue;
            for (int32_t j : rowsOfText[size_t(t)])
                if (j != i && s.common[size_t(j)]++ == 0)
                    s.touched.push_back(j);
        }
        s.found.clear();
        // associates_found counts every row sharing a text, before trimming to keep;
        // common_texts_found sums their shared texts.
        ei->associates_found = int32_t(s.touched.size());
        ei->common_texts_found = 0;
        const int32_t a = textsOfRow[size_t(i)];
        for (int32_t j : s.touched) {
            const int32_t c = s.common[size_t(j)];
            // Counters are zeroed as they are read, so the scratch is all zero again for the
            // thread's next row.
            s.common[size_t(j)] = 0;
            ei->common_texts_found += c;
            // The pair is scored alike from both sides, the earlier row of the two as word A.
            const int32_t b = textsOfRow[size_t(j)];
            // Example: rows 3 and 7 with 5 and 9 texts that share 2. From row 3 the call gets (5,
            // 9, 2), and from row 7 it gets (5, 9, 2) again, so both rows store the same strength.
            const double strength
                = i < j ? AssociationStrength(a, b, c, database_total_text_files) : AssociationStrength(b, a, c, database_total_text_files);
            s.found.push_back({ j, c, float(strength), wordOfRow[size_t(j)] });
        }
        // Only the keep strongest are ordered and kept; with fewer candidates all of them are
        // sorted. With keep zero the list empties.
        if (s.found.size() > keep) {
            std::partial_sort(s.found.begin(), s.found.begin() + std::ptrdiff_t(keep), s.found.end(), stronger);
            s.found.resize(keep);
        } else {
            std::sort(s.found.begin(), s.found.end(), stronger);
        }
        // The shared texts only of those kept.
        for (const Candidate& f : s.found) {
            const TKWDBEntry* ej = Entry(f.row);
            auto assoc = std::make_unique<TKWDBAssociateEntry>(ei->associates.get());
            assoc->data.parent_base_word_entry_number = f.word;
            assoc->data.n_text_files = f.common;
            assoc->data.association_strength = f.strength;
            // Shared texts are listed only for the kept associates; both text lists ascend, as
            // SharedTexts requires.
            SharedTexts(ei->data.KWDB_file_numbers_1Based, ej->data.KWDB_file_numbers_1Based, f.common,
                assoc->data.linked_file_numbers);
            ei->associates->Add(std::move(assoc));
        }
    };
    // Rows are independent of each other: each thread takes blocks of rows
    // in turn, with its own scratch; each row's associates go into its own
    // list. The calling thread shows the progress and the long words, lets
    // the window breathe, and stops the work when the user asks.
    constexpr int32_t kRowsPerBlock = 32;
    // Example: 100 rows give (100 + 31) / 32 = 4 blocks, the last one holding rows 96..99.
    const int32_t blocks = (n + kRowsPerBlock - 1) / kRowsPerBlock;
    const kv::TaskRunner runner(size_t(blocks), false, 4);
    // One scratch per thread of the runner; the task index picks the scratch, so no two tasks
    // share counters.
    std::vector<Scratch> scratch(runner.threads());
    std::atomic<int32_t> nextBlock { 0 }, rowsDone { 0 };
    // Starts stopped when a stop is already asked for; then no row is visited, and every
    // associates list stays empty.
    std::atomic<bool> stopped { global_panic_state >= 2 };
    runner.run(scratch.size(), [&](size_t task) {
        Scratch& mine = scratch[task];
        // common holds one counter per row and must start all zero.
        mine.common.assign(size_t(n), 0);
        const bool calling = runner.onCallingThread();
        // Blocks are claimed with fetch_add, so each block goes to exactly one task; the stop flag
        // is tested between blocks and between rows.
        for (int32_t b; !stopped.load(std::memory_order_relaxed) && (b = nextBlock.fetch_add(1)) < blocks;) {
            const int32_t from = b * kRowsPerBlock;
            const int32_t to = std::min(n, from + kRowsPerBlock);
            for (int32_t i = from; i < to && !stopped.load(std::memory_order_relaxed); ++i) {
                // Only the calling thread names long words, reports progress, yields and reads
                // global_panic_state; the other threads learn of a stop through stopped. Rows not
                // reached keep empty associates lists.
                if (calling && Entry(i)->data.n_files > announceAbove)
                    longMessage(WordOf(Entry(i)->data.base_word_entry_number));
                associatesOf(i, mine);
                const int32_t done = rowsDone.fetch_add(1) + 1;
                if (calling) {
                    if (done % kProgressEvery == 0)
                        overallPercent(done, n);
                    MyYieldProcess();
                    if (global_panic_state >= 2)
                        stopped = true;
                }
            }
        }
    });
    // After the work the rows are sorted by kind 1, descending, for display.
    SortBy(1, false);
    clearBars();
}

void TKWDBList::ComputeRelatedClusters()
{
    // For each word, collects the later rows whose word holds it as a whole space-separated part:
    // "climate" matches "climate change" and "global climate" but not "climates". Only rows after
    // i are examined, and the match is case-sensitive.
    fSettings.relatedClustersFound = 0;
    for (int32_t i = 0; i < Count(); ++i) {
        if (i % kProgressEvery == 0)
            overallPercent(i, Count());
        TKWDBEntry* ei = Entry(i);
        ei->data.related_clusters.clear();
        const QString wi = WordOf(ei->data.base_word_entry_number);
        if (wi.isEmpty())
            continue;
        for (int32_t j = i + 1; j < Count(); ++j) {
            MyYieldProcess();
            const QString wj = WordOf(Entry(j)->data.base_word_entry_number);
            if (wj.startsWith(wi + u' ') || wj.contains(u' ' + wi + u' ') || wj.endsWith(u' ' + wi)) {
                ei->data.related_clusters.append(wj);
                ++fSettings.relatedClustersFound;
            }
        }
    }
    // hasRelatedClusters is set only when some cluster was found, so the display otherwise falls
    // back to associates.
    fSettings.hasRelatedClusters = fSettings.relatedClustersFound > 0 ? 1 : 0;
}

int32_t TKWDBList::RowOfWordNumber(int32_t number) const
{
    // Linear scan of the entries for a word number; -1 when none has it.
    for (int32_t i = 0; i < Count(); ++i)
        if (Entry(i)->data.base_word_entry_number == number)
            return i;
    return -1;
}

bool TKWDBList::WorthyOfDisplay(const TKWDBAssociate_rec& a) const
{
    // An associate is shown when it shares at least minCommonTexts texts and its strength is
    // strictly above the minimum.
    return a.n_text_files >= fSettings.minCommonTexts && a.association_strength > fSettings.minAssociationStrength;
}

int32_t TKWDBList::FillAListOfAssociatesOf_KKWDnumber(TKWDBAssociateList& aList, int32_t n) const
{
    // n is a row of the database; an invalid row answers -1 and leaves aList untouched. Otherwise
    // aList is rebuilt with a copy of the row's record, this database as parent and copies of only
    // its displayable associates, and the answer is how many were copied.
    const TKWDBEntry* e = Entry(n);
    if (!e)
        return -1;
    aList.Clear();
    aList.order_in_ParentList = n;
    aList.Base_KWDB_entry_rec = e->data;
    aList.fpatraoList = const_cast<TKWDBList*>(this);
    if (e->associates)
        for (int32_t i = 0; i < e->associates->Count(); ++i) {
            const TKWDBAssociate_rec& rec = e->associates->Entry(i)->data;
            if (!WorthyOfDisplay(rec))
                continue;
            auto copy = std::make_unique<TKWDBAssociateEntry>(&aList);
            copy->data = rec;
            aList.Add(std::move(copy));
        }
    return aList.Count();
}

QString TKWDBList::GenerateAssocFollowupWords(std::vector<TWordStringNums>& wd_string_nums) const
{
    const TKWDBAssociateList& shown = fShowingAssociatesList;
    // Works from the associates list currently shown; with none shown, or no parent row, the
    // answer is empty and wd_string_nums is left unchanged.
    if (shown.Count() == 0 || shown.order_in_ParentList < 0)
        return QString();
    // The busy flag stays raised for the whole computation and is lowered at its end.
    kv::Global_Busy_Dont_Show_Data = true;
    const QString answer = shown.GetParentPromptWD();
    const float minStrength = fSettings.minAssociationStrength;
    std::vector<std::pair<int32_t, float>> L1, L2;
    auto inList = [](const std::vector<std::pair<int32_t, float>>& L, int32_t w) {
        return std::any_of(L.begin(), L.end(), [w](const auto& p) { return p.first == w; });
    };
    // L1 holds the shown associates at least as strong as the minimum; a stop ends the loop early.
    for (int32_t i = 0; i < shown.Count() && global_panic_state == 0; ++i) {
        MyYieldProcess();
        const auto& d = shown.Entry(i)->data;
        if (d.association_strength >= minStrength)
            L1.emplace_back(d.parent_base_word_entry_number, d.association_strength);
    }
    TKWDBAssociateList temp(Holder(), const_cast<TKWDBList*>(this));
    // For each word of L1, its own displayable associates are examined; a stop ends the loop.
    for (size_t a = 0; a < L1.size(); ++a) {
        const int32_t word = L1[a].first;
        if (global_panic_state != 0)
            break;
        MyYieldProcess();
        thisPercent(percentOf(int64_t(a), int64_t(L1.size())));
        const int32_t row = RowOfWordNumber(word);
        if (row < 0)
            continue;
        const int32_t n = FillAListOfAssociatesOf_KKWDnumber(temp, row);
        if (n <= 0)
            continue;
        int32_t s = 0;
        for (int32_t k = 0; k < n; ++k)
            s += inList(L1, temp.Entry(k)->data.parent_base_word_entry_number) ? 1 : 0;
        // An L1 word counts only when enough of its own associates are in L1 too. Example: 3 of
        // its 8 associates in L1 gives 37.5%, below a minimum of 40, so the word is skipped.
        if (s * 100.0 / n < fSettings.minSharedAssociatesPercent)
            continue;
        for (int32_t k = 0; k < n; ++k) {
            const auto& b = temp.Entry(k)->data;
            const int32_t w = b.parent_base_word_entry_number;
            // L2 takes associates of that word not yet listed that are also associates of the
            // shown word at half the minimum strength or more. Because L1 holds every shown
            // associate at the minimum, with a positive minimum L2 can only gain words whose shown
            // strength lies between half the minimum and the minimum.
            if (b.association_strength >= minStrength && !inList(L1, w) && !inList(L2, w)
                && shown.RowOfAssociate(w) >= 0 && shown.StrengthOfAssociate(w) >= minStrength / 2)
                L2.emplace_back(w, b.association_strength);
        }
    }
    std::vector<TWordStringNums> added;
    for (const auto* L : { &L1, &L2 })
        for (const auto& [w, strength] : *L) {
            TWordStringNums r;
            // Strength is kept as an integer in thousandths: 0.4567 becomes 457, and
            // CopiedToStringlist divides it back.
            r.v[0] = int32_t(std::lround(double(strength) * 1000.0));
            r.v[1] = w;
            added.push_back(r);
        }
    wd_string_nums.insert(wd_string_nums.end(), added.begin(), added.end());
    // New pairs join any already in wd_string_nums. The stable sort orders by strength descending,
    // keeping earlier pairs (existing, then L1, then L2) first on equal strength, and the list is
    // then trimmed to maxFollowUpWords.
    std::stable_sort(wd_string_nums.begin(), wd_string_nums.end(),
        [](const TWordStringNums& a, const TWordStringNums& b) { return a.v[0] > b.v[0]; });
    if (wd_string_nums.size() > size_t(std::max(int(fSettings.maxFollowUpWords), 0)))
        wd_string_nums.resize(size_t(std::max(int(fSettings.maxFollowUpWords), 0)));
    // Each kept pair gets its database row, texts and overall frequency; a word with no row gets
    // row -1, no texts and kNotApplicable as its frequency.
    for (auto& r : wd_string_nums) {
        const int32_t row = RowOfWordNumber(r.v[1]);
        r.v[4] = row;
        r.v[3] = row >= 0 ? Entry(row)->data.n_files : 0;
        r.v[2] = row >= 0 ? Entry(row)->data.overall_tokenfreq : int32_t(kNotApplicable);
    }
    kv::Global_Busy_Dont_Show_Data = false;
    return answer;
}

QStringList TKWDBList::CopiedToStringlist(
    const QString& PromptWd, const std::vector<TWordStringNums>& nums, const QStringList& BaseWords)
{
    // Every line starts with the marker M. Each word gives a "word=" line and then a line with its
    // row, strength, frequency and texts, tab-separated.
    const QString M = QStringLiteral("\t//\t");
    QStringList lines;
    lines.append(M + TitleCasedString(Format(_KVAssociatesOfS, { PromptWd.toUpper() })));
    const QString inKWDB = QStringLiteral(" (") + _KVKWDB + u')';
    lines.append(M
        + QStringList { TitleCasedString(_KVRow + inKWDB), TitleCasedString(_KVStrength),
              TitleCasedString(_KVFrequency + inKWDB), TitleCasedString(_KVTexts + inKWDB) }
              .join(u'\t'));
    for (const auto& r : nums) {
        // Pairs whose word number lies outside the given BaseWords are skipped.
        if (r.v[1] < 0 || r.v[1] >= BaseWords.size())
            continue;
        lines.append(BaseWords[r.v[1]] + u'=');
        // The strength in thousandths is turned back into a fraction: 457 prints as 0.46.
        lines.append(QStringLiteral("\t") + M
            + QStringLiteral("%1\t%2\t%3\t%4")
                  .arg(r.v[4])
                  .arg(r.v[0] / 1000.0, 4, 'f', 2)
                  .arg(r.v[2])
                  .arg(r.v[3]));
    }
    return lines;
}

void TKWDBList::ComputeFilenumbersOfAssocClump(
    const std::vector<TWordStringNums>& wd_string_nums, std::vector<TKWDBClumpRec>& file_info_1Based) const
{
    // One record per text of the statistics list, numbered from 1; word_count starts at a negative
    // value to mark a text holding none of the clump's words. A stop ends the loop early and
    // leaves fewer records.
    const int32_t T = fStatsFileList->Count();
    file_info_1Based.clear();
    for (int32_t t = 1; t <= T && global_panic_state == 0; ++t) {
        MyYieldProcess();
        if (t % kProgressEvery == 0)
            thisPercent(percentOf(t, T));
        file_info_1Based.push_back({ t, -999, 0, 0.0f });
    }
    for (const auto& r : wd_string_nums) {
        MyYieldProcess();
        // v[4] is the database row set by GenerateAssocFollowupWords; rows that do not exist are
        // skipped.
        const TKWDBEntry* e = Entry(r.v[4]);
        if (!e)
            continue;
        for (size_t k = 0; k < e->data.KWDB_file_numbers_1Based.size(); ++k) {
            const int32_t t = e->data.KWDB_file_numbers_1Based[k];
            if (t < 1 || size_t(t) > file_info_1Based.size())
                continue;
            TKWDBClumpRec& c = file_info_1Based[size_t(t - 1)];
            if (c.word_count < 0)
                c.word_count = 0;
            // The clump's rows key in this text, and their frequencies there.
            c.word_count += 1;
            // KW_freqs_0Based runs parallel to the text numbers, so index k gives the word's
            // frequency in text t.
            c.token_count += e->data.KW_freqs_0Based[k];
        }
    }
    for (auto& c : file_info_1Based) {
        MyYieldProcess();
        const int32_t R = fStatsFileList->GetRunningWords(c.text_number - 1);
        // The share is the clump's tokens as a percentage of the text's running words: 12 tokens
        // in 4000 running words give 0.3; no tokens or no running words give 0.
        c.share = (R > 0 && c.token_count > 0) ? float(100.0 * c.token_count / R) : 0.0f;
    }
}

void TKWDBList::GenerateTextCentralityScores(std::vector<TTextFileCentralityRec>& result)
{
    // One result per statistics row, numbered from 0; the scores in the statistics list are
    // cleared first and set again per text below.
    fStatsFileList->ClearCentralityScores();
    result.assign(size_t(fStatsFileList->Count()), {});
    for (size_t i = 0; i < result.size(); ++i)
        result[i].file_number_0based = int32_t(i);
    for (int32_t row = 0; row < Count(); ++row) {
        MyYieldProcess();
        if (row % kProgressEvery == 0)
            ShowPercent(percentOf(row, Count()));
        const TKWDBEntry* e = Entry(row);
        // Only words key in more than minCommonTexts texts count; each adds its overall frequency,
        // as importance, to every text it is key in.
        if (e->data.n_files <= fSettings.minCommonTexts)
            continue;
        for (int32_t t : e->data.KWDB_file_numbers_1Based)
            if (t >= 1 && size_t(t) <= result.size()) {
                result[size_t(t - 1)].KW_Numbers.push_back(e->data.base_word_entry_number);
                result[size_t(t - 1)].KWDB_importance.push_back(float(e->data.overall_tokenfreq));
            }
    }
    for (auto& r : result) {
        const size_t n = r.KWDB_importance.size();
        if (n == 0)
            continue;
        double sum = 0, sq = 0;
        for (float v : r.KWDB_importance)
            sum += v;
        // Mean and sample standard deviation (n - 1) of a text's importances: 10, 20 and 30 give
        // mean 20 and deviation 10, and a single value gives deviation 0.
        const double mean = sum / double(n);
        for (float v : r.KWDB_importance)
            sq += (v - mean) * (v - mean);
        r.mean = float(mean);
        r.sd = n > 1 ? float(std::sqrt(sq / double(n - 1))) : 0.0f;
        fStatsFileList->SetCentrality(r.file_number_0based, r.mean, r.sd);
    }
}

QStringList TKWDBList::TextCentralityScoresAsStringlist(const std::vector<TTextFileCentralityRec>& centrality) const
{
    struct Line {
        QString text;
        float mean;
    };
    std::vector<Line> lines;
    for (const auto& c : centrality) {
        // Only texts with a mean above 10 are listed.
        if (c.mean <= 10.0f)
            continue;
        QStringList words;
        for (int32_t w : c.KW_Numbers)
            words.append(WordOf(w));
        lines.push_back({ QStringLiteral("%1\t%2\t%3\t%4")
                              .arg(fStatsFileList->GetFilename(c.file_number_0based))
                              .arg(double(c.mean), 0, 'f', 2)
                              .arg(double(c.sd), 0, 'f', 2)
                              .arg(words.join(u',')),
            c.mean });
    }
    // Highest mean first; the stable sort keeps text order on equal means.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.mean > b.mean; });
    QStringList out;
    for (const auto& l : lines)
        out.append(l.text);
    return out;
}

QStringList TKWDBList::ExportLines()
{
    // Settings are refreshed and the rows are sorted by kind 0 ascending, so the word numbers in
    // the export follow that order.
    GetSettingsFromTEXTBUF();
    clearBars();
    SortBy(0, true);
    QStringList lines;
    lines.append(_KVTexts);
    // First the texts with their 1-based numbers, then the words in row order, then each word with
    // its texts and its frequency in each.
    for (int32_t k = 0; k < fStatsFileList->Count(); ++k)
        lines.append(u'\t'
            + Format(_KVTextX, { Format(QStringLiteral(" (%d) %s"), { k + 1, fStatsFileList->GetFilename(k) }) }));
    lines.append(QString());
    lines.append(_KVKeyWordDatabase);
    const QString nWords = Format(_KVNmanyWords, { double(Count()) });
    lines.append(nWords);
    for (int32_t i = 0; i < Count(); ++i)
        lines.append(u'\t' + Format(_KVWordNIs, { double(i + 1), WordOf(Entry(i)->data.base_word_entry_number) }));
    lines.append(QString());
    lines.append(Format(QStringLiteral("%s: %s (%s)"), { nWords, _KVTextFile, _KVFrequency }));
    // A stop at panic level 2 or more ends the export with the rows done so far.
    for (int32_t i = 0; i < Count() && global_panic_state < 2; ++i) {
        MyYieldProcess();
        overallPercent(i, Count());
        const TKWDB_entry_rec& d = Entry(i)->data;
        if (i % kProgressEvery == 0)
            longMessage(WordOf(d.base_word_entry_number));
        lines.append(WordOf(d.base_word_entry_number));
        // A row whose frequencies and texts differ in length gets only its word line.
        if (d.KW_freqs_0Based.size() != d.KWDB_file_numbers_1Based.size())
            continue;
        QStringList items;
        for (size_t k = 0; k < d.KWDB_file_numbers_1Based.size(); ++k)
            items.append(QStringLiteral("%1 (%2)").arg(d.KWDB_file_numbers_1Based[k]).arg(d.KW_freqs_0Based[k]));
        lines.append(u'\t' + items.join(u'\t'));
    }
    return lines;
}

bool TKWDBList::ExportAsText(const QString& fname, QString* error)
{
    const QString text = ExportLines().join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    // The file is UTF-16 little-endian: the byte-order mark, then each code unit low byte first,
    // so 'A' (0x0041) becomes 0x41 0x00.
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        bytes.append(char(u & 0xFF));
        bytes.append(char(u >> 8));
    }
    return kv::saveFileAtomically(fname, bytes, error);
}

// ---------------------------------------------------------------------------
// Grid, sorts, settings text, merging

double TKWDBList::NumericalData(int ATrueCol, int32_t ARow) const
{
    const TKWDBEntry* e = Entry(ARow);
    if (!e)
        return kNotApplicable;
    switch (ATrueCol) {
    case 0:
        return ARow + 1;
    case 2:
        return e->data.n_files;
    case 3:
        // The share divisor is at least 1, so an empty statistics list cannot cause a division by
        // zero. Column 5 counts the associates kept for the row.
        return AsPercentOrPPMOfTotal(
            e->data.n_files, std::max<int32_t>(1, fStatsFileList->Count()), GetDisplayWordsPerMillion());
    case 4:
        return e->data.overall_tokenfreq;
    case 5:
        return e->associates ? e->associates->Count() : 0;
    case 1:
    case 6:
    case 7:
        return kNotApplicable;
    default:
        return 1;
    }
}

TGrid_data_rec TKWDBList::DrawgridDataRec(int column, int32_t row, int) const
{
    const TKWDBEntry* e = Entry(row);
    if (column == 0 || !e)
        return column == 0 ? NumberCell(row + 1, 0) : TGrid_data_rec {};
    TGrid_data_rec cell;
    // Column 6 shows RelatedText and column 3 the share cell; every other column is a number
    // without decimals.
    switch (column) {
    case 1:
    case 7:
        cell.text = e->GetAWordAsString(column);
        return cell;
    case 6:
        cell.text = RelatedText(row);
        return cell;
    case 3:
        return ShareCell(e->data.n_files, std::max<int32_t>(1, fStatsFileList->Count()),
            GetDisplayWordsPerMillion(), _KVTextFiles);
    default:
        return NumberCell(NumericalData(column, row), 0);
    }
}

void TKWDBList::CheckedPPMFormatHeading(int column, TGrid_data_rec& cell) const
{
    shareHeading(column, 3, cell);
}

QString TKWDBList::RelatedText(int32_t row) const
{
    const TKWDBEntry* e = Entry(row);
    if (!e)
        return QString();
    QString text;
    // Items are prepended, lower-cased and joined by a middle dot, so the last item comes first:
    // a, b, c give "c·b·a".
    const auto prepend = [&](const QString& item) {
        text = text.isEmpty() ? item.toLower() : item.toLower() + u'\u00B7' + text;
    };
    // Clusters are shown when any were found. Otherwise only the first eight associates are
    // examined and only displayable ones appear, so fewer than eight may show.
    if (fSettings.hasRelatedClusters) {
        for (const QString& cluster : e->data.related_clusters)
            prepend(cluster);
    } else if (e->associates) {
        for (int32_t k = 0; k < std::min<int32_t>(8, e->associates->Count()); ++k) {
            const TKWDBAssociate_rec& a = e->associates->Entry(k)->data;
            if (WorthyOfDisplay(a))
                prepend(WordOf(a.parent_base_word_entry_number));
        }
    }
    return text;
}

TCloudDatum TKWDBList::GetNextCloudDatum()
{
    // Cloud values are each word's overall frequency.
    return nextCloudDatum(cloudRow_, Count(), [&](int32_t row, TCloudDatum& d) {
        const TKWDBEntry* e = Entry(row);
        d.word = WordOf(e->data.base_word_entry_number);
        d.value = e->data.overall_tokenfreq;
    });
}

QStringList TKWDBList::SelectedStatsFilenames(int32_t OfADataRow) const
{
    QStringList names = TKVBaseLemmaMatchCapableList::SelectedStatsFilenames(OfADataRow);
    // A negative row means all rows; text numbers are 1-based, and each name is added once.
    const int32_t first = OfADataRow < 0 ? 0 : OfADataRow;
    const int32_t last = OfADataRow < 0 ? Count() - 1 : std::min(OfADataRow, Count() - 1);
    for (int32_t row = first; row <= last; ++row)
        for (int32_t t : Entry(row)->data.KWDB_file_numbers_1Based) {
            const QString name = fStatsFileList->GetFilename(t - 1);
            if (!name.isEmpty() && !names.contains(name))
                names.append(name);
        }
    return names;
}

QStringList TKWDBList::DetailsOfCurrentSettings() const
{
    QStringList lines = TKVBaseLemmaMatchCapableList::DetailsOfCurrentSettings();
    lines.append(Format(_KVDatabaseNTotalFiles, { double(database_total_text_files) }));
    lines.append(Format(_KVMinimumKWSPerTextForDatabase, { double(fSettings.minKeyWords) }));
    // Negative key words are always reported as excluded, since AddToDatabase leaves them out.
    lines.append(Format(_KVNegativeKWsExcludedIs, { _KVYes }));
    lines.append(Format(_KVMinimumTextsForDatabase, { double(fSettings.minTextsKeyIn) }));
    lines.append(Format(_KVAssociateProcedure, { kv::RelationshipAsString(fSettings.associationMeasure) }));
    lines.append(Format(_KVMinimumAssociateStrength, { double(fSettings.minAssociationStrength) }));
    lines.append(Format(_KVMinimumAssociateTextsForDatabase, { double(fSettings.minCommonTexts) }));
    return lines;
}

int TKWDBList::HeaderColumnToSortNeeded(int /*level*/, int ATrueCol) const
{
    if (ATrueCol == PredefinedSetColumnNumber())
        return kKWDBSortCategory;
    // Columns 2 and 3 both sort by texts, since column 3 shows that count as a share; unlisted
    // columns sort by word.
    switch (ATrueCol) {
    case 1:
        return sortState.wordColumnChoice == 1 ? kKWDBSortWordReversed : kKWDBSortWord;
    case 2:
    case 3:
        return kKWDBSortTexts;
    case 4:
        return kKWDBSortFrequency;
    case 5:
        return kKWDBSortAssociates;
    case 6:
        return kKWDBSortRelated;
    default:
        return kKWDBSortWord;
    }
}

void TKWDBList::SortBy(int kind, bool ascending)
{
    // The sort state is set before sorting because the word comparison reads ascending[0] and
    // typedSearch.
    sortState.kinds[0] = uint8_t(kind);
    sortState.ascending[0] = ascending ? 1 : 0;
    // Ties in the order of the words, so that the order never depends on the one before.
    sortState.kinds[1] = kKWDBSortWord;
    sortState.ascending[1] = 1;
    sortState.levels = kind == kKWDBSortWord ? 1 : 2;
    // The rows are taken out, stable-sorted and put back.
    std::vector<std::unique_ptr<TKVBaseListObject>> rows;
    rows.reserve(size_t(Count()));
    for (int32_t i = 0; i < Count(); ++i)
        rows.push_back(Extract(i));
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        const auto& x = static_cast<const TKWDBEntry&>(*a);
        const auto& y = static_cast<const TKWDBEntry&>(*b);
        int c = CompareByKind(x, y, kind);
        if (!ascending)
            c = -c;
        // Ties are broken by word, ascending even when the main key descends.
        if (c == 0 && kind != kKWDBSortWord)
            c = CompareByKind(x, y, kKWDBSortWord);
        return c < 0;
    });
    Clear();
    for (auto& r : rows)
        Add(std::move(r));
    recordSort(kind == kKWDBSortWord ? 1 : 2, false);
}

void TKWDBList::SetSortSettingsToDefault(bool clearing)
{
    TKVBaseLemmaMatchCapableList::SetSortSettingsToDefault(clearing);
    sortState.kinds[0] = kKWDBSortTexts;
    sortState.ascending[0] = 0;
}

void TKWDBList::EnsureAlphabeticalAscendingSort()
{
    // Only the sort state is set; the rows are not reordered here.
    SetSortSettingsToDefault(false);
    sortState.kinds[0] = kKWDBSortWord;
    sortState.levels = 1;
    sortState.ascending[0] = 1;
}

int TKWDBList::CompareWordsReverse(const TKVBaseListObject& a, const TKVBaseListObject& b) const
{
    const auto* x = dynamic_cast<const TKWDBEntry*>(&a);
    const auto* y = dynamic_cast<const TKWDBEntry*>(&b);
    if (!x || !y)
        return TKVBaseLemmaMatchCapableList::CompareWordsReverse(a, b);
    return CompareReversed(WordOf(x->data.base_word_entry_number), WordOf(y->data.base_word_entry_number));
}

int TKWDBList::CompareWithBase(const TKVBaseListObject& entry, int level) const
{
    const auto [a, b] = EntryAndBase<TKWDBEntry>(entry, level);
    if (!a)
        return TKVBaseLemmaMatchCapableList::CompareWithBase(entry, level);
    return CompareByKind(*a, *b, sortState.kinds[level]);
}

int TKWDBList::CompareByKind(const TKWDBEntry& a, const TKWDBEntry& b, int kind) const
{
    const TKWDB_entry_rec& x = a.data;
    const TKWDB_entry_rec& y = b.data;
    const auto associates = [](const TKWDBEntry& e) { return e.associates ? e.associates->Count() : 0; };
    switch (kind) {
    case kKWDBSortWord: {
        const int c = sign(QString::compare(
            WordOf(x.base_word_entry_number), WordOf(y.base_word_entry_number), Qt::CaseInsensitive));
        // A typed search walks the words the other way while the main sort descends.
        return sortState.typedSearch && !sortState.ascending[0] ? -c : c;
    }
    // Numeric kinds compare differences in double, which cannot overflow as int subtraction could.
    case kKWDBSortTexts:
        return sign(double(x.n_files) - double(y.n_files));
    case kKWDBSortFrequency:
        return sign(double(x.overall_tokenfreq) - double(y.overall_tokenfreq));
    case kKWDBSortAssociates:
        return sign(double(associates(a)) - double(associates(b)));
    // The related sort follows what the related column shows: cluster counts when clusters exist,
    // associate counts otherwise.
    case kKWDBSortRelated:
        if (fSettings.hasRelatedClusters)
            return sign(double(x.related_clusters.size()) - double(y.related_clusters.size()));
        return sign(double(associates(a)) - double(associates(b)));
    case kKWDBSortCategory:
        // Set texts compare under the collator of the list's own LCID when it is set, else under
        // the base class's.
        return kv::compareWords(kv::Collator::forLcid(LCID != 0 ? LCID : TKVBaseLemmaMatchCapableList::LCID(), true),
            a.GetSetText(), b.GetSetText());
    case kKWDBSortWordReversed:
        return CompareWordsReverse(a, b);
    default:
        return 0;
    }
}

int32_t TKWDBList::Find_Word(const QString& w) const
{
    // Case-insensitive linear search; the first matching row, or -1.
    for (int32_t i = 0; i < Count(); ++i)
        if (QString::compare(WordOf(Entry(i)->data.base_word_entry_number), w, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool TKWDBList::MergeWith(TKWDBList* Another, QString* why)
{
    // A null database, or this database itself, is refused without a reason.
    if (!Another || Another == this)
        return false;
    // Databases of different primary languages are refused; a database with no language set is
    // accepted.
    if (LCID != 0 && Another->LCID != 0 && !kv::SamePrimaryLanguage(LCID, Another->LCID)) {
        if (why)
            *why = _KVOtherDatabaseOfAnotherLanguage;
        return false;
    }
    // The other texts follow this database's: text n there is text offset + n here.
    const int32_t offset = fStatsFileList->Count();
    // Example: with 10 texts here, text 3 of the other database becomes text 13; its statistics
    // rows are copied in order, so text t stays row t-1.
    for (int32_t k = 0; k < Another->fStatsFileList->Count(); ++k)
        fStatsFileList->Add(std::make_unique<TStatsEntry>(
            Another->fStatsFileList->Row(k)->DataFormatted(), fStatsFileList.get(), false));
    // Current words by exact string, to find where an incoming word already has an entry.
    std::unordered_map<QString, int32_t> rowOfWord;
    for (int32_t i = 0; i < Count(); ++i)
        rowOfWord.emplace(WordOf(Entry(i)->data.base_word_entry_number), i);
    std::vector<std::unique_ptr<TKVBaseListObject>> incoming;
    // The entries are taken out of the other database before it is cleared; each incoming word is
    // then read by its number from the other's BaseWords.
    for (int32_t i = 0; i < Another->Count(); ++i)
        incoming.push_back(Another->Extract(i));
    Another->Clear();
    // Not stopped halfway: the other texts are in already, and a part of the
    // entries left behind would lose them.
    for (size_t k = 0; k < incoming.size(); ++k) {
        MyYieldProcess();
        if (k % kProgressEvery == 0)
            ShowPercent(percentOf(int64_t(k), int64_t(incoming.size())));
        std::unique_ptr<TKVBaseListObject>& obj = incoming[k];
        auto* e = static_cast<TKWDBEntry*>(obj.get());
        const QString w = Another->WordOf(e->data.base_word_entry_number);
        // Shifting by offset puts every incoming text number above this database's, so appended
        // lists stay ascending.
        for (int32_t& t : e->data.KWDB_file_numbers_1Based)
            t += offset;
        auto found = rowOfWord.find(w);
        // A word already present gets the other's texts and frequencies appended and its counts
        // summed; the incoming entry itself is not added.
        if (found != rowOfWord.end()) {
            TKWDB_entry_rec& s = Entry(found->second)->data;
            s.KWDB_file_numbers_1Based.insert(s.KWDB_file_numbers_1Based.end(),
                e->data.KWDB_file_numbers_1Based.begin(), e->data.KWDB_file_numbers_1Based.end());
            s.KW_freqs_0Based.insert(s.KW_freqs_0Based.end(), e->data.KW_freqs_0Based.begin(), e->data.KW_freqs_0Based.end());
            s.n_files += e->data.n_files;
            s.overall_tokenfreq += e->data.overall_tokenfreq;
            continue;
        }
        // A new word is appended to BaseWords, renumbered, given this database as owner and given
        // an empty associates list.
        BaseWords.append(w);
        e->data.base_word_entry_number = int32_t(BaseWords.size() - 1);
        e->SetOwner(this);
        e->associates = std::make_unique<TKWDBAssociateList>(Holder(), this);
        rowOfWord.emplace(w, Add(std::move(obj)));
    }
    // Associates and clusters are recomputed over all texts, since the merged texts change the
    // pairs.
    database_total_text_files = fStatsFileList->Count();
    ComputeAllAssociates(database_total_text_files);
    ComputeRelatedClusters();
    return true;
}

// ---------------------------------------------------------------------------
// Stored form

bool TKWDBList::SaveToStream(kv::StreamWriter& w)
{
    // version is raised to at least 12, the layout the entries are written in, and totalTexts is
    // taken from the database before the settings are written. The stream holds a reserved byte,
    // the settings record as raw bytes, the entries, the statistics list and the words, in the
    // order ReadFromStream reads them.
    version = std::max<int32_t>(version, 12);
    fSettings.totalTexts = database_total_text_files;
    return w.writeUInt8(0) && w.writeBytes(&fSettings, sizeof fSettings)
        && TKVBaseLemmaMatchCapableList::SaveToStream(w) && fStatsFileList->SaveToStream(w)
        && kv::WriteStringList(w, BaseWords) && w.ok();
}

bool TKWDBList::ReadFromStream(kv::StreamReader& r)
{
    uint8_t reserved = 0;
    // The reserved byte is read and ignored.
    if (!r.readUInt8(reserved) || !r.readBytes(&fSettings, sizeof fSettings))
        return false;
    database_total_text_files = fSettings.totalTexts;
    // Zeroed so that the entries' reads can sum their clusters into it.
    fSettings.relatedClustersFound = 0;
    BaseWords.clear();
    // The entries are read before BaseWords, so their word numbers can only be checked once
    // everything has been read.
    if (!TKVBaseLemmaMatchCapableList::ReadFromStream(r) || !fStatsFileList->ReadFromStream(r)
        || !kv::ReadStringList(r, BaseWords))
        return false;
    fSettings.hasRelatedClusters = fSettings.relatedClustersFound > 0 ? 1 : 0;
    // Every number read must name a word and a text of this database.
    const int32_t texts = fStatsFileList->Count();
    // The stored total must lie between 0 and the number of statistics rows; every word number
    // must index BaseWords, and every text number must lie in 1..texts, or the read fails.
    if (database_total_text_files < 0 || database_total_text_files > texts)
        return false;
    for (int32_t i = 0; i < Count(); ++i) {
        const TKWDB_entry_rec& d = Entry(i)->data;
        if (d.base_word_entry_number < 0 || d.base_word_entry_number >= BaseWords.size())
            return false;
        for (int32_t t : d.KWDB_file_numbers_1Based)
            if (t < 1 || t > texts)
                return false;
    }
    return true;
}
