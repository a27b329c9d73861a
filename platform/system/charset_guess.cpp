/*
 * Decides whether bytes read in a code page really belong to it, first by looking for bytes the
 * page cannot read and then by asking whether the text reads as another encoding.
 * whyNotRewrittenInPlace turns that check into a reason for the user, but only for text that
 * decodeTextFile would read in the page.
 */
#include "charset_guess.h"

#include "ansi_text.h"
#include "codepages.h"

namespace kv {

CodePageCheck checkTextInCodePage(int codePage, const char* data, size_t n)
{
    CodePageCheck check;
    // An unreadable byte settles it, so the more costly detector is only asked about text the page
    // can read byte for byte.
    check.invalidByte = firstInvalidByte(codePage, data, n);
    if (check.invalidByte >= 0) {
        check.held = false;
        return check;
    }
    EncodingGuess guess;
    if (looksLikeOtherEncoding(data, n, codePage, &guess)) {
        check.held = false;
        check.looksLike = guess.charset;
        check.confidence = guess.confidence;
    }
    return check;
}

QString whyNotRewrittenInPlace(const QByteArray& bytes, int ansiCodePage, QString* looksLike)
{
    TextEncodingInfo info;
    // Decoded only to learn how the bytes would be read; texts with a mark or read as UTF-8 are
    // never checked against the page.
    decodeTextFile(bytes, ansiCodePage, &info);
    if (info.encoding != TextEncoding::CodePage)
        return {};
    const char* data = bytes.constData();
    const auto n = size_t(bytes.size());
    const CodePageCheck check = checkTextInCodePage(info.codePage, data, n);
    if (check.held)
        return {};
    // The index can be n when the re-encoded text is longer than the input, so the byte shown is
    // then 0. The byte is printed as two lowercase hex digits, e.g. 10 as "0a".
    if (check.invalidByte >= 0)
        return QStringLiteral("byte 0x%1 at %2 is not a character of code page %3")
            .arg(check.invalidByte < qsizetype(n) ? int(uint8_t(data[check.invalidByte])) : 0, 2, 16, QChar('0'))
            .arg(check.invalidByte)
            .arg(info.codePage);
    if (looksLike)
        *looksLike = check.looksLike;
    return QStringLiteral("it reads as %1 (confidence %2 of 100), not as code page %3")
        .arg(check.looksLike)
        .arg(check.confidence)
        .arg(info.codePage);
}

} // namespace kv
