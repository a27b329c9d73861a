/*
 * Keeps the statistics of texts as list rows and shows them in a grid. The kv helpers read and
 * write one text's record (checking a sentinel, converting older layouts and names by file
 * version), pool counts, means and deviations, and swap the program's folder for a placeholder in
 * stored names. Each TStatsEntry holds its text's record with the bare file name and an index into
 * the owning TKVStatsList's folderlist, so the row and the list must agree on that list.
 * TKVStatsList works out every column's figure from a record through Figure, which feeds drawing,
 * sorting and empty-column checks. Grid row 0 is the overall record Overall_stats, which merging
 * and stop-list figures adjust. Saving writes the list body, then the overall record, folders and
 * caption, and reading expects that same order.
 */
#include "text_statistics.h"

#include "resource_strings.h"
#include "list_kinds.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "current_tool.h"
#include "kv_dates.h"
#include "kv_files.h"
#include "locale_order.h"
#include "codepages.h"
#include "kv_string_forms.h"
#include "kvhub7.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <climits>
#include <memory>
#include <cstring>

namespace kv {

// Takes the old layout's bytes as the leading bytes of a default new record. ReadStatsRecord then
// sets the sentinel and fills in a missing STTR basis.
TOne_text_stats_fixed ConvertedOldStatsRec(const Tone_text_stats_rec_old& old)
{
    TOne_text_stats_fixed rec;
    std::memcpy(static_cast<void*>(&rec), old.bytes, sizeof old.bytes);
    return rec;
}

// Pools two sets of count, mean and deviation as if their units were one set. Negative counts
// count as 0, and two empty sets give a default result. For example, (2, mean 10, sd 0) with (2,
// mean 20, sd 0) gives mean 15, ss = 2·25 + 2·25 = 100, and sd = √(100/3) ≈ 5.77.
TUnitLengthStats MergedTextStats(const TUnitLengthStats& a, const TUnitLengthStats& b)
{
    TUnitLengthStats m;
    const double na = a.count > 0 ? a.count : 0;
    const double nb = b.count > 0 ? b.count : 0;
    const double n = na + nb;
    if (n <= 0)
        return m;
    const double mean = (na * a.mean + nb * b.mean) / n;
    // Sums of squares about each part's own mean, then about the pooled mean.
    double ss = 0.0;
    if (na > 1)
        ss += (na - 1) * double(a.sd) * a.sd;
    if (nb > 1)
        ss += (nb - 1) * double(b.sd) * b.sd;
    ss += na * (a.mean - mean) * (a.mean - mean) + nb * (b.mean - mean) * (b.mean - mean);
    // The pooled count is capped at the largest int32.
    m.count = int32_t(std::min(n, 2147483647.0));
    m.mean = float(mean);
    m.sd = n > 1 && ss > 0 ? float(std::sqrt(ss / (n - 1))) : 0.0f;
    return m;
}

// Works from the histogram word_lengths[1..kMaxCountedWordLength], ignoring index 0. For example,
// two 3-letter words and one 6-letter word give total 3, letters 12 and mean 4. The squares come
// to 2·1 + 1·4 = 6, so sd = √(6/2) ≈ 1.73. Fewer than two words give sd 0.
void MeanAndSDWordLength(const TOne_text_stats_fixed& rec, double& mean, double& sd)
{
    double total = 0.0;
    double letters = 0.0;
    for (int n = 1; n <= kMaxCountedWordLength; ++n) {
        total += rec.word_lengths[n];
        letters += double(n) * rec.word_lengths[n];
    }
    mean = total > 0 ? letters / total : 0.0;
    double squares = 0.0;
    for (int n = 1; n <= kMaxCountedWordLength; ++n)
        squares += rec.word_lengths[n] * (mean - n) * (mean - n);
    sd = total > 1 && squares > 0 ? std::sqrt(squares / (total - 1)) : 0.0;
}

bool WriteStatsRecord(StreamWriter& w, const TOne_text_stats_fixed& rec)
{
    // The sentinel is stamped on a copy, so the caller's record is left unchanged.
    TOne_text_stats_fixed out = rec;
    out.sentinel = sentinel_const;
    return w.writeRecord(out);
}

bool ReadStatsRecord(StreamReader& r, int32_t version, TOne_text_stats_fixed& rec)
{
    // Files from kStatsFullRecordVersion on hold whole records whose sentinel must match. A
    // mismatch fails the reader as well as this call. Older files hold the old layout, which is
    // converted.
    if (version >= kStatsFullRecordVersion) {
        TOne_text_stats_fixed in;
        if (!r.readRecord(in))
            return false;
        if (in.sentinel != sentinel_const) {
            r.fail();
            return false;
        }
        rec = in;
    } else {
        Tone_text_stats_rec_old old;
        if (!r.readRecord(old))
            return false;
        rec = ConvertedOldStatsRec(old);
        rec.sentinel = sentinel_const;
    }
    // A record without an STTR basis takes the current word-list setting's section size, or 0 when
    // that is not positive.
    if (rec.sttr_basis == 0) {
        TWordlist_settings_rec settings {};
        GetWordlistSettings(settings);
        rec.sttr_basis = uint16_t(settings.sttrSection > 0 ? settings.sttrSection : 0);
    }
    return true;
}

bool WriteStatsName(StreamWriter& w, const QString& name)
{
    return WriteAString(w, name);
}

// Newer files store names with WriteAString. Older ones store short byte strings, which are
// decoded in the given code page.
bool ReadStatsName(StreamReader& r, int32_t version, int codePage, QString& name)
{
    if (version >= kStatsAStringVersion)
        return ReadAString(r, name);
    QByteArray ansi;
    if (!ReadShortString(r, ansi))
        return false;
    name = MultiByteToWideChar(codePage, ansi);
    return true;
}

// With direction 1, a leading program folder becomes the placeholder. Any other direction turns a
// leading placeholder back into the program folder. A prefix counts only as a whole folder: with
// folder "/app", "/app/x" changes but "/apps/x" does not. Without an application instance, names
// pass through unchanged both ways.
QString ConvertedAppFolderInFilename(const QString& name, int direction)
{
    const QString placeholder = QString::fromUtf16(kAppFolderPlaceholder);
    const QString appFolder
        = QCoreApplication::instance() ? QDir::cleanPath(QCoreApplication::applicationDirPath()) : QString();
    auto startsWithFolder = [](const QString& s, const QString& folder) {
        return !folder.isEmpty() && s.startsWith(folder)
            && (s.size() == folder.size() || s.at(folder.size()) == u'/');
    };
    if (direction == 1) {
        if (startsWithFolder(name, appFolder))
            return placeholder + name.mid(appFolder.size());
        return name;
    }
    if (!appFolder.isEmpty() && startsWithFolder(name, placeholder))
        return appFolder + name.mid(placeholder.size());
    return name;
}

QByteArray StatsFileHeader(int tool)
{
    // The header is kCheckHeaderSize bytes: the tool's signature as an int32 in host byte order at
    // the start, and the statistics list signature as a short string at kCheckNameOffset.
    QByteArray header(kCheckHeaderSize, '\0');
    const int32_t signature = CurrentSignature(tool);
    std::memcpy(header.data(), &signature, sizeof signature);
    StoreShortStringField(header.data() + kCheckNameOffset, kMaxListNameLength, ListSignature(lkStatistics));
    return header;
}

bool StatsFileHeaderOK(const QByteArray& header, int tool)
{
    if (header.size() < kCheckHeaderSize)
        return false;
    int32_t signature = 0;
    std::memcpy(&signature, header.constData(), sizeof signature);
    // A zero signature is refused even when it matches the current one.
    if (signature == 0 || signature != CurrentSignature(tool))
        return false;
    // The name field holds a length byte followed by that many bytes, and the length may not
    // exceed kMaxListNameLength.
    const int length = uint8_t(header.at(kCheckNameOffset));
    if (length > kMaxListNameLength)
        return false;
    return DiskFileType(QByteArrayView(header.constData() + kCheckNameOffset + 1, length)) == lkStatistics;
}

} // namespace kv

