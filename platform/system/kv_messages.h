#pragma once
// Window messages between the suite's programs.
//
// A "window handle" is a 32-bit token the hub issues. A window that wants messages
// opens a MessageEndpoint for its token: a Unix datagram socket in the user's private
// runtime folder (mode 0700). Posting a message sends one 12-byte datagram (message,
// wParam, lParam, little-endian Int32s) to the token's socket; it never blocks and
// never waits for an answer, and a missing peer means nothing is posted. A receiver
// drops datagrams of any other size and datagrams from another user, and delivers the
// rest to its target object as a MessageEvent on the Qt event loop.

#include <QEvent>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class QSocketNotifier;

namespace kv {

constexpr uint32_t WM_USER = 0x0400;

// The folder holding the message sockets of this user (and this KELVANE_HOME), mode
// 0700; created when missing. Empty when it cannot be made private.
QString messageFolder();
// Where that folder is looked for first: a name in $XDG_RUNTIME_DIR (or /tmp
// when that is unset) made of the user id and a digest of the suite's home.
QString defaultMessageFolder();
// Works the folder out anew, as a program starting now does (messageFolder()
// keeps its answer). The usual name is used when it is a real folder (never a
// link) owned by this user with mode 0700; when anything else holds that name,
// a private folder with an unguessable name is made beside it and its name is
// recorded in the suite's home, where the other programs of the user find it.
QString resolveMessageFolder();
QString socketPathForWindow(int32_t window);

// Removes the message sockets of windows whose program ended without closing
// them (killed or crashed): a socket nobody listens on refuses a connection.
// Runs once per program, when its first window opens its endpoint; answers how
// many were removed.
int removeStaleMessageSockets();

// Posts a message to a window; false when nothing was posted (token 0, no such
// window, or any other failure). When the receiver has not yet read the messages
// waiting for it, the message is kept and sent from the event loop, in order,
// once there is room; posting never waits.
bool postWindowMessage(int32_t window, uint32_t message, uint32_t wParam, int32_t lParam);

// Sends the messages still kept, waiting up to the given time for receivers to
// make room (for a program about to end). True when none is left.
bool flushPostedMessages(int waitMilliseconds);
size_t pendingPostedMessages();

class MessageEvent : public QEvent {
public:
    static QEvent::Type eventType();
    MessageEvent(uint32_t message, uint32_t wParam, int32_t lParam);
    uint32_t message;
    uint32_t wParam;
    int32_t lParam;
};

// Receives the messages posted to one window token and hands each to the target as a
// MessageEvent (posted, so it arrives through the target's event loop).
class MessageEndpoint : public QObject {
    Q_OBJECT
public:
    MessageEndpoint(int32_t window, QObject* target, QObject* parent = nullptr);
    ~MessageEndpoint() override;

    bool isListening() const { return fd_ >= 0; }
    int32_t window() const { return window_; }
    QString errorString() const { return error_; }

    // Reads every datagram waiting now; returns how many were delivered.
    int drain();

signals:
    void messageReceived(uint32_t message, uint32_t wParam, int32_t lParam);

private:
    int32_t window_;
    QObject* target_;
    int fd_ = -1;
    QString path_;
    QString error_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace kv
