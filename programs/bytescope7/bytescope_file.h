#pragma once
// The file Bytescope7 shows, mapped into memory (never copied), and the
// geometry of its byte pane.
//
// A file is opened read-only and mapped whole; a load costs no time and no
// memory in proportion to its size. Offsets and sizes are 64-bit. Units are
// one byte or a little-endian 16-bit word; positions past the end of the file
// read as the filler byte 0xFF, so a file of odd size shown in words ends in a
// word whose high byte is 0xFF ("FF41" for a last byte 0x41). The byte-order
// mark at the start decides the encoding of the decoded text and whether the
// file opens in words (UTF-16 in either order) or bytes.
//
// Another program may cut the file short while it is shown. A read of a page
// the file no longer backs then finds zeros instead of ending the program
// (guardMappedRange), and followSizeChange() maps the file again at its new
// size; callers check it before they read the mapping.
#include <QFile>
#include <QString>

#include <cstdint>
#include <vector>

enum TDelicacy { as_bytes = 0, as_words = 1 };

namespace kv {

// The encoding named by a file's byte-order mark (Windows-1252 without one).
struct ByteFileEncoding {
    int bomSize = 0; // the mark's length in bytes, 0 for none
    int codePage = 1252; // 65001 UTF-8, 1200 UTF-16LE, 1201 UTF-16BE, else the page
    bool isUtf16() const { return codePage == 1200 || codePage == 1201; }
};
ByteFileEncoding detectByteFileEncoding(const uchar* data, int64_t size);

// The number of rows of the byte pane: the buffer (file + one row of filler)
// divided by the columns, plus one.
int64_t byteRowCount(int64_t textSize, int hexColumns);

// A row's offset: 8 or more upper-case hexadecimal digits, or the decimal
// number with the user's thousands separators.
QString byteOffsetText(int64_t offset, bool hex);

// The unit at a byte position: the byte, or the little-endian word at
// 2 * (position div 2); 0xFF for bytes past the end.
inline uint16_t unitAt(const uchar* data, int64_t size, int64_t pos, TDelicacy delicacy)
{
    auto byteAt = [&](int64_t p) -> uint16_t { return p >= 0 && p < size ? data[p] : 0xFF; };
    if (delicacy == as_bytes)
        return byteAt(pos);
    const int64_t base = pos & ~int64_t(1);
    return uint16_t(byteAt(base) | (byteAt(base + 1) << 8));
}

// One line of the decoded text: its bytes [start, end) (without the line
// end) and its text.
struct DecodedLine {
    int64_t start = 0;
    int64_t end = 0;
    int64_t next = 0; // where the following line starts
    QString text;
};

// Decodes bytes [from, to) of the file in the encoding.
QString decodeByteRange(
    const uchar* data, int64_t size, int64_t from, int64_t to, const ByteFileEncoding& encoding);

// The start of the line that holds byte pos: just after the previous LF (looked
// for at most maxBack bytes back), never before the mark.
int64_t lineStartAt(const uchar* data, int64_t size, int64_t pos, const ByteFileEncoding& encoding,
    int64_t maxBack = 1 << 20);

// Up to maxLines lines from a line start; a line longer than maxLineBytes is
// cut there and goes on in the next line.
std::vector<DecodedLine> decodeLines(const uchar* data, int64_t size, int64_t start, int maxLines,
    const ByteFileEncoding& encoding, int64_t maxLineBytes = 4096);

// Mapped ranges whose lost pages read as zeros: a SIGBUS inside a guarded range
// (the file behind it was cut short) puts a page of zeros in place of the page
// it hit and marks the range faulted; a SIGBUS anywhere else goes to the
// handler that was there before. guardMappedRange answers a slot (-1 when all
// are taken).
int guardMappedRange(const void* base, size_t length);
void unguardMappedRange(int slot);
bool mappedRangeFaulted(int slot);

} // namespace kv

// A file mapped for reading.
class TBytescopeFile {
public:
    TBytescopeFile() = default;
    TBytescopeFile(const TBytescopeFile&) = delete;
    TBytescopeFile& operator=(const TBytescopeFile&) = delete;
    ~TBytescopeFile() { close(); }

    // Opens and maps the file. An empty file opens (size 0, nothing mapped).
    // False, with the reason, when it cannot be opened or mapped.
    bool open(const QString& path, QString* error = nullptr);
    void close();
    // Whether the file on disk is still the size that is mapped (and no page
    // of it was lost); when not, maps it again at its new size and detects the
    // encoding again. True when the mapping changed; when it could not be made
    // the file shows as empty and error says why.
    bool followSizeChange(QString* error = nullptr);
    // Counts the mappings made since the file was opened: a reader that finds
    // it changed read (part of) a mapping that has been replaced.
    int mapping() const { return mapping_; }

    bool isOpen() const { return file_.isOpen(); }
    QString fileName() const { return file_.fileName(); }
    int64_t size() const { return size_; }
    const uchar* data() const { return data_; }
    const kv::ByteFileEncoding& encoding() const { return encoding_; }
    // Copies bytes [offset, offset + length) of the file into buffer through
    // the file itself, not the mapping; false when they cannot all be read.
    bool readAt(int64_t offset, uchar* buffer, int64_t length) const;

private:
    bool mapWhole(QString* error);
    void unmap();

    QFile file_;
    int guard_ = -1;
    int mapping_ = 0;
    const uchar* data_ = nullptr;
    int64_t size_ = 0;
    kv::ByteFileEncoding encoding_;
};
