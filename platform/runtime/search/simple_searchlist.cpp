/*
 * Keeps the search words in a TSearchWordItems and, beside them, one vector of hits per word. The
 * loaders fill the words and size fHits to match. SearchText runs one word engine over the text,
 * one word at a time, and its callback appends each hit to the word the loop is on. Count, Hits
 * and the other queries then read fHits; Hits answers an empty vector for any index outside the
 * list.
 */
#include "simple_searchlist.h"

#include "ansi_text.h"
#include "codepages.h"

#include <algorithm>

namespace kv {

TSimpleSearchSettings DefaultSimpleSearchSettings()
{
    return {};
}

// The second argument of fItems decides whether a line such as "a/b" is split into separate words.
TSimpleSearchlist::TSimpleSearchlist(const TSimpleSearchSettings& settings, uint32_t anLCID)
    : fSettings(settings)
    , fItems(anLCID, settings.splitAtSlashes)
{
}

bool TSimpleSearchlist::LoadFromFile(const QString& fileName)
{
    // Clearing first means that a file that cannot be read leaves the list empty instead of
    // keeping the old words.
    Clear();
    QStringList lines;
    if (!loadTextFileLines(fileName, ansiCodePageForLcid(fItems.LCID), lines))
        return false;
    LoadFromAStringlist(lines);
    return true;
}

void TSimpleSearchlist::LoadFromAStringlist(const QStringList& words)
{
    // The flags are built once from the settings and apply to every word read.
    uint8_t flags = 0;
    if (fSettings.wholeWords)
        flags |= sw_whole_word;
    if (fSettings.caseSensitive)
        flags |= sw_case_sensitive;
    for (const QString& w : words)
        fItems.AddedSearchWords(w, flags);
    // AddedSearchWords skips empty lines and repeats, so the item count can be lower than the
    // number of lines; fHits is sized from the items so that indices line up.
    fHits.assign(size_t(fItems.Count()), {});
}

void TSimpleSearchlist::Clear()
{
    fItems.Clear();
    fHits.clear();
}

QString TSimpleSearchlist::GetATypedInSW(int i) const
{
    return (i >= 0 && i < Count()) ? fItems[i].typed : QString();
}

int64_t TSimpleSearchlist::SearchText(std::u16string_view text, const std::function<bool(int)>& progress)
{
    fHits.assign(size_t(Count()), {});
    TWLSearchAndDo engine(fItems.LCID);
    engine.settings.tagOpen = fSettings.tagOpen;
    engine.settings.tagClose = fSettings.tagClose;
    // The callback captures current by reference, so each hit goes to whichever word the loop
    // below is searching at that moment.
    int current = 0;
    engine.PrepareFirst(text, [&](const TSearchFoundRec& hit) {
        fHits[size_t(current)].push_back({ hit.position, hit.length });
        return true;
    });
    int64_t total = 0;
    for (current = 0; current < Count(); ++current) {
        total += engine.SearchAndDo(fItems[current], current);
        fItems[current].found = int64_t(fHits[size_t(current)].size());
        // Integer percentage: with 3 words, progress is called with 33, 66 and then 100. On a
        // false answer the later words keep the empty hit lists that the assign left.
        if (progress && !progress((current + 1) * 100 / Count()))
            break;
    }
    return total;
}

const std::vector<TSimpleSearchlist::THit>& TSimpleSearchlist::Hits(int i) const
{
    // A static empty vector gives a valid reference to return for a bad index.
    static const std::vector<THit> none;
    return (i >= 0 && size_t(i) < fHits.size()) ? fHits[size_t(i)] : none;
}

std::pair<int64_t, qsizetype> TSimpleSearchlist::CountAndFirstPosOfKWPositions(int i) const
{
    const auto& h = Hits(i);
    return { int64_t(h.size()), h.empty() ? qsizetype(-1) : h.front().position };
}

int64_t TSimpleSearchlist::HighlightsFoundCount() const
{
    int64_t total = 0;
    for (const auto& h : fHits)
        total += int64_t(h.size());
    return total;
}

std::vector<qsizetype> TSimpleSearchlist::KeyWordPositionsAsArray() const
{
    std::vector<qsizetype> all;
    for (const auto& h : fHits)
        for (const THit& x : h)
            all.push_back(x.position);
    // Hits are grouped by word, so the positions of different words interleave and have to be
    // sorted; positions shared by several words stay repeated.
    std::sort(all.begin(), all.end());
    return all;
}

} // namespace kv
