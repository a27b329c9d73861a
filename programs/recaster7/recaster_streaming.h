#pragma once
// Converting a text file in blocks, for runs whose kinds act character by
// character (line ends, code pages, UTF-16, curly quotes and dashes, character
// replacement, capitals, small letters). The file is read a block at a time,
// each block goes through the kinds in the engine's order and is written to
// the output as it comes, so memory stays at a few blocks whatever the file's
// size. The output is byte for byte what the whole-text path gives: the text
// keeps its own beginning and end (leading blank lines, indentation, the last
// line end or its absence), UTF-16 output is folded (NFC) and little-endian
// after FF FE, other output is in the encoding the plan names (with its mark).
#include "ansi_text.h"

#include <QChar>
#include <QString>

#include <functional>

class QIODevice;

namespace kv {
class AtomicFileWriter;
}

namespace kv::recast {

struct StreamPlan {
    qint64 skip = 0; // bytes of a mark at the start, not part of the text
    // The page the bytes are decoded with; 0 leaves the bytes as they are
    // (only line ends change: the text is UTF-8 or of a single-byte page whose
    // output keeps its encoding).
    int decodePage = 0;
    bool toUtf16 = false; // output FF FE + UTF-16LE, folded
    kv::TextEncodingInfo output; // the output's encoding when not toUtf16
    // The kinds, applied in this order.
    bool lineEnds = false; // lone LF and lone CR become CR LF
    bool curlies = false;
    bool replaceChars = false;
    QString chars;
    QChar replacement;
    bool upper = false, lower = false;
    qsizetype blockBytes = qsizetype(1) << 20;
    // Told the share of the file read (0-100) after each block, when set.
    std::function<void(int percent)> progress;
};

struct StreamOutcome {
    bool ok = false; // read and written to the end without an error
    QString error;
    qint64 units = 0; // characters decoded (0: the file holds no text)
    bool sawNul = false;
    int changes = 0; // counted as the whole-text kinds count them
};

// Reads `in` from plan.skip to its end and writes the converted text to `out`
// (opened; not committed). With stopAtNul the reading stops at the first NUL
// character (sawNul set, ok false). A converted character the output's code page
// cannot hold stops it too (ok false, no error): such a text is the whole-text
// path's to save.
StreamOutcome StreamConvert(QIODevice& in, const StreamPlan& plan, kv::AtomicFileWriter& out, bool stopAtNul);

struct StreamScan {
    bool ok = true; // false when reading failed
    bool utf8 = false; // valid UTF-8 holding a byte above 0x7F (the file-reading rule's test)
    // What firstInvalidByte (codepages.h) finds for the page: the offset, -1 for none,
    // and the byte there (-1 when the bytes end inside a character).
    qint64 firstInvalid = -1;
    int invalidByte = -1;
    qint64 firstNonAscii = -1; // the offset of the first byte above 0x7F, -1 for none
};

// Reads `in` from its current position to its end in blocks and tells whether the
// bytes are UTF-8 and, for a page (0: none), whether they are a valid text of it,
// exactly as firstInvalidByte tells for all the bytes at once.
// `progress`, when set, is told the share of the file read (0-100) after each block.
StreamScan ScanStream(
    QIODevice& in, qsizetype blockBytes, int page, const std::function<void(int percent)>& progress = {});

} // namespace kv::recast
