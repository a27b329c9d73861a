#include "kvhub7.h"
#include "kvhub7_windows.h"

#include "kvhub7_internal.h"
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

namespace {

// ---- Layout of the shared state -----------------------------------------------

constexpr char kMagic[8] = { 'K', 'V', 'H', 'U', 'B', '7', 'S', 'T' };
constexpr uint32_t kLayoutVersion = 1;

template <int Capacity> struct HubString {
    char16_t units[Capacity + 1];
};
using PathString = HubString<kv::kHubPathCapacity>;
using ShortString = HubString<kv::kHubShortCapacity>;

template <int C> QString read(const HubString<C>& s)
{
    return kv::fixedString(s.units, C + 1);
}
template <int C> bool write(HubString<C>& s, const QString& value)
{
    return kv::setFixedString(s.units, C + 1, value);
}

struct Header {
    char magic[8];
    uint32_t layoutVersion;
    uint32_t headerSize;
    uint64_t stateSize;
    uint32_t sealed; // 1: written by the last user on close, bodyCrc is valid
    uint32_t bodyCrc; // CRC-32 of everything after the lock
    uint32_t generation; // grows with every Set
    uint32_t reserved;
};

// A registration that lives as long as its process.
struct Owner {
    int32_t tool;
    int32_t hwnd;
    int32_t pid;
    int32_t reserved;
    uint64_t startTime; // the process's start time in clock ticks after boot
};

struct Settings {
    TTextsett_rec32 text;
    TConcSettingsRec32 conc;
    KV_keywords_settings_type32 keywords;
    TKeyWord_Database_settings keywordsDatabase;
    TWordlist_settings_rec wordlist;
    TWordlist_index_settings_rec index;
    TDetailedConsistencySettings32 detailedConsistency;
    TGeneralPlotSettings plot;
    TMovingWindowSettings movingWindow;
    TCollocateScriptSettings collocateScript;
    TConcgramMutualChecks concgramChecks;
    TPrinterPrefs printer;
    TMatchListSettings match[kv::kHubToolSlots];
    TMenuShortcuts shortcuts;
    uint8_t checked[kv::kCheckableTags];
    uint8_t popupInUse[kv::kCheckableTags];
    TTextSelectEntry atAll[kv::kTextSelectEntries];
    TTextSelectEntry within[kv::kTextSelectEntries];
    uint8_t procedureTags[kv::kHubProcedureTags];

    PathString defaultFolders[kv::kHubDefaultFolderKinds];
    PathString lastOpenedFolder;
    PathString logFile;
    PathString userDll;
    PathString lastMainToolFile[kv::kHubToolSlots];
    PathString listFiles[kv::kHubToolSlots][4];
    ShortString endOfTextHeader;
    ShortString clusterTag;
    ShortString favouriteLanguages;

    int32_t lemmaSettings[kv::kHubToolSlots];
    uint32_t stopSettings[kv::kHubToolSlots];
    uint8_t listWanted[kv::kHubToolSlots][4];
    uint8_t removeDuplicates[kv::kHubToolSlots];
    int32_t headingsWidth[kv::kHubToolSlots];

