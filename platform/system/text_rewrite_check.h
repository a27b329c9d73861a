#pragma once
// The check made before a text without a byte-order mark is rewritten in place.
#include <QByteArray>
#include <QString>

namespace kv {

// Detector confidence (of 100) from which a text counts as written in the detected encoding.
inline constexpr int kGoodCharsetConfidence = 50;

// Whether a text may be rewritten in place after being read (decodeTextFile) with
// ansiCodePage: empty when nothing speaks against it, else the reason. A text with a mark,
// valid UTF-8 or pure ASCII is read as it is. A text read in the page is refused when the
// page leaves one of its bytes undefined, or when ICU's charset detector reads it with good
// confidence as another encoding that gives other characters than the page does; *looksLike
// (when given) then receives that encoding's name.
QString whyNotRewrittenInPlace(const QByteArray& bytes, int ansiCodePage, QString* looksLike = nullptr);

} // namespace kv
