#include "controller_engine.h"

#include "tool_tables.h"
#include "kv_messages.h"
#include "kv_suite_mutex.h"
#include "kvhub7.h"
#include "kvhub7_windows.h"

#include <QFile>
#include <QTimer>

#include <algorithm>

namespace kv {

namespace {

constexpr int kSweepIntervalMs = 2000;
constexpr int kMessageFieldUnits = 201;

// The program behind a registered window: its command name and process
// number, "twinspot7 (process 1234)"; empty when the hub lists no live window
// of that token.
QString processOfWindow(int32_t token)
{
    const int32_t pid = GetWndProcess(token);
    if (pid <= 0)
        return {};
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    QString name;
    if (comm.open(QIODevice::ReadOnly))
        name = QString::fromLocal8Bit(comm.read(64)).trimmed();
    return name.isEmpty() ? QStringLiteral("process %1").arg(pid)
                          : QStringLiteral("%1 (process %2)").arg(name).arg(pid);
}

int clampPercent(int32_t value)
{
    return std::clamp<int32_t>(value, 0, 100);
}

// The value in kB of one "Name:   12345 kB" line, -1 when missing or malformed.
qint64 meminfoKb(const QByteArray& text, const QByteArray& name)
{
    for (const QByteArray& line : text.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon <= 0 || line.left(colon).trimmed() != name)
            continue;
        QByteArray value = line.mid(colon + 1).trimmed();
        if (value.endsWith(" kB"))
            value.chop(3);
        bool ok = false;
        const qint64 kb = value.trimmed().toLongLong(&ok);
        return ok && kb >= 0 ? kb : -1;
    }
    return -1;
}

QString gigabytes(qint64 kb)
{
    return QString::number(double(kb) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" GB");
}

} // namespace

QString memoryStatusText(const QByteArray& meminfo)
{
    const qint64 total = meminfoKb(meminfo, "MemTotal");
    const qint64 available = meminfoKb(meminfo, "MemAvailable");
    if (total <= 0 || available < 0 || available > total)
        return {};
    const int inUse = int((total - available) * 100 / total);
    return QStringLiteral("%1 free of %2 (%3% in use)")
        .arg(gigabytes(available), gigabytes(total))
        .arg(inUse);
}

