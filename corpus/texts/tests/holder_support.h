/*
 * Supplies the holder used by the holder tests: a word list whose entries are WordEntry objects,
 * and a TKelvaneholder subclass that owns one such list and adds its own blocks to saving and
 * reading. SaveToStream and ReadWholeFromStream handle those blocks in the same order: base part,
 * notes, text settings, list, key-words settings, colours. A change to one order must be made to
 * the other, or saved files no longer read back.
 */
#pragma once
// A small tool holder for the holder tests: one word list registered with the
// holder, stored after the holder's own part together with the notes, the text
// settings, the key-words settings and the colours.
#include "result_holder.h"

#include "kv_test_word_entry.h"

#include "tool_tables.h"
#include "kv_string_forms.h"
#include "kvhub7.h"

#include <memory>

namespace holder_test {

using kv::test::WordEntry;

class WordList : public TKVBaseLemmaMatchCapableList {
public:
    explicit WordList(TKVBaseHolder* holder)
        : TKVBaseLemmaMatchCapableList(
            holder, [](TKVBaseDataClass* l) { return std::make_unique<WordEntry>(l); }, CurrentSignature(0),
            kv::lkWordList, 5)
    {
    }
    // Adds a blank entry keyed by the word, then sets the frequency of the entry at the returned
    // index.
    void add(const QString& w, int32_t f) { entry(AddABlankEntryWithMainWord(w))->freq = f; }
    WordEntry* entry(int32_t i) const { return static_cast<WordEntry*>(Items(i)); }
};

inline TTextsett_rec32 hubTextSettings()
{
    TTextsett_rec32 s {};
    GetTextSettings(s);
    return s;
}

class TestHolder : public TKelvaneholder {
public:
    // The list is registered first and kept as a typed pointer; RegisterBaseLists is then called
    // here, because its override needs list to be set.
    TestHolder()
        : TKelvaneholder({}, {}, {}, hubTextSettings(), false, false)
    {
        list = static_cast<WordList*>(RegisterList(std::make_unique<WordList>(this)));
        kwSettings.SetAllDefaults();
        RegisterBaseLists();
    }
    void RegisterBaseLists() override
    {
        TKelvaneholder::RegisterBaseLists();
        fKVBaseLists.Add(list, {});
    }
    bool SaveToStream(kv::StreamWriter& s) override
    {
        // The main-list count goes into the holder record before anything is written, so the count
        // stored at offset 56 of the record matches the list. failAfterHeader then fails the save
        // before this override's blocks are written.
        SetKelvaneHolderMainListCount(list->Count());
        if (failAfterHeader)
            return false;
        return TKelvaneholder::SaveToStream(s) && fNotes.SaveToStream(s) && SavedTextSettings(s)
            && list->SaveToStream(s) && KWSettingsSaved(s, kwSettings) && SavedColours(s);
    }
    bool ReadWholeFromStream(kv::StreamReader& s) override
    {
        if (!TKelvaneholder::ReadWholeFromStream(s))
            return false;
        return fNotes.ReadFromStream(s) && ReadTextSettings(s) && list->ReadFromStream(s)
            && KWSettingsRead(s, kwSettings) && ReadColours(s);
    }

    WordList* list = nullptr;
    KV_keywords_settings_type32 kwSettings {};
    bool failAfterHeader = false;
};

} // namespace holder_test
