#include "document_limits.h"

#include <QFile>

namespace kv {

bool readDocumentFile(const QString& file, const DocumentLimits& limits, QByteArray& bytes, QString& reason)
{
    bytes.clear();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("the file cannot be opened (%1)").arg(f.errorString());
        return false;
    }
    if (f.size() > limits.maxFileBytes) {
        reason = QStringLiteral("the file is larger than %1 MB").arg(limits.maxFileBytes >> 20);
        return false;
    }
    bytes = f.read(limits.maxFileBytes + 1);
    if (f.error() != QFileDevice::NoError || bytes.size() > limits.maxFileBytes) {
        reason = bytes.size() > limits.maxFileBytes
            ? QStringLiteral("the file is larger than %1 MB").arg(limits.maxFileBytes >> 20)
            : QStringLiteral("the file cannot be read (%1)").arg(f.errorString());
        bytes.clear();
        return false;
    }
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
