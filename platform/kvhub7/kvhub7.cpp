/*
 * Maps the hub's shared state from one file under the suite home into each process, and falls back
 * to a private in-memory copy with defaults when that file cannot be used. state() maps the state
 * on its first call, under a process-local mutex. The process that finds the file unused, because
 * its exclusive flock succeeds, checks the header and, for a sealed file, the CRC; it resets a
 * damaged file to defaults, clears the registry and sets up the robust process-shared lock. Later
 * processes hold a shared flock and join once size and header match. At exit the last user seals
 * the file with a CRC of the body, so the next first user can verify it.
 */
#include "kvhub7.h"

#include "kvhub7_internal.h"
#include "hub_shared_state.h"
#include "kv_folders.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kv::hub;

namespace {

// ---- Small services ----------------------------------------------------------

uint32_t crc32(const unsigned char* data, std::size_t size)
{
    // Reflected CRC-32 table for polynomial 0xEDB88320, built once across threads by call_once.
    static uint32_t table[256];
    static std::once_flag once;
    std::call_once(once, [] {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    });
    uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Covers everything from kBodyOffset to the end, settings and registry, but not the header (which
// holds the CRC itself) or the lock.
uint32_t bodyCrc(const State& s)
{
    return crc32(reinterpret_cast<const unsigned char*>(&s) + kBodyOffset, sizeof(State) - kBodyOffset);
}

void setDefaults(Settings& s)
{
    // Zeroing first gives every field without an explicit default the value 0 or false before the
    // records set their own defaults.
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.text.SetAllDefaults();
    s.conc.SetAllDefaults();
    s.keywords.SetAllDefaults();
    s.keywordsDatabase.SetAllDefaults();
    s.wordlist.SetAllDefaults();
    s.index.SetAllDefaults();
    s.detailedConsistency.SetAllDefaults();
    s.plot.SetAllDefaults();
    s.movingWindow.SetAllDefaults();
    s.collocateScript.SetAllDefaults();
    s.concgramChecks.SetAllDefaults();
    s.printer.SetAllDefaults();
    for (auto& m : s.match)
        m.SetAllDefaults();
    for (auto& e : s.atAll)
        e.SetAllDefaults();
    for (auto& e : s.within)
        e.SetAllDefaults();
    for (auto& w : s.headingsWidth)
        w = 150;
    write(s.logFile, QString());
    s.ignoreTagsSpan = 1000;
    s.dispersionDivisions = 8;
    s.concCharactersForTextOnly = 0;
    s.randomRange = 100;
    s.maySaveBuffer = 0;
    s.timelineBase = 0;
    s.timelineRounding = 0;
    // The one shortcut the menus carry from the start: Exit (tag 91) on Alt+X.
    s.shortcuts.shortcut[91] = 0x8000 | 'X';
}

// Process-shared so every mapping process locks the same mutex. Robust so that a holder's death
// yields EOWNERDEAD, which Locked recovers from, instead of a lock that stays held.
void initLock(State& s)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&s.lock, &attr);
    pthread_mutexattr_destroy(&attr);
}

void initState(State& s)
{
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    std::memcpy(s.header.magic, kMagic, sizeof kMagic);
    s.header.layoutVersion = kLayoutVersion;
    s.header.headerSize = sizeof(Header);
    s.header.stateSize = sizeof(State);
    setDefaults(s.settings);
    // Seeds the token counter from the time and pid so it varies between resets; the mask keeps it
    // in the range hubNewWindowToken uses.
    s.registry.nextToken = static_cast<uint32_t>(std::time(nullptr) ^ (::getpid() << 16)) & 0x7FFFFFFFu;
    // -1 marks no tool here, as it does for the active window.
    s.registry.toolAltered = -1;
    s.registry.active.tool = -1;
}

// A file is accepted only when magic, layout version and both sizes match this build, so a State
// whose size changed is refused even if kLayoutVersion was not raised.
bool headerValid(const State& s)
{
    return std::memcmp(s.header.magic, kMagic, sizeof kMagic) == 0 && s.header.layoutVersion == kLayoutVersion
        && s.header.headerSize == sizeof(Header) && s.header.stateSize == sizeof(State);
}

// ---- Mapping -------------------------------------------------------------------

std::mutex g_mapMutex;
std::atomic<State*> g_state { nullptr };
int g_fd = -1;
pid_t g_mapper = 0; // the process that mapped the file (a forked child must not touch its lock)
bool g_shared = false;
bool g_atExit = false;

State* privateState()
{
    // 64-byte alignment matches State's alignas(64) members. A private copy gets a plain
    // process-local mutex, since no other process can reach it.
    auto* s = static_cast<State*>(std::aligned_alloc(64, sizeof(State)));
    if (!s)
        std::abort();
    initState(*s);
    pthread_mutex_init(&s->lock, nullptr);
    return s;
}

void unmapLocked();

State* mapSharedFile()
{
    const QString name = kv::hubStateFileName();
    const QByteArray path = QFile::encodeName(name);
    // O_NOFOLLOW refuses a symlink at this path; a new file is created owner-only.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        qWarning("kvhub7: cannot open the shared state %s (%s); using private defaults", path.constData(),
            std::strerror(errno));
        return nullptr;
    }
    struct stat st { };
    // Only a regular file owned by this user is used; anything else leaves this process on private
    // defaults.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        qWarning("kvhub7: %s is not a regular file of this user; using private defaults", path.constData());
        ::close(fd);
        return nullptr;
    }
    if ((st.st_mode & 0777) != 0600)
        ::fchmod(fd, 0600);

    // Whoever finds nobody else using the file checks, repairs and (re)initialises
    // it; everyone else waits for that and joins.
    const bool first = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // A joiner waits for a shared lock, which blocks while a first user still holds its exclusive
    // lock, so joiners see the file only after it is set up.
    if (!first && ::flock(fd, LOCK_SH) != 0) {
        ::close(fd);
        return nullptr;
    }
    if (first) {
        bool valid = st.st_size == static_cast<off_t>(sizeof(State));
        State* s = nullptr;
        if (valid) {
            void* p = ::mmap(nullptr, sizeof(State), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (p == MAP_FAILED) {
                ::close(fd);
                return nullptr;
            }
            s = static_cast<State*>(p);
            // An unsealed file is accepted on its header alone; only a sealed file must also match
            // its stored CRC.
            valid = headerValid(*s) && (s->header.sealed != 1 || s->header.bodyCrc == bodyCrc(*s));
            if (!valid) {
                ::munmap(p, sizeof(State));
                s = nullptr;
            }
        }
        if (!valid) {
            if (st.st_size != 0)
                qWarning("kvhub7: the shared state %s was damaged or foreign; settings reset to defaults",
                    path.constData());
            // Truncating to 0 and back zero-fills the whole file before initState writes it.
            if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, sizeof(State)) != 0) {
                ::close(fd);
                return nullptr;
            }
            void* p = ::mmap(nullptr, sizeof(State), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (p == MAP_FAILED) {
                ::close(fd);
                return nullptr;
            }
            s = static_cast<State*>(p);
            initState(*s);
        } else {
            // Nobody has it mapped: no registered window can still be reachable
            // through it, and no one holds or waits for its lock.
            const uint32_t token = s->registry.nextToken;
            // Registry entries are cleared, but the token counter is kept so new tokens continue
            // from the old count.
            std::memset(static_cast<void*>(&s->registry), 0, sizeof s->registry);
            s->registry.nextToken = token;
            s->registry.toolAltered = -1;
            s->registry.active.tool = -1;
        }
        // The lock is reinitialised in both cases because no process can be holding or waiting on
        // it.
        initLock(*s);
        // Unsealed while in use, so a file left behind without a final seal is accepted next time
        // without a CRC check.
        s->header.sealed = 0;
        ::flock(fd, LOCK_SH);
        // The exclusive flock has just been converted to shared, letting waiting joiners in; g_fd
        // keeps the descriptor, and with it the flock, open until unmap.
        g_fd = fd;
        return s;
    }
    // A joiner reads the size again because the first user may have just truncated and resized the
    // file; a different size means another layout.
    if (::fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(sizeof(State))) {
        qWarning("kvhub7: the shared state %s in use has another layout; using private defaults",
            path.constData());
        ::close(fd);
        return nullptr;
    }
    void* p = ::mmap(nullptr, sizeof(State), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    auto* s = static_cast<State*>(p);
    if (!headerValid(*s)) {
        qWarning("kvhub7: the shared state %s in use has another layout; using private defaults",
            path.constData());
        ::munmap(p, sizeof(State));
        ::close(fd);
        return nullptr;
    }
    g_fd = fd;
    return s;
}

