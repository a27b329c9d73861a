/*
 * Implements the stored string and integer-list forms on top of StreamReader and StreamWriter.
 * Readers take a length first and check it with canHold before allocating anything. Most of them
 * fill a local value and move it into the output only on success, and any failure leaves the
 * reader failed. Writers fail the writer on counts beyond the Int32 range or on content the form
 * cannot hold. The width-chosen variants send ANSI text through ansiToUnicode and unicodeToAnsi
 * and keep nil, empty and non-empty text apart. The fixed-field helpers work on raw record memory
 * and never touch a stream.
 */
#include "kv_string_forms.h"

#include "codepages.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kv {

namespace {

// Every stored count is an Int32, so a longer string or list is refused before its count would
// wrap.
constexpr qint64 kMaxInt32 = std::numeric_limits<int32_t>::max();
// The length that marks a nil pointer string; the pointer-string readers turn it into a null
// value.
constexpr int32_t kNilLength = -1;

// The one place where text changes between UTF-16 and a Windows code page for the stored
// forms. It goes through Latin-1 for now and takes the code page so that callers are already
// right when it switches to the suite's code-page converters.
// An empty string that is not null, so that "empty" and "nil" stay apart after a read.
QString emptyString()
{
    return QStringLiteral("");
}

QString ansiToUnicode(const QByteArray& bytes, int codePage)
{
    const QString text = MultiByteToWideChar(codePage, bytes);
    // A null result from the converter for non-null input becomes the non-null empty string, so
    // converting never turns text into nil.
    return text.isNull() && !bytes.isNull() ? emptyString() : text;
}

QByteArray unicodeToAnsi(const QString& text, int codePage)
{
    return WideCharToMultiByte(codePage, text);
}

// The byte-array counterpart of emptyString: empty but not null.
QByteArray emptyBytes()
{
    return QByteArrayLiteral("");
}

// Reads an Int32 length and checks that length units of unitSize bytes follow. A length of
// -1 passes only when nilAllowed.
bool readLength(StreamReader& r, qint64 unitSize, bool nilAllowed, int32_t& n)
{
    if (!r.readInt32(n))
        return false;
    // -1 is accepted only here; any other negative length, or -1 when nil is not allowed, fails in
    // canHold because the count is below 0.
    if (n == kNilLength && nilAllowed)
        return true;
    // For example, n = 10 with unitSize 2 needs at least 20 bytes left; otherwise nothing is
    // allocated.
    if (!r.canHold(n, unitSize)) {
        r.fail();
        return false;
    }
    return true;
}

bool readUtf16Units(StreamReader& r, int32_t n, QString& s)
{
    // A zero length yields the non-null empty string, so it reads back as empty rather than nil.
    if (n == 0) {
        s = emptyString();
        return true;
    }
    QString text(n, Qt::Uninitialized);
    // Reads into a local string so that s keeps its old value when the stream is short.
    if (!r.readBytes(text.data(), qint64(n) * 2))
        return false;
    s = std::move(text);
    return true;
}

bool readAnsiUnits(StreamReader& r, int32_t n, QByteArray& ansi)
{
    if (n == 0) {
        ansi = emptyBytes();
        return true;
    }
    QByteArray bytes(n, Qt::Uninitialized);
    if (!r.readBytes(bytes.data(), n))
        return false;
    ansi = std::move(bytes);
    return true;
}

template <class List> bool writeInt32List(StreamWriter& w, const List& list)
{
    // QList and std::vector both store their values contiguously, so the values go out as one
    // block of 4-byte little-endian units.
    if (qint64(list.size()) > kMaxInt32) {
        w.fail();
        return false;
    }
    return w.writeInt32(int32_t(list.size())) && w.writeBytes(list.data(), qint64(list.size()) * 4);
}

template <class List> bool readInt32List(StreamReader& r, List& list)
{
    int32_t n = 0;
    if (!r.readInt32(n))
        return false;
    if (!r.canHold(n, 4)) {
        r.fail();
        return false;
    }
    // The allocation is bounded by the canHold check above, and list is replaced only after every
    // value has been read.
    List values(n);
    if (!r.readBytes(values.data(), qint64(n) * 4))
        return false;
    list = std::move(values);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// AString

bool WriteAString(StreamWriter& w, const QString& s)
{
    // A null string is written with count 0 and therefore reads back empty; only the
    // pointer-string form keeps nil.
    if (qint64(s.size()) > kMaxInt32) {
        w.fail();
        return false;
    }
    return w.writeInt32(int32_t(s.size())) && w.writeBytes(s.utf16(), qint64(s.size()) * 2);
}

bool ReadAString(StreamReader& r, QString& s)
{
    int32_t n = 0;
    // nilAllowed is false, so a stored -1 fails the read.
    return readLength(r, 2, false, n) && readUtf16Units(r, n, s);
}

// ---------------------------------------------------------------------------------------------
// Pointer strings

bool WriteUnknownLengthPointer(StreamWriter& w, const QString& s)
{
    // Only a null string becomes -1; an empty one goes through WriteAString as count 0.
    if (s.isNull())
        return w.writeInt32(kNilLength);
    return WriteAString(w, s);
}

bool WriteUnknownLengthPointer(StreamWriter& w, const QByteArray& ansi)
{
    if (ansi.isNull())
        return w.writeInt32(kNilLength);
    if (qint64(ansi.size()) > kMaxInt32) {
        w.fail();
        return false;
    }
    return w.writeInt32(int32_t(ansi.size())) && w.writeBytes(ansi.constData(), ansi.size());
}

bool ReadUnknownLengthPointer(StreamReader& r, QString& s, int32_t* allocatedChars)
{
    int32_t n = 0;
    if (!readLength(r, 2, true, n))
        return false;
    // A nil pointer reads back as a null string and reports 0 allocated characters; allocatedChars
    // is left untouched when the read fails.
    if (n == kNilLength) {
        s = QString();
        n = 0;
    } else if (!readUtf16Units(r, n, s)) {
        return false;
    }
    if (allocatedChars)
        *allocatedChars = n;
    return true;
}

bool ReadUnknownLengthPointer(StreamReader& r, QByteArray& ansi, int32_t* allocatedChars)
{
    int32_t n = 0;
    if (!readLength(r, 1, true, n))
        return false;
    if (n == kNilLength) {
        ansi = QByteArray();
        n = 0;
    } else if (!readAnsiUnits(r, n, ansi)) {
        return false;
    }
    if (allocatedChars)
        *allocatedChars = n;
    return true;
}

bool WriteUnknownLengthPointer(StreamWriter& w, const QString& s, TextWidth width, int codePage)
{
    // A null string goes through the UTF-16 writer even for ANSI, because it writes only -1 and
    // the width does not matter.
    if (width == TextWidth::Utf16 || s.isNull())
        return WriteUnknownLengthPointer(w, s);
    QByteArray bytes = unicodeToAnsi(s, codePage);
    // A null conversion result would otherwise be written as -1 and read back as nil, so it is
    // turned into empty bytes.
    if (bytes.isNull())
        bytes = emptyBytes();
    return WriteUnknownLengthPointer(w, bytes);
}

bool ReadUnknownLengthPointer(
    StreamReader& r, TextWidth width, int codePage, QString& s, int32_t* allocatedChars)
{
    if (width == TextWidth::Utf16)
        return ReadUnknownLengthPointer(r, s, allocatedChars);
    QByteArray bytes;
    if (!ReadUnknownLengthPointer(r, bytes, allocatedChars))
        return false;
    // Null bytes stay nil and empty bytes skip the converter, so both distinctions survive the
    // ANSI path.
    if (bytes.isNull())
        s = QString();
    else if (bytes.isEmpty())
        s = emptyString();
    else
        s = ansiToUnicode(bytes, codePage);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Short strings

bool WriteShortString(StreamWriter& w, const QByteArray& ansi)
{
    // Longer text fails the writer instead of being cut, because the length must fit one byte.
    if (ansi.size() > 255) {
        w.fail();
        return false;
    }
    return w.writeUInt8(uint8_t(ansi.size())) && w.writeBytes(ansi.constData(), ansi.size());
}

bool ReadShortString(StreamReader& r, QByteArray& ansi)
{
    uint8_t n = 0;
    // A length byte promises at most 255 bytes, so checking bytesLeft happens in readBytes.
    return r.readUInt8(n) && readAnsiUnits(r, n, ansi);
}

bool StoreShortStringField(void* field, int capacity, const QByteArray& ansi)
{
    // The length byte limits capacity to 0..255; the field is left untouched when capacity is
    // outside that range.
    if (capacity < 0 || capacity > 255)
        return false;
    auto* out = static_cast<unsigned char*>(field);
    const int n = int(std::min<qsizetype>(ansi.size(), capacity));
    // Clears all capacity + 1 bytes, so the bytes after the text are zero. Example: capacity 40
    // and 45 bytes of text give length byte 40, 40 bytes copied, and false.
    std::memset(out, 0, size_t(capacity) + 1);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, ansi.constData(), size_t(n));
    return n == ansi.size();
}

bool LoadShortStringField(const void* field, int capacity, QByteArray& ansi)
{
    // Set first, so every failure leaves ansi empty.
    ansi = emptyBytes();
    if (capacity < 0 || capacity > 255)
        return false;
    const auto* in = static_cast<const unsigned char*>(field);
    if (in[0] > capacity)
        return false;
    ansi = QByteArray(reinterpret_cast<const char*>(in + 1), in[0]);
    return true;
}

bool WriteShortStringField(StreamWriter& w, int capacity, const QByteArray& ansi)
{
    // Unlike StoreShortStringField, which cuts, the stream form refuses text that does not fit.
    if (capacity < 0 || capacity > 255 || ansi.size() > capacity) {
        w.fail();
        return false;
    }
    // 256 bytes holds the largest field, capacity 255 plus the length byte; the result of
    // StoreShortStringField is ignored because the fit was checked above.
    unsigned char field[256];
    StoreShortStringField(field, capacity, ansi);
    return w.writeBytes(field, qint64(capacity) + 1);
}

bool ReadShortStringField(StreamReader& r, int capacity, QByteArray& ansi)
{
    if (capacity < 0 || capacity > 255) {
        r.fail();
        return false;
    }
    unsigned char field[256];
    // The whole field is read before its length byte is checked, so a damaged field has already
    // been consumed when the reader fails.
    if (!r.readBytes(field, qint64(capacity) + 1))
        return false;
    if (!LoadShortStringField(field, capacity, ansi)) {
        r.fail();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// NUL-terminated strings

bool StreamWritePchar(StreamWriter& w, const QString& s)
{
    if (s.contains(QChar(0))) {
        w.fail();
        return false;
    }
    // UTF-16 ends with a 2-byte zero unit; the ANSI form below ends with a single zero byte.
    return w.writeBytes(s.utf16(), qint64(s.size()) * 2) && w.writeUInt16(0);
}

bool StreamWritePchar(StreamWriter& w, const QByteArray& ansi)
{
    if (ansi.contains('\0')) {
        w.fail();
        return false;
    }
    return w.writeBytes(ansi.constData(), ansi.size()) && w.writeUInt8(0);
}

bool StreamReadPchar(StreamReader& r, QString& s, int32_t maxUnits)
{
    QString text;
    for (int32_t taken = 0;; ++taken) {
        uint16_t unit = 0;
        if (!r.readUInt16(unit))
            return false;
        if (unit == 0)
            break;
        // Checked after the terminator test, so exactly maxUnits units may come before the zero.
        // With maxUnits 3, "abc" then 0 passes; "abcd" fails when the 'd' is read.
        if (taken >= maxUnits) {
            r.fail();
            return false;
        }
        text.append(QChar(unit));
    }
    // When the terminator comes first, text was never appended to and is still null, so the
    // non-null empty string is used instead.
    s = text.isNull() ? emptyString() : std::move(text);
    return true;
}

bool StreamReadPchar(StreamReader& r, QByteArray& ansi, int32_t maxUnits)
{
    QByteArray bytes;
    for (int32_t taken = 0;; ++taken) {
        uint8_t unit = 0;
        if (!r.readUInt8(unit))
            return false;
        if (unit == 0)
            break;
        if (taken >= maxUnits) {
            r.fail();
            return false;
        }
        bytes.append(char(unit));
    }
    ansi = bytes.isNull() ? emptyBytes() : std::move(bytes);
    return true;
}

bool StreamWritePchar(StreamWriter& w, const QString& s, TextWidth width, int codePage)
{
    if (width == TextWidth::Utf16)
        return StreamWritePchar(w, s);
    // The zero unit is looked for in the text itself, before conversion, so it is refused as in
    // the UTF-16 form.
    if (s.contains(QChar(0))) {
        w.fail();
        return false;
    }
    return StreamWritePchar(w, unicodeToAnsi(s, codePage));
}

bool StreamReadPchar(StreamReader& r, TextWidth width, int codePage, QString& s, int32_t maxUnits)
{
    if (width == TextWidth::Utf16)
        return StreamReadPchar(r, s, maxUnits);
    QByteArray bytes;
    if (!StreamReadPchar(r, bytes, maxUnits))
        return false;
    // Empty bytes skip the converter and always give the non-null empty string.
    s = bytes.isEmpty() ? emptyString() : ansiToUnicode(bytes, codePage);
    return true;
}

// ---------------------------------------------------------------------------------------------
// String and integer lists

bool WriteStringList(StreamWriter& w, const QStringList& list)
{
    if (qint64(list.size()) > kMaxInt32) {
        w.fail();
        return false;
    }
    // Stops at the first item that fails, leaving the items written before it in the stream.
    if (!w.writeInt32(int32_t(list.size())))
        return false;
    for (const QString& s : list) {
        if (!WriteAString(w, s))
            return false;
    }
    return true;
}

bool ReadStringList(StreamReader& r, QStringList& list)
{
    int32_t n = 0;
    if (!r.readInt32(n))
        return false;
    // Every item takes at least its 4-byte count, which bounds what a lying count can reserve.
    if (!r.canHold(n, 4)) {
        r.fail();
        return false;
    }
    QStringList items;
    items.reserve(n);
    for (int32_t i = 0; i < n; ++i) {
        QString s;
        if (!ReadAString(r, s))
            return false;
        items.append(std::move(s));
    }
    // list is replaced only after every item has been read.
    list = std::move(items);
    return true;
}

bool WriteIntegerList(StreamWriter& w, const QList<int32_t>& list)
{
    return writeInt32List(w, list);
}

bool WriteIntegerList(StreamWriter& w, const std::vector<int32_t>& list)
{
    return writeInt32List(w, list);
}

bool ReadIntegerList(StreamReader& r, QList<int32_t>& list)
{
    return readInt32List(r, list);
}

bool ReadIntegerList(StreamReader& r, std::vector<int32_t>& list)
{
    return readInt32List(r, list);
}

// ---------------------------------------------------------------------------------------------
// Fixed character fields

QString AnsiFieldToString(const void* field, int capacity, int codePage)
{
    // A field with no room reads as a null string.
    if (capacity <= 0)
        return QString();
    const char* in = static_cast<const char*>(field);
    const void* zero = std::memchr(in, 0, size_t(capacity));
    // The text ends at the first zero byte, or spans the whole field when there is none. Example:
    // capacity 8 holding "abc" then a zero gives n = 3.
    const qsizetype n = zero ? static_cast<const char*>(zero) - in : capacity;
    return ansiToUnicode(QByteArray(in, n), codePage);
}

bool StringToAnsiField(void* field, int capacity, const QString& s, int codePage)
{
    // With no room, succeeds only when there is nothing to store.
    if (capacity <= 0)
        return s.isEmpty();
    QByteArray bytes = unicodeToAnsi(s, codePage);
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    // Keeps room for the final zero. Example: capacity 4 and "hello" store "hel" followed by a
    // zero and answer false; an embedded zero cuts the text there and also answers false.
    const qsizetype n = std::min<qsizetype>(bytes.size(), capacity - 1);
    std::memset(field, 0, size_t(capacity));
    std::memcpy(field, bytes.constData(), size_t(n));
    return zero < 0 && n == bytes.size();
}

QString Utf16FieldToString(const void* field, int capacityUnits)
{
    if (capacityUnits <= 0)
        return QString();
    const char* in = static_cast<const char*>(field);
    qsizetype n = 0;
    for (; n < capacityUnits; ++n) {
        uint16_t unit;
        // Each unit is copied out with memcpy because the field may be unaligned; the scan stops
        // at capacityUnits even when no zero comes.
        std::memcpy(&unit, in + 2 * n, 2);
        if (unit == 0)
            break;
    }
    QString s(n, Qt::Uninitialized);
    std::memcpy(s.data(), in, size_t(n) * 2);
    return s;
}

bool StringToUtf16Field(void* field, int capacityUnits, const QString& s)
{
    if (capacityUnits <= 0)
        return s.isEmpty();
    qsizetype len = s.indexOf(QChar(0));
    const bool hadZero = len >= 0;
    if (!hadZero)
        len = s.size();
    const qsizetype n = std::min<qsizetype>(len, capacityUnits - 1);
    // Clears capacityUnits * 2 bytes; as in the ANSI field, at most capacityUnits - 1 units are
    // kept, so the last unit is always zero.
    std::memset(field, 0, size_t(capacityUnits) * 2);
    std::memcpy(field, s.utf16(), size_t(n) * 2);
    return !hadZero && n == s.size();
}

} // namespace kv
