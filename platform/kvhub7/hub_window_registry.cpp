// The hub's registry of running windows: the controller, the progress window,
// each tool's main windows and the active one. A registration names its
// process and that process's start time, and is cleared as soon as the process
// is found gone.
#include "kvhub7.h"
#include "kvhub7_windows.h"

#include "hub_shared_state.h"

#include <QList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

using namespace kv::hub;

namespace {

// Start time (field 22 of /proc/<pid>/stat), 0 when it cannot be read.
uint64_t processStartTime(pid_t pid)
{
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buf[1024];
    // Reads at most 1023 bytes so the buffer can always be NUL-terminated.
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    buf[n] = 0;
    // Parsing starts after the last ')' because the command name in parentheses can itself hold
    // spaces or parentheses; the loop then skips fields 3 to 21 to land on field 22.
    const char* p = std::strrchr(buf, ')');
    if (!p)
        return 0;
    ++p;
    // Fields after the command name start with field 3 (the state).
    for (int field = 3; field < 22; ++field) {
        while (*p == ' ')
            ++p;
        while (*p && *p != ' ')
            ++p;
        if (!*p)
            return 0;
    }
    return std::strtoull(p, nullptr, 10);
}

uint64_t ownStartTime()
{
    // Computed once per process; claim stamps it on every registration this process makes.
    static const uint64_t t = processStartTime(::getpid());
    return t;
}

void claim(Owner& o, int tool, int32_t hwnd)
{
    o.tool = tool;
    o.hwnd = hwnd;
    o.pid = static_cast<int32_t>(::getpid());
    o.reserved = 0;
    o.startTime = ownStartTime();
}

// Whether the process that made a registration still runs; a dead owner's
// registration is cleared on the spot.
bool alive(Owner& o)
{
    // A slot with no pid or no window counts as empty and is zeroed.
    if (o.pid <= 0 || o.hwnd == 0) {
        std::memset(&o, 0, sizeof o);
        return false;
    }
    const pid_t pid = static_cast<pid_t>(o.pid);
    bool ok = pid == ::getpid();
    if (!ok) {
        // kill with signal 0 only probes: success, or any error other than ESRCH such as EPERM,
        // means the pid exists.
        ok = ::kill(pid, 0) == 0 || errno != ESRCH;
        // A pid can be reused, so when both start times are known and differ, the registration
        // belongs to an earlier process. A zero start time on either side skips this check.
        if (ok && o.startTime != 0) {
            const uint64_t now = processStartTime(pid);
            if (now != 0 && now != o.startTime)
                ok = false; // the number now belongs to another process
        }
    }
    if (!ok)
        std::memset(&o, 0, sizeof o);
    return ok;
}

} // namespace

namespace kv {

int32_t hubNewWindowToken()
{
    Locked l;
    uint32_t t = 0;
    // Tokens stay in 1..0x7FFFFFFF so they fit a positive int32_t; a wrap to 0 is skipped by
    // incrementing again.
    do
        t = ++l.registry().nextToken & 0x7FFFFFFFu;
    while (t == 0);
    return static_cast<int32_t>(t);
}

// Checking each slot with alive also clears the slots of dead owners as it goes.
QList<HubMainWindow> hubLiveMainWindows()
{
    Locked l;
    QList<HubMainWindow> windows;
    for (Owner& o : l.registry().windows) {
        if (alive(o))
            windows.append(HubMainWindow { o.tool, o.hwnd, o.pid });
    }
    return windows;
}

} // namespace kv

// ---- Identity and windows ----------------------------------------------------------

int32_t GetShellWnd()
{
    Locked l;
    Owner& o = l.registry().shell;
    if (!alive(o)) {
        l.registry().shellInitialised = 0;
        return 0;
    }
    return o.hwnd;
}

