#include "text_case.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <cstdint>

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

namespace {

// Appends the folded form of n units (fewer than 2^31) to out; false when the
// normaliser fails.
bool appendFolded(const icu::Normalizer2& nfc, const char16_t* s, qsizetype n, QString& out)
{
    const icu::UnicodeString text(false, s, int32_t(n));
    UErrorCode status = U_ZERO_ERROR;
    // The part up to the first character that may change is folded already.
    const int32_t yes = nfc.spanQuickCheckYes(text, status);
    if (U_FAILURE(status))
        return false;
    out.append(QStringView(s, yes));
    if (yes == n)
        return true;
    const icu::UnicodeString rest(false, s + yes, int32_t(n - yes));
    const icu::UnicodeString folded = nfc.normalize(rest, status);
    if (U_FAILURE(status))
        return false;
    out.append(QStringView(folded.getBuffer(), folded.length()));
    return true;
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
        if (start == 0 && end == n) {
            const icu::UnicodeString whole(false, src, int32_t(n));
            if (nfc->isNormalized(whole, status) && U_SUCCESS(status))
                return text; // already folded: share the text
        }
        if (out.isEmpty())
            out.reserve(n);
        if (!appendFolded(*nfc, src + start, end - start, out))
            return text;
        start = end;
    }
    return out;
}

} // namespace detail

QString foldPrecomposed(const QString& text)
{
    return detail::foldPrecomposedInSlices(text, qsizetype(1) << 30);
}

namespace {

// Units that are their own composition run and are left alone by folding:
// everything below U+0300, and the characters the normaliser calls inert.
class Untouched {
public:
    Untouched()
    {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
        for (char32_t c = 0; c < 0x10000; ++c) {
            const bool yes = c < 0x300 || (nfc && (c & 0xF800) != 0xD800 && nfc->isInert(UChar32(c)));
            if (yes)
                bits_[c >> 6] |= uint64_t(1) << (c & 63);
        }
    }
    // True when every unit of the text is untouched.
    bool all(const char16_t* p, qsizetype n) const
    {
        qsizetype i = 0;
        for (; i + 16 <= n; i += 16) {
            char16_t top = 0;
            for (int j = 0; j < 16; ++j)
                top |= p[i + j]; // an upper bound of the largest unit, cheap to gather
            if (top >= 0x300 && !each(p + i, 16))
                return false;
        }
        return each(p + i, n - i);
    }

private:
    bool each(const char16_t* p, qsizetype n) const
    {
        for (qsizetype i = 0; i < n; ++i)
            if (!((bits_[p[i] >> 6] >> (p[i] & 63)) & 1))
                return false;
        return true;
    }
    uint64_t bits_[0x10000 / 64] = {};
};

const Untouched& untouched()
{
    static const Untouched table;
    return table;
}

} // namespace

void PrecomposedFolder::fold(QStringView piece, bool last, QString& out)
{
    if (piece.isEmpty() && !last)
        return;
    const char16_t* p = reinterpret_cast<const char16_t*>(piece.utf16());
    const Untouched& plain = untouched();
    if (plain.all(reinterpret_cast<const char16_t*>(pending_.utf16()), pending_.size())
        && plain.all(p, piece.size())) {
        // Each character is its own run; only the last one may still get
        // marks from the next piece.
        const qsizetype cut = last ? piece.size() : piece.size() - 1;
        out.append(pending_);
        out.append(piece.left(cut));
        pending_.resize(0);
        pending_.append(piece.mid(cut));
        return;
    }
    pending_.append(piece);
    const char16_t* src = reinterpret_cast<const char16_t*>(pending_.utf16());
    const qsizetype n = pending_.size();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    qsizetype cut = n;
    if (!last) {
        // Keep back from where the last composition run starts.
        cut = n - 1;
        while (cut > 0 && (isLow(src[cut]) || (nfc && !nfc->hasBoundaryBefore(codePointAt(src, cut, n)))))
            --cut;
    }
    if (!nfc || !appendFolded(*nfc, src, cut, out))
        out.append(QStringView(src, cut));
    pending_.remove(0, cut);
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

bool hasOwnCapitals(const QByteArray& locale)
{
    qsizetype end = 0;
    while (end < locale.size() && locale[end] != '_' && locale[end] != '-')
        ++end;
    const QByteArray language = locale.left(end).toLower();
    return language == "tr" || language == "az" || language == "lt" || language == "el";
}

void upperInPlace(char16_t* text, size_t n, const QByteArray& locale)
{
    if (!hasOwnCapitals(locale)) {
        mapInPlace<true>(text, n);
        return;
    }
    const char* name = locale.constData();
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if (c < 0x80 && c != u'i') {
            if (c >= u'a' && c <= u'z')
                text[i] = c ^ 0x20;
            continue;
        }
        const size_t units = (isHigh(c) && i + 1 < n && isLow(text[i + 1])) ? 2 : 1;
        if (units == 1 && (isHigh(c) || isLow(c)))
            continue; // a lone surrogate half
        UChar out[8];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t len = u_strToUpper(out, 8, reinterpret_cast<const UChar*>(text + i), int32_t(units), name, &status);
        if (U_SUCCESS(status) && size_t(len) == units) {
            text[i] = out[0];
            if (units == 2)
                text[i + 1] = out[1];
        } else {
            mapInPlace<true>(text + i, units); // a capital of another length: the one-to-one one
        }
        i += units - 1;
    }
}

} // namespace kv
