/*
 * Serves a list of word pairs: each TRelationshipEntry holds one pair record, and
 * TRelationshipsList maps grid columns 0 .. 19 to its row number, words, counts and eleven scores,
 * sorts rows by those columns, and stores or reads the whole list. Sorting goes through
 * CompareWithBase level by level, or through SortByWordThenMI, which orders rows on precomputed
 * keys when every row is a pair. While the list reads a stream it sets reading_, so that each
 * entry's ReadFromStream asks EntryLayout for the stored version and picks the matching record
 * layout. CompleteResort sets sortLcid_, which then chooses the collator for word comparisons.
 */
#include "relationships_list.h"

#include "resource_strings.h"
#include "list_kinds.h"
#include "corpus_statistics.h"
#include "kv_format.h"
#include "kv_string_forms.h"
#include "locale_order.h"

#include <QHash>

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

// The score of grid column 8 .. 18 (the grid shows MI before Z score and MI3).
constexpr int kColumnMeasure[11] = { kv::rs_MI, kv::rs_ZScore, kv::rs_MI3, kv::rs_LogLikelihood, kv::rs_TScore,
    kv::rs_Dice, kv::rs_LogRatio, kv::rs_ConditionalProbabilityA, kv::rs_ConditionalProbabilityB, kv::rs_DeltaPA,
    kv::rs_DeltaPB };

// Sort kind of grid columns 0 .. 19.
constexpr int kColumnSort[20] = { RelatSort_by_word1, RelatSort_by_word1, RelatSort_by_freq1, RelatSort_by_word2,
    RelatSort_by_freq2, RelatSort_by_n_files, RelatSort_by_gap, RelatSort_by_joint, RelatSort_by_MI_score,
    RelatSort_by_Z_score, RelatSort_by_MI3_score, RelatSort_by_LogL_score, RelatSort_by_T_score, RelatSort_by_Dice,
    RelatSort_by_LogRatio, RelatSort_by_CondProbA, RelatSort_by_CondProbB, RelatSort_by_DeltaPA,
    RelatSort_by_DEltaPB, RelatSort_by_category };

// The value a sort kind compares (the scores by their measure).
double sortValue(const TMutualInfo_recFeb2016& d, int kind)
{
    // Counts come straight from the stored record. Score kinds 7 .. 17 index kColumnMeasure from
    // zero, so RelatSort_by_Z_score (8) reads scores[kColumnMeasure[1]], the Z score. The word and
    // category kinds give 0.
    switch (kind) {
    case RelatSort_by_freq1:
        return d.fixed.freq1;
    case RelatSort_by_freq2:
        return d.fixed.freq2;
    case RelatSort_by_n_files:
        return d.fixed.n_files;
    case RelatSort_by_gap:
        return d.fixed.gap;
    case RelatSort_by_joint:
        return d.fixed.joint;
    default:
        if (kind >= RelatSort_by_MI_score && kind <= RelatSort_by_DEltaPB)
            return d.fixed.scores[kColumnMeasure[kind - RelatSort_by_MI_score]];
        return 0.0;
    }
}