// ---------------------------------------------------------------------------
// Rows

namespace {

// The folder part and the bare name of a full file name; either separator counts.
void splitFilename(const QString& full, QString& folder, QString& name)
{
    // The last separator of either kind splits the name. For example, "C:\a\b.txt" gives "C:\a"
    // and "b.txt", and a name without a separator has an empty folder.
    const qsizetype cut = std::max(full.lastIndexOf(u'/'), full.lastIndexOf(u'\\'));
    if (cut < 0) {
        folder.clear();
        name = full;
        return;
    }
    folder = full.left(cut);
    name = full.mid(cut + 1);
    // With "/x.txt" the cut is at 0, so the folder would be empty; it becomes "/" instead.
    if (folder.isEmpty())
        folder = full.left(1); // a name in the root folder keeps its root
}

QString joinedFilename(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return name;
    // A folder that already ends in a separator, such as the root "/", gets no second one.
    if (folder.endsWith(u'/') || folder.endsWith(u'\\'))
        return folder + name;
    return folder + u'/' + name;
}

// A figure as its grid cell shows it: whole numbers without decimals, others
// with the given number of decimals (none: rounded); the not-applicable value
// gives an empty cell.
void setNumberCell(TGrid_data_rec& cell, double value, int decimals = 2)
{
    // The value is always stored, even when the text is left empty for the not-applicable value.
    cell.value = value;
    cell.isNumber = true;
    if (value == kv::kNotApplicable) {
        cell.text.clear();
        return;
    }
    // Whole values print without decimals whatever is asked, so 3.0 shows as "3" while 2.5 with
    // two decimals shows as "2.50". Decimals are kept within 0 to 5.
    if (value == std::floor(value) && std::fabs(value) < 9.0e15)
        cell.text = QString::number(qint64(value));
    else
        cell.text = QString::number(value, 'f', std::clamp(decimals, 0, 5));
}

// The columns whose figures are means, deviations or ratios, not counts.
bool hasDecimals(int column)
{
    // These are the same columns that Figure fills from ratios, means and deviations (7–9, 11–12,
    // and the means and deviations of sentences, paragraphs, headings and sections).
    switch (column) {
    case 7:
    case 8:
    case 9:
    case 11:
    case 12:
    case 14:
    case 15:
    case 17:
    case 18:
    case 20:
    case 21:
    case 23:
    case 24:
        return true;
    default:
        return false;
    }
}

} // namespace

