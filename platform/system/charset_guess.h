#pragma once
// Whether a text without a byte-order mark is really a text of the code page it
// is about to be read in, before something is made from it (a copy, a rewrite).
//
// A text is not held by the page when
//  - a byte of it is one the page leaves undefined, or starts a broken or unmapped
//    sequence (kv::firstInvalidByte), or
//  - it reads as another encoding (kv::looksLikeOtherEncoding: valid UTF-8 with
//    non-ASCII bytes, or the charset detector's confident reading that gives other
//    characters than the page does).
// Pure ASCII is held by every page.
#include <QByteArray>
#include <QString>

#include <cstddef>

namespace kv {

struct CodePageCheck {
    bool held = true;
    qsizetype invalidByte = -1; // the first byte the page cannot read, -1 when none
    QString looksLike; // the detector's name of the encoding the text reads as instead
    int confidence = 0; // the detector's confidence in it, 0-100
};

CodePageCheck checkTextInCodePage(int codePage, const char* data, size_t n);

// Whether a text may be rewritten in place after being read (decodeTextFile) with
// ansiCodePage: empty when nothing speaks against it, else the reason. A text with a
// mark or valid UTF-8 is read as it is; one read in the page must be held by it
// (checkTextInCodePage). *looksLike (when given) receives the encoding it reads as.
QString whyNotRewrittenInPlace(const QByteArray& bytes, int ansiCodePage, QString* looksLike = nullptr);

} // namespace kv
