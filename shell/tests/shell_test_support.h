#pragma once
// A stand-in controller for shell tests: a window token registered with the hub as
// the shell window, whose posted messages the test reads back.
#include "kv_messages.h"
#include "kvhub7.h"

#include <QCoreApplication>

#include <vector>

struct PostedMessage {
    uint32_t message;
    uint32_t wParam;
    int32_t lParam;
};

class FakeController {
public:
    FakeController()
        : token(kv::hubNewWindowToken())
        , endpoint(token, nullptr)
    {
        QObject::connect(
            &endpoint, &kv::MessageEndpoint::messageReceived, [this](uint32_t m, uint32_t w, int32_t l) {
                got.push_back({ m, w, l });
            });
        SetShellWnd(token);
        SetProgressWnd(token);
    }
    ~FakeController()
    {
        SetKVShellInitialised(false);
        SetShellWnd(0);
        SetProgressWnd(0);
    }
    // Every message posted so far, in order.
    std::vector<PostedMessage> take()
    {
        endpoint.drain();
        auto out = std::move(got);
        got.clear();
        return out;
    }
    // Codes (bits 0-15 of WM_USER+1) posted so far.
    std::vector<uint16_t> codes()
    {
        std::vector<uint16_t> out;
        for (const auto& m : take())
            if (m.message == 0x0400 + 1)
                out.push_back(uint16_t(m.wParam & 0xFFFF));
        return out;
    }

    int32_t token;
    kv::MessageEndpoint endpoint;
    std::vector<PostedMessage> got;
};
