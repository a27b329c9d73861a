#include "recaster_streaming.h"

#include "codepages.h"
#include "kv_files.h"
#include "kv_text_stringlist.h"
#include "ordered_jobs.h"
#include "recaster_kinds.h"
#include "text_case.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kv::recast {

namespace {

// Lone LF and lone CR become CR LF, straight on bytes of an encoding that
// holds them as single bytes. A CR at the end of a piece waits for the next.
class ByteLineEnds {
public:
    // Appends the converted piece to out; answers the number of changes.
    int run(const char* p, qsizetype n, bool last, QByteArray& out)
    {
        out.resize(2 * n + 2);
        char* o = out.data();
        int count = 0;
        qsizetype i = 0;
        if (pendingCr_) {
            if (n == 0 && !last) {
                out.resize(0);
                return 0;
            }
            *o++ = '\r';
            *o++ = '\n';
            if (n > 0 && p[0] == '\n')
                i = 1;
            else
                ++count;
            pendingCr_ = false;
        }
        const char* const base = p;
        qsizetype nl = -1, cr = -1; // the next LF / CR at or after i (n: none)
        auto next = [&](char c, qsizetype from) {
            const void* f = std::memchr(base + from, c, size_t(n - from));
            return f ? static_cast<const char*>(f) - base : n;
        };
        while (i < n) {
            if (nl < i)
                nl = next('\n', i);
            if (cr < i)
                cr = next('\r', i);
            const qsizetype j = std::min(nl, cr);
            std::memcpy(o, p + i, size_t(j - i));
            o += j - i;
            if (j == n)
                break;
            if (p[j] == '\n') {
                *o++ = '\r';
                *o++ = '\n';
                ++count;
                i = j + 1;
            } else if (j + 1 < n || last) {
                *o++ = '\r';
                *o++ = '\n';
                if (j + 1 < n && p[j + 1] == '\n') {
                    i = j + 2;
                } else {
                    ++count;
                    i = j + 1;
                }
            } else {
                pendingCr_ = true;
                i = j + 1;
            }
        }
        out.resize(o - out.data());
        return count;
    }

private:
    bool pendingCr_ = false;
};

// The offset of the first byte above 0x7F in [p, p + n); n when there is none.
// Texts are mostly ASCII: the search goes through them 64 bytes at a time.
qsizetype firstHighByte(const char* p, qsizetype n)
{
    qsizetype i = 0;
#ifdef __SSE2__
    for (; i + 64 <= n; i += 64) {
        const auto* v = reinterpret_cast<const __m128i*>(p + i);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
            _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
        if (_mm_movemask_epi8(any) != 0)
            break;
    }
#endif
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ull)
            break;
    }
    for (; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80)
            return i;
    return n;
}

// True when the single-byte page defines every ASCII byte, so that only the
// bytes from the first one above 0x7F on can be undefined in it.
bool pageDefinesAscii(int page)
{
    std::array<char, 128> ascii;
    for (int i = 0; i < 128; ++i)
        ascii[size_t(i)] = char(i);
    return kv::firstInvalidByte(page, ascii.data(), ascii.size()) < 0;
}

bool readBlock(QIODevice& in, QByteArray& buf, qsizetype at, qsizetype want, qsizetype& got)
{
    buf.resize(at + want);
    got = in.read(buf.data() + at, want);
    if (got < 0)
        return false;
    buf.resize(at + got);
    return true;
}

// Where the last whole UTF-8 sequence of the bytes ends: a sequence cut off at
// the end starts there.
qsizetype utf8CutPoint(const QByteArray& b)
{
    const qsizetype n = b.size();
    for (qsizetype k = n - 1; k >= 0 && k >= n - 4; --k) {
        const auto c = static_cast<unsigned char>(b[k]);
        if ((c & 0xC0) == 0x80)
            continue;
        const int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return k + len > n ? k : n;
    }
    return n;
}

// The bytes of the output's mark at its start.
qsizetype markLength(const StreamPlan& plan)
{
    if (plan.toUtf16)
        return 2;
    switch (plan.output.encoding) {
    case kv::TextEncoding::Utf8Bom:
        return 3;
    case kv::TextEncoding::Utf16LeBom:
    case kv::TextEncoding::Utf16BeBom:
        return 2;
    case kv::TextEncoding::Utf8:
    case kv::TextEncoding::CodePage:
        break;
    }
    return 0;
}

