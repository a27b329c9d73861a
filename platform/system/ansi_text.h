#pragma once
// The one rule by which the suite reads a text file that may be "ANSI", and the
// writer's side of the suite's usual output form (UTF-16LE with mark, CR LF).
//
// Reading, in this order:
//  1. A byte-order mark: EF BB BF is UTF-8, FF FE UTF-16 little-endian, FE FF
//     UTF-16 big-endian. The mark is not part of the text.
//  2. Bytes that are valid UTF-8 and hold at least one byte above 0x7F: UTF-8.
//  3. Anything else (pure ASCII, invalid UTF-8): the caller's code page, which
//     is the language's Windows code page, 1252 when it has none.
// UTF-16 without a mark is never guessed here; callers that want that test
// call looksLikeUtf16() themselves.
#include "codepages.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstddef>
#include <memory>

namespace kv {

enum class TextEncoding {
    CodePage, // single- or multi-byte text of TextEncodingInfo::codePage
    Utf8, // UTF-8 without a mark
    Utf8Bom, // UTF-8 after EF BB BF
    Utf16LeBom, // UTF-16 little-endian after FF FE
    Utf16BeBom, // UTF-16 big-endian after FE FF
};

struct TextEncodingInfo {
    TextEncoding encoding = TextEncoding::CodePage;
    int codePage = 1252; // the page the bytes were read in (65001, 1200, 1201 for the others)
    int bomBytes = 0; // length of the byte-order mark that was skipped
};

// Decodes a whole file's bytes by the rule above. An unknown ansiCodePage is
// read as 1252. A UTF-16 text of odd length ends in U+FFFD for the lone byte.
QString decodeTextFile(const QByteArray& bytes, int ansiCodePage, TextEncodingInfo* info = nullptr);

// True when the bytes are well-formed UTF-8: no overlong forms, no encoded
// surrogates, nothing above U+10FFFF, no cut-off sequence. *hasNonAscii (when
// given) tells whether any byte is above 0x7F.
bool isValidUtf8(const char* data, size_t n, bool* hasNonAscii = nullptr);

// The UTF-16 units as a string, copied unit for unit: a leading U+FEFF or
// U+FFFE stays as it is (QString::fromUtf16 would drop or byte-swap them).
QString utf16UnitsAsString(const char16_t* units, qsizetype n);

// The same for a zero-terminated run of units (a null pointer gives "").
QString utf16UnitsAsString(const char16_t* units);

// At most n UTF-16 units from the start (leftWhole) or the end (rightWhole) of
// s, never cutting a surrogate pair in two: the cut moves one unit inwards
// when it would. A negative n gives the whole string for leftWhole, "" for rightWhole.
QString leftWhole(const QString& s, qsizetype n);
QString rightWhole(const QString& s, qsizetype n);

// FF FE followed by the text's units, little-endian.
QByteArray encodeUtf16LeWithBom(QStringView text);

// The lines as a saved text: every line followed by CR LF (an empty list gives
// an empty text).
QString joinCrlf(const QStringList& lines);

// Splits a text into lines as a string list does when it loads a file: CR LF,
// LF or CR end a line; a last line without an end is kept; an end at the very
// end adds no empty line. With maxLines >= 0 at most that many lines are made.
QStringList splitLines(QStringView text, qsizetype maxLines = -1);

// Reads a text file by the rule above and splits it into lines. With
// maxLines >= 0 only the beginning of a large file is read when it holds that
// many lines. False when the file cannot be opened or read.
bool loadTextFileLines(const QString& path, int ansiCodePage, QStringList& lines, qsizetype maxLines = -1);

// Reads a text file block by block by the rule above: the characters come out exactly as
// decodeTextFile gives them for the whole file, while memory stays at about one block
// whatever the file's size. Blocks end on whole characters (a character cut by a block's
// end comes with the next block). A file without a mark is read once ahead to tell UTF-8
// from the code page, since the rule looks at every byte for that.
//
//   TextFileBlockReader r;
//   if (r.open(path, page, &why)) { QString t; while (r.readBlock(t)) { use(t); t.clear(); } }
//   if (r.failed()) report(r.errorString());
class TextFileBlockReader {
public:
    explicit TextFileBlockReader(qint64 blockBytes = qint64(4) << 20);

    // Opens the file and decides its encoding; false with the reason.
    bool open(const QString& path, int ansiCodePage, QString* error = nullptr);
    const TextEncodingInfo& encoding() const { return info_; }
    // Appends the next block's characters to out; false once the file is done or a read
    // failed (failed() then tells why in errorString()).
    bool readBlock(QString& out);
    bool failed() const { return !error_.isEmpty(); }
    QString errorString() const { return error_; }
    // The file's size and how far it has been read, in bytes (for progress).
    qint64 size() const { return size_; }
    qint64 position() const { return position_; }

private:
    qint64 read(char* to, qint64 n);
    const qint64 block_;
    QFile file_;
    std::unique_ptr<CodePageDecoder> decoder_;
    TextEncodingInfo info_;
    QByteArray buffer_;
    qint64 size_ = 0;
    qint64 position_ = 0;
    bool done_ = false;
    QString error_;
};

} // namespace kv
