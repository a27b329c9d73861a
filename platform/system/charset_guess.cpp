#include "charset_guess.h"

#include "codepages.h"

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <algorithm>
#include <memory>

namespace kv {

namespace {

struct DetectorCloser {
    void operator()(UCharsetDetector* d) const { ucsdet_close(d); }
};
struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// The bytes read in the ICU converter `name`; false when it cannot be opened.
bool decodeWith(const char* name, const char* data, size_t n, QString& out)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(name, &status));
    if (U_FAILURE(status))
        return false;
    out.resize(qsizetype(n) * 2 + 2);
    status = U_ZERO_ERROR;
    const int32_t got = ucnv_toUChars(conv.get(), reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
        data, int32_t(n), &status);
    if (U_FAILURE(status))
        return false;
    out.resize(got);
    return true;
}

} // namespace

QString guessCharset(const char* data, size_t n, int* confidence)
{
    if (confidence)
        *confidence = 0;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, DetectorCloser> detector(ucsdet_open(&status));
    if (U_FAILURE(status) || n == 0)
        return {};
    ucsdet_setText(detector.get(), data, int32_t(std::min(n, kSampleBytes)), &status);
    int32_t found = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &found, &status);
    if (U_FAILURE(status))
        return {};
    // The best guess that is not UTF-16 or UTF-32 (matches come best first).
    for (int32_t i = 0; i < found; ++i) {
        UErrorCode s = U_ZERO_ERROR;
        const char* name = ucsdet_getName(matches[i], &s);
        if (U_FAILURE(s) || !name)
            continue;
        const QString charset = QString::fromLatin1(name);
        if (charset.startsWith(QLatin1String("UTF-16")) || charset.startsWith(QLatin1String("UTF-32")))
            continue;
        if (confidence)
            *confidence = ucsdet_getConfidence(matches[i], &s);
        return charset;
    }
    return {};
}

CodePageCheck checkTextInCodePage(int codePage, const char* data, size_t n)
{
    CodePageCheck check;
    check.invalidByte = firstInvalidByte(codePage, data, n);
    if (check.invalidByte >= 0) {
        check.held = false;
        return check;
    }
    int confidence = 0;
    QString guess = guessCharset(data, n, &confidence);
    if (guess.isEmpty() || confidence < kGoodConfidence)
        return check;
    if (guess == QLatin1String("ISO-8859-1"))
        guess = QStringLiteral("windows-1252");
    // Only what the two readings share is compared: a sample may end inside a character.
    const size_t sample = std::min(n, kSampleBytes);
    QString asPage;
    QString asGuess;
    if (!decodeCodePage(codePage, data, sample, asPage)
        || !decodeWith(guess.toLatin1().constData(), data, sample, asGuess))
        return check;
    bool same = asPage == asGuess;
    if (!same && sample < n) {
        const qsizetype common = std::max<qsizetype>(0, std::min(asPage.size(), asGuess.size()) - 4);
        same = QStringView(asPage).left(common) == QStringView(asGuess).left(common);
    }
    if (same)
        return check;
    check.held = false;
    check.looksLike = guess;
    check.confidence = confidence;
    return check;
}

} // namespace kv
