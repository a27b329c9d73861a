#pragma once
// The log the shell's window tests read back: a fresh log file the hub points
// at, with logging switched on through the shell's logging switch, and the
// lines written to it. Call startLog(dir) before the steps that log, then
// check logLines(log) (with firstMissingInOrder for an expected sequence).
#include "kv_test_support.h"
#include "tool_registration.h"
#include "kvhub7.h"

#include <QString>
#include <QStringList>

namespace kv::test {

// Creates an empty log file, points the hub at it and turns logging on.
inline QString startLog(const ScratchDir& dir)
{
    const QString log = dir.file(QStringLiteral("kelvane.log"));
    writeAll(log, QByteArray());
    SetTheLogFilename(log);
    SetLogging(true);
    RefreshLoggingState();
    return log;
}

// The log's lines (split at CR LF).
inline QStringList logLines(const QString& log)
{
    QStringList lines = QString::fromUtf8(readAll(log)).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The first wanted line not found in the log after the previous wanted one;
// empty when every wanted line stands there in this order.
inline QString firstMissingInOrder(const QStringList& lines, const QStringList& wanted)
{
    qsizetype from = 0;
    for (const QString& w : wanted) {
        const qsizetype i = lines.indexOf(w, from);
        if (i < 0)
            return w;
        from = i + 1;
    }
    return {};
}

} // namespace kv::test
