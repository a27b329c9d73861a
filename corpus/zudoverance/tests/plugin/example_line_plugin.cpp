// An example line plug-in (interface in docs/formats.md, "Zudoverance
// plug-in"): it keeps a line only when the word just before the hit is not
// "not", so "not good" is dropped and "very good" kept.
#include <cstdint>
#include <string>

extern "C" __attribute__((visibility("default"))) int32_t HandleZudoveranceLine(const char16_t* line,
    uint32_t midpoint, uint32_t /*hit_length*/, uint32_t /*byte_position*/, uint32_t /*lcid*/, uint32_t /*unicode*/,
    const char16_t* /*file_name*/)
{
    std::u16string l(line);
    if (midpoint > l.size())
        return 1;
    const std::u16string before = l.substr(0, midpoint);
    return before.size() >= 4 && before.compare(before.size() - 4, 4, u"not ") == 0 ? 0 : 1;
}