    uint8_t menuAltered;
    uint8_t logging;
    uint8_t useUserFilter[2];
    uint8_t uncChecking;
    uint8_t colourPercentages;
    uint8_t timelineBase;
    uint8_t timelineRounding;
    uint8_t deadKeys;
    uint8_t openSaveOption;
    uint8_t tagModified;
    uint8_t tagsExcludeModified;
    uint8_t tagTranslateModified;
    uint8_t replaceTagsWithDescriptions;
    uint8_t selectingAtAll;
    uint8_t selectingWithin;
    uint8_t cutLowCase;
    uint8_t exactWordLength;
    uint8_t lemmaHeadWordFreqOnly;
    uint8_t fastMinimal;
    uint8_t randomising;
    uint8_t maySaveBuffer;
    uint8_t postProcessSaveNames;
    uint8_t reservedFlag;
    int32_t helpAccessMode;
    int32_t style;
    int32_t wordsPerMillion;
    int32_t convertOptions;
    int32_t keyboard;
    int32_t tagsWanted;
    int32_t tagsExcludeWanted;
    int32_t tagsTranslateWanted;
    int32_t ignoreTagsSpan;
    int32_t headerCuts;
    int32_t cutStartOfLine;
    int32_t dispersionDivisions;
    int32_t concCharactersForTextOnly;
    int32_t randomRange;
};

struct Registry {
    Owner shell;
    int32_t shellInitialised;
    int32_t reserved;
    Owner progress;
    Owner active;
    Owner windows[kv::kHubWindowSlots];
    uint32_t nextToken;
    int32_t temp2[2];
    int32_t toolAltered;
    int32_t newChoice[2];
    tProgressParams progressParams;
};

struct State {
    Header header;
    alignas(64) pthread_mutex_t lock;
    alignas(64) Settings settings;
    Registry registry;
};

constexpr std::size_t kBodyOffset = offsetof(State, settings);

// ---- Small services ----------------------------------------------------------

uint32_t crc32(const unsigned char* data, std::size_t size)
{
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

uint32_t bodyCrc(const State& s)
{
    return crc32(reinterpret_cast<const unsigned char*>(&s) + kBodyOffset, sizeof(State) - kBodyOffset);
}

// Start time (field 22 of /proc/<pid>/stat), 0 when it cannot be read.
uint64_t processStartTime(pid_t pid)
{
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    buf[n] = 0;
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
    if (o.pid <= 0 || o.hwnd == 0) {
        std::memset(&o, 0, sizeof o);
        return false;
    }
    const pid_t pid = static_cast<pid_t>(o.pid);
    bool ok = pid == ::getpid();
    if (!ok) {
        ok = ::kill(pid, 0) == 0 || errno != ESRCH;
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

void setDefaults(Settings& s)
{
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
    s.registry.nextToken = static_cast<uint32_t>(std::time(nullptr) ^ (::getpid() << 16)) & 0x7FFFFFFFu;
    s.registry.toolAltered = -1;
    s.registry.active.tool = -1;
}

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
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        qWarning("kvhub7: cannot open the shared state %s (%s); using private defaults", path.constData(),
            std::strerror(errno));
        return nullptr;
    }
    struct stat st { };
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
            std::memset(static_cast<void*>(&s->registry), 0, sizeof s->registry);
            s->registry.nextToken = token;
            s->registry.toolAltered = -1;
            s->registry.active.tool = -1;
        }
        initLock(*s);
        s->header.sealed = 0;
        ::flock(fd, LOCK_SH);
        g_fd = fd;
        return s;
    }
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

State* state()
{
    State* s = g_state.load(std::memory_order_acquire);
    if (s)
        return s;
    std::lock_guard<std::mutex> guard(g_mapMutex);
    s = g_state.load(std::memory_order_relaxed);
    if (s)
        return s;
    s = mapSharedFile();
    g_shared = s != nullptr;
    g_mapper = ::getpid();
    if (!s)
        s = privateState();
    if (!g_atExit) {
        g_atExit = true;
        std::atexit(closeAtExit);
    }
    g_state.store(s, std::memory_order_release);
    return s;
}

void unmapLocked()
{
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
        s->header.bodyCrc = bodyCrc(*s);
        s->header.sealed = 1;
    }
    ::munmap(s, sizeof(State));
    ::close(g_fd);
    g_fd = -1;
    g_shared = false;
}

