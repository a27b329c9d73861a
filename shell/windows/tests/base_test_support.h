#pragma once
// Helpers of the base window's tests: a stand-in controller (a window token
// registered with the hub as the shell window, initialised, whose messages the
// test reads back), a log file the hub points at, and waiting on the event loop.
#include "Logging_utilities.h"
#include "kv_messages.h"
#include "kv_test_support.h"
#include "kvane_minimal.h"
#include "kvhub7.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QStringList>

#include <functional>
#include <vector>

namespace kv::test {

struct PostedMessage {
    uint32_t message;
    uint32_t wParam;
    int32_t lParam;
};

class StandInController {
public:
    StandInController()
        : token(kv::hubNewWindowToken())
        , endpoint(token, nullptr)
    {
        QObject::connect(
            &endpoint, &kv::MessageEndpoint::messageReceived, [this](uint32_t m, uint32_t w, int32_t l) {
                got.push_back({ m, w, l });
            });
        SetShellWnd(token);
        SetProgressWnd(token);
        SetKVShellInitialised(true);
    }
    ~StandInController()
    {
        SetKVShellInitialised(false);
        SetShellWnd(0);
        SetProgressWnd(0);
    }
    // The codes of WM_USER+1 received so far.
    std::vector<uint16_t> codes() const
    {
        std::vector<uint16_t> out;
        for (const auto& m : got)
            if (m.message == kv::WM_USER + 1)
                out.push_back(uint16_t(m.wParam & 0xFFFF));
        return out;
    }

    int32_t token;
    kv::MessageEndpoint endpoint;
    std::vector<PostedMessage> got;
};

// Runs the event loop until done() or about ten seconds have passed.
inline bool waitUntil(const std::function<bool()>& done, int milliseconds = 10000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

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