TStatsEntry::TStatsEntry(TKVBaseDataClass* owner)
    : TKVBaseListObject(owner)
{
}

// Stores only the bare name. The folder goes into the owning list's folder list (appended when
// new), and the row keeps its index there. When clear_folderlist is set, the list's folders are
// emptied first. Without an owner the index is -1, so the row shows its bare name. A zero date
// becomes the present time.
TStatsEntry::TStatsEntry(const TOne_text_stats_rec& d, TKVStatsList* owned, bool clear_folderlist)
    : TKVBaseListObject(owned)
{
    fdata = d;
    QString folder;
    QString name;
    splitFilename(d.filename, folder, name);
    fdata.filename = name;
    if (owned) {
        if (clear_folderlist)
            owned->ClearFolders();
        fdata.folder_index = owned->FolderIndex(folder);
    } else {
        fdata.folder_index = -1;
    }
    if (fdata.textual_date == 0.0)
        fdata.textual_date = kv::DateTimeToJulianDate(kv::Now());
}

const TKVStatsList* TStatsEntry::statsList() const
{
    // This is null when the owner is not a statistics list. Values then come out as not applicable
    // and names as bare.
    return dynamic_cast<const TKVStatsList*>(Owner());
}

void TStatsEntry::ZeroTheDataRec()
{
    fdata = TOne_text_stats_rec {};
}

float TStatsEntry::GetAValueAsSingle(int column) const
{
    const TKVStatsList* list = statsList();
    return list ? float(list->Figure(fdata, column)) : float(kv::kNotApplicable);
}

QString TStatsEntry::GetAWordAsString(int column) const
{
    if (column == 1) {
        const TKVStatsList* list = statsList();
        return list ? list->FullFilename(*this) : fdata.filename;
    }
    TGrid_data_rec cell;
    // Figures go through float, then are formatted with the default two decimals.
    setNumberCell(cell, GetAValueAsSingle(column));
    return cell.text;
}

bool TStatsEntry::ReadFromStream(kv::StreamReader& r)
{
    const TKVStatsList* list = statsList();
    // Without an owning list, the record is read as the full layout and the name in the hub's ANSI
    // code page.
    const int32_t version = list ? list->version : kv::kStatsFullRecordVersion;
    const int codePage = list && list->Holder() ? list->Holder()->CodePage() : kv::hubAnsiCodePage();
    TOne_text_stats_rec in;
    if (!kv::ReadStatsRecord(r, version, in) || !kv::ReadStatsName(r, version, codePage, in.filename))
        return false;
    // The row changes only once both the record and its name were read.
    fdata = in;
    return true;
}

bool TStatsEntry::SaveToStream(kv::StreamWriter& w) const
{
    return kv::WriteStatsRecord(w, fdata) && kv::WriteStatsName(w, fdata.filename);
}

TOne_text_stats_rec TStatsEntry::DataFormatted() const
{
    // The copy carries the full file name, so a list taking it (as MergeWith does) re-splits it
    // against its own folders.
    TOne_text_stats_rec d = fdata;
    if (const TKVStatsList* list = statsList())
        d.filename = list->FullFilename(*this);
    return d;
}

// ---------------------------------------------------------------------------
// The list

TKVStatsList::TKVStatsList(TKVBaseHolder* APatrao, int32_t signature, TEntryFactory TheEntriesClass)
    : TKVBaseLemmaMatchCapableList(APatrao,
        TheEntriesClass ? std::move(TheEntriesClass)
                        : TEntryFactory([](TKVBaseDataClass* list) -> std::unique_ptr<TKVBaseListObject> {
                              // When no factory is given, rows default to plain TStatsEntry
                              // objects.
                              return std::make_unique<TStatsEntry>(list);
                          }),
        signature, kv::lkStatistics, kStatsGridKind)
    , overall_caption(_KVOverall)
{
    // A new list starts sorted by file name.
    SetSort(stats_filename);
}

TKVStatsList::~TKVStatsList() = default;

