/*
 * Reads and writes key-word entries and the key-word list that owns them. Each entry writes its
 * fixed record, its joined forms, then its prefix, suffix and word through the list's string
 * helpers. When reading, an entry picks its layout from the list's EntryLayout, which gives the
 * stored version only while the list's ReadFromStream has set reading_. The list writes one zero
 * byte, the base list stream, then the statistics list. Reading resets the list, reads the entries
 * (each one noting its frequency and affixes into the list), then works out which score columns
 * are present.
 */
#include "keyword_entries.h"

#include "list_kinds.h"
#include "text_statistics.h"

#include <algorithm>
#include <cstring>
#include <exception>

// ---------------------------------------------------------------------------
// TKeyWordEntry

TKeyWordEntry::TKeyWordEntry(TKVBaseDataClass* owner)
    : TKVAffixedWordEntry(owner)
{
}

TKeyWordList* TKeyWordEntry::keyWordList() const
{
    // Null when there is no owner or the owner is not a key-word list; the stream methods then use
    // the newest layout and pass a null list to the string helpers.
    return dynamic_cast<TKeyWordList*>(Owner());
}

void TKeyWordEntry::ZeroTheDataRec()
{
    data = TKeyword_entry_rec {};
}

bool TKeyWordEntry::IsDuplicateOf(const TKVBaseListObject& other) const
{
    const auto* o = dynamic_cast<const TKeyWordEntry*>(&other);
    // Only word, prefix and suffix decide; scores and joined forms are ignored, and an entry of
    // another type is never a duplicate.
    return o && data.w == o->data.w && data.prefixo == o->data.prefixo && data.suffixo == o->data.suffixo;
}

QString TKeyWordEntry::GetAWordAsString(int column) const
{
    return column == 1 ? data.w : TKVBaseListObject::GetAWordAsString(column);
}

QString TKeyWordEntry::GetAWordPlusAffixesAsString(int column) const
{
    // For example, prefix "un", word "kind" and suffix "ly" give "unkindly" in column 1.
    return column == 1 ? data.prefixo + data.w + data.suffixo : GetAWordAsString(column);
}

void TKeyWordEntry::SetAWordAsString(int column, const QString& word)
{
    if (column == 1) {
        // A null string is stored as an empty one, so data.w never becomes null; other columns are
        // ignored.
        data.w = word.isNull() ? QStringLiteral("") : word;
        if (Owner())
            Owner()->fModified = true;
    }
}

bool TKeyWordEntry::SaveToStream(kv::StreamWriter& w) const
{
    try {
        const TKeyWordList* list = keyWordList();
        // The write order must match the newest layout in ReadFromStream, and && stops at the
        // first failed write.
        const bool listWritten = w.writeRecord(data.fixed) && data.joined_forms.SaveToStream(w);
        return listWritten && TKVBaseLemmaMatchCapableList::WriteListString(list, w, data.prefixo)
            && TKVBaseLemmaMatchCapableList::WriteListString(list, w, data.suffixo)
            && TKVBaseLemmaMatchCapableList::WriteListString(list, w, data.w);
    } catch (const std::exception&) {
        return false;
    }
}

