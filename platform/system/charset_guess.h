#pragma once
// Whether a text without a byte-order mark is really a text of the code page it
// is about to be read in, before something is made from it (a copy, a rewrite).
//
// A text is not held by the page when
//  - a byte of it is one the page leaves undefined, or starts a broken or unmapped
//    sequence (kv::firstInvalidByte), or
//  - the charset detector (ICU ucsdet, over the first kSampleBytes) names another
//    encoding with a confidence of at least kGoodConfidence, and reading the bytes
//    in that encoding gives another text than reading them in the page. Guesses of
//    UTF-16 and UTF-32 are left out (the suite decides those by its own rules), and
//    ISO-8859-1 is read as its superset windows-1252.
// A guess that reads the bytes exactly as the page does changes nothing and is not
// a mismatch, so pure ASCII and texts that agree in both are always held.
#include <QString>

#include <cstddef>

namespace kv {

struct CodePageCheck {
    bool held = true;
    qsizetype invalidByte = -1; // the first byte the page cannot read, -1 when none
    QString looksLike; // the detector's name of the encoding the text reads as instead
    int confidence = 0; // the detector's confidence in it, 0-100
};

constexpr int kGoodConfidence = 50;
constexpr size_t kSampleBytes = 64 * 1024;

CodePageCheck checkTextInCodePage(int codePage, const char* data, size_t n);

// The detector's best guess for the bytes (ICU's charset name) and its confidence
// (0-100); an empty name when it has none.
QString guessCharset(const char* data, size_t n, int* confidence = nullptr);

} // namespace kv