int TKVStatsList::codePage() const
{
    return Holder() ? Holder()->CodePage() : kv::hubAnsiCodePage();
}

TStatsEntry* TKVStatsList::Row(int32_t index) const
{
    return dynamic_cast<TStatsEntry*>(Items(index));
}

QString TKVStatsList::FullFilename(const TStatsEntry& e) const
{
    const int32_t f = e.fdata.folder_index;
    // An index outside the folder list gives the bare name.
    if (f < 0 || f >= folderlist.size())
        return e.fdata.filename;
    return joinedFilename(folderlist.at(f), e.fdata.filename);
}

int32_t TKVStatsList::FolderIndex(const QString& folder)
{
    // Folders are matched exactly, with case counting, and an unknown folder is appended.
    const qsizetype i = folderlist.indexOf(folder);
    if (i >= 0)
        return int32_t(i);
    folderlist.append(folder);
    return int32_t(folderlist.size() - 1);
}

double TKVStatsList::Figure(const kv::TOne_text_stats_fixed& rec, int column) const
{
    using kv::kNotApplicable;
    // Types against running words, as a percentage or per million.
    auto ratio = [](double part, double whole) {
        return AsPercentOrPPMOfTotal(part, whole, GetDisplayWordsPerMillion());
    };
    // The STTR columns are figured against the record's own basis. A basis of 0 makes them not
    // applicable.
    const double basis = rec.sttr_basis;
    // Columns 28 to 77 are the word-length counts, so column 28 is word_lengths[1] (1-letter
    // words) and column 77 is word_lengths[50].
    if (column >= 28 && column <= 77)
        return rec.word_lengths[column - 27];
    switch (column) {
    case 2:
        // The size is read as unsigned before becoming a double.
        return double(uint64_t(rec.text_size));
    case 3:
        return rec.running_words;
    case 4:
        return rec.tokens_used;
    case 5:
        return rec.words_in_list;
    case 6:
        return rec.types;
    case 7:
        return rec.running_words != 0 ? ratio(rec.types, rec.running_words) : kNotApplicable;
    case 8:
        // The mean STTR is shown as a share of the basis in the user's percent or per-million
        // form, but its deviation (column 9) is always a plain percentage.
        return basis > 0 ? ratio(rec.sttr.mean, basis) : kNotApplicable;
    case 9:
        return basis > 0 ? double(rec.sttr.sd) * 100.0 / basis : kNotApplicable;
    case 10:
        return basis;
    case 11:
    case 12: {
        double mean = 0, sd = 0;
        // Word-length mean and deviation come from the histogram, not from the record's
        // word_length figures.
        kv::MeanAndSDWordLength(rec, mean, sd);
        return column == 11 ? mean : sd;
    }
    case 13:
        return rec.sentences.count;
    case 14:
        return rec.sentences.mean;
    case 15:
        return rec.sentences.sd;
    case 16:
        return rec.paragraphs.count;
    case 17:
        return rec.paragraphs.mean;
    case 18:
        return rec.paragraphs.sd;
    case 19:
        return rec.headings.count;
    case 20:
        return rec.headings.mean;
    case 21:
        return rec.headings.sd;
    case 22:
        return rec.sections.count;
    case 23:
        return rec.sections.mean;
    case 24:
        return rec.sections.sd;
    case 25:
        return rec.numbers_removed;
    case 26:
        return rec.stoplist_tokens_removed;
    case 27:
        return rec.stoplist_types_removed;
    default:
        return kNotApplicable;
    }
}

double TKVStatsList::NumericalData(int ATrueCol, int32_t ARow) const
{
    // Column 0 gives the row number counted from 1, so row 0 gives 1.
    if (ATrueCol == 0)
        return ARow + 1;
    // Grid row 0 is the overall record. Later grid rows are turned into entry indexes by
    // ConvertedForOverallCount before the lookup.
    if (ARow == 0)
        return Figure(Overall_stats, ATrueCol);
    const TStatsEntry* e = Row(ConvertedForOverallCount(ARow));
    return e ? Figure(e->fdata, ATrueCol) : kv::kNotApplicable;
}

