#include "zudoverance_collocates.h"

#include "Kvane_strings.h"
#include "Maths_routines.h"
#include "My_types_mini.h"
#include "ansi_text.h"
#include "kv_files.h"
#include "kv_lemmatiser.h"
#include "kv_string_forms.h"
#include "zudoverance_holder.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

TCollocateEntry::TCollocateEntry(TKVBaseDataClass* owner)
    : TKVBaseListObject(owner)
{
    ZeroTheDataRec();
}

void TCollocateEntry::ZeroTheDataRec()
{
    rec = {};
    // (the record is packed: its fields are set one by one, never through a reference)
    for (size_t i = 0; i < sizeof rec.scores / sizeof rec.scores[0]; ++i)
        rec.scores[i] = float(kNotApplicable);
    counts.clear();
    lemma_counts.clear();
}

int32_t TCollocateEntry::CountAt(int p) const
{
    const int i = p - first_position;
    return i >= 0 && i < int(counts.size()) ? counts[size_t(i)] : 0;
}

QString TCollocateEntry::GetAWordAsString(int column) const
{
    switch (column) {
    case 1:
        return word;
    case 2:
        return rec.sw_number == -99 ? QString() : search_word.toLower();
    case 14:
        return GetSetText();
    default:
        return TKVBaseListObject::GetAWordAsString(column);
    }
}

void TCollocateEntry::SetAWordAsString(int column, const QString& w)
{
    if (column == 1)
        word = w;
    else
        TKVBaseListObject::SetAWordAsString(column, w);
}

float TCollocateEntry::GetAValueAsSingle(int column) const
{
    if (column >= 3 && column <= 13)
        return rec.scores[column - 3];
    switch (column) {
    case 15:
        return float(rec.n_texts);
    case 16:
        return float(rec.total);
    case 17:
        return float(rec.left_total);
    case 18:
        return float(rec.right_total);
    default:
        return column >= 19 ? float(CountAt(first_position + column - 19)) : 0.0f;
    }
}

namespace {
const auto* bytesOf(const TCollocateEntryRec32& r) { return reinterpret_cast<const uint8_t*>(&r); }
auto* bytesOf(TCollocateEntryRec32& r) { return reinterpret_cast<uint8_t*>(&r); }

bool readCounts(kv::StreamReader& r, std::vector<int32_t>& out)
{
    int32_t n = 0;
    if (!r.readInt32(n) || !r.canHold(n, 4))
        return false;
    out.assign(size_t(n), 0);
    return n == 0 || r.readBytes(out.data(), qint64(n) * 4);
}

bool writeCounts(kv::StreamWriter& w, const std::vector<int32_t>& v)
{
    return w.writeInt32(int32_t(v.size())) && (v.empty() || w.writeBytes(v.data(), qint64(v.size()) * 4));
}

bool scoreIsSet(float s) { return s != 0.0f && s != float(kNotApplicable); }
} // namespace

bool TCollocateEntry::SaveToStream(kv::StreamWriter& w) const
{
    const auto* l = dynamic_cast<const TKVBaseLemmaMatchCapableList*>(Owner());
    const uint8_t* b = bytesOf(rec);
    return w.writeBytes(b, 28) && w.writeBytes(b + 48, 20) && w.writeBytes(b + 72, 200)
        && TKVBaseLemmaMatchCapableList::WriteListString(l, w, word)
        && TKVBaseLemmaMatchCapableList::WriteListString(l, w, prefix_or_tag)
        && TKVBaseLemmaMatchCapableList::WriteListString(l, w, suffix) && kv::WriteAString(w, search_word)
        && writeCounts(w, counts) && writeCounts(w, lemma_counts);
}

