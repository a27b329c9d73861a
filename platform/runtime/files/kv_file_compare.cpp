#include "kv_file_compare.h"

#include "kv_files.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>

#include <sys/stat.h>

namespace {

// Reads a file byte by byte through a buffer, optionally folding line breaks to LF.
class ByteReader {
public:
    ByteReader(const QString& name, bool fold)
        : file_(name)
        , fold_(fold)
    {
    }
    bool open() { return file_.open(QIODevice::ReadOnly); }
    bool failed() const { return failed_; }
    // The next byte, or -1 at the end (or on a read error, see failed()).
    int next()
    {
        int c = raw();
        if (fold_ && c == '\r') {
            const int after = raw();
            if (after != '\n' && after >= 0)
                pushBack_ = after;
            c = '\n';
        }
        return c;
    }

private:
    int raw()
    {
        if (pushBack_ >= 0) {
            const int c = pushBack_;
            pushBack_ = -1;
            return c;
        }
        if (pos_ == len_) {
            const qint64 n = file_.read(buffer_, sizeof buffer_);
            if (n < 0)
                failed_ = true;
            if (n <= 0)
                return -1;
            len_ = n;
            pos_ = 0;
        }
        return static_cast<unsigned char>(buffer_[pos_++]);
    }

    QFile file_;
    bool fold_;
    bool failed_ = false;
    int pushBack_ = -1;
    char buffer_[1 << 16];
    qint64 pos_ = 0;
    qint64 len_ = 0;
};

struct Agreement {
    bool ok = false;
    int64_t prefix = 0; // bytes shared from the start
    int64_t length1 = 0;
    int64_t length2 = 0;
};

Agreement agreement(const QString& a, const QString& b, bool fold)
{
    Agreement out;
    auto r1 = std::make_unique<ByteReader>(a, fold);
    auto r2 = std::make_unique<ByteReader>(b, fold);
    if (!r1->open() || !r2->open())
        return out;
    bool same = true;
    for (;;) {
        const int c1 = r1->next();
        const int c2 = r2->next();
        if (c1 >= 0)
            ++out.length1;
        if (c2 >= 0)
            ++out.length2;
        if (c1 < 0 && c2 < 0)
            break;
        if (same && c1 == c2)
            ++out.prefix;
        else
            same = false;
    }
    out.ok = !r1->failed() && !r2->failed();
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
    const QFileInfo i1(FileName1), i2(FileName2);
    if (!i1.isFile() || !i2.isFile())
        return fail(QStringLiteral("both files must exist"));
    if (kv::sameFile(FileName1, FileName2)) {
        SameFile = true;
        percent_ = 100;
        return true;
    }
    const Agreement raw = agreement(FileName1, FileName2, false);
    if (!raw.ok)
        return fail(QStringLiteral("cannot read %1 or %2").arg(FileName1, FileName2));
    SameSize = raw.length1 == raw.length2;
    SameContents = SameSize && raw.prefix == raw.length1;
    Agreement used = raw;
    if (IgnoreLineBreakDifferences && !SameContents) {
        used = agreement(FileName1, FileName2, true);
        if (!used.ok)
            return fail(QStringLiteral("cannot read %1 or %2").arg(FileName1, FileName2));
        LineBreaksIgnored = used.length1 == used.length2 && used.prefix == used.length1;
    }
    const int64_t longer = std::max(used.length1, used.length2);
    percent_ = longer == 0 ? 100.0f : float(double(used.prefix) * 100.0 / double(longer));

    struct stat s1 {
    }, s2 {};
    if (::stat(QFile::encodeName(FileName1).constData(), &s1) == 0
        && ::stat(QFile::encodeName(FileName2).constData(), &s2) == 0) {
        SameAttributes = (s1.st_mode & 07777) == (s2.st_mode & 07777);
        SameDateTime = s1.st_mtim.tv_sec == s2.st_mtim.tv_sec;
    }
    return true;
}