TGrid_data_rec TKVStatsList::DrawgridDataRec(int column, int32_t row, int gridAlternative) const
{
    TGrid_data_rec cell;
    // A cell outside the rows or the kStatsColumnCount columns is returned invisible.
    if (row < 0 || row >= TotalRowCount() || column < 0 || column >= kStatsColumnCount) {
        cell.visible = false;
        return cell;
    }
    const TStatsEntry* e = row > 0 ? Row(ConvertedForOverallCount(row)) : nullptr;
    // The file grid shows only the row number and the full name, with the file's current status as
    // the cell's value. Its other columns stay empty.
    if (gridAlternative == kStatsFileGridKind) {
        // The file grid: the row number and the full name with the file's
        // status as it is now.
        if (column == 0) {
            setNumberCell(cell, row + 1);
        } else if (column == 1 && e) {
            cell.text = FullFilename(*e);
            cell.value = GetFileStatusOfAFile(cell.text, GetUNCNetworkFilesChecking());
        }
        return cell;
    }
    if (column == 1) {
        cell.text = row == 0 ? overall_caption : (e ? FullFilename(*e) : QString());
        return cell;
    }
    // The number column stays empty on the overall row.
    if (column == 0) {
        if (row > 0)
            setNumberCell(cell, row);
        return cell;
    }
    // A figure column shows the decimals its heading asks for (two for the
    // means, deviations and ratios when the list has no headings).
    const int decimals = size_t(column) < GridHeadings.size() ? GridHeadings[size_t(column)].decimals
        : hasDecimals(column)                                 ? 2
                                                              : 0;
    setNumberCell(cell, NumericalData(column, row), decimals);
    // The TTR and STTR columns are marked as shares, to be shown as percentages or per million as
    // the user chose.
    if (column == 7 || column == 8)
        MarkAsShareCell(cell, GetDisplayWordsPerMillion(), _KVTokens);
    else if (decimals > 0)
        cell.numberDisplay = uint8_t(std::min(decimals, 5));
    return cell;
}

int32_t TKVStatsList::DoAFilenameSearchAndReplace(
    const QString& search, const QString& replace, bool within_path_only)
{
    if (search.isEmpty())
        return 0;
    // Matching ignores case, so the upper-casing does not change which text is found. Only the
    // first occurrence in each name is replaced.
    const QString what = search.toUpper();
    auto replaceFirst = [&](QString& s) {
        const qsizetype at = s.indexOf(what, 0, Qt::CaseInsensitive);
        if (at < 0)
            return false;
        s.replace(at, what.size(), replace);
        return true;
    };
    int32_t changed = 0;
    // Editing folders changes every row of each changed folder at once, and the count returned is
    // of folders changed, not rows. For example, "C:/Texts/Old" with "old" → "new" becomes
    // "C:/Texts/new". Otherwise only bare file names are edited.
    if (within_path_only) {
        for (qsizetype i = 0; i < folderlist.size(); ++i) {
            ShowPercent(int32_t(i * 100 / folderlist.size()));
            changed += replaceFirst(folderlist[i]) ? 1 : 0;
        }
    } else {
        for (int32_t i = 0; i < Count(); ++i) {
            ShowPercent(int32_t(int64_t(i) * 100 / Count()));
            if (TStatsEntry* e = Row(i))
                changed += replaceFirst(e->fdata.filename) ? 1 : 0;
        }
    }
    ShowPercent(0);
    if (changed > 0)
        fModified = true;
    return changed;
}

int32_t TKVStatsList::Find_PosWord(
    const QString& word, int caseRule, bool atStart, bool atEnd, bool, int32_t fromRow) const
{
    // Matches against full file names, counting case unless the rule ignores it. The result is an
    // entry index, not a grid row.
    const Qt::CaseSensitivity cs = caseRule == kCaseIgnored ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (int32_t i = std::max<int32_t>(fromRow, 0); i < Count(); ++i) {
        const TStatsEntry* e = Row(i);
        if (!e)
            continue;
        const QString name = FullFilename(*e);
        bool hit;
        // When both ends are asked for, the whole name must match.
        if (atStart && atEnd)
            hit = name.compare(word, cs) == 0;
        else if (atStart)
            hit = name.startsWith(word, cs);
        else if (atEnd)
            hit = name.endsWith(word, cs);
        else
            hit = name.contains(word, cs);
        if (hit)
            return i;
    }
    return -1;
}