bool TCollocateEntry::ReadFromStream(kv::StreamReader& r)
{
    ZeroTheDataRec();
    auto* l = dynamic_cast<TCollocateList*>(Owner());
    const int32_t v = l ? l->version : kCollocateListVersion;
    if (v < 13) // the layouts before 13 carry no search word or lemma block
        return false;
    uint8_t* b = bytesOf(rec);
    if (!r.readBytes(b, 28) || !r.readBytes(b + 48, 20) || !r.readBytes(b + 72, 200))
        return false;
    std::fill(b + 28, b + 48, uint8_t(0));
    std::fill(b + 68, b + 72, uint8_t(0));
    if (!TKVBaseLemmaMatchCapableList::ReadListString(l, r, word)
        || !TKVBaseLemmaMatchCapableList::ReadListString(l, r, prefix_or_tag)
        || !TKVBaseLemmaMatchCapableList::ReadListString(l, r, suffix) || !kv::ReadAString(r, search_word)
        || !readCounts(r, counts) || !readCounts(r, lemma_counts))
        return false;
    for (size_t k = 0; k < sizeof rec.scores / sizeof rec.scores[0]; ++k)
        if (!std::isfinite(float(rec.scores[k])))
            rec.scores[k] = float(kNotApplicable);
    if (l) {
        first_position = l->first_position;
        l->NoteFrequency(rec.total);
        for (size_t k = 0; k < sizeof rec.scores / sizeof rec.scores[0]; ++k)
            if (scoreIsSet(float(rec.scores[k])))
                l->saved_relationships_computed = true;
    }
    return true;
}

TCollocateList::TCollocateList(TKVBaseHolder* holder, int32_t signature)
    : TKVBaseLemmaMatchCapableList(
          holder, [](TKVBaseDataClass* l) { return std::make_unique<TCollocateEntry>(l); }, signature,
          uint8_t(kv::lkCollocates), 0)
{
    version = kCollocateListVersion;
    SetSortSettingsToDefault(false);
}

TCollocateEntry* TCollocateList::Entry(int32_t i) const { return dynamic_cast<TCollocateEntry*>(Items(i)); }

int TCollocateList::CompareWithBase(const TKVBaseListObject& entry, int level) const
{
    const auto [a, b] = EntryAndBase<TCollocateEntry>(entry, level);
    if (!a)
        return 0;
    const auto cmp = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
    const int kind = sortState.kinds[level] & 0x7F;
    if (kind >= 3 && kind <= 13)
        return cmp(a->rec.scores[kind - 3], b->rec.scores[kind - 3]);
    switch (kind) {
    case 0:
        return Holder() ? Holder()->CompareWords(a->word, b->word) : a->word.compare(b->word);
    case 2:
        return a->search_word.compare(b->search_word);
    case 15:
        return cmp(a->rec.n_texts, b->rec.n_texts);
    case 16:
        return cmp(a->rec.total, b->rec.total);
    case 17:
        return cmp(a->rec.left_total, b->rec.left_total);
    case 18:
        return cmp(a->rec.right_total, b->rec.right_total);
    case 21:
        return cmp(a->word.size(), b->word.size());
    default:
        return 0;
    }
}

void TCollocateList::SetSortSettingsToDefault(bool clearing)
{
    TKVBaseLemmaMatchCapableList::SetSortSettingsToDefault(clearing);
    Set1Sort(0, 0);
}

double TCollocateList::NumericalData(int column, int32_t row) const
{
    const auto* e = Entry(row - 1);
    if (column == 0)
        return row;
    return e ? e->GetAValueAsSingle(column) : 0.0;
}

