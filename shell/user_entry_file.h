#pragma once
// Unit: simple_user_entry_fileU (reader of one-entry-per-line user files)
// Reader of the user's small text files that hold one entry per line (or per
// comma): it recognises the byte-order mark, splits the text into trimmed
// entries, skips comment lines and hands every entry to AddIfFormatOK, which a
// subclass implements to keep what it accepts.
#include <QIODevice>
#include <QString>
#include <QStringView>

class TSimpleUserTextFileReader {
public:
    virtual ~TSimpleUserTextFileReader() = default;

    // False when the file does not exist; otherwise reads it (others may go on
    // reading and writing it) and answers LoadedFromStream. A file that exists
    // but cannot be opened throws like a read error.
    virtual bool LoadedFromFile(const QString& fileName);

    // False for a stream of 0 or 1 bytes (from its current position); otherwise
    // true after reading: a mark FF FE (little-endian) or FE FF (big-endian)
    // makes the rest UTF-16 text for ParseWideText, anything else is the whole
    // content read as ANSI text for ParseAnsiText. Any failure while reading
    // throws std::runtime_error("TSimpleUserTextFileReader.LoadedFromStream").
    bool LoadedFromStream(QIODevice& stream);

    // Split the text into entries and call AddIfFormatOK for each. ANSI text
    // separates entries at NUL, LF, form feed, CR and comma; UTF-16 text also at
    // vertical tab, "(" and ")". An entry beginning with ";" starts a comment
    // that runs to the line end.
    void ParseAnsiText(QStringView text);
    void ParseWideText(QStringView text);

    // Takes one trimmed, non-empty entry; keeps it when it fits the subclass's form.
    virtual void AddIfFormatOK(const QString& entry) = 0;
};

namespace kv {

// Trims characters up to and including the blank from both ends (tabs, line
// ends and control characters go, a non-breaking space stays).
QStringView trimmedControls(QStringView text);

// Text of a user file without a UTF-16 mark: a UTF-8 mark or valid UTF-8 with
// non-ASCII bytes is read as UTF-8, anything else in code page 1252.
QString userAnsiText(const QByteArray& bytes);

} // namespace kv
