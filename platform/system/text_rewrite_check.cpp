/*
 * Decides whether a file read through a code page may be written back in place. It decodes the
 * bytes with decodeTextFile and objects only when they were read as a code page and contain bytes
 * above ASCII. It then refuses on the first byte the page leaves undefined. Finally it compares
 * the page's reading with the reading from ICU's charset detector, over at most the first
 * megabyte. guessCharset opens and closes its own detector and converter on each call, so no state
 * is shared.
 */
#include "text_rewrite_check.h"

#include "ansi_text.h"
#include "codepages.h"

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

namespace kv {

namespace {

// The best reading ICU's detector gives the bytes and its confidence (0-100); the
// characters that reading gives, when it can be decoded.
struct CharsetGuess {
    QString name;
    int confidence = 0;
    QString text;
};

// Returns an empty guess when the detector fails or names nothing, and a named guess with empty
// text when the converter cannot open or decode.
CharsetGuess guessCharset(const char* data, size_t n)
{
    CharsetGuess g;
    UErrorCode err = U_ZERO_ERROR;
    UCharsetDetector* d = ucsdet_open(&err);
    if (U_FAILURE(err))
        return g;
    // ICU takes int32_t lengths, so longer input is clamped to INT32_MAX bytes.
    const auto len = int32_t(std::min<size_t>(n, size_t(INT32_MAX)));
    ucsdet_setText(d, data, len, &err);
    const UCharsetMatch* m = U_SUCCESS(err) ? ucsdet_detect(d, &err) : nullptr;
    if (m && U_SUCCESS(err)) {
        g.name = QString::fromLatin1(ucsdet_getName(m, &err));
        g.confidence = ucsdet_getConfidence(m, &err);
    }
    ucsdet_close(d);
    // A failure while reading the match's name or confidence also discards the whole guess.
    if (g.name.isEmpty() || U_FAILURE(err))
        return {};
    // Reset so that the converter's status starts clean.
    err = U_ZERO_ERROR;
    UConverter* c = ucnv_open(g.name.toLatin1().constData(), &err);
    if (U_FAILURE(err))
        return g;
    // Gives room for two units per byte plus two; a decoding that needs more makes ucnv_toUChars
    // fail, and the text then stays empty.
    std::u16string out(size_t(len) * 2 + 2, u'\0');
    const int32_t got = ucnv_toUChars(c, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), data, len, &err);
    ucnv_close(c);
    if (U_SUCCESS(err))
        g.text = QString::fromUtf16(out.data(), got);
    return g;
}

} // namespace

QString whyNotRewrittenInPlace(const QByteArray& bytes, int ansiCodePage, QString* looksLike)
{
    TextEncodingInfo info;
    const QString text = decodeTextFile(bytes, ansiCodePage, &info);
    if (info.encoding != TextEncoding::CodePage)
        return {};
    const char* data = bytes.constData();
    const auto n = size_t(bytes.size());
    if (std::none_of(data, data + n, [](char c) { return uint8_t(c) > 0x7F; }))
        return {}; // ASCII reads alike in every page
    // A negative result means every byte is defined; an index at or past n is reported with the
    // byte value 00.
    const qsizetype bad = firstInvalidByte(info.codePage, data, n);
    if (bad >= 0)
        return QStringLiteral("byte 0x%1 at %2 is not a character of code page %3")
            .arg(bad < qsizetype(n) ? int(uint8_t(data[bad])) : 0, 2, 16, QChar('0'))
            .arg(bad)
            .arg(info.codePage);
    // The detector reads at most the first megabyte; a character its end cuts is left out
    // of the comparison.
    constexpr size_t kSample = size_t(1) << 20;
    const size_t sample = std::min(n, kSample);
    const CharsetGuess g = guessCharset(data, sample);
    // A weak or undecodable guess raises no objection.
    if (g.confidence < kGoodCharsetConfidence || g.text.isEmpty())
        return {};
    QString inPage = text;
    QString guessed = g.text;
    // When only a sample was detected, the page's reading is redone over that same sample. Four
    // units are then chopped from both readings, so a character cut by the sample's end is left
    // out of the comparison.
    if (sample < n) {
        decodeCodePage(info.codePage, data, sample, inPage);
        inPage.chop(4);
        guessed.chop(4);
    }
    if (guessed == inPage)
        return {};
    // looksLike is written only when the text is refused.
    if (looksLike)
        *looksLike = g.name;
    return QStringLiteral("it reads as %1 (confidence %2 of 100), not as code page %3")
        .arg(g.name)
        .arg(g.confidence)
        .arg(info.codePage);
}

} // namespace kv
