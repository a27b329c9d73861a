#pragma once
// What every document reader of Recaster7 answers, and the limits that keep a
// damaged or hostile document from taking the program down: a reader checks
// every count and offset against the bytes that hold it, never allocates what
// a file merely claims, and stops with a reason when a limit is reached.
#include <QString>

#include <cstdint>
#include <functional>

namespace kv {

struct DocumentLimits {
    int64_t maxFileBytes = int64_t(512) << 20; // a document file read whole
    int64_t maxPartBytes = int64_t(256) << 20; // one zip member or compound-file stream, unpacked
    int maxPages = 50000; // PDF pages
    int maxPieces = 1000000; // pieces of a Word document's text
    int64_t maxCells = 20000000; // spreadsheet cells over all sheets
    int64_t maxTextUnits = int64_t(256) << 20; // UTF-16 units of one document's text
    int timeoutMs = 120000; // a reader in a helper process is stopped after this
};

// The text of a document, or why there is none.
struct DocumentText {
    bool ok = false;
    QString text;
    QString reason;

    static DocumentText failed(const QString& why)
    {
        DocumentText d;
        d.reason = why;
        return d;
    }
    static DocumentText read(QString text)
    {
        DocumentText d;
        d.ok = true;
        d.text = std::move(text);
        return d;
    }
};

// Reads a whole document file within limits.maxFileBytes. False with a reason
// when it cannot be read or is too large.
bool readDocumentFile(const QString& file, const DocumentLimits& limits, QByteArray& bytes, QString& reason);

// Reads the file as above and hands its bytes to a reader.
DocumentText readDocumentWith(const QString& file, const DocumentLimits& limits,
    const std::function<DocumentText(const QByteArray&)>& reader);

} // namespace kv
