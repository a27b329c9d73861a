#pragma once
// The controller's engine (tool 16): it joins the hub, owns the shell window
// token, keeps the list of running tools from their "started" and "closing"
// reports and turns the progress reports (codes 6100-6113) into a progress
// model that the progress window shows. No widgets here, so it runs headless.
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

namespace kv {

class MessageEndpoint;

// Messages and codes the tools post to the controller.
constexpr uint32_t kMsgToolCode = 0x0400 + 1; // WM_USER+1: wParam = code | tool << 16
constexpr uint32_t kMsgAnnounce = 0x0400 + 228; // WM_USER+228: wParam = tool

enum ControllerCode : uint16_t {
    codeFavouriteLanguagesChanged = 560,
    codeToolClosing = 4600,
    codeToolStarted = 4601,
    codeProgressShow = 6100,
    codeProgressMemory = 6101,
    codeProgressTimeToGo = 6102,
    codeProgressCurrentPercent = 6104,
    codeProgressOverallPercent = 6105,
    codeProgressLongMessage = 6106,
    codeProgressHide = 6107,
    codeProgressRunningCount = 6108,
    codeProgressClearBars = 6111,
    codeProgressClearAll = 6112,
    codeProgressShortMessage = 6113,
};

// The message word of WM_USER+1: code in bits 0-15, tool in bits 16-23.
constexpr uint32_t controllerMessageWord(uint16_t code, uint8_t tool)
{
    return uint32_t(code) | uint32_t(tool) << 16;
}

struct RunningTool {
    int tool = 0;
    QString name;
    int32_t token = 0;
    QString process; // "twinspot7 (process 1234)" as the hub registered the window; empty when unknown
    qint64 listedAtMs = 0; // clock time of its "started" report
};

struct ProgressState {
    bool shown = false;
    int tool = -1; // the tool whose report came last, -1 before any
    int currentPercent = 0; // 0..100
    int overallPercent = 0; // 0..100
    QString shortMessage;
    QString longMessage;
    int32_t runningCount = 0;
    QString timeToGo; // "h:mm:ss", empty while it cannot be estimated
    QString memory; // the machine's memory, empty before the first progress report
    QPoint centre; // centre of the reporting tool's window, (0,0) when not given
};

// "4.1 GB free of 23.5 GB (83% in use)" from the text of /proc/meminfo; empty
// when the text lacks MemTotal or MemAvailable or holds nonsense.
QString memoryStatusText(const QByteArray& meminfo);

// "h:mm:ss" for the time still to go after `elapsedMs` at `percent` done;
// empty when percent is not within 1..100.
QString timeToGoText(qint64 elapsedMs, int percent);

class ControllerEngine : public QObject {
    Q_OBJECT
public:
    enum class StartResult {
        Started, // registered as the shell and initialised
        AnotherRuns, // a live controller is registered: this one must not start
        Failed, // no message endpoint could be opened
    };

    explicit ControllerEngine(QObject* parent = nullptr);
    ~ControllerEngine() override; // stops when still running

    // Joins the hub as tool 16 (the user's settings stay as the hub holds
    // them; only the progress record starts afresh), takes a window token, listens on it, registers it as the
    // shell and progress window, takes the suite's lock ("Kelvane Tools mutex")
    // and reports itself initialised.
    StartResult start();
    // Leaves the hub clean: not initialised, no shell and no progress window,
    // the suite's lock released, sharing closed. Does nothing when not running.
    void stop();

    bool isRunning() const { return running_; }
    int32_t token() const { return token_; }
    QString errorString() const { return error_; }

    const QList<RunningTool>& runningTools() const { return tools_; }
    const ProgressState& progress() const { return progress_; }
    QString statusLine() const { return status_; }

    // Handles one message posted to the controller's window.
    void handleMessage(uint32_t message, uint32_t wParam, int32_t lParam);

    // Lists the tools whose main windows the hub registers and the list lacks
    // (start() does it, so a controller started after tools lists them too);
    // returns how many were added.
    int adoptRunningTools();

    // Drops the listed tools whose window the hub no longer lists, once they
    // have been listed for longer than the grace time; returns how many.
    int sweepGoneTools();

    // For tests: the clock (milliseconds) used for time to go and grace times,
    // and the source of the memory figures.
    void setClock(std::function<qint64()> nowMs);
    void setMemoryInfoSource(std::function<QByteArray()> source);
    void setSweepGraceMs(qint64 ms) { sweepGraceMs_ = ms; }

signals:
    void toolsChanged();
    void progressChanged();
    void statusChanged(const QString& status);
    // The progress window should come to the front: a program cannot raise
    // another's window here, so the controller raises its own on request.
    void raiseProgressRequested();
    // Another controller was started and leaves: this one's window should come
    // to the front instead.
    void raiseWindowRequested();

protected:
    bool event(QEvent* e) override;

private:
    void handleCode(uint16_t code, int tool, int32_t token);
    void handleProgress(uint16_t code, int tool);
    void setStatus(const QString& status);
    void restartTaskClock();
    void readMemory();
    qint64 now() const;

    bool running_ = false;
    int32_t token_ = 0;
    QString error_;
    std::unique_ptr<MessageEndpoint> endpoint_;
    int suiteMutex_ = 0; // the "Kelvane Tools mutex" lock while running
    QTimer* sweepTimer_ = nullptr;
    qint64 sweepGraceMs_ = 5000;
    QList<RunningTool> tools_;
    ProgressState progress_;
    QString status_;
    qint64 taskStartMs_ = 0;
    qint64 memoryReadMs_ = 0;
    std::function<qint64()> clock_;
    std::function<QByteArray()> memoryInfo_;
    QElapsedTimer monotonic_;
};

} // namespace kv