int32_t TKVStatsList::Find_Word(const QString& word) const
{
    // The whole full name must match, ignoring case. The first such row wins.
    for (int32_t i = 0; i < Count(); ++i)
        if (const TStatsEntry* e = Row(i); e && FullFilename(*e).compare(word, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TKVStatsList::HeaderColumnToSortNeeded(int, int column) const
{
    return column != 1 ? 1 : 0;
}

bool TKVStatsList::IsEmptyDataColumn(int column) const
{
    // For figure columns, only the rows are checked, not the overall record. A column is empty
    // unless some row's figure is above 0.
    if (column <= 1)
        return TKVBaseLemmaMatchCapableList::IsEmptyDataColumn(column);
    for (int32_t i = 0; i < Count(); ++i)
        if (const TStatsEntry* e = Row(i); e && Figure(e->fdata, column) > 0)
            return false;
    return true;
}

bool TKVStatsList::Remove(int32_t index)
{
    return TKVBaseLemmaMatchCapableList::Remove(index);
}

int32_t TKVStatsList::GetAFileStatus(int32_t index) const
{
    const TStatsEntry* e = Row(index);
    return e ? e->file_status : kFileStatusUnknown;
}

void TKVStatsList::SetAFileStatus(int32_t index, int32_t status)
{
    if (TStatsEntry* e = Row(index))
        e->file_status = status;
}

int32_t TKVStatsList::FilesStillExisting(bool)
{
    // A folder that is gone makes every later row of it absent without a test;
    // a missing file alone says nothing about the other files of its folder.
    std::vector<bool> folderMissing(size_t(folderlist.size()), false);
    int32_t present = 0;
    for (int32_t i = 0; i < Count(); ++i) {
        MyYieldProcess();
        TStatsEntry* e = Row(i);
        if (!e)
            continue;
        const int32_t f = e->fdata.folder_index;
        const bool knownFolder = f >= 0 && f < folderlist.size();
        if (knownFolder && folderMissing[size_t(f)]) {
            e->file_status = kFileStatusAbsent;
            continue;
        }
        if (QFileInfo(FullFilename(*e)).isFile()) {
            e->file_status = kFileStatusPresent;
            ++present;
            continue;
        }
        e->file_status = kFileStatusAbsent;
        // Only a missing file triggers a test of its folder, and a folder is marked gone only when
        // it is not a directory. An empty folder name is never marked.
        if (knownFolder && !folderlist.at(f).isEmpty() && !QFileInfo(folderlist.at(f)).isDir())
            folderMissing[size_t(f)] = true;
    }
    // The count is of rows whose file exists. Every row gets its status set, present or absent.
    return present;
}

void TKVStatsList::SetSort(uint8_t to_)
{
    // The sort kind is clamped to stats_50_letter, and sorting uses one level.
    sort_system = std::min<uint8_t>(to_, stats_50_letter);
    sortState.kinds[0] = sort_system;
    sortState.levels = 1;
    fSortModified = true;
}

void TKVStatsList::SortNow()
{
    // Sort kind k is drawn from column k + 1, the column whose figure CompareWithBase compares for
    // that kind.
    DoASort(sort_system + 1, 0, Count() - 1);
}

bool TKVStatsList::DoASort(int ATrueCol, int32_t start, int32_t finish)
{
    ShowPercent(0);
    // The range is clamped to the rows, so an empty or one-row range sorts nothing but is still
    // recorded.
    start = std::max<int32_t>(start, 0);
    finish = std::min<int32_t>(finish, Count() - 1);
    if (start < finish) {
        const bool ascending = sortState.ascending[0] != 0;
        // A stable sort keeps rows with equal figures in their earlier order. Each comparison puts
        // b in base_[0] and compares a against it, so base_[0] is shared state during the sort and
        // is cleared afterwards.
        std::stable_sort(items_.begin() + start, items_.begin() + finish + 1,
            [this, ascending](const std::unique_ptr<TKVBaseListObject>& a,
                const std::unique_ptr<TKVBaseListObject>& b) {
                base_[0] = b.get();
                const int r = CompareWithBase(*a, 0);
                return ascending ? r < 0 : r > 0;
            });
        base_[0] = nullptr;
    }
    recordSort(ATrueCol, false);
    return true;
}

int TKVStatsList::CompareWithBase(const TKVBaseListObject& entry, int level) const
{
    // Only level 0 is used, and without a base every pair compares equal.
    if (level != 0 || !base_[0])
        return 0;
    const auto* a = dynamic_cast<const TStatsEntry*>(&entry);
    const auto* b = dynamic_cast<const TStatsEntry*>(base_[0]);
    if (!a || !b)
        return 0;
    if (sort_system == stats_filename) {
        // File names use the collator of the list's LCID. Names it ranks equal are then ordered by
        // a comparison that ignores case.
        const auto& c = kv::Collator::forLcid(LCID(), false);
        const QString x = FullFilename(*a);
        const QString y = FullFilename(*b);
        const int r = c.compare(x, y);
        return r != 0 ? r : x.compare(y, Qt::CaseInsensitive);
    }
    // Figures compare numerically. The not-applicable value compares like any other number.
    const double x = Figure(a->fdata, sort_system + 1);
    const double y = Figure(b->fdata, sort_system + 1);
    return x < y ? -1 : (x > y ? 1 : 0);
}

void TKVStatsList::SetStopListInfo(int32_t types, int32_t tokens, const TStatsWordLengths& lengths)
{
    // When bits 16–23 of the stop-list settings are set, the stopped words are taken out of the
    // overall types, running words and word-length counts.
    if (((GetStopListSettings(current_tool_var) >> 16) & 0xFF) != 0) {
        Overall_stats.types -= types;
        Overall_stats.running_words -= tokens;
        for (int n = 0; n <= kv::kMaxCountedWordLength; ++n)
            Overall_stats.word_lengths[n] -= lengths.counts[n];
    }
    // The removed counts are always recorded, replacing earlier ones rather than adding to them.
    Overall_stats.stoplist_tokens_removed = tokens;
    Overall_stats.stoplist_types_removed = types;
}

void TKVStatsList::ComputeTotalWordStats()
{
    // The sum is built in 64 bits and stored capped at the largest int32.
    int64_t total = 0;
    for (int32_t i = 0; i < Count(); ++i)
        if (const TStatsEntry* e = Row(i))
            total += e->fdata.running_words;
    Overall_stats.running_words = int32_t(std::min<int64_t>(total, INT32_MAX));
}

bool TKVStatsList::MergeWith(
    TKVStatsList* Another, int32_t EntriesCount, int32_t tokenlimit, int32_t another_tokenlimit)
{
    ShowShortMessage(_KVStatistics);
    // Merging with nothing or with itself changes nothing and still reports success.
    if (!Another || Another == this)
        return true;
    // Rows are matched by full file name, exactly and with case counting. A text already present,
    // or repeated in the other list, is added only once.
    QSet<QString> mine;
    for (int32_t i = 0; i < Count(); ++i)
        if (const TStatsEntry* e = Row(i))
            mine.insert(FullFilename(*e));
    const int32_t n = Another->Count();
    for (int32_t i = 0; i < n; ++i) {
        ShowPercent(int32_t(int64_t(i) * 100 / n));
        const TStatsEntry* e = Another->Row(i);
        if (!e)
            continue;
        const TOne_text_stats_rec d = e->DataFormatted();
        if (mine.contains(d.filename))
            continue;
        mine.insert(d.filename);
        // Each added row re-splits its full name, so its folder is found or appended in this
        // list's folders.
        auto row = std::make_unique<TStatsEntry>(d, this, false);
        Add(std::move(row));
    }
    ShowPercent(0);

    TOne_text_stats_rec& o = Overall_stats;
    const TOne_text_stats_rec& a = Another->Overall_stats;
    // The 32-bit sums saturate instead of wrapping. For example, 2,000,000,000 + 500,000,000 gives
    // 2,147,483,647.
    auto add32 = [](int32_t x, int32_t y) {
        return int32_t(std::clamp<int64_t>(int64_t(x) + y, INT32_MIN, INT32_MAX));
    };
    // STTR figures are pooled only when both lists used the same token limit. Otherwise the
    // overall STTR is reset.
    if (tokenlimit == another_tokenlimit)
        o.sttr = kv::MergedTextStats(o.sttr, a.sttr);
    else
        o.sttr = kv::TUnitLengthStats {};
    o.numbers_removed = add32(o.numbers_removed, a.numbers_removed);
    // Distinct words cannot be summed across lists, so the caller's entry count is taken as the
    // overall types.
    o.types = EntriesCount;
    o.running_words = add32(o.running_words, a.running_words);
    o.tokens_used = add32(o.tokens_used, a.tokens_used);
    o.words_in_list = add32(o.words_in_list, a.words_in_list);
    // The text size is summed in 64 bits and capped at the largest uint32.
    o.text_size = uint32_t(std::min<uint64_t>(uint64_t(o.text_size) + a.text_size, UINT32_MAX));
    o.sentences = kv::MergedTextStats(o.sentences, a.sentences);
    o.paragraphs = kv::MergedTextStats(o.paragraphs, a.paragraphs);
    o.headings = kv::MergedTextStats(o.headings, a.headings);
    o.sections = kv::MergedTextStats(o.sections, a.sections);
    o.word_length = kv::MergedTextStats(o.word_length, a.word_length);
    for (int k = 0; k <= kv::kMaxCountedWordLength; ++k)
        o.word_lengths[k] = add32(o.word_lengths[k], a.word_lengths[k]);
    fModified = true;
    return true;
}

void TKVStatsList::ClearCentralityScores()
{
    for (int32_t i = 0; i < Count(); ++i)
        if (TStatsEntry* e = Row(i))
            e->fdata.centrality_mean = e->fdata.centrality_sd = 0.0f;
}

bool TKVStatsList::GetCentrality(int32_t index, float& mean, float& sd) const
{
    const TStatsEntry* e = Row(index);
    // For a missing row both values come back 0 and the result is false.
    mean = e ? e->fdata.centrality_mean : 0.0f;
    sd = e ? e->fdata.centrality_sd : 0.0f;
    return e != nullptr;
}

bool TKVStatsList::SetCentrality(int32_t index, float mean, float sd)
{
    TStatsEntry* e = Row(index);
    if (!e)
        return false;
    e->fdata.centrality_mean = mean;
    e->fdata.centrality_sd = sd;
    return true;
}

QString TKVStatsList::GetFilename(int32_t index) const
{
    const TStatsEntry* e = Row(index);
    return e ? FullFilename(*e) : QString();
}

int32_t TKVStatsList::GetRunningWords(int32_t index) const
{
    const TStatsEntry* e = Row(index);
    // Running words go through Figure column 3 and are rounded to whole numbers.
    return e ? int32_t(std::lround(Figure(e->fdata, 3))) : 0;
}

bool TKVStatsList::SaveToStream(kv::StreamWriter& w)
{
    // The version is raised to at least the full-record version, so records are written in the
    // full layout with their sentinel, which ReadStatsRecord checks.
    version = std::max(version, kv::kStatsFullRecordVersion);
    if (!TKVBaseLemmaMatchCapableList::SaveToStream(w))
        return false;
    // After the list body come the overall record, the folder count, each folder with the program
    // folder replaced by the placeholder, and the caption. ReadFromStream expects this order.
    if (!kv::WriteStatsRecord(w, Overall_stats) || !w.writeInt32(int32_t(folderlist.size())))
        return false;
    for (const QString& folder : folderlist)
        if (!kv::WriteStatsName(w, kv::ConvertedAppFolderInFilename(folder, 1)))
            return false;
    return kv::WriteStatsName(w, overall_caption) && w.ok();
}

bool TKVStatsList::ReadFromStream(kv::StreamReader& r)
{
    if (!TKVBaseLemmaMatchCapableList::ReadFromStream(r))
        return false;
    TOne_text_stats_rec overall;
    if (!kv::ReadStatsRecord(r, version, overall))
        return false;
    int32_t n = 0;
    // Every stored name takes at least one byte.
    if (!r.readInt32(n) || !r.canHold(n, 1)) {
        r.fail();
        return false;
    }
    QStringList folders;
    for (int32_t i = 0; i < n; ++i) {
        QString folder;
        if (!kv::ReadStatsName(r, version, codePage(), folder))
            return false;
        // Folder names get the program folder back in place of the placeholder.
        folders.append(kv::ConvertedAppFolderInFilename(folder, 0));
    }
    QString caption;
    if (!kv::ReadStatsName(r, version, codePage(), caption))
        return false;
    // The overall record, folders and caption are replaced only after all of them were read.
    Overall_stats = overall;
    folderlist = folders;
    overall_caption = caption;
    return true;
}

bool TKVStatsList::SaveToFile(const QString& filename)
{
    QByteArray bytes = kv::StatsFileHeader(current_tool_var);
    {
        // The writer's scope ends before the bytes are handed to saveFileAtomically.
        kv::StreamWriter w(bytes);
        if (!SaveToStream(w))
            return false;
    }
    return kv::saveFileAtomically(filename, bytes);
}

bool TKVStatsList::ReadFromFile(const QString& filename)
{
    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(kv::kCheckHeaderSize);
    // A file whose header does not match the current tool's statistics header leaves the list
    // untouched. Past that point the list is cleared before reading.
    if (!kv::StatsFileHeaderOK(header, current_tool_var))
        return false;
    Clear();
    folderlist.clear();
    Overall_stats = TOne_text_stats_rec {};
    kv::StreamReader r(&file);
    return ReadFromStream(r);
}

void TKVStatsList::SetUpGridHeadings()
{
    GridHeadings.clear();
    for (int c = 0; c < kStatsColumnCount; ++c) {
        TGridHeadingRec h;
        h.title = StatsColumnHeading(c);
        // Column 1 (the file name) is text, and every other column is a number. Decimals follow
        // hasDecimals, which DrawgridDataRec then reads from these headings.
        h.kind = c == 1 ? 0 : 1;
        h.numeric = c != 1;
        h.decimals = hasDecimals(c) ? 2 : 0;
        GridHeadings.push_back(h);
    }
}

QString StatsColumnHeading(int column)
{
    static const char* const fixed[] = {
        "N",
        "File",
        "File size",
        "Tokens (running words) in text",
        "Tokens used for word list",
        "Sum of entries",
        "Types (distinct words)",
        "Type/token ratio (TTR)",
        "Standardised TTR",
        "Standardised TTR std. dev.",
        "Standardised TTR basis",
        "Mean word length (in characters)",
        "Word length std. dev.",
        "Sentences",
        "Mean (in words)",
        "Std. dev.",
        "Paragraphs",
        "Mean (in words)",
        "Std. dev.",
        "Headings",
        "Mean (in words)",
        "Std. dev.",
        "Sections",
        "Mean (in words)",
        "Std. dev.",
        "Numbers removed",
        "Stop-list tokens removed",
        "Stop-list types removed",
    };
    constexpr int fixedCount = int(sizeof fixed / sizeof fixed[0]);
    static_assert(fixedCount == 28);
    // Columns outside kStatsColumnCount have no heading.
    if (column < 0 || column >= kStatsColumnCount)
        return {};
    if (column < fixedCount)
        return QString::fromLatin1(fixed[column]);
    // Headings after the 28 fixed ones match Figure's word_lengths[column − 27]: column 28 is
    // "1-letter words" and column 30 is "3-letter words".
    const int letters = column - 27;
    return letters == 1 ? QStringLiteral("1-letter words") : QStringLiteral("%1-letter words").arg(letters);
}
