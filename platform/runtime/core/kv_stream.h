#pragma once
// Little-endian field-by-field streams for every stored result of the suite.
//
// A StreamReader reads from a byte array or a random-access device; a StreamWriter writes to a
// growing byte array or a device. Both keep 64-bit positions and a sticky error state: once a
// read or write fails, ok() stays false and every later call fails too. A reader never reads
// past the end of its data, and canHold() lets callers check a count taken from the data
// before they allocate anything for it.
#include <QByteArray>
#include <QtGlobal>

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

class QIODevice;

namespace kv {

// Stored layouts are little-endian and records are copied as they lie in memory.
static_assert(std::endian::native == std::endian::little, "stored layouts need a little-endian host");

class StreamReader {
public:
    // Reads the bytes of an array (shared, not copied). The position starts at 0.
    explicit StreamReader(const QByteArray& bytes);
    // Reads a random-access device that is open for reading, from its current position.
    // The reader buffers; the device's own position is left wherever the last refill put it.
    // A sequential or closed device gives a reader that is failed from the start.
    explicit StreamReader(QIODevice* device);

    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    bool ok() const { return ok_; }
    // Marks the reader failed, for callers that find the data damaged.
    void fail() { ok_ = false; }

    qint64 pos() const { return windowPos_ + (cur_ - begin_); }
    qint64 size() const { return size_; }
    qint64 bytesLeft() const { return size_ - pos(); }
    bool atEnd() const { return pos() >= size_; }
    // Moves to p (0 <= p <= size); false and failed otherwise.
    bool seek(qint64 p);
    // Skips n >= 0 bytes; false and failed when fewer are left.
    bool skip(qint64 n);

    // True when count items of unitSize bytes can still be read: count >= 0, unitSize >= 1 and
    // count * unitSize <= bytesLeft(), computed without overflow. Changes nothing.
    bool canHold(qint64 count, qint64 unitSize) const;

    // Reads exactly n bytes; when fewer are left nothing is consumed, dst is zero-filled and
    // the reader is failed.
    bool readBytes(void* dst, qint64 n);
    // Reads min(n, bytesLeft()) bytes and answers how many came; a short count is not an error.
    // Answers 0 once the reader has failed.
    qint64 readUpTo(void* dst, qint64 n);

    bool readUInt8(uint8_t& v) { return readScalar(v); }
    bool readInt8(int8_t& v) { return readScalar(v); }
    // One byte; any value other than 0 is true.
    bool readBool(bool& v)
    {
        uint8_t b = 0;
        const bool done = readScalar(b);
        v = b != 0;
        return done;
    }
    bool readUInt16(uint16_t& v) { return readScalar(v); }
    bool readInt16(int16_t& v) { return readScalar(v); }
    bool readUInt32(uint32_t& v) { return readScalar(v); }
    bool readInt32(int32_t& v) { return readScalar(v); }
    bool readUInt64(uint64_t& v) { return readScalar(v); }
    bool readInt64(int64_t& v) { return readScalar(v); }
    bool readSingle(float& v) { return readScalar(v); }
    bool readDouble(double& v) { return readScalar(v); }

    // A packed fixed-layout record, copied byte for byte.
    template <class T> bool readRecord(T& record)
    {
        static_assert(std::is_trivially_copyable_v<T>, "records must be trivially copyable");
        return readBytes(&record, qint64(sizeof(T)));
    }

    // The device read from; null for a reader of a byte array.
    QIODevice* device() const { return device_; }

    // Device readers: drops the buffer and takes the device's size again, for when the file
    // was changed through another handle. The position stays.
    void refresh();

private:
    template <class T> bool readScalar(T& v)
    {
        if (ok_ && end_ - cur_ >= qint64(sizeof(T))) {
            std::memcpy(&v, cur_, sizeof(T));
            cur_ += sizeof(T);
            return true;
        }
        return readBytes(&v, qint64(sizeof(T)));
    }
    bool fillWindow(qint64 at);

    QByteArray bytes_; // the whole data (array readers) or the buffer (device readers)
    QIODevice* device_ = nullptr;
    const char* begin_ = nullptr; // the bytes in hand: [begin_, end_) lie at windowPos_ onwards
    const char* cur_ = nullptr;
    const char* end_ = nullptr;
    qint64 windowPos_ = 0;
    qint64 size_ = 0;
    bool ok_ = true;
};

class StreamWriter {
public:
    // Writes into target, starting at its end; the array grows as needed and must outlive
    // the writer.
    explicit StreamWriter(QByteArray& target);
    // Writes to a random-access device open for writing, from its current position. Writes
    // are buffered; flush() (or the destructor) hands them to the device.
    explicit StreamWriter(QIODevice* device);
    ~StreamWriter();

    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    bool ok() const { return ok_; }
    void fail() { ok_ = false; }

    qint64 pos() const { return pos_; }
    // The size of the data written so far (or held by the device), buffered bytes included.
    qint64 size() const;
    // Moves to p (0 <= p <= size()); later writes overwrite, and extend at the end.
    bool seek(qint64 p);
    // Hands buffered bytes to the device; answers ok().
    bool flush();

    bool writeBytes(const void* src, qint64 n);
    bool writeZeros(qint64 n);

    bool writeUInt8(uint8_t v) { return writeBytes(&v, 1); }
    bool writeInt8(int8_t v) { return writeBytes(&v, 1); }
    // One byte, 1 for true and 0 for false.
    bool writeBool(bool v) { return writeUInt8(v ? 1 : 0); }
    bool writeUInt16(uint16_t v) { return writeBytes(&v, 2); }
    bool writeInt16(int16_t v) { return writeBytes(&v, 2); }
    bool writeUInt32(uint32_t v) { return writeBytes(&v, 4); }
    bool writeInt32(int32_t v) { return writeBytes(&v, 4); }
    bool writeUInt64(uint64_t v) { return writeBytes(&v, 8); }
    bool writeInt64(int64_t v) { return writeBytes(&v, 8); }
    bool writeSingle(float v) { return writeBytes(&v, 4); }
    bool writeDouble(double v) { return writeBytes(&v, 8); }

    template <class T> bool writeRecord(const T& record)
    {
        static_assert(std::is_trivially_copyable_v<T>, "records must be trivially copyable");
        return writeBytes(&record, qint64(sizeof(T)));
    }

    // Writes value at p (an Int32 written earlier, typically a count known only at the end)
    // and comes back to the current position. p + 4 must not lie beyond size().
    bool patchInt32At(qint64 p, int32_t value);

private:
    bool flushBuffer();

    QByteArray* array_ = nullptr;
    QIODevice* device_ = nullptr;
    QByteArray buffer_; // device writers: bytes for positions [bufferPos_, bufferPos_ + size)
    qint64 bufferPos_ = 0;
    qint64 pos_ = 0;
    qint64 deviceSize_ = 0; // device writers: the device's size apart from the buffer
    bool ok_ = true;
};

} // namespace kv