TGrid_data_rec TCollocateList::DrawgridDataRec(int column, int32_t row, int) const
{
    const TCollocateEntry* e = Entry(row);
    if (column == 0)
        return NumberCell(row + 1, 0);
    TGrid_data_rec cell;
    if (!e)
        return cell;
    if (column == 1 || column == 2 || column == 14) {
        cell.text = e->GetAWordAsString(column);
        if (column == 1) {
            cell.prefix = e->prefix_or_tag;
            cell.suffix = e->suffix;
        }
        return cell;
    }
    if (column >= 3 && column <= 13) {
        cell = NumberCell(e->rec.scores[column - 3], 3);
        cell.visible = saved_relationships_computed;
        return cell;
    }
    const int span = last_position - first_position + 1;
    if (column > 18 + span)
        return cell;
    const int32_t k = column - 19; // the count's index in the span
    if (int32_t(e->rec.lemma_total) > 0) {
        // Joined lemmas: the figures of the head word and its variants, as counts.
        switch (column) {
        case 15:
            return NumberCell(e->rec.lemma_n_texts, 0);
        case 16:
            return NumberCell(e->rec.lemma_total, 0);
        case 17:
            return NumberCell(e->rec.lemma_left_total, 0);
        case 18:
            return NumberCell(e->rec.lemma_right_total, 0);
        default:
            return NumberCell(
                size_t(k) < e->lemma_counts.size() ? e->lemma_counts[size_t(k)] : 0, 0);
        }
    }
    const auto* h = dynamic_cast<const T_WholeLinewiseHolder*>(Holder());
    const double total = e->rec.total;
    switch (column) {
    case 15:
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
    if (count == 0)
        return NumberCell(kNotApplicable, 2);
    cell = ShareCell(count, total, 0, _KVTotal);
    cell.emphasised = count == int32_t(e->rec.highest);
    return cell;
}

bool TCollocateList::SaveToStream(kv::StreamWriter& w)
{
    version = std::max(version, kCollocateListVersion);
    return TKVBaseLemmaMatchCapableList::SaveToStream(w);
}

bool TCollocateList::ReadFromStream(kv::StreamReader& r)
{
    saved_relationships_computed = false;
    return TKVBaseLemmaMatchCapableList::ReadFromStream(r);
}

// ---- Counting ----

namespace {
struct CollocCount {
    std::vector<int32_t> counts;
    std::set<int32_t> texts;
    int tag = 0;
};

} // namespace

bool ComputeCollocates(T_WholeLinewiseHolder& h, const TCollocateFilters& f)
{
    TCollocateList& list = *h.fCollocateList;
    list.Clear();
    list.saved_relationships_computed = false;
    h.work_done.Collocates_computed = false;
    h.work_done.Association_computed = false;
    const TZudoveranceList& lines = *h.fZudoveranceList;
    if (lines.Count() == 0)
        return false;
    const bool stops = h.LoadStopListIfWanted();
    const int left = std::clamp<int>(h.fSettings.collocateSpan.left, 0, kv::kSpanCentre);
    const int right = std::clamp<int>(h.fSettings.collocateSpan.right, 0, 101 - kv::kSpanCentre);
    list.first_position = kv::kSpanCentre - left;
    list.last_position = kv::kSpanCentre + right;
    const size_t width = size_t(list.last_position - list.first_position + 1);
    const int stopAt = h.fSettings.collocateStopAt;
    // Words and search words get numbers as they are met (views into the lines,
    // which outlive the count); a collocate is counted under its numbers.
    std::unordered_map<std::u16string_view, uint32_t> ids;
    std::vector<QString> texts;
    const auto idOf = [&](QStringView w) {
        const auto [at, added] = ids.try_emplace(
            std::u16string_view(reinterpret_cast<const char16_t*>(w.utf16()), size_t(w.size())), uint32_t(texts.size()));
        if (added)
            texts.push_back(w.toString());
        return at->second;
    };
    const QString number = QStringLiteral("#");
    struct Key {
        uint32_t word;
        int32_t sw_number;
        uint32_t search_word;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            return std::hash<uint64_t>()((uint64_t(k.word) << 32) ^ (uint64_t(uint32_t(k.sw_number)) << 20) ^ k.search_word);
        }
    };
    std::unordered_map<Key, uint32_t, KeyHash> slot; // -> index in found
    struct Found {
        uint32_t word;
        int32_t sw_number;
        uint32_t search_word;
        CollocCount count;
    };
    std::vector<Found> found;
    std::unordered_set<uint64_t> seenInText; // (index in found, text number)
    for (int32_t i = 0; i < lines.Count(); ++i) {
        const TZudoveranceEntry& line = *lines.Entry(i);
        if (line.GetDeleted() || line.fData.conc_line.isEmpty())
            continue;
        const int first = FarthestSpanPosition(true, list.first_position, stopAt, line);
        const int last = FarthestSpanPosition(false, list.last_position, stopAt, line);
        const int32_t swn = line.fData.base.sw_number;
        QStringView sw = line.WordViewAtSpan(kv::kSpanCentre);
        if (sw.isEmpty() && swn >= 0 && swn < h.fSWs.Count())
            sw = h.fSWs[swn].typed;
        const uint32_t swId = f.mergeSearchWords ? 0 : idOf(sw);
        const int32_t swKey = f.mergeSearchWords ? -2 : swn;
        for (int p = first; p <= last; ++p) {
            QStringView w = line.WordViewAtSpan(p);
            if (w.isEmpty())
                continue;
            if (!f.keepNumbers && std::any_of(w.begin(), w.end(), [](QChar c) { return c.isDigit(); }))
                w = number;
            const uint32_t wordId = idOf(w);
            const Key key { wordId, swKey, swId };
            const auto [at, added] = slot.try_emplace(key, uint32_t(found.size()));
            if (added) {
                found.push_back({ wordId, swKey, swId, {} });
                found.back().count.counts.assign(width, 0);
            }
            Found& d = found[at->second];
            ++d.count.counts[size_t(p - list.first_position)];
            if (seenInText.insert((uint64_t(at->second) << 32) | uint32_t(line.fData.base.filename_num_original)).second)
                d.count.texts.insert(line.fData.base.filename_num_original);
            d.count.tag = line.SortInfoAtSpan(p).Tag_number_1Based;
        }
    }
    // In the order of word, search-word number and search word, as before the sort by total.
    std::sort(found.begin(), found.end(), [&](const Found& a, const Found& b) {
        const QString& wa = texts[a.word];
        const QString& wb = texts[b.word];
        if (wa != wb)
            return wa < wb;
        if (a.sw_number != b.sw_number)
            return a.sw_number < b.sw_number;
        return texts[a.search_word] < texts[b.search_word];
    });
    QStringList merged;
    if (f.mergeSearchWords) {
        for (int i = 0; i < h.fSWs.Count(); ++i)
            merged << h.fSWs[i].typed.toLower();
    }
    std::vector<std::unique_ptr<TCollocateEntry>> kept;
    for (Found& fc : found) {
        if (stops && FoundInTheList(current_tool_var, texts[fc.word], kLemmaIgnoreCase, llStop))
            continue;
        CollocCount& c = fc.count;
        auto e = std::make_unique<TCollocateEntry>(&list);
        e->first_position = list.first_position;
        e->word = texts[fc.word];
        e->search_word = f.mergeSearchWords ? QStringLiteral("(%1)").arg(merged.join(QLatin1Char('/'))) : texts[fc.search_word];
        e->rec.sw_number = fc.sw_number;
        for (size_t k = 0; k < c.counts.size(); ++k) {
            const int p = list.first_position + int(k);
            if (p < kv::kSpanCentre)
                e->rec.left_total += c.counts[k];
            else if (p > kv::kSpanCentre)
                e->rec.right_total += c.counts[k];
            e->rec.total += c.counts[k];
            e->rec.highest = std::max(decltype(c.counts[k] + 0)(e->rec.highest), c.counts[k] + 0);
        }
        e->rec.n_texts = int32_t(c.texts.size());
        if (e->rec.n_texts < f.minimumTexts || e->rec.total < f.minimumFrequency
            || e->word.size() < f.minimumLength)
            continue;
        e->counts = std::move(c.counts);
        kept.push_back(std::move(e));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a->rec.total > b->rec.total; });
    for (auto& e : kept) {
        list.NoteFrequency(e->rec.total);
        list.Add(std::move(e));
    }
    h.work_done.Collocates_computed = list.Count() > 0;
    return h.work_done.Collocates_computed;
}

