#pragma once
// Searching the bytes of a mapped file, and the scan for anomalies.
//
// The search box's text takes the runtime's readable forms ("<Enter>", "<Tab>",
// in any case) first. A search with 1-byte units finds the earliest of the
// text's byte pattern (SearchTextToBytes), of the text as the file's code page
// writes it (so "\u20AC" finds the byte 0x80 in Windows-1252) and of the text
// with a space between its characters in that code page; forms the code page
// cannot hold are left out. With 2-byte units it finds the text as UTF-16LE at
// even offsets only (a match always starts on a unit). Matches never reach past the
// file's bytes. TByteSearch keeps the search in hand so that the same text goes
// on from one unit after the last hit.
//
// The scan counts the control codes 1..31 other than TAB, LF and CR, unit by
// unit from the end of the byte-order mark, and notes where the first NUL is
// with up to 99 characters before it. It reads the mapped bytes eight at a time
// and looks closer only where a byte below 32 occurs.
#include "bytescope_file.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

// The byte pattern of a text: for each UTF-16 unit its low byte, followed by
// its high byte when that is not 0.
QByteArray SearchTextToBytes(const QString& text);

// The text with a space between each two characters.
QString InterspersedWithSpaces(const QString& text);

namespace kv {
// The first offset >= from where the pattern starts and ends within size; -1
// when none. evenOnly: only even offsets count.
int64_t findBytes(
    const uchar* data, int64_t size, int64_t from, const QByteArray& pattern, bool evenOnly = false);

// One search step over the file: the earliest hit at or after `from`, -1 for
// none; *length (when given) is the hit's length in bytes. codePage is the
// file's (UTF-16 pages count as 1252 here).
int64_t searchFileFrom(const uchar* data, int64_t size, int64_t from, const QString& workText,
    TDelicacy delicacy, int codePage = 1252, int64_t* length = nullptr);
} // namespace kv

// The search in hand.
class TByteSearch {
public:
    QString last_search; // the search text in working form
    int64_t last_found_pos = 0; // where the next search begins
    int64_t last_found_length = 0; // the last hit's length in bytes

    // The search button with a text: a new text starts at 0, the same text at
    // last_found_pos (back to 0 once that has reached the end of the file).
    // Returns the hit's offset and moves last_found_pos one unit past it, or
    // -1 leaving last_found_pos as it was.
    int64_t Next(
        const uchar* data, int64_t size, const QString& boxText, TDelicacy delicacy, int codePage = 1252);
    // A click in the byte pane or Home: the next search starts at 0.
    void Restart() { last_found_pos = 0; }
};

struct TAnomalyReport {
    int64_t total = 0; // control codes counted
    std::array<int64_t, 32> counts {}; // per code
    bool has_zeroes = false;
    int64_t firstZero = -1; // byte offset of the first NUL
    int zeroPercent = 0; // its position as a percentage of the file size
    QString textBeforeZero; // up to 99 characters before it
    bool stopped = false;
};

// Copies `length` bytes of the file from `offset` into `buffer`; false when it
// cannot (the scan then reads the mapping). Reading a large file through a
// buffer spares mapping every page of it.
using TBlockReader = std::function<bool(int64_t offset, uchar* buffer, int64_t length)>;

// progress(percent) is called between blocks; returning false stops the scan.
// `data` is the whole file (the mapping); with `read` the blocks are read
// through it instead.
TAnomalyReport ScanForAnomalies(const uchar* data, int64_t size, int64_t encodingsize, TDelicacy delicacy,
    const std::function<bool(int percent)>& progress = {}, const TBlockReader& read = {});

// The report's message: Format(_KVNAnomalousCharacters, [total]) + " :" and,
// for each code counted, "Character (code): count", joined by ",".
QString AnomalyMessage(const TAnomalyReport& report);
