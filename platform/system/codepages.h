#pragma once
// Conversion between bytes and UTF-16 text by Windows code-page number.
//
// Every conversion goes through ICU converters; the suite never uses iconv.
// Code pages are named by their Windows numbers (1252, 932, 65001, ...).
//
// Single-byte pages are byte-transparent: each of the 256 byte values decodes to
// exactly one UTF-16 unit, no two bytes to the same unit, and encoding that unit
// gives the byte back. Bytes 0x00-0x7F are always themselves. A byte the page
// leaves undefined decodes to U+00xx (its own value as a Latin-1 / C1 code), or,
// when another byte of the page already stands for U+00xx, to the private-use
// unit U+F700 + byte. So 0x81 in 1252 reads as U+0081 and writes back as 0x81.
//
// Multi-byte pages (932, 936, 949, 950, 65001, 1200, 1201) decode a broken or
// unmapped sequence to U+FFFD. When encoding, a character the page cannot hold
// becomes "?" (65001: U+FFFD for an unpaired surrogate) and the conversion is
// reported as lossy.
//
// Code page 0 (CP_ACP) means the process's ANSI code page and 1 (CP_OEMCP) its
// OEM code page; both default to 1252 and 850 and follow setSystemCodePages().
#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv {

constexpr int CP_ACP = 0;
constexpr int CP_OEMCP = 1;
constexpr int CP_UTF16LE = 1200;
constexpr int CP_UTF16BE = 1201;
constexpr int CP_UTF8 = 65001;

// True when the page (after resolving CP_ACP / CP_OEMCP) can be converted.
bool isKnownCodePage(int codePage);

// Every page isKnownCodePage() accepts, ascending (without 0 and 1).
std::vector<int> knownCodePages();

// A short English description for display, e.g. "Central European"; empty for
// an unknown page.
QString codePageName(int codePage);

// True for pages where one byte is always one character.
bool isSingleByteCodePage(int codePage);

// The process's ANSI and OEM pages, used for CP_ACP and CP_OEMCP. Unknown pages
// are ignored (the previous value stays).
int systemAnsiCodePage();
int systemOemCodePage();
void setSystemCodePages(int ansiCodePage, int oemCodePage);

// Decodes n bytes of the given page into out (replacing its content). False,
// with out emptied, for an unknown page.
bool decodeCodePage(int codePage, const char* data, size_t n, QString& out);
bool decodeCodePage(int codePage, const QByteArray& bytes, QString& out);

// Decodes the bytes of one page piece by piece, for files read in blocks. The
// pieces' results joined are what decodeCodePage() gives for all the bytes at
// once: a character cut between two pieces is completed by the next piece, and
// what is left incomplete after the last piece decodes as decodeCodePage()
// decodes it (U+FFFD).
class CodePageDecoder {
public:
    explicit CodePageDecoder(int codePage);
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    // False for an unknown page (decode() then does nothing and fails).
    bool isValid() const;
    // For a single-byte page, the unit of each of the 256 bytes; else null.
    const char16_t* singleByteUnits() const;
    // Appends the characters of the next n bytes to out; `last` marks the end
    // of the bytes. False (out as it was) when the conversion fails.
    bool decode(const char* data, size_t n, bool last, QString& out);

private:
    struct State;
    State* state_;
};

// Encodes text into the given page (out replaced). Characters the page cannot
// hold become "?" and set *lossy (cleared otherwise). False, with out emptied,
// for an unknown page.
bool encodeCodePage(int codePage, QStringView text, QByteArray& out, bool* lossy = nullptr);

// Whether the bytes are a text of the page: the offset of the first byte the page
// leaves undefined (single-byte pages), or from which decoding and encoding again
// does not give the bytes back (multi-byte pages: a broken or unmapped sequence;
// UTF-16: a lone last byte); -1 when every byte is valid, 0 for an unknown page.
// A text that is not valid is read with stand-ins and must not be rewritten.
qsizetype firstInvalidByte(int codePage, const char* data, size_t n);

// A second opinion on a text without a byte-order mark that is to be read (and
// perhaps rewritten) in `codePage`: whether its bytes read, with good confidence,
// as another encoding than that page.
//  - Only a window of the bytes is looked at: kOtherEncodingWindow bytes from
//    kOtherEncodingLead bytes before the first byte above 0x7F (or from the start).
//    A UTF-8 character cut by the window's end is left out. A caller that reads a
//    large file in blocks may pass just the window and the 4 bytes after it (see
//    otherEncodingWindowStart) and gets the same answer as for the whole bytes.
//  - Bytes that are all ASCII never do; a page that is not known never does.
//  - Valid UTF-8 holding a byte above 0x7F is UTF-8 (for every page but 65001).
//  - Otherwise ICU's charset detector ranks the encodings the bytes may be in.
//    The best ranked reading with at least
//    kOtherEncodingConfidence decides: when it reads the bytes as the page does
//    (it names the page, or its characters are the page's), the text is the
//    page's; otherwise it is another encoding. The detector's 10 means "too few
//    characters to tell"; genuine texts of a few lines score 25-100, while wrong
//    readings of them that beat the right one stayed below 25.
//  - The detector has letter statistics for the pages 1250-1256 and the CJK pages
//    only. For a page it cannot recognise (437, 850, 874, 1257, 1258, ...), a
//    single-byte reading is no evidence (a Vietnamese text in 1258 ranks first as
//    Latin-1): only multi-byte readings (Shift-JIS, GBK, Big5, EUC) count there.
//    Single-byte readings also need at least 3 bytes above 0x7F under a single-byte
//    page, and under a multi-byte page 12 of them and twice the confidence: their
//    statistics mostly look at ASCII letters, and they rank short kana or hangul
//    texts as Cyrillic or Greek with 37-50.
// EBCDIC and UTF-16/32 readings are never taken: a text holding those is no text
// of any page.
constexpr int kOtherEncodingConfidence = 25;
constexpr size_t kOtherEncodingWindow = size_t(64) << 10;
constexpr size_t kOtherEncodingLead = 1024;

// Where the window starts, given the offset of the first byte above 0x7F (-1: none).
inline size_t otherEncodingWindowStart(qint64 firstNonAscii)
{
    return firstNonAscii > qint64(kOtherEncodingLead) ? size_t(firstNonAscii) - kOtherEncodingLead : 0;
}

struct EncodingGuess {
    QString charset; // the detector's name: "Shift_JIS", "windows-1251", "UTF-8", ...
    QString language; // the language it names ("Japanese"), empty when none
    int confidence = 0; // 0-100
    // "Shift_JIS (Japanese) with confidence 100 of 100"
    QString description() const;
};

bool looksLikeOtherEncoding(const char* data, size_t n, int codePage, EncodingGuess* guess = nullptr);

// The same conversions under their Windows names: an empty result for an unknown
// page, as "nothing converted".
QString MultiByteToWideChar(int codePage, const QByteArray& bytes);
QByteArray WideCharToMultiByte(int codePage, QStringView text);

// The default Windows ANSI code page of a language (LCID); 1252 when the
// language has no page of its own.
int ansiCodePageForLcid(uint32_t lcid);

// The default OEM (console) code page of a language (LCID); 850 when unknown.
int oemCodePageForLcid(uint32_t lcid);

} // namespace kv
