#pragma once
// The runtime's stored string forms, each defined once (docs/formats.md, "Stream primitives and
// string forms"). Every writer answers false when nothing sound can be written, every reader
// answers false on a short or damaged stream and then leaves the reader failed; a reader never
// allocates more than the bytes left in the stream can fill.
#include "kv_stream.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace kv {

// The width of the characters of a list or holder: single-byte ANSI or UTF-16 units.
enum class TextWidth : uint8_t { Ansi = 1, Utf16 = 2 };

// Length-prefixed UTF-16 string: Int32 count of UTF-16 units (>= 0), then the units.
bool WriteAString(StreamWriter& w, const QString& s);
bool ReadAString(StreamReader& r, QString& s);

// Pointer strings: Int32 length in units, then the units (1 byte each for ANSI, 2 for UTF-16),
// no terminator. The length -1 stands for a nil pointer: a null QString / QByteArray is written
// as -1 and read back null; an empty one is written as 0 and read back empty, not null.
// allocatedChars, when given, receives the number of characters the string holds (0 for nil).
bool WriteUnknownLengthPointer(StreamWriter& w, const QString& s);
bool WriteUnknownLengthPointer(StreamWriter& w, const QByteArray& ansi);
bool ReadUnknownLengthPointer(StreamReader& r, QString& s, int32_t* allocatedChars = nullptr);
bool ReadUnknownLengthPointer(StreamReader& r, QByteArray& ansi, int32_t* allocatedChars = nullptr);
// The same with the width chosen at run time: the text is stored as UTF-16 or, for ANSI, in
// the given Windows code page.
bool WriteUnknownLengthPointer(StreamWriter& w, const QString& s, TextWidth width, int codePage);
bool ReadUnknownLengthPointer(
    StreamReader& r, TextWidth width, int codePage, QString& s, int32_t* allocatedChars = nullptr);

// Short strings: one length byte, then that many ANSI bytes (at most 255). A longer string is
// refused, not cut.
bool WriteShortString(StreamWriter& w, const QByteArray& ansi);
bool ReadShortString(StreamReader& r, QByteArray& ansi);

// Fixed short-string fields inside raw records: one length byte, then `capacity` bytes of
// which the first `length` are the string and the rest are zero (so the field takes
// capacity + 1 bytes; the 41-byte list-kind name of a check header has capacity 40).
// Store cuts the string to capacity and answers whether it fitted whole.
bool StoreShortStringField(void* field, int capacity, const QByteArray& ansi);
// False when the length byte exceeds the capacity (a damaged field); ansi is then empty.
bool LoadShortStringField(const void* field, int capacity, QByteArray& ansi);
// The field form on a stream: capacity + 1 bytes as above.
bool WriteShortStringField(StreamWriter& w, int capacity, const QByteArray& ansi);
bool ReadShortStringField(StreamReader& r, int capacity, QByteArray& ansi);

// NUL-terminated strings: the units, then one zero unit. A string that holds a zero unit is
// refused by the writer. The reader takes at most maxUnits units before the terminator and
// fails when the terminator does not come by then or the stream ends first.
constexpr int32_t kDefaultPcharMaxUnits = 32767;
bool StreamWritePchar(StreamWriter& w, const QString& s);
bool StreamWritePchar(StreamWriter& w, const QByteArray& ansi);
bool StreamReadPchar(StreamReader& r, QString& s, int32_t maxUnits = kDefaultPcharMaxUnits);
bool StreamReadPchar(StreamReader& r, QByteArray& ansi, int32_t maxUnits = kDefaultPcharMaxUnits);
bool StreamWritePchar(StreamWriter& w, const QString& s, TextWidth width, int codePage);
bool StreamReadPchar(
    StreamReader& r, TextWidth width, int codePage, QString& s, int32_t maxUnits = kDefaultPcharMaxUnits);

// String lists: Int32 count (>= 0), then each item as an AString. A negative count is refused
// (kept free for a later layout).
bool WriteStringList(StreamWriter& w, const QStringList& list);
bool ReadStringList(StreamReader& r, QStringList& list);

// A string list that reads and writes itself in the string-list form (notes of stored results).
class TMyStreamableStringlist : public QStringList {
public:
    using QStringList::QStringList;
    bool SaveToStream(StreamWriter& w) const { return WriteStringList(w, *this); }
    bool ReadFromStream(StreamReader& r) { return ReadStringList(r, *this); }
};

// Integer lists: Int32 count (>= 0), then the Int32 values.
bool WriteIntegerList(StreamWriter& w, const QList<int32_t>& list);
bool WriteIntegerList(StreamWriter& w, const std::vector<int32_t>& list);
bool ReadIntegerList(StreamReader& r, QList<int32_t>& list);
bool ReadIntegerList(StreamReader& r, std::vector<int32_t>& list);

// Fixed character fields inside raw records (packed, possibly unaligned).
// ANSI: `capacity` bytes, the text ending at the first zero byte or at the field's end.
QString AnsiFieldToString(const void* field, int capacity, int codePage);
// Writes the text in the code page, zero-terminated when room is left, the rest zero-filled;
// keeps at most capacity - 1 bytes so that the field always ends in a zero. Answers whether the
// text fitted whole.
bool StringToAnsiField(void* field, int capacity, const QString& s, int codePage);
// UTF-16: `capacityUnits` units (2 bytes each), zero-terminated like the ANSI fields.
QString Utf16FieldToString(const void* field, int capacityUnits);
bool StringToUtf16Field(void* field, int capacityUnits, const QString& s);

} // namespace kv
