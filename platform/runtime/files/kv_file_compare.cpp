#include "kv_file_compare.h"

#include "kv_file_names.h"
#include "kv_files.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

namespace {

// Both files are read in large blocks: equal stretches are passed over with memcmp, and
// once the files differ only the rest of their lengths is wanted.
constexpr qsizetype kBlock = qsizetype(1) << 20;

// Reads a file in blocks, optionally folding line breaks (CR LF and a lone CR become LF).
class BlockReader {
public:
    BlockReader(const QString& name, bool fold)
        : name_(name)
        , fold_(fold)
        , raw_(fold ? kBlock : 0, Qt::Uninitialized)
    {
    }
    bool open(QString* error) { return kv::openRegularFile(file_, name_, error); }
    bool failed() const { return failed_; }
    qint64 size() const { return file_.size(); }
    // Fills `out` (kBlock bytes of room) with the next bytes; their number, 0 at the end or
    // on a read error (see failed()).
    qsizetype next(char* out)
    {
        if (!fold_)
            return readSome(out, kBlock);
        qsizetype put = 0;
        while (put == 0) {
            // One less than the room: a CR held from the last block may add a byte.
            const qsizetype n = readSome(raw_.data(), kBlock - 1);
            if (n == 0) {
                if (pendingCr_) {
                    pendingCr_ = false;
                    out[put++] = '\n';
                }
                return put;
            }
            const char* s = raw_.constData();
            qsizetype i = 0;
            if (pendingCr_) {
                // The CR at the end of the last block is one break with an LF that follows.
                pendingCr_ = false;
                out[put++] = '\n';
                if (s[0] == '\n')
                    i = 1;
            }
            while (i < n) {
                const void* cr = std::memchr(s + i, '\r', size_t(n - i));
                const qsizetype end = cr ? static_cast<const char*>(cr) - s : n;
                std::memcpy(out + put, s + i, size_t(end - i));
                put += end - i;
                if (end == n)
                    break;
                if (end + 1 == n) {
                    pendingCr_ = true;
                    break;
                }
                out[put++] = '\n';
                i = end + (s[end + 1] == '\n' ? 2 : 1);
            }
        }
        return put;
    }

private:
    qsizetype readSome(char* out, qsizetype want)
    {
        qsizetype got = 0;
        while (got < want) {
            const qint64 n = file_.read(out + got, want - got);
            if (n < 0)
                failed_ = true;
            if (n <= 0)
                break;
            got += qsizetype(n);
        }
        return got;
    }

    QString name_;
    bool fold_;
    QByteArray raw_;
    QFile file_;
    bool failed_ = false;
    bool pendingCr_ = false;
};

struct Agreement {
    bool ok = false;
    int64_t prefix = 0; // bytes shared from the start
    int64_t length1 = 0;
    int64_t length2 = 0;
};

// The first position where a and b differ within n bytes, n when they agree.
qsizetype firstDifference(const char* a, const char* b, qsizetype n)
{
    if (std::memcmp(a, b, size_t(n)) == 0)
        return n;
    // Narrow down in steps that memcmp passes over quickly.
    constexpr qsizetype kStep = 4096;
    qsizetype i = 0;
    while (i + kStep <= n && std::memcmp(a + i, b + i, kStep) == 0)
        i += kStep;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

Agreement agreement(const QString& a, const QString& b, bool fold, QString* error)
{
    Agreement out;
    BlockReader r1(a, fold);
    BlockReader r2(b, fold);
    if (!r1.open(error) || !r2.open(error))
        return out;
    QByteArray buffers(2 * kBlock, Qt::Uninitialized);
    char* b1 = buffers.data();
    char* b2 = b1 + kBlock;
    qsizetype n1 = 0, n2 = 0; // bytes held
    qsizetype p1 = 0, p2 = 0; // bytes of them compared
    bool same = true;
    while (same) {
        if (p1 == n1) {
            n1 = r1.next(b1);
            p1 = 0;
            out.length1 += n1;
        }
        if (p2 == n2) {
            n2 = r2.next(b2);
            p2 = 0;
            out.length2 += n2;
        }
        const qsizetype n = std::min(n1 - p1, n2 - p2);
        if (n == 0)
            break; // one of them ended
        const qsizetype d = firstDifference(b1 + p1, b2 + p2, n);
        out.prefix += d;
        p1 += n;
        p2 += n;
        same = d == n;
    }
    // The rest only counts: without folding the sizes say it, else it is read.
    if (!fold) {
        out.length1 = r1.size();
        out.length2 = r2.size();
    } else {
        while (qsizetype n = r1.next(b1))
            out.length1 += n;
        while (qsizetype n = r2.next(b2))
            out.length2 += n;
    }
    out.ok = !r1.failed() && !r2.failed();
    if (!out.ok && error)
        *error = QStringLiteral("cannot read %1 or %2").arg(a, b);
    return out;
}

} // namespace

bool TFileComparer::Compare(QString* error)
{
    SameFile = SameSize = SameContents = SameAttributes = SameDateTime = LineBreaksIgnored = false;
    percent_ = 0;
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    struct stat t1 {
    }, t2 {};
    if (::stat(kv::encodeFileName(FileName1).constData(), &t1) != 0 || !S_ISREG(t1.st_mode)
        || ::stat(kv::encodeFileName(FileName2).constData(), &t2) != 0 || !S_ISREG(t2.st_mode))
        return fail(QStringLiteral("both files must exist"));
    if (kv::sameFile(FileName1, FileName2)) {
        SameFile = true;
        percent_ = 100;
        return true;
    }
    QString why;
    const Agreement raw = agreement(FileName1, FileName2, false, &why);
    if (!raw.ok)
        return fail(why);
    SameSize = raw.length1 == raw.length2;
    SameContents = SameSize && raw.prefix == raw.length1;
    Agreement used = raw;
    if (IgnoreLineBreakDifferences && !SameContents) {
        used = agreement(FileName1, FileName2, true, &why);
        if (!used.ok)
            return fail(why);
        LineBreaksIgnored = used.length1 == used.length2 && used.prefix == used.length1;
    }
    const int64_t longer = std::max(used.length1, used.length2);
    percent_ = longer == 0 ? 100.0f : float(double(used.prefix) * 100.0 / double(longer));

    struct stat s1 {
    }, s2 {};
    if (::stat(kv::encodeFileName(FileName1).constData(), &s1) == 0
        && ::stat(kv::encodeFileName(FileName2).constData(), &s2) == 0) {
        SameAttributes = (s1.st_mode & 07777) == (s2.st_mode & 07777);
        SameDateTime = s1.st_mtim.tv_sec == s2.st_mtim.tv_sec;
    }
    return true;
}
