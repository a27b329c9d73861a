/*
 * Implements the rules described in unicode_detect.h. looksLikeUtf16 first settles byte-order
 * marks, length and trailing zero padding. It then walks the units once, feeding each unit to two
 * OrderCheck instances, one per byte order, while counting printable-ASCII pairs and zero bytes at
 * odd and even offsets. Those counts reject the text as 8-bit or choose between the passing
 * orders. IsTextUnicode wraps looksLikeUtf16 and accepts only little-endian.
 */
#include "unicode_detect.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <cstdint>

namespace kv {

namespace {

bool isPrintableAsciiByte(uint8_t b)
{
    return (b >= 0x20 && b <= 0x7E) || b == 0x09 || b == 0x0A || b == 0x0D;
}

bool isTextCodePoint(UChar32 c)
{
    if (c < 0x20)
        return c >= 0x09 && c <= 0x0D;
    if (c >= 0x7F && c <= 0x9F)
        return false;
    if (!u_isdefined(c))
        return false; // unassigned and non-characters
    return u_charType(c) != U_PRIVATE_USE_CHAR;
}

// Walks the units of one byte order and stops at the first that no text holds.
class OrderCheck {
public:
    explicit OrderCheck(bool bigEndian)
        : bigEndian_(bigEndian)
    {
    }

    // A lead unit waits in high_ until the next unit arrives, and the pair is then judged as one
    // code point. After the first failure every later unit is ignored.
    void feed(uint16_t u)
    {
        if (!ok_)
            return;
        if (pendingHigh_) {
            pendingHigh_ = false;
            if (!U16_IS_TRAIL(u)) {
                ok_ = false;
                return;
            }
            ok_ = isTextCodePoint(U16_GET_SUPPLEMENTARY(high_, u));
            return;
        }
        if (U16_IS_LEAD(u)) {
            pendingHigh_ = true;
            high_ = u;
            return;
        }
        if (U16_IS_TRAIL(u)) {
            ok_ = false;
            return;
        }
        ok_ = isTextCodePoint(u);
    }
    // A lead unit still waiting at the end fails the order, because its pair is incomplete.
    bool passed() const { return ok_ && !pendingHigh_; }
    bool bigEndian() const { return bigEndian_; }

private:
    bool bigEndian_;
    bool ok_ = true;
    bool pendingHigh_ = false;
    uint16_t high_ = 0;
};

} // namespace

bool looksLikeUtf16(const char* data, size_t n, bool* bigEndian)
{
    // Set first so that every return leaves a defined value.
    if (bigEndian)
        *bigEndian = false;
    if (!data || n < 2)
        return false;
    const auto* b = reinterpret_cast<const uint8_t*>(data);
    // The mark is checked before the length rules, so a lone 2-byte mark, or an odd length after a
    // mark, still counts as UTF-16.
    if (b[0] == 0xFF && b[1] == 0xFE)
        return true;
    if (b[0] == 0xFE && b[1] == 0xFF) {
        if (bigEndian)
            *bigEndian = true;
        return true;
    }
    if (n % 2 != 0 || n < 4)
        return false;

    size_t units = n / 2;
    // Trailing zero units are dropped because U+0000 would fail both orders; for example, 8 bytes
    // "G\0r\0\0\0\0\0" go from 4 units to 2.
    while (units > 0 && b[2 * units - 2] == 0 && b[2 * units - 1] == 0)
        --units;
    if (units == 0)
        return false;

    OrderCheck le(false), be(true);
    size_t asciiPairs = 0;
    size_t zeroOdd = 0; // zero bytes at odd offsets: high bytes when little-endian
    size_t zeroEven = 0; // zero bytes at even offsets: high bytes when big-endian
    for (size_t i = 0; i < units; ++i) {
        const uint8_t lo = b[2 * i];
        const uint8_t hi = b[2 * i + 1];
        // The same byte pair is read as one unit in each order, with the low byte first for
        // little-endian.
        le.feed(static_cast<uint16_t>(lo | (hi << 8)));
        be.feed(static_cast<uint16_t>(hi | (lo << 8)));
        if (isPrintableAsciiByte(lo) && isPrintableAsciiByte(hi))
            ++asciiPairs;
        zeroOdd += hi == 0;
        zeroEven += lo == 0;
    }

    // Rejects at three printable pairs in four or more: with 40 units, 30 pairs gives 120 >= 120.
    if (asciiPairs * 4 >= units * 3)
        return false;
    // Big-endian needs strictly more zero bytes at even offsets; a tie falls to little-endian.
    if (be.passed() && zeroEven > zeroOdd) {
        if (bigEndian)
            *bigEndian = true;
        return true;
    }
    return le.passed();
}

bool IsTextUnicode(const void* data, int size)
{
    if (size <= 0)
        return false;
    bool big = false;
    // size was checked to be positive above, so this cast cannot wrap a negative value.
    return looksLikeUtf16(static_cast<const char*>(data), static_cast<size_t>(size), &big) && !big;
}

} // namespace kv