bool TKeyWordEntry::ReadFromStream(kv::StreamReader& r)
{
    try {
        // Zeroing first leaves every field that an older layout lacks at zero or empty.
        ZeroTheDataRec();
        TKeyWordList* list = keyWordList();
        const int32_t v = list ? list->EntryLayout() : kKeywordListStreamVersion;
        auto readString = [&](QString& s) { return TKVBaseLemmaMatchCapableList::ReadListString(list, r, s); };
        if (v < kKeywordListLongRecordVersion) {
            // Below layout 11 only the first 12 bytes (freq, ref_freq, keyness) are on disk.
            if (!r.readBytes(&data.fixed, kKeywordFixedShortSize))
                return false;
        } else if (v < kKeywordListStreamVersion) {
            uint8_t older[kKeywordFixedLongSize];
            if (!r.readBytes(older, kKeywordFixedLongSize))
                return false;
            // Layouts 11 to 22 store 48 bytes; only the first 44 fit the record, and the last 4
            // are dropped.
            std::memcpy(&data.fixed, older, sizeof data.fixed);
        } else if (!r.readRecord(data.fixed) || !data.joined_forms.ReadFromStream(r)) {
            return false;
        }
        if (v >= kKeywordListLongRecordVersion) {
            if (!readString(data.prefixo) || !readString(data.suffixo))
                return false;
            // Before layout 22 the flag comes from the sign: keyness -3.5 gives negative 1, and
            // 0.0 gives 0.
            if (v < kKeywordListNegativeFlagVersion)
                data.fixed.negative = data.fixed.keyness < 0.0f ? 1 : 0;
            // Only ever set here; the list's ReadFromStream clears it before the entries are read.
            if (list && !list->storedFlags.HasAffixes && (!data.prefixo.isEmpty() || !data.suffixo.isEmpty()))
                list->storedFlags.HasAffixes = true;
        }
        if (list)
            list->NoteFrequency(data.fixed.freq);
        // The word comes last in every layout.
        return readString(data.w);
    } catch (const std::exception&) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// TKeyWordList

TKeyWordList::TKeyWordList(TKVBaseHolder* APatrao, int32_t signature, uint8_t /*AListType*/)
    : TKVBaseLemmaMatchCapableList(
        APatrao, [](TKVBaseDataClass* list) { return std::make_unique<TKeyWordEntry>(list); }, signature,
        kv::lkKeyWords, kv::lkKeyWords)
{
    // Entries are always written in this layout, so a new list starts at it.
    version = kKeywordListStreamVersion;
    has_BIC_Scores = true;
    has_LOGR_scores = true;
    // Keyness descending first, then the word ascending.
    SetSortSettingsToDefault(true);
    fKWStats = std::make_unique<TKVStatsList>(APatrao, signature);
}

TKeyWordList::~TKeyWordList() = default;

bool TKeyWordList::SaveToStream(kv::StreamWriter& w)
{
    try {
        // Only raises the version, never lowers it, so the header matches the layout that
        // TKeyWordEntry::SaveToStream writes.
        version = std::max(version, kKeywordListStreamVersion);
        // The leading zero is the byte that ReadFromStream skips.
        return w.writeUInt8(0) && TKVBaseLemmaMatchCapableList::SaveToStream(w) && fKWStats->SaveToStream(w);
    } catch (const std::exception&) {
        return false;
    }
}

bool TKeyWordList::ReadFromStream(kv::StreamReader& r)
{
    try {
        Clear();
        storedFlags = TKeywordStoredFlags {};
        // Reset before the entries report their frequencies through NoteFrequency.
        fLowestFreq = INT32_MAX;
        fHighestFreq = 0;
        if (!r.skip(1))
            return false;
        // Set only around the entry read, so that EntryLayout gives the stored version to the
        // entries and the current one at other times.
        reading_ = true;
        const bool listRead = TKVBaseLemmaMatchCapableList::ReadFromStream(r);
        reading_ = false;
        if (!listRead || !fKWStats->ReadFromStream(r))
            return false;
        // Recomputed from the data: a score column counts as present once any entry has a nonzero
        // value in it.
        has_BIC_Scores = false;
        has_LOGR_scores = false;
        bool allWithoutTexts = true;
        for (int32_t i = 0; i < Count(); ++i) {
            const TKeyWordEntry* e = Entry(i);
            if (!e)
                continue;
            has_BIC_Scores = has_BIC_Scores || e->data.fixed.BIC != 0.0f;
            has_LOGR_scores = has_LOGR_scores || e->data.fixed.log_ratio != 0.0f;
            allWithoutTexts = allWithoutTexts && e->data.fixed.n_texts == 0;
        }
        // An empty list also counts as having every entry without texts.
        storedFlags.SomeDataFieldsMissing = allWithoutTexts;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