// A three-way numeric compare giving -1, 0 or 1; a NaN on either side makes both tests false and
// gives 0.
int sign(double a, double b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

// ---------------------------------------------------------------------------
// TRelationshipEntry

TRelationshipEntry::TRelationshipEntry(TKVBaseDataClass* owner)
    : TKVBaseListObject(owner)
{
}

const TRelationshipsList* TRelationshipEntry::list() const
{
    // Null when the owner is not a relationships list; ReadFromStream then reads the current
    // layout.
    return dynamic_cast<const TRelationshipsList*>(Owner());
}

float TRelationshipEntry::GetAValueAsSingle(int column) const
{
    // Column 3 is word 2, a text column, so it has no number; columns 0 and 1 and those past 18
    // also give 0.
    if (column < 2 || column > 18)
        return 0.0f;
    switch (column) {
    case 2:
        return float(data.fixed.freq1);
    case 4:
        return float(data.fixed.freq2);
    case 5:
        return float(data.fixed.n_files);
    case 6:
        return float(data.fixed.gap);
    case 7:
        return float(data.fixed.joint);
    case 3:
        return 0.0f;
    default:
        // Columns 8 .. 18 are the scores in grid order: column 9 gives scores[kColumnMeasure[1]],
        // the Z score.
        return data.fixed.scores[kColumnMeasure[column - 8]];
    }
}

QString TRelationshipEntry::GetAWordAsString(int column) const
{
    switch (column) {
    case 1:
        return data.word1;
    case 3:
        return data.word2;
    case 19:
        return GetSetText();
    default:
        return QString();
    }
}

void TRelationshipEntry::SetAWordAsString(int column, const QString& word)
{
    // A null string is stored as an empty, non-null one, matching the record's defaults.
    const QString w = word.isNull() ? QStringLiteral("") : word;
    if (column == 1)
        data.word1 = w;
    else if (column == 3)
        data.word2 = w;
    else if (column == 19)
        SetSetText(w);
    else
        return;
    if (Owner())
        Owner()->fModified = true;
}

bool TRelationshipEntry::SaveToStream(kv::StreamWriter& w) const
{
    try {
        const TRelationshipsList* l = list();
        // Written as the 84-byte record, word 1, word 2, type 1, type 2, the order ReadFromStream
        // reads back; an exception from the writer becomes false.
        return w.writeRecord(data.fixed) && TKVBaseLemmaMatchCapableList::WriteListString(l, w, data.word1)
            && TKVBaseLemmaMatchCapableList::WriteListString(l, w, data.word2) && w.writeInt32(data.type1)
            && w.writeInt32(data.type2);
    } catch (const std::exception&) {
        return false;
    }
}

bool TRelationshipEntry::ReadFromStream(kv::StreamReader& r)
{
    try {
        // Zeroing first leaves the defaults (type numbers -1, empty words) in whatever an older
        // layout does not store.
        ZeroTheDataRec();
        const TRelationshipsList* l = list();
        // The stored version applies only while the owning list is reading; otherwise entries use
        // the current layout.
        const int32_t v = l ? l->EntryLayout() : kRelationshipsListVersion;
        if (v >= kRelationshipsFullRecordVersion) {
            if (!r.readRecord(data.fixed))
                return false;
        } else {
            // The older record: its counts lead as in the current one; the
            // scores it has no room for do not apply.
            const int size = v < kRelationshipsOldRecordVersion ? 12 : 56;
            uint8_t older[56] = {};
            if (!r.readBytes(older, size))
                return false;
            for (float& s : data.fixed.scores)
                s = float(kNotApplicable);
            std::memcpy(&data.fixed, older, size_t(size));
        }
        if (!TKVBaseLemmaMatchCapableList::ReadListString(l, r, data.word1)
            || !TKVBaseLemmaMatchCapableList::ReadListString(l, r, data.word2))
            return false;
        // Below version 14 there are no type numbers and both stay -1.
        if (v >= kRelationshipsTypeNumbersVersion)
            return r.readInt32(data.type1) && r.readInt32(data.type2);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// TRelationshipsList

TRelationshipsList::TRelationshipsList(TKVBaseHolder* APatrao, int32_t signature)
    : TKVBaseLemmaMatchCapableList(
        APatrao, [](TKVBaseDataClass* list) { return std::make_unique<TRelationshipEntry>(list); }, signature,
        uint8_t(kv::lkRelationshipsAsCreated), kRelationshipsGridKind)
{
    version = kRelationshipsListVersion;
    fSettings.SetAllDefaults();
    // The first argument tells the base class it is clearing; this list then sets its own three
    // levels.
    SetSortSettingsToDefault(true);
}

TRelationshipEntry* TRelationshipsList::Entry(int32_t row) const
{
    return dynamic_cast<TRelationshipEntry*>(Items(row));
}

TMutualInfo_recFeb2016 TRelationshipsList::MIData(int32_t row) const
{
    const TRelationshipEntry* e = Entry(row);
    // Rows that are not pair entries give a zeroed record: counts 0, type numbers -1, empty words.
    return e ? e->data : TMutualInfo_recFeb2016 {};
}

QStringList TRelationshipsList::ColumnHeadings()
{
    // Eight fixed headings, the eleven measures in grid order and "Set" make the twenty headings
    // of columns 0 .. 19.
    QStringList h { QStringLiteral("N"), QStringLiteral("Word 1"), QStringLiteral("Freq."), QStringLiteral("Word 2"),
        QStringLiteral("Freq."), QStringLiteral("Texts"), QStringLiteral("Gap"), QStringLiteral("Joint") };
    for (const int m : kColumnMeasure)
        h << kv::RelationshipAsString(m);
    h << QStringLiteral("Set");
    return h;
}

double TRelationshipsList::NumericalData(int column, int32_t row) const
{
    const TRelationshipEntry* e = Entry(row);
    if (!e || column < 2 || column > 18 || column == 3)
        return 0.0;
    return e->GetAValueAsSingle(column);
}

TGrid_data_rec TRelationshipsList::DrawgridDataRec(int column, int32_t row, int) const
{
    TGrid_data_rec cell;
    cell.columnNumber = column;
    // Column 0 is the 1-based row number and needs no entry.
    if (column == 0) {
        cell.value = row + 1;
        cell.isNumber = true;
        cell.dataKind = gdk_number;
        cell.text = QString::number(row + 1);
        return cell;
    }
    const TRelationshipEntry* e = Entry(row);
    if (!e)
        return cell;
    if (column == 1 || column == 3 || column == 19) {
        cell.text = e->GetAWordAsString(column);
        return cell;
    }
    // Columns past 19 belong to the base list and are drawn as its grid alternative 0.
    if (column > 19)
        return TKVBaseLemmaMatchCapableList::DrawgridDataRec(column, row, 0);
    cell.value = NumericalData(column, row);
    cell.isNumber = true;
    cell.dataKind = gdk_number;
    // Scores show three decimals, counts none.
    cell.numberDisplay = column >= 8 ? 3 : 0;
    // A score that does not apply is an empty cell.
    if (column >= 8 && cell.value == kNotApplicable)
        cell.visible = false;
    return cell;
}

int TRelationshipsList::HeaderColumnToSortNeeded(int, int column) const
{
    // Columns 0 and 1 both sort on word 1; any column outside 0 .. 19 does too.
    return column >= 0 && column < 20 ? kColumnSort[column] : RelatSort_by_word1;
}

int TRelationshipsList::CompareWithBase(const TKVBaseListObject& entry, int level) const
{
    const auto [a, b] = EntryAndBase<TRelationshipEntry>(entry, level);
    // When the entry is not a pair, the base class compares it.
    if (!a)
        return TKVBaseLemmaMatchCapableList::CompareWithBase(entry, level);
    const int kind = sortState.kinds[level];
    // The language chosen by CompleteResort wins; until one is chosen the list's own LCID is used.
    const auto& coll = kv::Collator::forLcid(sortLcid_ ? sortLcid_ : LCID(), true);
    switch (kind) {
    case RelatSort_by_word1:
        return kv::compareWords(coll, a->data.word1, b->data.word1);
    case RelatSort_by_word2:
        return kv::compareWords(coll, a->data.word2, b->data.word2);
    case RelatSort_by_category:
        return kv::compareWords(coll, a->GetSetText(), b->GetSetText());
    default:
        return sign(sortValue(a->data, kind), sortValue(b->data, kind));
    }
}

void TRelationshipsList::SetSortSettingsToDefault(bool clearing)
{
    TKVBaseLemmaMatchCapableList::SetSortSettingsToDefault(clearing);
    // Word 1 rising, then MI falling, then texts falling: the ascending flags 1, 0, 0 below.
    Set3Sorts(RelatSort_by_word1, RelatSort_by_MI_score, RelatSort_by_n_files);
    sortState.ascending[0] = 1;
    sortState.ascending[1] = 0;
    sortState.ascending[2] = 0;
}

void TRelationshipsList::SortByWordThenMI()
{
    // The three levels are reset first, so the order recorded at the end matches them.
    SetSortSettingsToDefault(false);
    const int32_t n = Count();
    std::vector<const TRelationshipEntry*> entries(size_t(std::max(n, 0)));
    // A single row that is not a pair entry sends all rows to the general sort on column 1.
    for (int32_t i = 0; i < n; ++i)
        if (!(entries[size_t(i)] = Entry(i))) {
            // Not all entries are pairs: the general sort.
            DoASort(1, 0, n - 1);
            return;
        }
    if (n > 1) {
        // The order of the three sort levels (word 1 rising, MI falling, texts
        // falling), with each different word 1 put through the collator once:
        // its rank among the words stands for it.
        const auto& coll = kv::Collator::forLcid(sortLcid_ ? sortLcid_ : LCID(), true);
        // The hash is keyed by the exact string, so each distinct word 1 is inserted once and
        // ranked once.
        QHash<QString, int32_t> rankOf;
        std::vector<QString> words;
        for (const TRelationshipEntry* e : entries)
            if (!rankOf.contains(e->data.word1)) {
                rankOf.insert(e->data.word1, 0);
                words.push_back(e->data.word1);
            }
        std::sort(words.begin(), words.end(),
            [&](const QString& a, const QString& b) { return kv::compareWords(coll, a, b) < 0; });
        // Equal neighbours under the collator share a rank: sorted words x, y, z with y and z
        // comparing equal get ranks 0, 1, 1.
        int32_t rank = 0;
        for (size_t i = 0; i < words.size(); ++i) {
            if (i > 0 && kv::compareWords(coll, words[i - 1], words[i]) != 0)
                ++rank;
            rankOf[words[i]] = rank;
        }
        struct Key {
            int32_t rank;
            double mi;
            double texts;
            int32_t row;
        };
        std::vector<Key> keys;
        keys.reserve(entries.size());
        for (int32_t i = 0; i < n; ++i) {
            const TMutualInfo_recFeb2016& d = entries[size_t(i)]->data;
            keys.push_back({ rankOf.value(d.word1), sortValue(d, RelatSort_by_MI_score),
                sortValue(d, RelatSort_by_n_files), i });
        }
        // The stable sort keeps rows equal in all three keys in their previous order.
        std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
            if (a.rank != b.rank)
                return a.rank < b.rank;
            if (a.mi != b.mi)
                return a.mi > b.mi;
            return a.texts > b.texts;
        });
        // Each key holds one row, so every item is moved out exactly once and the new vector has
        // the same length as items_.
        std::vector<std::unique_ptr<TKVBaseListObject>> sorted;
        sorted.reserve(items_.size());
        for (const Key& k : keys)
            sorted.push_back(std::move(items_[size_t(k.row)]));
        items_ = std::move(sorted);
    }
    recordSort(1, false);
}

void TRelationshipsList::CompleteResort(uint32_t lcid, int column)
{
    sortLcid_ = lcid;
    // The progress message shows only for lists over 2048 rows but is cleared on every call.
    if (Count() > 2048)
        ShowShortMessage(QStringLiteral("sort (%1)").arg(kv::lcidDisplayName(lcid)));
    // Only level 0 is changed, to the kind of the clicked column.
    Set1Sort(0, HeaderColumnToSortNeeded(0, column));
    if (Count() > 1)
        DoASort(column, 0, Count() - 1);
    ShowShortMessage(QString());
}

QString TRelationshipsList::GetStatusbarDataAsString(int, int32_t row) const
{
    const TRelationshipEntry* e = Entry(row);
    if (!e)
        return QString();
    const TMutualInfoFixed& f = e->data.fixed;
    // Reads as word 1 (frequency), word 2, (frequency), then the joint count and the number of
    // texts.
    return Format(QStringLiteral("%s (%0.n), "), { e->data.word1, f.freq1 })
        + Format(QStringLiteral("%s, (%0.n), "), { e->data.word2, f.freq2 }) + _KVJoint
        + Format(QStringLiteral(" = %.0n. "), { f.joint }) + u'(' + Format(_KVNManyX, { f.n_files, _KVTexts })
        + u')';
}

QStringList TRelationshipsList::DetailsOfCurrentSettings() const
{
    const TRelation_settings32& s = fSettings;
    const auto yesNo = [](bool b) { return b ? _KVYes : _KVNo; };
    QStringList lines = TKVBaseLemmaMatchCapableList::DetailsOfCurrentSettings();
    if (stoppedEarly)
        lines << _KVStopped;
    lines << Format(_KVNumbersRemoved, { yesNo(s.numbersRemoved != 0) })
          << Format(_KVMinimumXIs, { _KVFrequency, s.minJointFrequency })
          << Format(_KVMinimumXIs, { _KVTexts, s.minTexts })
          << Format(_KVMaximumFloatIs, { _KVWorkingPercent, double(s.maxWorkingPercent) });
    if (s.omitSelfPairs)
        lines << _KVOmitIfWord1Word2;
    lines << (s.leftAndRight ? _KVToLeftAndRight : _KVOnlyToTheRight);
    lines << Format(_KVXIncludedTF, { _KVNumbers, yesNo(s.numbersRemoved == 0) });
    if (s.bothWays)
        lines << _KVShowPairsBothWays;
    // The count of stop-list pairs is reported only for stop-list modes 1 .. 3.
    if (s.stopListMode >= 1 && s.stopListMode <= 3)
        lines << Format(_KVNStoplistTokensRemo, { stoplist_MI_words_found });
    // stopAt 0 means no limit; 6 or more stops at the end of a text; any other value stops at a
    // break.
    const QString stopAt = s.stopAt == 0 ? _KVNoLimits : (s.stopAt >= 6 ? _KVStopAtEndOfText : _KVStopAtXBreak);
    lines << Format(_KVStopAt, { stopAt });
    for (int i = 0; i < kv::kRelationshipMeasures; ++i)
        lines << Format(_KVMinimumFloatIs,
            { Format(_KVXStrength, { kv::RelationshipAsString(i) }), double(s.thresholds[i]) });
    return lines;
}

bool TRelationshipsList::SaveToStream(kv::StreamWriter& w)
{
    try {
        // A list read at an older version is written at version 17 or later, with sort kinds in
        // the current numbering.
        version = std::max(version, kRelationshipsListVersion);
        // Marker, source index name, then the base list stream with the entries.
        return w.writeInt32(kRelationshipsListMarker) && kv::WriteAString(w, fSourceIndexFilename)
            && TKVBaseLemmaMatchCapableList::SaveToStream(w);
    } catch (const std::exception&) {
        return false;
    }
}

bool TRelationshipsList::ReadFromStream(kv::StreamReader& r)
{
    try {
        Clear();
        uint8_t head[4] = {};
        // The start is kept so that a stream without the marker can be read again from its first
        // byte.
        const qint64 start = r.pos();
        if (!r.readBytes(head, 4))
            return false;
        int32_t marker = 0;
        std::memcpy(&marker, head, 4);
        if (marker != kRelationshipsListMarker) {
            if (!r.seek(start))
                return false;
            // Bytes 2 and 3 of a drive or network path (":\" or "\\") mark a name with a
            // single-byte length.
            if ((head[2] == ':' || head[2] == '\\') && head[3] == '\\') {
                QByteArray name;
                if (!kv::ReadShortString(r, name))
                    return false;
                fSourceIndexFilename = QString::fromLatin1(name);
            } else if (head[2] == 0 && head[3] == 0) {
                if (!kv::ReadAString(r, fSourceIndexFilename))
                    return false;
            } else {
                // This message is rethrown by the handler below, unlike every other failure, which
                // gives false.
                throw std::runtime_error("MutualInfoList.readfromstream");
            }
        } else if (!kv::ReadAString(r, fSourceIndexFilename)) {
            return false;
        }
        // While set, EntryLayout gives the stored version, so each entry reads its record in the
        // stored layout; it is cleared on success and in both handlers.
        reading_ = true;
        const bool ok = TKVBaseLemmaMatchCapableList::ReadFromStream(r);
        reading_ = false;
        // Lists stored before 17 numbered word 2 as 1 and frequency 1 as 2.
        if (ok && version < kRelationshipsListVersion)
            for (uint8_t& kind : sortState.kinds)
                if (kind == 1 || kind == 2)
                    kind = uint8_t(3 - kind);
        return ok;
    } catch (const std::runtime_error& e) {
        reading_ = false;
        // Only the unknown-start error leaves the function; any other runtime error becomes false.
        if (std::strcmp(e.what(), "MutualInfoList.readfromstream") == 0)
            throw;
        return false;
    } catch (const std::exception&) {
        reading_ = false;
        return false;
    }
}
