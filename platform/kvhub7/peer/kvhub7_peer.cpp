// A second process for the hub's tests: it joins the same state file (through
// KELVANE_HOME) and does one thing that the test process then checks.
//
//   set-progress FILL          store a progress record whose bytes are all FILL
//   expect-progress FILL       exit 0 when every byte of the progress record is FILL
//   hammer FILL N              N times store uniform records and check that every
//                              record read back is uniform (exit 4 on a torn one)
//   register TOOL              register a main window, print its token, wait
//   shell                      register as the controller, print its token, wait
//   tokens N                   print N fresh window tokens
//   hold-lock-and-exit         die while holding the state's lock
#include "kvhub7.h"
#include "kvhub7_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

template <typename R> void fill(R& r, unsigned char v)
{
    std::memset(static_cast<void*>(&r), v, sizeof r);
}

template <typename R> bool uniform(const R& r)
{
    const auto* b = reinterpret_cast<const unsigned char*>(&r);
    for (std::size_t i = 1; i < sizeof r; ++i)
        if (b[i] != b[0])
            return false;
    return true;
}

[[noreturn]] void waitForever()
{
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const char* cmd = argv[1];
    const auto arg = [&](int i) { return i < argc ? std::atoi(argv[i]) : 0; };

    if (!std::strcmp(cmd, "set-progress")) {
        tProgressParams p;
        fill(p, static_cast<unsigned char>(arg(2)));
        SetProgressParams(p);
        return 0;
    }
    if (!std::strcmp(cmd, "expect-progress")) {
        tProgressParams p;
        GetProgressParams(p);
        return uniform(p) && reinterpret_cast<unsigned char*>(&p)[0] == arg(2) ? 0 : 3;
    }
    if (!std::strcmp(cmd, "hammer")) {
        const auto v = static_cast<unsigned char>(arg(2));
        const int n = arg(3);
        tProgressParams p;
        TConcSettingsRec32 c;
        for (int i = 0; i < n; ++i) {
            fill(p, v);
            fill(c, v);
            SetProgressParams(p);
            SetConcSaveRec(c);
            GetProgressParams(p);
            GetConcSaveRec(c);
            if (!uniform(p) || !uniform(c))
                return 4;
        }
        return 0;
    }
    if (!std::strcmp(cmd, "register")) {
        const int tool = arg(2);
        SetupKvhubSharing(tool);
        const int32_t token = kv::hubNewWindowToken();
        SetNewWnd(tool, token);
        SetActiveMainToolWindow(tool, token);
        std::printf("%d\n", token);
        std::fflush(stdout);
        waitForever();
    }
    if (!std::strcmp(cmd, "shell")) {
        SetupKvhubSharing(16);
        const int32_t token = kv::hubNewWindowToken();
        SetShellWnd(token);
        SetProgressWnd(token);
        SetKVShellInitialised(true);
        std::printf("%d\n", token);
        std::fflush(stdout);
        waitForever();
    }
    if (!std::strcmp(cmd, "tokens")) {
        for (int i = 0; i < arg(2); ++i)
            std::printf("%d\n", kv::hubNewWindowToken());
        return 0;
    }
    if (!std::strcmp(cmd, "hold-lock-and-exit"))
        kv::hubHoldLockAndExit(7);
    return 2;
}