// The converted blocks go to the file on a thread of their own, in order, so
// that reading and converting the next block does not wait for the write
// (nor the write for them). Buffers written come back for the next blocks.
class BlockPipe {
public:
    explicit BlockPipe(kv::AtomicFileWriter& out)
        : out_(out)
    {
        jobs_.Start(
            [this](QByteArray& b) {
                if (!failed_ && !out_.write(b))
                    failed_ = true;
            },
            [this](QByteArray& b) {
                b.resize(0);
                if (spares_.size() < kWaiting + 2)
                    spares_.push_back(std::move(b));
            });
    }
    ~BlockPipe() { jobs_.Stop(); }
    // An empty buffer, with the room of one written before when there is one.
    QByteArray take()
    {
        return jobs_.Locked([&] {
            QByteArray b;
            if (!spares_.empty()) {
                b = std::move(spares_.back());
                spares_.pop_back();
            }
            return b;
        });
    }
    // Hands the bytes to the writing thread; false once a write failed.
    bool hand(QByteArray&& b)
    {
        if (!b.isEmpty() && !jobs_.Hand(std::move(b), kWaiting))
            return false;
        return !failed_;
    }
    bool write(const char* p, qsizetype n)
    {
        QByteArray b = take();
        b.append(p, n);
        return hand(std::move(b));
    }
    // Waits until every block handed over is written; false when one failed
    // (the file writer says why).
    bool finish()
    {
        jobs_.Drain();
        return !failed_;
    }

private:
    static constexpr size_t kWaiting = 2;
    kv::AtomicFileWriter& out_;
    std::atomic<bool> failed_ { false };
    std::vector<QByteArray> spares_; // under the jobs' lock
    TOrderedJobs<QByteArray> jobs_; // (last: its thread ends first)
};

class Writer {
public:
    Writer(const StreamPlan& plan, kv::AtomicFileWriter& out)
        : plan_(plan)
        , out_(out)
        , pipe_(out)
    {
    }
    // Encodes a piece of text the way the whole-text save encodes a text;
    // only the first piece keeps the mark.
    bool text(QStringView piece)
    {
        if (piece.isEmpty())
            return true;
        const qsizetype skip = written_ ? markLength(plan_) : 0;
        written_ = true;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        if (plan_.toUtf16) {
            QByteArray b = pipe_.take();
            if (!skip)
                b.append("\xFF\xFE", 2);
            b.append(reinterpret_cast<const char*>(piece.utf16()), piece.size() * 2);
            return pipe_.hand(std::move(b));
        }
#endif
        QByteArray b;
        bool lossy = false;
        if (plan_.toUtf16)
            b = kv::encodeUtf16LeWithBom(piece);
        else if (plan_.output.encoding != kv::TextEncoding::CodePage
            || !kv::encodeCodePage(plan_.output.codePage, piece, b, &lossy))
            b = kv::TPossiblyDodgyTextStringlist::EncodedText(piece.toString(), plan_.output);
        // A character the page cannot hold stops the blocks: the whole text decides.
        if (lossy)
            return false;
        return skip ? pipe_.write(b.constData() + skip, b.size() - skip) : pipe_.hand(std::move(b));
    }
    // Hands converted bytes over (b comes back empty).
    bool bytes(QByteArray& b)
    {
        written_ = written_ || !b.isEmpty();
        return pipe_.hand(std::exchange(b, QByteArray()));
    }
    // A buffer for the next bytes.
    QByteArray room() { return pipe_.take(); }
    // An empty text is still saved with its mark; then every byte is written
    // (false when a write failed).
    bool finish()
    {
        if (!written_) {
            const QByteArray b = plan_.toUtf16 ? kv::encodeUtf16LeWithBom(QString())
                                               : kv::TPossiblyDodgyTextStringlist::EncodedText({}, plan_.output);
            if (!pipe_.write(b.constData(), b.size())) {
                pipe_.finish();
                return false;
            }
        }
        return pipe_.finish();
    }
    // Why writing failed, once every block handed over is done.
    QString error()
    {
        pipe_.finish();
        return out_.error();
    }

private:
    const StreamPlan& plan_;
    kv::AtomicFileWriter& out_;
    BlockPipe pipe_;
    bool written_ = false;
};

