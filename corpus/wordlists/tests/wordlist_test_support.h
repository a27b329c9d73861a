#pragma once
// Word lists made for the tests, and word-list streams in the older layouts.
#include "wordlist.h"

#include "kv_string_forms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>

namespace wordlist_test {

struct Word {
    const char* w;
    int32_t freq;
    int32_t texts = 1;
    float dispersion = 0.0f;
    const char* prefix = "";
    const char* suffix = "";
};

inline void addWords(TKVWordList& list, std::initializer_list<Word> words)
{
    for (const Word& x : words) {
        auto made = list.NewEntry();
        auto* e = static_cast<TWordlistEntry*>(made.get());
        e->data.w = QString::fromUtf8(x.w);
        e->data.freq = x.freq;
        e->data.n_files = x.texts;
        e->data.dispersion = x.dispersion;
        e->data.setPrefix(QString::fromUtf8(x.prefix));
        e->data.setSuffix(QString::fromUtf8(x.suffix));
        list.Add(std::move(made));
    }
    list.SortAlphabeticallyAscending();
}

inline QStringList words(const TKVWordList& list)
{
    QStringList out;
    for (int32_t i = 0; i < list.Count(); ++i)
        out << list.Entry(i)->data.prefix() + list.Entry(i)->data.w + list.Entry(i)->data.suffix();
    return out;
}

inline QStringList byFrequency(const TKVWordList& list)
{
    QStringList out;
    for (int32_t i = 0; i < list.Count(); ++i)
        out << list.WordlistData(true, i).w;
    return out;
}

inline QByteArray saved(TKVWordList& list)
{
    QByteArray bytes;
    kv::StreamWriter w(bytes);
    EXPECT_TRUE(list.SaveToStream(w));
    return bytes;
}

// An entry that writes the older layouts: 8 bytes (no dispersion) up to layout
// 21, the word only up to layout 10.
class OldLayoutEntry : public TWordlistEntry {
public:
    using TWordlistEntry::TWordlistEntry;
    static inline int32_t layout = 21;
    bool SaveToStream(kv::StreamWriter& w) const override
    {
        bool ok = w.writeInt32(data.n_files) && w.writeInt32(data.freq);
        if (layout >= 22)
            ok = ok && w.writeSingle(data.dispersion);
        ok = ok && kv::WriteUnknownLengthPointer(w, data.w);
        if (layout >= 11)
            ok = ok && kv::WriteUnknownLengthPointer(w, data.prefix())
                && kv::WriteUnknownLengthPointer(w, data.suffix());
        return ok;
    }
};

// A word-list stream in an older layout, as an older writer stored it.
inline QByteArray oldLayoutStream(int32_t layout, std::initializer_list<Word> ws)
{
    TKVBaseHolder holder;
    TKVWordList list(
        &holder, [](TKVBaseDataClass* l) { return std::make_unique<OldLayoutEntry>(l); }, 0x0037564B, 0);
    OldLayoutEntry::layout = layout;
    addWords(list, ws);
    list.DoAnyFreqSorting();
    QByteArray bytes;
    kv::StreamWriter w(bytes);
    w.writeUInt8(0);
    w.writeInt32(list.Count());
    for (int32_t row : list.fFreqNums)
        w.writeInt32(row);
    list.version = layout;
    EXPECT_TRUE(list.TKVBaseLemmaMatchCapableList::SaveToStream(w));
    // The list block (after the byte, the count and the order) holds the layout;
    // the base writes at least 1 there, older files may hold 0.
    const qsizetype block = 5 + 4 * qsizetype(list.Count());
    std::memcpy(bytes.data() + block, &layout, 4);
    return bytes;
}

} // namespace wordlist_test
