#pragma once
// The second search engine of the zudoverancer: it looks for context and
// exclusion words inside a window of one zudoverance line (a stretch of the
// line, not the whole text), with the word-search rules of TWLSearchAndDo
// (whole words, case ignored unless an item asks, tags skipped).
//
//   TAdditionalSearchAndDoEngine e(lcid);
//   e.SearchWindow(line.utf16() + from, to - from, item, [](const TSearchFoundRec& f) { ... });
//
// Offsets in the hits are relative to the window's first unit. Nothing
// outside the window is read, and the window is never written to.
#include "search_engine.h"

#include <QString>

namespace kv {

class TAdditionalSearchAndDoEngine : public TWLSearchAndDo {
public:
    explicit TAdditionalSearchAndDoEngine(uint32_t anLCID);

    // The span position (relative to the hit at 50) a context word must stand
    // at; 0 when any position in the window will do.
    int32_t context_exact_gap_required = 0;
    void SetContext_exact_gap_required(int32_t gap) { context_exact_gap_required = gap; }

    // Searches window[0, n) for the item; answers the number of hits reported.
    int64_t SearchWindow(const char16_t* window, qsizetype n, const TSearchWordItem& item, TSearchFoundProc onFound);
    // The same over a copy of the window without its tags (from tagOpen to
    // tagClose); hits are reported at their offsets in the window itself.
    int64_t SearchWindowIgnoringTags(
        const char16_t* window, qsizetype n, const TSearchWordItem& item, TSearchFoundProc onFound);
};

} // namespace kv