// The share of the file read so far, for a progress report after each block.
void reportRead(const QIODevice& in, const std::function<void(int)>& progress)
{
    if (progress && in.size() > 0)
        progress(int(std::min<qint64>(100, in.pos() * 100 / in.size())));
}

StreamOutcome failed(StreamOutcome o, const QString& why)
{
    o.ok = false;
    o.error = why;
    return o;
}

StreamOutcome convertBytes(QIODevice& in, const StreamPlan& plan, kv::AtomicFileWriter& out, bool stopAtNul)
{
    StreamOutcome o;
    Writer w(plan, out);
    ByteLineEnds lineEnds;
    QByteArray buf, converted;
    for (;;) {
        qsizetype got = 0;
        if (!readBlock(in, buf, 0, plan.blockBytes, got))
            return failed(o, in.errorString());
        reportRead(in, plan.progress);
        const bool last = got == 0;
        o.units += got;
        if (std::memchr(buf.constData(), 0, size_t(got))) {
            o.sawNul = true;
            if (stopAtNul)
                return failed(o, QString());
        }
        bool written = true;
        if (plan.lineEnds) {
            converted = w.room();
            o.changes += lineEnds.run(buf.constData(), got, last, converted);
            written = w.bytes(converted);
        } else {
            written = w.bytes(buf);
            buf = w.room();
        }
        if (!written)
            return failed(o, w.error());
        if (last)
            break;
    }
    if (!w.finish())
        return failed(o, w.error());
    o.ok = true;
    return o;
}

StreamOutcome convertText(QIODevice& in, const StreamPlan& plan, kv::AtomicFileWriter& out, bool stopAtNul)
{
    StreamOutcome o;
    kv::CodePageDecoder decoder(plan.decodePage);
    if (!decoder.isValid())
        return failed(o, QStringLiteral("code page %1 cannot be read").arg(plan.decodePage));
    Writer w(plan, out);
    kv::PrecomposedFolder folder;
    QByteArray buf;
    QString text, carry, folded;
    bool deleted = false;
    qsizetype carried = 0; // units of the last block that wait for this one
    for (;;) {
        qsizetype got = 0;
        if (!readBlock(in, buf, 0, plan.blockBytes, got))
            return failed(o, in.errorString());
        reportRead(in, plan.progress);
        const bool last = got == 0;
        text.resize(0);
        text.append(carry);
        carry.resize(0);
        if (!decoder.decode(buf.constData(), size_t(got), last, text))
            return failed(o, QStringLiteral("the text could not be decoded"));
        o.units += text.size() - carried;
        if (QStringView(text).indexOf(QChar(0)) >= 0) {
            o.sawNul = true;
            if (stopAtNul)
                return failed(o, QString());
        }
        if (!last) {
            // A surrogate pair, or CR LF, cut by the block's end waits for the
            // rest: both kinds and case mappings look at the unit after.
            qsizetype keep = 0;
            if (!text.isEmpty() && text.back().isHighSurrogate())
                ++keep;
            if (plan.lineEnds && text.size() > keep && text[text.size() - keep - 1] == u'\r')
                ++keep;
            carry = text.right(keep);
            text.chop(keep);
            carried = keep;
        }
        if (plan.lineEnds)
            o.changes += UnixStringToWindowsStringW(text);
        if (plan.curlies)
            o.changes += StraightenQuotesAndDashes(text);
        if (plan.replaceChars) {
            const int r = ReplaceChars(text, plan.chars, plan.replacement);
            if (plan.replacement.unicode() == 0xFFFF)
                deleted = deleted || r > 0; // deleting counts once per text
            else
                o.changes += r;
        }
        if (plan.upper)
            kv::upperInPlace(reinterpret_cast<char16_t*>(text.data()), size_t(text.size()));
        if (plan.lower)
            kv::lowerInPlace(reinterpret_cast<char16_t*>(text.data()), size_t(text.size()));
        // Folded (UTF-16 output) and written.
        bool written = true;
        if (plan.toUtf16) {
            folded.resize(0);
            folder.fold(text, last, folded);
            written = w.text(folded);
        } else {
            written = w.text(text);
        }
        if (!written)
            return failed(o, w.error());
        if (last)
            break;
    }
    o.changes += deleted ? 1 : 0;
    if (!w.finish())
        return failed(o, w.error());
    o.ok = true;
    return o;
}

} // namespace