// ---- Scores ----

QString FileNameFromWord(const QString& word)
{
    QString out;
    for (QChar c : word) {
        if (c.category() == QChar::Other_Control || c == QLatin1Char('/') || c == QLatin1Char('\\')
            || c == QChar(0))
            out += QLatin1Char('_');
        else
            out += c;
    }
    while (out.contains(QLatin1String("..")))
        out.replace(QLatin1String(".."), QLatin1String("_"));
    if (out.isEmpty() || out == QLatin1String("."))
        out = QStringLiteral("_");
    return out;
}

namespace {
QByteArray utf16File(const QStringList& lines) { return kv::encodeUtf16LeWithBom(kv::joinCrlf(lines)); }

QString fmtScore(float s)
{
    return s == float(kNotApplicable) ? QString() : QString::asprintf("%.4f", double(s));
}

bool writeRefusingOthers(const QString& path, const QByteArray& bytes, bool overwrite, QString& problem)
{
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
} // namespace

TCollocateScoringResult ComputeCollocateAssociationScores(TCollocateList& list, const TReferenceFrequency& reference,
    int64_t corpusSize, int left, int right, const QString& detailsName, bool overwrite)
{
    TCollocateScoringResult res;
    QStringList details;
    details << QStringLiteral("COLLOCATE RELATIONSHIP: DETAILS")
            << QStringLiteral("Collocate horizons L%1 to R%2").arg(left).arg(right);
    QStringList heads { QStringLiteral("JOINT"), QStringLiteral("FREQUENCY 1"), QStringLiteral("FREQUENCY 2"),
        QStringLiteral("TOTAL") };
    for (int m = 0; m < kv::kRelationshipMeasures; ++m)
        heads << kv::RelationshipAsString(m).toUpper();
    details << heads.join(QLatin1Char('\t'));
    const uint32_t horizons = kv::RelationshipHorizons(uint16_t(std::max(0, left)), uint16_t(std::max(0, right)));
    std::set<QString> searchWords;
    for (int32_t i = 0; i < list.Count(); ++i)
        searchWords.insert(list.Entry(i)->search_word);
    QString previous;
    int64_t f1 = 0;
    bool looked = false;
    for (int32_t i = 0; i < list.Count(); ++i) {
        TCollocateEntry& e = *list.Entry(i);
        for (size_t k = 0; k < sizeof e.rec.scores / sizeof e.rec.scores[0]; ++k)
            e.rec.scores[k] = float(kNotApplicable);
        const int64_t joint = e.rec.total;
        if (joint <= 0)
            continue;
        if (!looked || e.search_word != previous) {
            previous = e.search_word;
            looked = true;
            f1 = reference(e.search_word.startsWith(QLatin1Char('(')) ? QString() : e.search_word);
        }
        if (f1 <= 0) {
            if (searchWords.size() == 1) {
                res.error = 4700;
                break;
            }
            continue;
        }
        const int64_t f2 = reference(e.word);
        if (f2 <= 0)
            continue;
        QStringList line { QStringLiteral("%1 & %2:").arg(e.word, e.search_word), QString::number(joint),
            QString::number(f1), QString::number(f2), QString::number(corpusSize) };
        for (int m = 0; m < kv::kRelationshipMeasures; ++m) {
            const double s = kv::RelationshipComputation(m, joint, f1, f2, corpusSize, horizons);
            e.rec.scores[m] = std::isfinite(s) ? float(s) : float(kNotApplicable);
            line << fmtScore(e.rec.scores[m]);
        }
        details << line.join(QLatin1Char('\t'));
        ++res.scored;
    }
    list.saved_relationships_computed = res.scored > 0;
    if (!detailsName.isEmpty() && QFileInfo(detailsName).absoluteDir().exists()) {
        const QFileInfo fi(detailsName);
        const QString name = fi.absoluteDir().filePath(fi.completeBaseName() + QStringLiteral(".details.txt"));
        if (writeRefusingOthers(name, utf16File(details), overwrite, res.problem))
            res.detailsFile = name;
    }
    return res;
}

QStringList ComputeCollocatesForWordList(const QStringList& words,
    const std::function<bool(const QString& word, T_WholeLinewiseHolder*& holder)>& makeFor,
    const TCollocateFilters& filters, const TReferenceFrequency& reference, int64_t corpusSize,
    const QString& folder, bool overwrite, QStringList* refused)
{
    QStringList written;
    for (const QString& word : words) {
        T_WholeLinewiseHolder* h = nullptr;
        if (!makeFor(word, h) || !h || !ComputeCollocates(*h, filters))
            continue;
        TCollocateList& list = *h->fCollocateList;
        ComputeCollocateAssociationScores(
            list, reference, corpusSize, h->fSettings.collocateSpan.left, h->fSettings.collocateSpan.right);
        QStringList lines;
        for (int32_t i = 0; i < list.Count(); ++i) {
            const TCollocateEntry& e = *list.Entry(i);
            QStringList cells { e.word, QString::number(e.rec.total), QString::number(e.rec.left_total),
                QString::number(e.rec.right_total), QString::number(e.rec.n_texts) };
            for (size_t k = 0; k < sizeof e.rec.scores / sizeof e.rec.scores[0]; ++k)
                cells << fmtScore(float(e.rec.scores[k]));
            lines << cells.join(QLatin1Char('\t'));
        }
        const QString path = QDir(folder).filePath(FileNameFromWord(word) + QStringLiteral(".txt"));
        QString problem;
        if (writeRefusingOthers(path, utf16File(lines), overwrite, problem))
            written << path;
        else if (refused)
            *refused << problem;
    }
    return written;
}
