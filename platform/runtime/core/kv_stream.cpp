/*
 * Reads and writes binary data over either an in-memory QByteArray or a random-access QIODevice. A
 * failure clears ok_, and the checked operations then refuse to go on. StreamReader views a byte
 * array directly, or keeps a window of up to 64 KiB read from the device at offset windowPos_;
 * seeks inside the window move only the cursor. StreamWriter overwrites or appends to an array in
 * place. For a device, it collects small writes in a buffer that belongs at bufferPos_ and writes
 * that out on a seek, on overflow, on flush or on destruction.
 */
#include "kv_stream.h"

#include <QIODevice>

#include <algorithm>
#include <limits>

namespace kv {

namespace {

// Bytes a device reader fetches at a time, and a device writer collects before writing.
constexpr qint64 kBufferSize = 64 * 1024;

} // namespace

// ---------------------------------------------------------------------------------------------
// StreamReader

StreamReader::StreamReader(const QByteArray& bytes)
    : bytes_(bytes)
{
    // The window spans the whole array, so reads and seeks never take the device path.
    begin_ = bytes_.constData();
    cur_ = begin_;
    end_ = begin_ + bytes_.size();
    size_ = bytes_.size();
}

StreamReader::StreamReader(QIODevice* device)
    : device_(device)
{
    // Starts with an empty window and reads nothing until the first readBytes; sequential devices
    // are refused because the reader must seek.
    begin_ = cur_ = end_ = bytes_.constData();
    if (!device_ || !device_->isOpen() || !device_->isReadable() || device_->isSequential()) {
        ok_ = false;
        return;
    }
    windowPos_ = device_->pos();
    size_ = device_->size();
    // A device position outside 0..size fails the reader.
    if (windowPos_ < 0 || windowPos_ > size_) {
        windowPos_ = 0;
        ok_ = false;
    }
}

bool StreamReader::seek(qint64 p)
{
    if (!ok_)
        return false;
    if (p < 0 || p > size_) {
        ok_ = false;
        return false;
    }
    // p equal to the window end is accepted and leaves cur_ at end_.
    if (p >= windowPos_ && p - windowPos_ <= end_ - begin_) {
        cur_ = begin_ + (p - windowPos_);
        return true;
    }
    // Only device readers get here: their window no longer covers p, so start an empty one.
    begin_ = cur_ = end_ = bytes_.constData();
    windowPos_ = p;
    return true;
}

bool StreamReader::skip(qint64 n)
{
    if (!ok_)
        return false;
    // Skipping past what remains fails the stream instead of clamping.
    if (n < 0 || n > bytesLeft()) {
        ok_ = false;
        return false;
    }
    return seek(pos() + n);
}

bool StreamReader::canHold(qint64 count, qint64 unitSize) const
{
    if (count < 0 || unitSize < 1)
        return false;
    // With nothing left, only a zero count fits; dividing avoids overflow, so 10 bytes left in
    // units of 4 allows a count of 2.
    const qint64 left = bytesLeft();
    if (left <= 0)
        return count == 0;
    // count * unitSize <= left, without forming the product.
    return count <= left / unitSize;
}

// Drops the window and rereads the device size while keeping the position, so the device's later
// growth or shrinkage is seen; a position past the new size fails the reader.
void StreamReader::refresh()
{
    if (!device_)
        return;
    const qint64 at = pos();
    begin_ = cur_ = end_ = bytes_.constData();
    windowPos_ = at;
    size_ = device_->size();
    if (at > size_)
        ok_ = false;
}

bool StreamReader::fillWindow(qint64 at)
{
    if (!device_->seek(at))
        return false;
    // Reads at most one buffer, never past the size recorded at construction or refresh.
    const qint64 want = std::min(kBufferSize, size_ - at);
    if (bytes_.size() < kBufferSize)
        bytes_.resize(kBufferSize);
    const qint64 got = device_->read(bytes_.data(), want);
    // After a failed read, the window is left empty at the requested offset.
    if (got <= 0) {
        begin_ = cur_ = end_ = bytes_.constData();
        windowPos_ = at;
        return false;
    }
    begin_ = cur_ = bytes_.constData();
    end_ = begin_ + got;
    windowPos_ = at;
    return true;
}

bool StreamReader::readBytes(void* dst, qint64 n)
{
    if (!ok_ || n < 0 || n > bytesLeft()) {
        // The destination is zero-filled on failure, so callers never see stale bytes.
        if (n > 0)
            std::memset(dst, 0, size_t(n));
        ok_ = false;
        return false;
    }
    char* out = static_cast<char*>(dst);
    const qint64 inWindow = std::min<qint64>(n, end_ - cur_);
    if (inWindow > 0) {
        std::memcpy(out, cur_, size_t(inWindow));
        cur_ += inWindow;
        out += inWindow;
        n -= inWindow;
    }
    if (n == 0)
        return true;

    // Only device readers run out of window before running out of data.
    qint64 at = pos();
    // Reads of a whole buffer or more bypass the window, which is then left empty at the new
    // position.
    if (n >= kBufferSize) {
        // A large block goes straight from the device into the caller's memory.
        qint64 done = 0;
        if (device_->seek(at)) {
            while (done < n) {
                const qint64 got = device_->read(out + done, n - done);
                if (got <= 0)
                    break;
                done += got;
            }
        }
        at += done;
        begin_ = cur_ = end_ = bytes_.constData();
        windowPos_ = at;
        if (done < n) {
            std::memset(out + done, 0, size_t(n - done));
            ok_ = false;
            return false;
        }
        return true;
    }
    // Smaller remainders refill the window as needed and copy from it piece by piece.
    while (n > 0) {
        if (!fillWindow(at)) {
            std::memset(out, 0, size_t(n));
            ok_ = false;
            return false;
        }
        const qint64 part = std::min<qint64>(n, end_ - cur_);
        std::memcpy(out, cur_, size_t(part));
        cur_ += part;
        out += part;
        n -= part;
        at += part;
    }
    return true;
}

qint64 StreamReader::readUpTo(void* dst, qint64 n)
{
    // The request is trimmed to what remains, so near the end this returns fewer bytes instead of
    // failing; it returns 0 when the stream has failed or n <= 0.
    if (!ok_ || n <= 0)
        return 0;
    const qint64 take = std::min(n, bytesLeft());
    return readBytes(dst, take) ? take : 0;
}

// ---------------------------------------------------------------------------------------------
// StreamWriter

StreamWriter::StreamWriter(QByteArray& target)
    : array_(&target)
    , pos_(target.size())
{
}

StreamWriter::StreamWriter(QIODevice* device)
    : device_(device)
{
    if (!device_ || !device_->isOpen() || !device_->isWritable() || device_->isSequential()) {
        ok_ = false;
        return;
    }
    // Writes start at the device's current position; deviceSize_ tracks the size including flushed
    // data.
    pos_ = bufferPos_ = device_->pos();
    deviceSize_ = device_->size();
}

StreamWriter::~StreamWriter()
{
    // Buffered bytes are written out on destruction, and a failure there is not reported.
    flush();
}

qint64 StreamWriter::size() const
{
    if (array_)
        return array_->size();
    // Buffered bytes not yet written still count toward the size.
    return std::max(deviceSize_, bufferPos_ + qint64(buffer_.size()));
}

bool StreamWriter::flushBuffer()
{
    if (!device_ || buffer_.isEmpty())
        return ok_;
    const qint64 n = buffer_.size();
    // Seeks only when the device is elsewhere; the buffer is emptied even when the write fails.
    bool done = device_->pos() == bufferPos_ || device_->seek(bufferPos_);
    done = done && device_->write(buffer_.constData(), n) == n;
    buffer_.resize(0);
    if (!done) {
        ok_ = false;
        return false;
    }
    deviceSize_ = std::max(deviceSize_, bufferPos_ + n);
    // The next buffer starts at the current write position.
    bufferPos_ = pos_;
    return ok_;
}

bool StreamWriter::flush()
{
    if (!ok_)
        return false;
    return flushBuffer();
}

bool StreamWriter::seek(qint64 p)
{
    if (!ok_)
        return false;
    // A position past the current end fails; exactly size() is allowed.
    if (p < 0 || p > size()) {
        ok_ = false;
        return false;
    }
    if (device_) {
        // Flushing first keeps the buffer one contiguous run starting at bufferPos_.
        if (!flushBuffer())
            return false;
        bufferPos_ = p;
    }
    pos_ = p;
    return true;
}

bool StreamWriter::writeBytes(const void* src, qint64 n)
{
    if (!ok_)
        return false;
    if (n < 0) {
        ok_ = false;
        return false;
    }
    if (n == 0)
        return true;
    const char* in = static_cast<const char*>(src);

    if (array_) {
        const qint64 size = array_->size();
        if (n > std::numeric_limits<qsizetype>::max() - pos_) {
            ok_ = false;
            return false;
        }
        // At the end this appends; inside the array it overwrites, then appends whatever runs past
        // the end.
        if (pos_ == size) {
            array_->append(in, qsizetype(n));
        } else {
            const qint64 over = std::min(n, size - pos_);
            std::memcpy(array_->data() + pos_, in, size_t(over));
            if (over < n)
                array_->append(in + over, qsizetype(n - over));
        }
        pos_ += n;
        return true;
    }

    // A write that would overflow the buffer flushes it first, so buffer_ stays contiguous up to
    // pos_.
    if (qint64(buffer_.size()) + n > kBufferSize && !flushBuffer())
        return false;
    // A block of kBufferSize or more reaches this point only with an empty buffer, so it goes
    // straight to the device.
    if (n >= kBufferSize) {
        // A large block goes straight to the device.
        bool done = device_->pos() == pos_ || device_->seek(pos_);
        done = done && device_->write(in, n) == n;
        if (!done) {
            ok_ = false;
            return false;
        }
        pos_ += n;
        bufferPos_ = pos_;
        deviceSize_ = std::max(deviceSize_, pos_);
        return true;
    }
    if (buffer_.capacity() < kBufferSize)
        buffer_.reserve(kBufferSize);
    buffer_.append(in, qsizetype(n));
    pos_ += n;
    return true;
}

bool StreamWriter::writeZeros(qint64 n)
{
    // Writes in 4096-byte pieces from a static zero block until all are written or the stream
    // fails.
    static const char zeros[4096] = {};
    if (n < 0) {
        ok_ = false;
        return false;
    }
    while (n > 0 && ok_) {
        const qint64 part = std::min<qint64>(n, sizeof zeros);
        writeBytes(zeros, part);
        n -= part;
    }
    return ok_;
}

bool StreamWriter::patchInt32At(qint64 p, int32_t value)
{
    if (!ok_)
        return false;
    // All four bytes must lie within data already written.
    if (p < 0 || p > size() - 4) {
        ok_ = false;
        return false;
    }
    // The previous write position is restored after the value is written in place.
    const qint64 here = pos_;
    return seek(p) && writeInt32(value) && seek(here);
}

} // namespace kv