StreamOutcome StreamConvert(QIODevice& in, const StreamPlan& plan, kv::AtomicFileWriter& out, bool stopAtNul)
{
    if (!in.seek(plan.skip))
        return failed({}, in.errorString());
    return plan.decodePage == 0 ? convertBytes(in, plan, out, stopAtNul)
                                : convertText(in, plan, out, stopAtNul);
}

StreamScan ScanStream(QIODevice& in, qsizetype blockBytes, int page, const std::function<void(int)>& progress)
{
    StreamScan r;
    const bool singleByte = page && kv::isSingleByteCodePage(page);
    const bool asciiDefined = singleByte && pageDefinesAscii(page);
    // Other pages: what the decoder gives, encoded again, must be the bytes read;
    // `pending` holds the bytes not matched yet (a character cut by a block's end).
    std::unique_ptr<kv::CodePageDecoder> decoder;
    if (page && !singleByte) {
        decoder = std::make_unique<kv::CodePageDecoder>(page);
        if (!decoder->isValid()) {
            r.ok = false;
            return r;
        }
    }
    QByteArray pending, back;
    qint64 pendingAt = 0;
    QString text;
    QByteArray buf;
    qsizetype carried = 0; // bytes of a UTF-8 sequence cut by the last block's end
    qint64 offset = 0; // where buf starts in the stream
    bool valid = true;
    bool nonAscii = false;
    auto invalidAt = [&](qint64 at, int byte) {
        r.firstInvalid = at;
        r.invalidByte = byte;
    };
    for (;;) {
        qsizetype got = 0;
        if (!readBlock(in, buf, carried, blockBytes, got)) {
            r.ok = false;
            return r;
        }
        reportRead(in, progress);
        const bool last = got == 0;
        const char* fresh = buf.constData() + carried;
        const qsizetype high = firstHighByte(fresh, got);
        if (r.firstNonAscii < 0 && high < got)
            r.firstNonAscii = offset + carried + high;
        if (singleByte && r.firstInvalid < 0 && got > 0) {
            const qsizetype from = asciiDefined ? high : 0;
            const qsizetype bad = from < got ? kv::firstInvalidByte(page, fresh + from, size_t(got - from)) : -1;
            if (bad >= 0)
                invalidAt(offset + carried + from + bad, uint8_t(fresh[from + bad]));
        } else if (decoder && r.firstInvalid < 0) {
            pending.append(fresh, got);
            text.resize(0);
            if (!decoder->decode(fresh, size_t(got), last, text) || !kv::encodeCodePage(page, text, back)) {
                r.ok = false;
                return r;
            }
            const qsizetype common = std::min(back.size(), pending.size());
            const auto diff = std::mismatch(pending.constData(), pending.constData() + common, back.constData());
            const qsizetype i = diff.first - pending.constData();
            if (i < common)
                invalidAt(pendingAt + i, uint8_t(pending[i]));
            else if (back.size() > pending.size()) {
                // The text ends inside a character: told as the check of the
                // whole text tells it (a lone last byte of UTF-16 is named).
                const qsizetype bad
                    = last ? kv::firstInvalidByte(page, pending.constData(), size_t(pending.size())) : -1;
                if (bad >= 0 && bad < pending.size())
                    invalidAt(pendingAt + bad, uint8_t(pending[bad]));
                else
                    invalidAt(pendingAt + pending.size(), -1);
            }
            else {
                pending.remove(0, back.size());
                pendingAt += back.size();
                if (last && !pending.isEmpty())
                    invalidAt(pendingAt, uint8_t(pending[0]));
            }
        }
        qsizetype cut = buf.size();
        if (valid) {
            cut = last ? buf.size() : utf8CutPoint(buf);
            bool high = false;
            valid = kv::isValidUtf8(buf.constData(), size_t(cut), &high);
            nonAscii = nonAscii || high;
        }
        if (last || (!valid && (!page || r.firstInvalid >= 0)))
            break;
        if (!valid)
            cut = buf.size();
        carried = buf.size() - cut;
        offset += cut;
        std::memmove(buf.data(), buf.constData() + cut, size_t(carried));
    }
    r.utf8 = valid && nonAscii;
    return r;
}

} // namespace kv::recast
