#pragma once
// Helpers of the tests that talk to the controller: a stand-in controller (a
// window token registered with the hub as the shell window, initialised, whose
// messages the test reads back) and waiting on the event loop. Header only: the
// tests that use it link the hub and the system layer.
#include "log_file.h"
#include "kv_messages.h"
#include "kv_test_support.h"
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
    // Every message received since the last take(), in order.
    std::vector<PostedMessage> take()
    {
        endpoint.drain();
        std::vector<PostedMessage> out;
        out.swap(got);
        return out;
    }
    // The codes of WM_USER+1 received since the last take().
    std::vector<uint16_t> takeCodes()
    {
        std::vector<uint16_t> out;
        for (const auto& m : take())
            if (m.message == kv::WM_USER + 1)
                out.push_back(uint16_t(m.wParam & 0xFFFF));
        return out;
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

} // namespace kv::test
