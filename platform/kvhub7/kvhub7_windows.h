#pragma once
// The hub's window registry seen whole: what the controller lists when it
// starts after tools are already running.
#include <QList>

#include <cstdint>

namespace kv {

// A live registered main window: its tool, token and process.
struct HubMainWindow {
    int tool = 0;
    int32_t hwnd = 0;
    int32_t pid = 0;
};

// Every live registered main window, in the registry's order (a tool running
// twice is there twice).
QList<HubMainWindow> hubLiveMainWindows();

} // namespace kv
