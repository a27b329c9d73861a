#include "additional_search_engine.h"

#include <vector>

namespace kv {

TAdditionalSearchAndDoEngine::TAdditionalSearchAndDoEngine(uint32_t anLCID)
    : TWLSearchAndDo(anLCID)
{
}

int64_t TAdditionalSearchAndDoEngine::SearchWindow(
    const char16_t* window, qsizetype n, const TSearchWordItem& item, TSearchFoundProc onFound)
{
    if (!window || n <= 0)
        return 0;
    PrepareFirst(window, n, std::move(onFound));
    return SearchAndDo(item, 0);
}

int64_t TAdditionalSearchAndDoEngine::SearchWindowIgnoringTags(
    const char16_t* window, qsizetype n, const TSearchWordItem& item, TSearchFoundProc onFound)
{
    if (!window || n <= 0)
        return 0;
    std::u16string plain;
    std::vector<qsizetype> at; // offset in the window of each unit of plain
    plain.reserve(size_t(n));
    for (qsizetype i = 0; i < n; ++i) {
        if (window[i] == settings.tagOpen) {
            qsizetype j = i + 1;
            while (j < n && j - i <= settings.tagSpan && window[j] != settings.tagClose)
                ++j;
            if (j < n && window[j] == settings.tagClose) {
                i = j;
                continue;
            }
        }
        plain.push_back(window[i]);
        at.push_back(i);
    }
    if (plain.empty())
        return 0;
    PrepareFirst(plain.data(), qsizetype(plain.size()), [&](const TSearchFoundRec& f) {
        TSearchFoundRec mapped = f;
        mapped.text = window;
        mapped.position = at[size_t(f.position)];
        const qsizetype last = at[size_t(f.position + f.length - 1)];
        mapped.length = last + 1 - mapped.position;
        return onFound ? onFound(mapped) : true;
    });
    return SearchAndDo(item, 0);
}

} // namespace kv