QString timeToGoText(qint64 elapsedMs, int percent)
{
    if (percent < 1 || percent > 100 || elapsedMs < 0)
        return {};
    const qint64 leftSeconds = (elapsedMs * (100 - percent) / percent + 500) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(leftSeconds / 3600)
        .arg(leftSeconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(leftSeconds % 60, 2, 10, QLatin1Char('0'));
}

ControllerEngine::ControllerEngine(QObject* parent)
    : QObject(parent)
{
    monotonic_.start();
    memoryInfo_ = [] {
        QFile f(QStringLiteral("/proc/meminfo"));
        return f.open(QIODevice::ReadOnly) ? f.read(64 * 1024) : QByteArray();
    };
}

ControllerEngine::~ControllerEngine()
{
    stop();
}

void ControllerEngine::setClock(std::function<qint64()> nowMs)
{
    clock_ = std::move(nowMs);
}

void ControllerEngine::setMemoryInfoSource(std::function<QByteArray()> source)
{
    memoryInfo_ = std::move(source);
}

qint64 ControllerEngine::now() const
{
    return clock_ ? clock_() : monotonic_.elapsed();
}

ControllerEngine::StartResult ControllerEngine::start()
{
    if (running_)
        return StartResult::Started;
    error_.clear();
    SetCurrentTool(ttController);
    SetupKvhubSharing(ttController);
    if (GetShellWnd() != 0)
        return StartResult::AnotherRuns;
    // The hub keeps the user's settings from one session to the next (it holds
    // the defaults when its state is new), so the first controller of a session
    // starts only its progress record afresh.
    tProgressParams cleared {};
    cleared.SetAllDefaults();
    SetProgressParams(cleared);

    token_ = hubNewWindowToken();
    endpoint_ = std::make_unique<MessageEndpoint>(token_, this);
    if (!endpoint_->isListening()) {
        error_ = endpoint_->errorString();
        endpoint_.reset();
        token_ = 0;
        return StartResult::Failed;
    }
    // Two controllers started at the same moment both saw no shell: the hub
    // lets only one register, the other steps back.
    if (!SetShellWnd(token_)) {
        endpoint_.reset();
        token_ = 0;
        return StartResult::AnotherRuns;
    }
    SetProgressWnd(token_);
    suiteMutex_ = SuiteMutexCreate(QString::fromUtf16(kKelvaneToolsMutexName));
    SetKVShellInitialised(true);
    running_ = true;

    // Tools that run already (a controller closed and started again, or one that
    // was missing when they started) are in the hub's window registry.
    adoptRunningTools();

    sweepTimer_ = new QTimer(this);
    sweepTimer_->setInterval(kSweepIntervalMs);
    connect(sweepTimer_, &QTimer::timeout, this, [this] { sweepGoneTools(); });
    sweepTimer_->start();
    return StartResult::Started;
}

void ControllerEngine::stop()
{
    if (!running_)
        return;
    running_ = false;
    delete sweepTimer_;
    sweepTimer_ = nullptr;
    SetKVShellInitialised(false);
    SuiteMutexRelease(suiteMutex_);
    suiteMutex_ = 0;
    SetShellWnd(0);
    SetProgressWnd(0);
    endpoint_.reset();
    token_ = 0;
    hubCloseSharing();
}

bool ControllerEngine::event(QEvent* e)
{
    if (e->type() == MessageEvent::eventType()) {
        const auto* m = static_cast<MessageEvent*>(e);
        handleMessage(m->message, m->wParam, m->lParam);
        return true;
    }
    return QObject::event(e);
}

void ControllerEngine::handleMessage(uint32_t message, uint32_t wParam, int32_t lParam)
{
    // WM_USER+228 only announces the tool whose code follows in the next
    // message, which carries the same tool and window again.
    if (message != kMsgToolCode)
        return;
    if ((wParam >> 24) != 0)
        return; // not a message word: the top byte is always zero
    const int tool = int(wParam >> 16 & 0xFF);
    if (!isToolNumber(tool))
        return;
    handleCode(uint16_t(wParam & 0xFFFF), tool, lParam);
}

void ControllerEngine::handleCode(uint16_t code, int tool, int32_t token)
{
    if (tool == ttController) {
        // A second controller announces itself before it leaves.
        if (code == codeToolStarted)
            emit raiseWindowRequested();
        return;
    }
    switch (code) {
    case codeToolStarted: {
        if (token == 0)
            return;
        const bool listed = std::any_of(
            tools_.cbegin(), tools_.cend(), [&](const RunningTool& t) { return t.token == token; });
        if (!listed) {
            tools_.append(RunningTool { tool, Tool_Name(tool), token, processOfWindow(token), now() });
            emit toolsChanged();
        }
        setStatus(QStringLiteral("%1 started").arg(Tool_Name(tool)));
        return;
    }
    case codeToolClosing: {
        const auto removed
            = tools_.removeIf([&](const RunningTool& t) { return t.token == token && t.tool == tool; });
        if (removed > 0)
            emit toolsChanged();
        setStatus(QStringLiteral("%1 closed").arg(Tool_Name(tool)));
        return;
    }
    case codeFavouriteLanguagesChanged:
        setStatus(QStringLiteral("Favourite languages changed by %1").arg(Tool_Name(tool)));
        return;
    default:
        if (code >= codeProgressShow && code <= codeProgressShortMessage)
            handleProgress(code, tool);
        return;
    }
}

void ControllerEngine::readMemory()
{
    progress_.memory = memoryStatusText(memoryInfo_ ? memoryInfo_() : QByteArray());
    if (progress_.memory.isEmpty())
        progress_.memory = QStringLiteral("unknown");
    memoryReadMs_ = now();
}

void ControllerEngine::restartTaskClock()
{
    taskStartMs_ = now();
    progress_.timeToGo.clear();
}

void ControllerEngine::handleProgress(uint16_t code, int tool)
{
    // The tool stores the whole record in the hub before it posts a code, so
    // the record is current; the code says which part of it changed.
    tProgressParams p;
    GetProgressParams(p);
    ProgressState& s = progress_;
    s.tool = tool;
    // The machine's memory is shown in every progress window: read at each show and
    // memory report, and again at most once a second while reports come.
    if (code == codeProgressShow || code == codeProgressMemory || code == codeProgressClearAll
        || s.memory.isEmpty() || now() - memoryReadMs_ >= 1000)
        readMemory();
    switch (code) {
    case codeProgressShow:
        // The window opens with what the record holds already, never blank.
        s.shown = true;
        s.centre = QPoint(p.centreX, p.centreY);
        s.currentPercent = clampPercent(p.currentPercent);
        s.overallPercent = clampPercent(p.overallPercent);
        s.runningCount = p.runningCount;
        s.shortMessage = fixedString(p.shortMessage, kMessageFieldUnits);
        s.longMessage = fixedString(p.longMessage, kMessageFieldUnits);
        restartTaskClock();
        emit progressChanged();
        emit raiseProgressRequested();
        return;
    case codeProgressMemory:
        break;
    case codeProgressTimeToGo: {
        const int done = s.overallPercent > 0 ? s.overallPercent : s.currentPercent;
        s.timeToGo = timeToGoText(now() - taskStartMs_, done);
        break;
    }
    case codeProgressCurrentPercent:
        s.currentPercent = clampPercent(p.currentPercent);
        break;
    case codeProgressOverallPercent:
        s.overallPercent = clampPercent(p.overallPercent);
        break;
    case codeProgressLongMessage:
        s.longMessage = fixedString(p.longMessage, kMessageFieldUnits);
        break;
    case codeProgressHide:
        s.shown = false;
        break;
    case codeProgressRunningCount:
        s.runningCount = p.runningCount;
        break;
    case codeProgressClearBars:
        s.currentPercent = 0;
        s.overallPercent = 0;
        break;
    case codeProgressClearAll: {
        const bool shown = s.shown;
        const QString memory = s.memory;
        s = ProgressState {};
        s.shown = shown;
        s.tool = tool;
        s.memory = memory;
        s.currentPercent = clampPercent(p.currentPercent);
        s.overallPercent = clampPercent(p.overallPercent);
        s.centre = QPoint(p.centreX, p.centreY);
        s.runningCount = p.runningCount;
        s.shortMessage = fixedString(p.shortMessage, kMessageFieldUnits);
        s.longMessage = fixedString(p.longMessage, kMessageFieldUnits);
        restartTaskClock();
        emit progressChanged();
        // Clearing all follows a show request when a task starts.
        if (shown)
            emit raiseProgressRequested();
        return;
    }
    case codeProgressShortMessage:
        s.shortMessage = fixedString(p.shortMessage, kMessageFieldUnits);
        break;
    default:
        return; // 6103, 6109 and 6110 carry nothing
    }
    emit progressChanged();
}

int ControllerEngine::adoptRunningTools()
{
    int added = 0;
    for (const HubMainWindow& w : hubLiveMainWindows()) {
        if (w.tool == ttController || !isToolNumber(w.tool) || w.hwnd == 0)
            continue;
        const bool listed = std::any_of(
            tools_.cbegin(), tools_.cend(), [&](const RunningTool& t) { return t.token == w.hwnd; });
        if (listed)
            continue;
        tools_.append(RunningTool { w.tool, Tool_Name(w.tool), w.hwnd, processOfWindow(w.hwnd), now() });
        ++added;
    }
    if (added > 0) {
        emit toolsChanged();
        setStatus(added == 1 ? QStringLiteral("1 tool was already running")
                             : QStringLiteral("%1 tools were already running").arg(added));
    }
    return added;
}

int ControllerEngine::sweepGoneTools()
{
    const qint64 t = now();
    // The hub names one live main window per tool; a tool whose latest window
    // is another one may still run a second copy, so only a tool with no live
    // window at all is taken as gone.
    const auto removed = tools_.removeIf([&](const RunningTool& r) {
        if (t - r.listedAtMs < sweepGraceMs_)
            return false; // it may not have registered its window yet
        return GetMainToolWnd(r.tool) == 0;
    });
    if (removed > 0)
        emit toolsChanged();
    return int(removed);
}

void ControllerEngine::setStatus(const QString& status)
{
    status_ = status;
    emit statusChanged(status_);
}

} // namespace kv
