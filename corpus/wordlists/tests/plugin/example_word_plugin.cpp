// An example word plug-in (interface in docs/formats.md, "Word-list plug-in"):
// "color" becomes "colour" (in either case), "nil" is dropped, a word of more
// than 200 units is doubled (to show the second call with a larger buffer),
// and every other word stays as it is.
#include <cstdint>
#include <cstring>
#include <string>

extern "C" __attribute__((visibility("default"))) int32_t WordlistChangeWord(const char16_t* word,
    int32_t length, uint32_t /*lcid*/, int32_t /*width*/, char16_t* out, int32_t out_capacity)
{
    std::u16string w(word, size_t(length));
    std::u16string answer;
    if (w == u"nil" || w == u"NIL")
        return -1;
    if (w == u"color")
        answer = u"colour";
    else if (w == u"COLOR")
        answer = u"COLOUR";
    else if (w.size() > 200)
        answer = w + w;
    else
        answer = w;
    if (int32_t(answer.size()) <= out_capacity)
        std::memcpy(out, answer.data(), answer.size() * sizeof(char16_t));
    return int32_t(answer.size());
}
