/*
 * Reads a document file whole into memory under the size limit and then hands the bytes to a
 * reader function. readDocumentWith is the path the byte-based readers take: it calls
 * readDocumentFile and passes the buffer on only when that succeeded, so a reader never gets a
 * partial or oversized file.
 */
#include "document_limits.h"

#include <QFile>

#include <algorithm>

namespace kv {

bool readDocumentFile(const QString& file, const DocumentLimits& limits, QByteArray& bytes, QString& reason)
{
    bytes.clear();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("the file cannot be opened (%1)").arg(f.errorString());
        return false;
    }
    // Shared by both size checks. It empties the buffer so a refused file leaves no bytes behind,
    // and shows the limit in whole MB (the default 536870912 bytes shows as 512).
    const auto tooLarge = [&] {
        bytes.clear();
        reason = QStringLiteral("the file is larger than %1 MB").arg(limits.maxFileBytes >> 20);
        return false;
    };
    const int64_t size = f.size();
    if (size > limits.maxFileBytes)
        return tooLarge();
    // The buffer follows the file's size (one byte more shows a file that grew
    // meanwhile); it grows, up to the limit, only when more bytes come.
    int64_t capacity = std::max<int64_t>(size, 0) + 1;
    int64_t got = 0;
    bytes.resize(qsizetype(capacity));
    for (;;) {
        if (got == capacity) {
            // Doubling is capped at one byte past the limit, so a growing file is read at most to
            // maxFileBytes + 1 and then refused below. For example, a file seen as 0 bytes starts
            // at capacity 1, then grows to 2, 4 and so on.
            capacity = std::min<int64_t>(capacity * 2, limits.maxFileBytes + 1);
            bytes.resize(qsizetype(capacity));
        }
        const qint64 n = f.read(bytes.data() + got, capacity - got);
        if (n < 0) {
            bytes.clear();
            reason = QStringLiteral("the file cannot be read (%1)").arg(f.errorString());
            return false;
        }
        if (n == 0)
            break;
        got += n;
        if (got > limits.maxFileBytes)
            return tooLarge();
    }
    // Drops the spare byte or bytes, so the buffer holds exactly what was read.
    bytes.resize(qsizetype(got));
    return true;
}

DocumentText readDocumentWith(const QString& file, const DocumentLimits& limits,
    const std::function<DocumentText(const QByteArray&)>& reader)
{
    QByteArray bytes;
    QString reason;
    if (!readDocumentFile(file, limits, bytes, reason))
        return DocumentText::failed(reason);
    return reader(bytes);
}

} // namespace kv
