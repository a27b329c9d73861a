#pragma once
// A list entry for the tests of the list and holder classes: a word with a
// frequency, stored as an AString and an Int32. Header only: the tests that use it
// link the runtime.
#include "kv_base_classes.h"
#include "kv_string_forms.h"

#include <QString>

namespace kv::test {

class WordEntry : public TKVBaseListObject {
public:
    using TKVBaseListObject::TKVBaseListObject;
    QString word;
    int32_t freq = 0;

    QString GetAWordAsString(int) const override { return word; }
    void SetAWordAsString(int, const QString& w) override { word = w; }
    int32_t FrequencyNum() const override { return freq; }
    bool SaveToStream(kv::StreamWriter& w) const override
    {
        return kv::WriteAString(w, word) && w.writeInt32(freq);
    }
    bool ReadFromStream(kv::StreamReader& r) override
    {
        return kv::ReadAString(r, word) && r.readInt32(freq);
    }
};

} // namespace kv::test
