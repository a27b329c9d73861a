#include "text_case.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kv {

namespace {

bool isHigh(char16_t c)
{
    return (c & 0xFC00) == 0xD800;
}

bool isLow(char16_t c)
{
    return (c & 0xFC00) == 0xDC00;
}

UChar32 codePointAt(const char16_t* s, qsizetype i, qsizetype n)
{
    if (isHigh(s[i]) && i + 1 < n && isLow(s[i + 1]))
        return 0x10000 + ((UChar32(s[i]) - 0xD800) << 10) + (UChar32(s[i + 1]) - 0xDC00);
    return s[i];
}

template <bool Upper> void mapInPlace(char16_t* text, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {
            if (Upper ? (c >= u'a' && c <= u'z') : (c >= u'A' && c <= u'Z'))
                text[i] = c ^ 0x20;
            continue;
        }
        if (isHigh(c) && i + 1 < n && isLow(text[i + 1])) {
            const UChar32 cp = 0x10000 + ((UChar32(c) - 0xD800) << 10) + (UChar32(text[i + 1]) - 0xDC00);
            const UChar32 m = Upper ? u_toupper(cp) : u_tolower(cp);
            if (m >= 0x10000) {
                text[i] = char16_t(0xD800 + ((m - 0x10000) >> 10));
                text[i + 1] = char16_t(0xDC00 + ((m - 0x10000) & 0x3FF));
            }
            ++i;
            continue;
        }
        if (isHigh(c) || isLow(c))
            continue;
        const UChar32 m = Upper ? u_toupper(c) : u_tolower(c);
        // A BMP character whose simple mapping leaves the BMP, or lands on a
        // surrogate, would change the length: it stays as it is.
        if (m < 0x10000 && (m & 0xF800) != 0xD800)
            text[i] = char16_t(m);
    }
}

template <bool Upper> QString mapCopy(const QString& text)
{
    QString out = text;
    mapInPlace<Upper>(reinterpret_cast<char16_t*>(out.data()), size_t(out.size()));
    return out;
}

} // namespace

namespace detail {

QString foldPrecomposedInSlices(const QString& text, qsizetype maxSlice)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !nfc)
        return text;
    const char16_t* src = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    if (maxSlice < 2)
        maxSlice = 2;
    QString out;
    qsizetype start = 0;
    while (start < n) {
        // Each slice ends where a new composition run starts, so no base
        // letter is cut off from its marks.
        qsizetype end = n;
        if (n - start > maxSlice) {
            end = start + maxSlice;
            while (end > start && (isLow(src[end]) || !nfc->hasBoundaryBefore(codePointAt(src, end, n))))
                --end;
            if (end == start) {
                // One run longer than a slice: cut it anyway, between code points.
                end = start + maxSlice;
                if (isLow(src[end]) && end - 1 > start)
                    --end;
            }
        }
        const icu::UnicodeString slice(false, src + start, int32_t(end - start));
        status = U_ZERO_ERROR;
        if (nfc->isNormalized(slice, status) && U_SUCCESS(status)) {
            if (start == 0 && end == n)
                return text; // already folded: share the text
            if (out.isEmpty())
                out.reserve(n);
            out.append(QStringView(src + start, end - start));
        } else {
            status = U_ZERO_ERROR;
            const icu::UnicodeString folded = nfc->normalize(slice, status);
            if (U_FAILURE(status))
                return text;
            if (out.isEmpty())
                out.reserve(n);
            out.append(QStringView(folded.getBuffer(), folded.length()));
        }
        start = end;
    }
    return out;
}

} // namespace detail

QString foldPrecomposed(const QString& text)
{
    return detail::foldPrecomposedInSlices(text, qsizetype(1) << 30);
}

QString upperKeepLength(const QString& text)
{
    return mapCopy<true>(text);
}

QString lowerKeepLength(const QString& text)
{
    return mapCopy<false>(text);
}

void upperInPlace(char16_t* text, size_t n)
{
    mapInPlace<true>(text, n);
}

void lowerInPlace(char16_t* text, size_t n)
{
    mapInPlace<false>(text, n);
}

} // namespace kv