void closeAtExit()
{
    kv::hubCloseSharing();
}

} // namespace

namespace kv::hub {

State* state()
{
    // Double-checked: the acquire load skips the mutex once the state is mapped, and the second
    // load under the mutex stops two threads from mapping it twice.
    State* s = g_state.load(std::memory_order_acquire);
    if (s)
        return s;
    std::lock_guard<std::mutex> guard(g_mapMutex);
    s = g_state.load(std::memory_order_relaxed);
    if (s)
        return s;
    s = mapSharedFile();
    g_shared = s != nullptr;
    // Recording the mapping process lets unmapLocked tell a forked child, which inherits g_state,
    // from the process that set the file up.
    g_mapper = ::getpid();
    if (!s)
        s = privateState();
    // atexit is registered once per process, even if sharing is closed and the state is mapped
    // again later.
    if (!g_atExit) {
        g_atExit = true;
        std::atexit(closeAtExit);
    }
    g_state.store(s, std::memory_order_release);
    return s;
}

} // namespace kv::hub

namespace {

void unmapLocked()
{
    // Clearing g_state first makes the next state() call map afresh.
    State* s = g_state.exchange(nullptr);
    if (!s)
        return;
    if (!g_shared) {
        pthread_mutex_destroy(&s->lock);
        std::free(s);
        return;
    }
    // The last user seals the file so that the next one can check it whole. A
    // forked child shares its parent's lock and leaves it alone.
    if (::getpid() == g_mapper && ::flock(g_fd, LOCK_EX | LOCK_NB) == 0) {
        // Sealing happens only in the mapping process and only when an exclusive flock succeeds,
        // so that no other process still holds the file. bodyCrc is stored before sealed is set.
        s->header.bodyCrc = bodyCrc(*s);
        s->header.sealed = 1;
    }
    ::munmap(s, sizeof(State));
    ::close(g_fd);
    g_fd = -1;
    g_shared = false;
}

} // namespace

// ---- kv helpers ------------------------------------------------------------------

namespace kv {

QString hubStateFileName()
{
    return kv::suiteHome() + QStringLiteral("/kvhub7.state");
}

void hubCloseSharing()
{
    std::lock_guard<std::mutex> guard(g_mapMutex);
    unmapLocked();
}

// Takes the state's lock and exits without releasing it, leaving a dead owner for the next Locked
// to recover through EOWNERDEAD.
void hubHoldLockAndExit(int code)
{
    State* s = state();
    pthread_mutex_lock(&s->lock);
    ::_exit(code);
}

bool hubUsesSharedFile()
{
    // Calling state() first makes the answer reflect the mapping actually in use.
    state();
    std::lock_guard<std::mutex> guard(g_mapMutex);
    return g_shared;
}

} // namespace kv

// ---- Sharing and defaults ----------------------------------------------------------

bool SetupKvhubSharing(int tool)
{
    // tool is ignored; the call only forces the state to be mapped and always returns true.
    Q_UNUSED(tool);
    state();
    return true;
}

// Resets settings only; the registry and its windows are left as they are.
void SetAllDefaults()
{
    Locked l;
    setDefaults(l.settings());
    l.changed();
}