// hwnd 0 releases the controller slot only for the process that holds it; a release from any other
// process changes nothing and still returns true. A live controller in another process blocks a
// claim.
bool SetShellWnd(int32_t hwnd)
{
    Locked l;
    Owner& o = l.registry().shell;
    if (hwnd == 0) {
        if (o.pid == static_cast<int32_t>(::getpid())) {
            std::memset(&o, 0, sizeof o);
            l.registry().shellInitialised = 0;
        }
        return true;
    }
    if (alive(o) && o.pid != static_cast<int32_t>(::getpid()))
        return false; // another controller runs
    // A claim resets shellInitialised, so the new controller must call SetKVShellInitialised(true)
    // again.
    claim(o, 16, hwnd);
    l.registry().shellInitialised = 0;
    return true;
}

bool GetKVShellInitialised()
{
    Locked l;
    if (!alive(l.registry().shell)) {
        l.registry().shellInitialised = 0;
        return false;
    }
    return l.registry().shellInitialised != 0;
}

// No registry write calls changed, so the generation counts settings changes only.
void SetKVShellInitialised(bool value)
{
    Locked l;
    l.registry().shellInitialised = value ? 1 : 0;
}

int32_t GetProgressWnd()
{
    Locked l;
    return alive(l.registry().progress) ? l.registry().progress.hwnd : 0;
}

void SetProgressWnd(int32_t hwnd)
{
    Locked l;
    Owner& o = l.registry().progress;
    if (hwnd == 0)
        std::memset(&o, 0, sizeof o);
    else
        claim(o, 16, hwnd);
}

// Registering the same tool, window and process again succeeds without change; otherwise the first
// dead or empty slot is taken. False when all kHubWindowSlots are live.
bool SetNewWnd(int tool, int32_t hwnd)
{
    if (hwnd == 0)
        return false;
    Locked l;
    Owner* freeSlot = nullptr;
    for (Owner& o : l.registry().windows) {
        const bool live = alive(o);
        if (live && o.hwnd == hwnd && o.tool == tool && o.pid == static_cast<int32_t>(::getpid()))
            return true;
        if (!live && !freeSlot)
            freeSlot = &o;
    }
    if (!freeSlot)
        return false;
    claim(*freeSlot, tool, hwnd);
    return true;
}

bool SetActiveMainToolWindow(int tool, int32_t hwnd)
{
    if (hwnd == 0)
        return false;
    Locked l;
    claim(l.registry().active, tool, hwnd);
    return true;
}

// Clears matching slots without checking which process owns them. A matching active window is
// cleared with its tool set to -1, the value GetActiveMainTool returns for none. The result says
// only whether a main window slot matched.
bool UnSetWnd(int tool, int32_t hwnd)
{
    Locked l;
    bool found = false;
    for (Owner& o : l.registry().windows) {
        if (o.hwnd == hwnd && o.tool == tool && hwnd != 0) {
            std::memset(&o, 0, sizeof o);
            found = true;
        }
    }
    Owner& a = l.registry().active;
    if (a.hwnd == hwnd && a.tool == tool && hwnd != 0) {
        std::memset(&a, 0, sizeof a);
        a.tool = -1;
    }
    return found;
}

// When a tool has several live windows, the last one in slot order wins.
int32_t GetMainToolWnd(int tool)
{
    Locked l;
    int32_t found = 0;
    for (Owner& o : l.registry().windows) {
        if (alive(o) && o.tool == tool)
            found = o.hwnd;
    }
    return found;
}

int32_t GetWndProcess(int32_t hwnd)
{
    if (hwnd == 0)
        return 0;
    Locked l;
    for (Owner& o : l.registry().windows) {
        // The hwnd is compared before alive, so only matching slots are probed and possibly
        // cleared.
        if (o.hwnd == hwnd && alive(o))
            return o.pid;
    }
    return 0;
}

int32_t GetActiveMainToolWindow()
{
    Locked l;
    Owner& a = l.registry().active;
    if (!alive(a)) {
        a.tool = -1;
        return 0;
    }
    return a.hwnd;
}

int GetActiveMainTool()
{
    Locked l;
    Owner& a = l.registry().active;
    if (!alive(a)) {
        a.tool = -1;
        return -1;
    }
    return a.tool;
}
