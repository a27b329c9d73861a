#pragma once
// A list of search words read from a file (one per line) and searched for in
// one text, word by word: the search side of the highlighter. Each word keeps
// its hits (offset and length in the text, left to right), so a caller can
// colour them, count them, plot their positions and step from one to the next.
//
// Use: TSimpleSearchlist list(DefaultSimpleSearchSettings(), lcid);
//      list.LoadFromFile(name); list.SearchText(text, progress);
//      then Count(), GetATypedInSW(i), Hits(i), CountAndFirstPosOfKWPositions(i).
// Words are in the suite's search syntax (search_syntax.h) and are searched as
// word searches (whole words, tags skipped) through the runtime's engine.
#include "search_engine.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace kv {

struct TSimpleSearchSettings {
    bool caseSensitive = false;
    bool wholeWords = true;
    bool splitAtSlashes = true; // "a/b" on one line gives two words
    char16_t tagOpen = u'<';
    char16_t tagClose = u'>';
};

// Case ignored, whole words, alternatives split, tags in "<" and ">".
TSimpleSearchSettings DefaultSimpleSearchSettings();

class TSimpleSearchlist {
public:
    struct THit {
        qsizetype position;
        qsizetype length;
    };

    explicit TSimpleSearchlist(
        const TSimpleSearchSettings& settings = DefaultSimpleSearchSettings(), uint32_t anLCID = 1033);

    // Reads the words of a text file (UTF-16 or UTF-8 with a mark, UTF-8, or the
    // language's ANSI code page), one per line; empty lines and repeats are
    // skipped. False when the file cannot be read; the list is then empty.
    bool LoadFromFile(const QString& fileName);
    void LoadFromAStringlist(const QStringList& words);
    void Clear();

    int Count() const { return fItems.Count(); }
    QString GetATypedInSW(int i) const;

    // Searches the text for every word, in list order, replacing earlier hits.
    // progress (when given) gets the percentage done after each word and stops
    // the search by answering false. Answers the number of hits of all words.
    int64_t SearchText(std::u16string_view text, const std::function<bool(int)>& progress = {});

    const std::vector<THit>& Hits(int i) const;
    // The word's number of hits and the offset of its first one (-1 when none).
    std::pair<int64_t, qsizetype> CountAndFirstPosOfKWPositions(int i) const;
    int64_t HighlightsFoundCount() const;
    // The offsets of all hits of all words, ascending.
    std::vector<qsizetype> KeyWordPositionsAsArray() const;

private:
    TSimpleSearchSettings fSettings;
    TSearchWordItems fItems;
    std::vector<std::vector<THit>> fHits;
};

} // namespace kv
