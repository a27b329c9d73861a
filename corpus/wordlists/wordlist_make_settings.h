#pragma once
// The settings a word list is made with (word_counting.h): the stored
// word-list settings and what the hub, the text settings and the caller add.
#include "kvhub7_records.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// What is counted of a tagged word.
enum TWordListTagTreatment : uint8_t {
    wltt_words_only = 0, // the word; tags are ignored
    wltt_tag_as_prefix = 1, // the word with its tag as prefix
    wltt_tag_instead = 2, // the tag in place of the word
    wltt_only_tagged = 3, // only words with a tag, with the tag as prefix
};

// The word plug-in: given a word, answers the word to count instead, or null
// to drop it. Wrapped by TWordPlugin (wordlist_plugin.h); any callable will do.
using TWordChanger = std::function<std::optional<QString>(const QString& word)>;

// How a list is made: the word-list settings and what the hub and the text
// settings add to them.
struct TWordlistMakeSettings {
    TWordlist_settings_rec wl {}; // lengths, frequency and text limits, case
    int32_t maxTextsPerWord = 0; // 0 or less: no limit
    bool includeNumbers = false; // numbers kept as themselves, not "#"
    bool exactWordLength = false; // longer words are dropped, not cut
    uint8_t tagTreatment = wltt_words_only;
    uint32_t lcid = 1033;
    // A continuous stop list: true for a word that is not counted at all.
    std::function<bool(const QString& word)> isStopWord;
    // The display text of kept tag n (from 1), when the tag list names one;
    // empty: the tag's own text is shown. Called from the cutting threads, so
    // it must be safe to call from several at once.
    std::function<QString(int tagNumber)> tagDisplay;
    // Byte offsets dividing the whole corpus into dispersion divisions (the
    // first division starts at 0); empty: no dispersion.
    std::vector<int64_t> byteDivisions;
    TWordChanger changeWord;
};
