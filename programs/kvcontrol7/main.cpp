// kvcontrol7: the suite's controller. It shows the tools' progress and keeps
// track of which tools run. Only one runs per user: a second one leaves at once.
#include "controller_engine.h"
#include "controller_windows.h"

#include "tool_tables.h"
#include "kv_messages.h"
#include "kv_message_presenter.h"
#include "kvhub7.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = { -1, -1 };
kv::ControllerWindow* g_window = nullptr; // asked to close without a question on a signal

void onQuitSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the controller leaves the hub
// clean on its ordinary way out.
bool quitOnSignals(QApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
        return false;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char buf[16];
        while (::read(g_signalPipe[0], buf, sizeof buf) > 0) { }
        // A signal ends the controller without asking (quitting closes the windows).
        if (g_window)
            g_window->askBeforeClosing = false;
        app.quit();
    });
    struct sigaction sa { };
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &sa, nullptr) == 0 && ::sigaction(SIGINT, &sa, nullptr) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SetCurrentTool(ttController);
    QApplication::setApplicationName(Tool_Name(ttController));
    kv::installMessageBoxPresenter();
    if (!quitOnSignals(app))
        std::fprintf(stderr, "kvcontrol7: cannot catch SIGTERM/SIGINT\n");

    kv::ControllerEngine engine;
    switch (engine.start()) {
    case kv::ControllerEngine::StartResult::AnotherRuns: {
        // The running controller brings its window to the front instead.
        const int32_t first = GetShellWnd();
        kv::postWindowMessage(
            first, kv::kMsgToolCode, kv::controllerMessageWord(kv::codeToolStarted, ttController), 0);
        kv::flushPostedMessages(500);
        std::printf("kvcontrol7: a controller already runs (window %d); this one leaves\n", first);
        return 0;
    }
    case kv::ControllerEngine::StartResult::Failed:
        std::fprintf(
            stderr, "kvcontrol7: cannot listen for messages: %s\n", qPrintable(engine.errorString()));
        return 1;
    case kv::ControllerEngine::StartResult::Started:
        break;
    }

    int rc = 0;
    {
        kv::ControllerWindow window(engine);
        g_window = &window;
        window.showAtStart();
        rc = app.exec();
        g_window = nullptr;
    }
    engine.stop();
    return rc;
}