// Holds the state's lock for one Get or Set.
class Locked {
public:
    Locked()
        : s_(state())
    {
        const int rc = pthread_mutex_lock(&s_->lock);
        if (rc == EOWNERDEAD) {
            // A process died inside a Get or Set; the state itself is plain data
            // and stays usable.
            pthread_mutex_consistent(&s_->lock);
            qWarning("kvhub7: recovered the shared state's lock from a process that died holding it");
        }
    }
    ~Locked() { pthread_mutex_unlock(&s_->lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    Settings& settings() { return s_->settings; }
    Registry& registry() { return s_->registry; }
    void changed() { ++s_->header.generation; }
    uint32_t generation() const { return s_->header.generation; }

private:
    State* s_;
};

bool toolOk(int tool)
{
    return tool >= 0 && tool < kv::kHubToolSlots;
}
bool checkTagOk(int tag)
{
    return tag >= 0 && tag < kv::kCheckableTags;
}
bool entryOk(int i)
{
    return i >= 1 && i <= kv::kTextSelectEntries;
}
bool listKindOk(int kind)
{
    return kind >= 0 && kind < 4;
}

template <typename R> void getRecord(R& out, R Settings::*field)
{
    Locked l;
    std::memcpy(static_cast<void*>(&out), &(l.settings().*field), sizeof(R));
}
template <typename R> void setRecord(const R& in, R Settings::*field)
{
    Locked l;
    std::memcpy(static_cast<void*>(&(l.settings().*field)), &in, sizeof(R));
    l.changed();
}
template <typename T> T getValue(T Settings::*field)
{
    Locked l;
    return l.settings().*field;
}
template <typename T> void setValue(T Settings::*field, T value)
{
    Locked l;
    l.settings().*field = value;
    l.changed();
}
bool getFlag(uint8_t Settings::*field)
{
    return getValue(field) != 0;
}
void setFlag(uint8_t Settings::*field, bool value)
{
    setValue<uint8_t>(field, value ? 1 : 0);
}
template <int C> QString getString(HubString<C> Settings::*field)
{
    Locked l;
    return read(l.settings().*field);
}
template <int C> bool setString(HubString<C> Settings::*field, const QString& value)
{
    Locked l;
    if (!write(l.settings().*field, value))
        return false;
    l.changed();
    return true;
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

int32_t hubNewWindowToken()
{
    Locked l;
    uint32_t t = 0;
    do
        t = ++l.registry().nextToken & 0x7FFFFFFFu;
    while (t == 0);
    return static_cast<int32_t>(t);
}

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

void hubHoldLockAndExit(int code)
{
    State* s = state();
    pthread_mutex_lock(&s->lock);
    ::_exit(code);
}

bool hubUsesSharedFile()
{
    state();
    std::lock_guard<std::mutex> guard(g_mapMutex);
    return g_shared;
}

} // namespace kv

// ---- Identity and windows ----------------------------------------------------------

bool SetupKvhubSharing(int tool)
{
    Q_UNUSED(tool);
    state();
    return true;
}

void SetAllDefaults()
{
    Locked l;
    setDefaults(l.settings());
    l.changed();
}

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

// ---- Progress and small exchanges ------------------------------------------------------

void SetProgressParams(const tProgressParams& params)
{
    Locked l;
    std::memcpy(static_cast<void*>(&l.registry().progressParams), &params, sizeof params);
}

void GetProgressParams(tProgressParams& params)
{
    Locked l;
    std::memcpy(static_cast<void*>(&params), &l.registry().progressParams, sizeof params);
}

void SetTemp2Longint(int32_t n, int32_t outOf)
{
    Locked l;
    l.registry().temp2[0] = n;
    l.registry().temp2[1] = outOf;
}

void GetTemp2Longint(int32_t& n, int32_t& outOf)
{
    Locked l;
    n = l.registry().temp2[0];
    outOf = l.registry().temp2[1];
}

bool SetLastMainToolFileName(int tool, const QString& name)
{
    if (!toolOk(tool))
        return false;
    Locked l;
    if (!write(l.settings().lastMainToolFile[tool], name))
        return false;
    l.changed();
    return true;
}

QString GetLastMainToolFileName(int tool)
{
    if (!toolOk(tool))
        return {};
    Locked l;
    return read(l.settings().lastMainToolFile[tool]);
}

void SetToolAlteredSettings(int tool)
{
    Locked l;
    l.registry().toolAltered = tool;
    l.changed();
}

int GetToolAlteredSettings()
{
    Locked l;
    return l.registry().toolAltered;
}

uint32_t GetSettingsGeneration()
{
    Locked l;
    return l.generation();
}

QString GetVersionInfo()
{
    return QStringLiteral("Kelvane Tools 7.0").left(51);
}

void SetNewChoiceOfTextFiles(int32_t kind, int32_t value)
{
    Locked l;
    l.registry().newChoice[0] = kind;
    l.registry().newChoice[1] = value;
    l.changed();
}

void GetNewChoiceOfTextFiles(int32_t& kind, int32_t& value)
{
    Locked l;
    kind = l.registry().newChoice[0];
    value = l.registry().newChoice[1];
}

// ---- Folders, files, switches ---------------------------------------------------------

QString GetUserReadWriteFolder()
{
    return kv::suiteFolder(QStringLiteral("user"));
}

QString GetInstructionsFolder()
{
    return kv::suiteFolder(QStringLiteral("instructions"));
}

QString GetTempZipFolder()
{
    return kv::suiteFolder(QStringLiteral("tempzip"));
}

QString GetHelpfilename()
{
    return kv::suiteHome() + QStringLiteral("/help/index.html");
}

QString GetDefaultFolder(int kind)
{
    if (kind < 0 || kind >= kv::kHubDefaultFolderKinds)
        return {};
    QString stored;
    {
        Locked l;
        stored = read(l.settings().defaultFolders[kind]);
    }
    if (!stored.isEmpty())
        return stored;
    return kv::suiteFolder(kind == 0 ? QStringLiteral("texts") : QStringLiteral("results"));
}

bool SetDefaultFolder(int kind, const QString& folder)
{
    if (kind < 0 || kind >= kv::kHubDefaultFolderKinds)
        return false;
    Locked l;
    if (!write(l.settings().defaultFolders[kind], folder))
        return false;
    l.changed();
    return true;
}

QString GetLastOpenedFolder()
{
    return getString(&Settings::lastOpenedFolder);
}
bool SetLastOpenedFolder(const QString& folder)
{
    return setString(&Settings::lastOpenedFolder, folder);
}
int32_t GetKVHelpAccessMode()
{
    return getValue(&Settings::helpAccessMode);
}
void SetKVHelpAccessMode(int32_t mode)
{
    setValue(&Settings::helpAccessMode, mode);
}

QString GetTheLogFilename()
{
    const QString stored = getString(&Settings::logFile);
    if (!stored.isEmpty())
        return stored;
    return kv::suiteFolder(QStringLiteral("user")) + QStringLiteral("/kelvane7_log.txt");
}
bool SetTheLogFilename(const QString& name)
{
    return setString(&Settings::logFile, name);
}
bool GetLogging()
{
    return getFlag(&Settings::logging);
}
void SetLogging(bool value)
{
    setFlag(&Settings::logging, value);
}
QString GetUserDLLFileName()
{
    return getString(&Settings::userDll);
}
bool SetUserDLLFileName(const QString& name)
{
    return setString(&Settings::userDll, name);
}

bool GetUseUserFilter(int kind)
{
    if (kind < 0 || kind > 1)
        return false;
    Locked l;
    return l.settings().useUserFilter[kind] != 0;
}

void SetUseUserFilter(int kind, bool value)
{
    if (kind < 0 || kind > 1)
        return;
    Locked l;
    l.settings().useUserFilter[kind] = value ? 1 : 0;
    l.changed();
}

bool GetUNCNetworkFilesChecking()
{
    return getFlag(&Settings::uncChecking);
}
void SetUNCNetworkFilesChecking(bool value)
{
    setFlag(&Settings::uncChecking, value);
}

// ---- Menu state by tag --------------------------------------------------------------------

bool GetMenuItemChecked(int tag)
{
    if (!checkTagOk(tag))
        return false;
    Locked l;
    return l.settings().checked[tag] != 0;
}

bool SetMenuItemChecked(int tag, bool value)
{
    if (!checkTagOk(tag))
        return false;
    Locked l;
    l.settings().checked[tag] = value ? 1 : 0;
    l.settings().menuAltered = 1;
    l.changed();
    return true;
}

uint16_t GetMenuShortcut(int tag, int which)
{
    Q_UNUSED(which);
    if (tag < 0 || tag >= kv::kShortcutTags)
        return 0;
    Locked l;
    return l.settings().shortcuts.shortcut[tag];
}

bool SetMenuShortcut(int tag, uint16_t shortcut)
{
    if (tag < 0 || tag >= kv::kShortcutTags)
        return false;
    Locked l;
    l.settings().shortcuts.shortcut[tag] = shortcut;
    l.settings().menuAltered = 1;
    l.changed();
    return true;
}

void GetMenuCurrentShortcuts(TMenuShortcuts& shortcuts)
{
    getRecord(shortcuts, &Settings::shortcuts);
}

bool GetMenuAltered()
{
    return getFlag(&Settings::menuAltered);
}
void SetMenuAltered(bool value)
{
    setFlag(&Settings::menuAltered, value);
}

bool GetPopupMenuTagInUse(int tag)
{
    if (!checkTagOk(tag))
        return false;
    Locked l;
    return l.settings().popupInUse[tag] != 0;
}

bool SetPopupMenuTagInUse(int tag, bool value)
{
    if (!checkTagOk(tag))
        return false;
    Locked l;
    l.settings().popupInUse[tag] = value ? 1 : 0;
    l.changed();
    return true;
}

void ClearPopupMenuTagsInUse()
{
    Locked l;
    std::memset(l.settings().popupInUse, 0, sizeof l.settings().popupInUse);
    l.changed();
}

// ---- Style, display, printer ----------------------------------------------------------

int32_t GetCurrentTMSStyle()
{
    return getValue(&Settings::style);
}
void SetCurrentTMSStyle(int32_t style)
{
    setValue(&Settings::style, style);
}
void GetPrinterRec(TPrinterPrefs& prefs)
{
    getRecord(prefs, &Settings::printer);
}
void GetPrinterPrefs(TPrinterPrefs& prefs)
{
    getRecord(prefs, &Settings::printer);
}
void SetPrinterPrefs(const TPrinterPrefs& prefs)
{
    setRecord(prefs, &Settings::printer);
}

int32_t GetBaseHeadingsWidth(int tool)
{
    if (!toolOk(tool))
        return 0;
    Locked l;
    return l.settings().headingsWidth[tool];
}

bool SetBaseHeadingsWidth(int tool, int32_t width)
{
    if (!toolOk(tool))
        return false;
    Locked l;
    l.settings().headingsWidth[tool] = width;
    l.changed();
    return true;
}

int32_t GetDisplayWordsPerMillion()
{
    return getValue(&Settings::wordsPerMillion);
}
void SetDisplayWordsPerMillion(int32_t mode)
{
    setValue(&Settings::wordsPerMillion, mode);
}
bool GetShouldColourPercentages()
{
    return getFlag(&Settings::colourPercentages);
}
void SetShouldColourPercentages(bool value)
{
    setFlag(&Settings::colourPercentages, value);
}
void GetRulerPlotWordCloudFeatures(TGeneralPlotSettings& settings)
{
    getRecord(settings, &Settings::plot);
}
void SetRulerPlotWordCloudFeatures(const TGeneralPlotSettings& settings)
{
    setRecord(settings, &Settings::plot);
}
uint8_t GetTimeLinePlotBase()
{
    return getValue(&Settings::timelineBase);
}
void SetTimeLinePlotBase(uint8_t base)
{
    setValue(&Settings::timelineBase, base);
}
uint8_t GetTimeLinePlotBaseRounding()
{
    return getValue(&Settings::timelineRounding);
}
void SetTimeLinePlotBaseRounding(uint8_t rounding)
{
    setValue(&Settings::timelineRounding, rounding);
}

// ---- Text and language --------------------------------------------------------------------

void GetTextSettings(TTextsett_rec32& settings, int listByte, int reserved)
{
    Q_UNUSED(listByte);
    Q_UNUSED(reserved);
    getRecord(settings, &Settings::text);
}

int kv::hubAnsiCodePage()
{
    Locked l;
    const uint16_t page = l.settings().text.lang.windowsCodePage;
    return page != 0 ? page : 1252;
}

int32_t kv::hubLcid()
{
    Locked l;
    const int32_t lcid = l.settings().text.lang.lcid;
    return lcid != 0 ? lcid : 1033;
}

void SetTextSettings(const TTextsett_rec32& settings)
{
    setRecord(settings, &Settings::text);
}

void SetLangDetails(const Tfixed_lang_details32& details)
{
    Locked l;
    std::memcpy(static_cast<void*>(&l.settings().text.lang), &details, sizeof details);
    l.changed();
}

bool SetNamesOfFavouriteLanguages(const QString& namesJoinedByTab)
{
    return setString(&Settings::favouriteLanguages, namesJoinedByTab);
}
QString GetNamesOfFavouriteLanguages()
{
    return getString(&Settings::favouriteLanguages);
}
int32_t GetConvertTextFileOptions()
{
    return getValue(&Settings::convertOptions);
}
void SetConvertTextFileOptions(int32_t options)
{
    setValue(&Settings::convertOptions, options);
}
bool GetDeadKeyListCustomised()
{
    return getFlag(&Settings::deadKeys);
}
void SetDeadKeyListCustomised(bool value)
{
    setFlag(&Settings::deadKeys, value);
}
int32_t GetKeyboardChoice()
{
    return getValue(&Settings::keyboard);
}
void SetKeyboardChoice(int32_t layout)
{
    setValue(&Settings::keyboard, layout);
}
uint8_t GetOpenAndSaveDialogOption()
{
    return getValue(&Settings::openSaveOption);
}
void SetOpenAndSaveDialogOption(uint8_t option)
{
    setValue(&Settings::openSaveOption, option);
}

// ---- Tags and selection ---------------------------------------------------------------------

int32_t GetTagsWanted()
{
    return getValue(&Settings::tagsWanted);
}
void SetTagsWanted(int32_t count)
{
    setValue(&Settings::tagsWanted, count);
}
int32_t GetTagsExcludeWanted()
{
    return getValue(&Settings::tagsExcludeWanted);
}
void SetTagsExcludeWanted(int32_t count)
{
    setValue(&Settings::tagsExcludeWanted, count);
}
int32_t GetTagsTranslateWanted()
{
    return getValue(&Settings::tagsTranslateWanted);
}
void SetTagsTranslateWanted(int32_t count)
{
    setValue(&Settings::tagsTranslateWanted, count);
}
bool GetTagModified()
{
    return getFlag(&Settings::tagModified);
}
void SetTagModified(bool value)
{
    setFlag(&Settings::tagModified, value);
}
bool GetTagsExcludeModified()
{
    return getFlag(&Settings::tagsExcludeModified);
}
void SetTagsExcludeModified(bool value)
{
    setFlag(&Settings::tagsExcludeModified, value);
}
bool GetTagTranslateModified()
{
    return getFlag(&Settings::tagTranslateModified);
}
void SetTagTranslateModified(bool value)
{
    setFlag(&Settings::tagTranslateModified, value);
}
bool GetReplaceTagsWithDescriptions()
{
    return getFlag(&Settings::replaceTagsWithDescriptions);
}
void SetReplaceTagsWithDescriptions(bool value)
{
    setFlag(&Settings::replaceTagsWithDescriptions, value);
}
int32_t GetIgnoreTagsSpan()
{
    return getValue(&Settings::ignoreTagsSpan);
}
void SetIgnoreTagsSpan(int32_t span)
{
    setValue(&Settings::ignoreTagsSpan, span);
}
QString GetEndOfTextHeader()
{
    return getString(&Settings::endOfTextHeader);
}
bool SetEndOfTextHeader(const QString& markers)
{
    return setString(&Settings::endOfTextHeader, markers);
}

void IncTimesEndOfTextHeaderCut()
{
    Locked l;
    ++l.settings().headerCuts;
    l.changed();
}

int32_t GetTimesEndOfTextHeaderCut()
{
    return getValue(&Settings::headerCuts);
}
void SetTimesEndOfTextHeaderCut(int32_t n)
{
    setValue(&Settings::headerCuts, n);
}
bool GetTextSelectingAtAll()
{
    return getFlag(&Settings::selectingAtAll);
}
void SetTextSelectingAtAll(bool value)
{
    setFlag(&Settings::selectingAtAll, value);
}

bool GetTextSelectAtAllString(int i, TTextSelectEntry& entry)
{
    if (!entryOk(i)) {
        entry.SetAllDefaults();
        return false;
    }
    Locked l;
    std::memcpy(static_cast<void*>(&entry), &l.settings().atAll[i - 1], sizeof entry);
    return true;
}

bool SetTextSelectAtAllString(int i, const TTextSelectEntry& entry)
{
    if (!entryOk(i))
        return false;
    Locked l;
    std::memcpy(static_cast<void*>(&l.settings().atAll[i - 1]), &entry, sizeof entry);
    l.changed();
    return true;
}

bool GetTextSelectingWithin()
{
    return getFlag(&Settings::selectingWithin);
}
void SetTextSelectingWithin(bool value)
{
    setFlag(&Settings::selectingWithin, value);
}

TTextSelectEntry GetTextSelectWithinContext(int i)
{
    TTextSelectEntry entry;
    entry.SetAllDefaults();
    if (!entryOk(i))
        return entry;
    Locked l;
    std::memcpy(static_cast<void*>(&entry), &l.settings().within[i - 1], sizeof entry);
    return entry;
}

bool SetTextSelectWithinContext(int i, const TTextSelectEntry& entry)
{
    if (!entryOk(i))
        return false;
    Locked l;
    std::memcpy(static_cast<void*>(&l.settings().within[i - 1]), &entry, sizeof entry);
    l.changed();
    return true;
}

int32_t GetCutStartOfTextLine()
{
    return getValue(&Settings::cutStartOfLine);
}
void SetCutStartOfTextLine(int32_t value)
{
    setValue(&Settings::cutStartOfLine, value);
}
QString GetWordListClusterTag()
{
    return getString(&Settings::clusterTag);
}
bool SetWordListClusterTag(const QString& tag)
{
    return setString(&Settings::clusterTag, tag);
}
bool GetCutLowCase()
{
    return getFlag(&Settings::cutLowCase);
}
void SetCutLowCase(bool value)
{
    setFlag(&Settings::cutLowCase, value);
}
bool GetExactWordLength()
{
    return getFlag(&Settings::exactWordLength);
}
void SetExactWordLength(bool value)
{
    setFlag(&Settings::exactWordLength, value);
}

// ---- Lemma, match and stop lists --------------------------------------------------------

int32_t GetLemmaListSettings(int tool)
{
    if (!toolOk(tool))
        return 0;
    Locked l;
    return l.settings().lemmaSettings[tool];
}

bool SetLemmaListSettings(int tool, int32_t value)
{
    if (!toolOk(tool))
        return false;
    Locked l;
    l.settings().lemmaSettings[tool] = value;
    l.changed();
    return true;
}

void GetMatchListSettings(int tool, TMatchListSettings& settings)
{
    if (!toolOk(tool)) {
        settings.SetAllDefaults();
        return;
    }
    Locked l;
    std::memcpy(static_cast<void*>(&settings), &l.settings().match[tool], sizeof settings);
}

bool SetMatchListSettings(int tool, const TMatchListSettings& settings)
{
    if (!toolOk(tool))
        return false;
    Locked l;
    std::memcpy(static_cast<void*>(&l.settings().match[tool]), &settings, sizeof settings);
    l.changed();
    return true;
}

uint32_t GetStopListSettings(int tool)
{
    if (!toolOk(tool))
        return 0;
    Locked l;
    return l.settings().stopSettings[tool];
}

bool SetStopListSettings(int tool, uint32_t value)
{
    if (!toolOk(tool))
        return false;
    Locked l;
    l.settings().stopSettings[tool] = value;
    l.changed();
    return true;
}

bool GetLemmaMatchStopWanted(int tool, int kind)
{
    if (!toolOk(tool) || !listKindOk(kind))
        return false;
    Locked l;
    return l.settings().listWanted[tool][kind] != 0;
}

bool SetLemmaMatchStopWanted(int tool, int kind, bool value)
{
    if (!toolOk(tool) || !listKindOk(kind))
        return false;
    Locked l;
    l.settings().listWanted[tool][kind] = value ? 1 : 0;
    l.changed();
    return true;
}

QString GetLemmaMatchStopFilename(int tool, int kind)
{
    if (!toolOk(tool) || !listKindOk(kind))
        return {};
    Locked l;
    return read(l.settings().listFiles[tool][kind]);
}

bool SetLemmaMatchStopFilename(int tool, int kind, const QString& name)
{
    if (!toolOk(tool) || !listKindOk(kind))
        return false;
    Locked l;
    if (!write(l.settings().listFiles[tool][kind], name))
        return false;
    l.changed();
    return true;
}

bool GetLemmaHeadWordFreqOnly()
{
    return getFlag(&Settings::lemmaHeadWordFreqOnly);
}
void SetLemmaHeadWordFreqOnly(bool value)
{
    setFlag(&Settings::lemmaHeadWordFreqOnly, value);
}

bool GetRemoveDuplicatesAutomatically(int tool)
{
    if (!toolOk(tool))
        return false;
    Locked l;
    return l.settings().removeDuplicates[tool] != 0;
}

bool SetRemoveDuplicatesAutomatically(int tool, bool value)
{
    if (!toolOk(tool))
        return false;
    Locked l;
    l.settings().removeDuplicates[tool] = value ? 1 : 0;
    l.changed();
    return true;
}

// ---- Word lists and indexes ------------------------------------------------------------------

void GetWordlistSettings(TWordlist_settings_rec& settings)
{
    getRecord(settings, &Settings::wordlist);
}
void SetWordlistSettings(const TWordlist_settings_rec& settings)
{
    setRecord(settings, &Settings::wordlist);
}
void GetWordlistIndexSettings(TWordlist_index_settings_rec& settings)
{
    getRecord(settings, &Settings::index);
}
void SetWordlistIndexSettings(const TWordlist_index_settings_rec& settings)
{
    setRecord(settings, &Settings::index);
}
int32_t GetWordListDispersionDivisions()
{
    return getValue(&Settings::dispersionDivisions);
}
void SetWordListDispersionDivisions(int32_t divisions)
{
    setValue(&Settings::dispersionDivisions, divisions);
}
void GetDetailedConsistencySettings(TDetailedConsistencySettings32& settings)
{
    getRecord(settings, &Settings::detailedConsistency);
}
void SetDetailedConsistencySettings(const TDetailedConsistencySettings32& settings)
{
    setRecord(settings, &Settings::detailedConsistency);
}
void GetMovingWindowSettings(TMovingWindowSettings& settings)
{
    getRecord(settings, &Settings::movingWindow);
}
void SetMovingWindowSettings(const TMovingWindowSettings& settings)
{
    setRecord(settings, &Settings::movingWindow);
}

// ---- Key words ---------------------------------------------------------------------------------

void GetKeywordsSettings(KV_keywords_settings_type32& settings)
{
    getRecord(settings, &Settings::keywords);
}
void SetKeywordsSettings(const KV_keywords_settings_type32& settings)
{
    setRecord(settings, &Settings::keywords);
}
void GetKeywordsDatabaseSettings(TKeyWord_Database_settings& settings)
{
    getRecord(settings, &Settings::keywordsDatabase);
}
void SetKeywordsDatabaseSettings(const TKeyWord_Database_settings& settings)
{
    setRecord(settings, &Settings::keywordsDatabase);
}
bool GetFastMinimalProcessing()
{
    return getFlag(&Settings::fastMinimal);
}
void SetFastMinimalProcessing(bool value)
{
    setFlag(&Settings::fastMinimal, value);
}

// ---- Zudoverances ------------------------------------------------------------------------------

void GetConcSaveRec(TConcSettingsRec32& settings)
{
    getRecord(settings, &Settings::conc);
}
void SetConcSaveRec(const TConcSettingsRec32& settings)
{
    setRecord(settings, &Settings::conc);
}

void SetConcSaveRecColouringOptions(uint32_t options)
{
    Locked l;
    l.settings().conc.colouringOptions = options;
    l.changed();
}

void SetConcSaveRecHideOptions(uint8_t options)
{
    Locked l;
    l.settings().conc.hideOptions = options;
    l.changed();
}

void SetConcSaveRecDisplayOptions(uint8_t options)
{
    Locked l;
    l.settings().conc.displayOptions = options;
    l.changed();
}

void SetConcSaveRecEntriesWantedPerSw(int32_t n)
{
    Locked l;
    l.settings().conc.hitsWantedPerSw = n;
    l.changed();
}

bool GetConcSaveRecSkipPunctuation()
{
    Locked l;
    return l.settings().conc.skipPunctuation != 0;
}

void SetConcSaveRecSkipPunctuation(bool value)
{
    Locked l;
    l.settings().conc.skipPunctuation = value ? 1 : 0;
    l.changed();
}

int32_t GetConcCharactersForTextOnly()
{
    return getValue(&Settings::concCharactersForTextOnly);
}
void SetConcCharactersForTextOnly(int32_t n)
{
    setValue(&Settings::concCharactersForTextOnly, n);
}
void GetCollocateScriptSettings(TCollocateScriptSettings& settings)
{
    getRecord(settings, &Settings::collocateScript);
}
void SetCollocateScriptSettings(const TCollocateScriptSettings& settings)
{
    setRecord(settings, &Settings::collocateScript);
}
void GetConcgramMutualChecks(TConcgramMutualChecks& checks)
{
    getRecord(checks, &Settings::concgramChecks);
}
void SetConcgramMutualChecks(const TConcgramMutualChecks& checks)
{
    setRecord(checks, &Settings::concgramChecks);
}
bool GetRandomising()
{
    return getFlag(&Settings::randomising);
}
void SetRandomising(bool value)
{
    setFlag(&Settings::randomising, value);
}
int32_t GetRandomRange()
{
    return getValue(&Settings::randomRange);
}
void SetRandomRange(int32_t range)
{
    setValue(&Settings::randomRange, range);
}
bool GetMaySaveKVBufferFile()
{
    return getFlag(&Settings::maySaveBuffer);
}
void SetMaySaveKVBufferFile(bool value)
{
    setFlag(&Settings::maySaveBuffer, value);
}
bool GetPostProcessSaveFilenames()
{
    return getFlag(&Settings::postProcessSaveNames);
}
void SetPostProcessSaveFilenames(bool value)
{
    setFlag(&Settings::postProcessSaveNames, value);
}

bool GetCarryoutProcedureTagBoolean(int tag)
{
    if (tag < 0 || tag >= kv::kHubProcedureTags)
        return false;
    Locked l;
    return l.settings().procedureTags[tag] != 0;
}

bool SetCarryoutProcedureTagBoolean(int tag, bool value)
{
    if (tag < 0 || tag >= kv::kHubProcedureTags)
        return false;
    Locked l;
    l.settings().procedureTags[tag] = value ? 1 : 0;
    l.changed();
    return true;
}
