#pragma once
// What the word-list making tests share: texts as the reader hands them over
// (chunkOf), the settings they start from (defaults), an empty holder, the
// counts of a list (countsOf) and a list made from a few texts (makeFrom).
// Include it and write `using namespace make_wordlist_test;`.
#include "word_counting.h"
#include "char_types.h"
#include "text_statistics.h"
#include "wordlist.h"

#include <QString>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace make_wordlist_test {

// A text as the reader hands it over: "<N>", "<V>" mark characters of kept
// tags 1 and 2, "<?>" a tag without a number, "§" a sentence end and "¶" a
// paragraph end marker.
struct Chunk {
    std::u16string text;
    std::vector<uint16_t> kinds;
};

inline Chunk chunkOf(const char* utf8)
{
    Chunk c;
    const QString s = QString::fromUtf8(utf8);
    c.text.assign(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
    c.kinds.assign(c.text.size() + 2, 0);
    kv::fillCharTypes(c.text.data(), c.text.size(), c.kinds.data());
    for (size_t i = 0; i < c.text.size(); ++i) {
        if (c.text[i] == u'§')
            c.kinds[i] = 0x8800 + 15;
        else if (c.text[i] == u'¶')
            c.kinds[i] = 0x8800 + 17;
        else if (c.text[i] == u'<' && i + 2 < c.text.size() && c.text[i + 2] == u'>') {
            const uint16_t k = c.text[i + 1] == u'N' ? 0x801 : c.text[i + 1] == u'V' ? 0x802 : 0x800;
            c.kinds[i] = c.kinds[i + 1] = c.kinds[i + 2] = k;
            i += 2;
        }
    }
    return c;
}

inline TWordlistMakeSettings defaults()
{
    TWordlistMakeSettings s;
    s.wl.minWordLength = 1;
    s.wl.maxWordLength = 49;
    s.wl.minFrequency = 1;
    s.wl.sttrSection = 1000;
    return s;
}

inline std::unique_ptr<T_WholeWordlistHolder> newHolder()
{
    return std::make_unique<T_WholeWordlistHolder>(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
        TOnFileInformation {}, uint8_t(kv::lkWordList), false, false);
}

// word (prefix + word) -> (frequency, texts)
using Counts = std::map<QString, std::pair<int32_t, int32_t>>;

inline Counts countsOf(const TKVWordList& list)
{
    Counts out;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const auto& d = list.Entry(i)->data;
        out[d.prefix() + d.w + d.suffix()] = { d.freq, d.n_files };
    }
    return out;
}

struct Made {
    Counts counts;
    std::vector<TOne_text_stats_rec> texts;
};

inline Made makeFrom(const std::vector<const char*>& texts, const TWordlistMakeSettings& s)
{
    TWordlistTree tree(s);
    Made m;
    for (size_t t = 0; t < texts.size(); ++t) {
        Chunk c = chunkOf(texts[t]);
        tree.StartText(int32_t(t + 1));
        EXPECT_TRUE(tree.Processed_Buffer(c.text.data(), c.kinds.data(), int64_t(c.text.size()), 0));
        m.texts.push_back(tree.EndText(int64_t(c.text.size())));
    }
    auto h = newHolder();
    tree.MakeEntries(*h->fWLWords);
    m.counts = countsOf(*h->fWLWords);
    return m;
}

using P = std::pair<int32_t, int32_t>;

} // namespace make_wordlist_test
