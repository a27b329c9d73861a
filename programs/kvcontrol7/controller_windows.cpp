/*
 * Builds the controller's two Qt windows on top of ControllerEngine and keeps no state of its own:
 * each window connects to the engine's signals in its constructor and re-reads the engine on every
 * signal. ProgressWindow mirrors ProgressState. Its showing is deferred through the single-shot
 * showTimer_, and showNow checks the shown flag again, so a task that ends within showDelayMs
 * never opens the window. ControllerWindow lists the engine's running tools, owns the progress
 * window as a child and copies status lines into its status bar. It asks before closing while any
 * tool is listed.
 */
#include "controller_windows.h"

#include "controller_engine.h"

#include "dialog_routines.h"
#include "tool_tables.h"
#include "kv_screen_fit.h"
#include "data_module.h"

#include <QCloseEvent>

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kv {

namespace {

// Puts the caption in column 0 and a word-wrapped, selectable value label in column 1 of the given
// row; the caller keeps the returned label to set its text later.
QLabel* addRow(QGridLayout* grid, int row, const QString& caption, const QString& objectName)
{
    grid->addWidget(new QLabel(caption), row, 0, Qt::AlignLeft | Qt::AlignTop);
    auto* value = new QLabel;
    value->setObjectName(objectName);
    value->setWordWrap(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(value, row, 1);
    return value;
}

} // namespace

ProgressWindow::ProgressWindow(ControllerEngine& engine, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , engine_(engine)
{
    setObjectName(QStringLiteral("ProgressWindow"));
    createControls();
    showTimer_.setSingleShot(true);
    // The timer is single-shot, so each start leads to at most one showNow call.
    connect(&showTimer_, &QTimer::timeout, this, &ProgressWindow::showNow);
    connect(&engine_, &ControllerEngine::progressChanged, this, &ProgressWindow::refresh);
    connect(&engine_, &ControllerEngine::raiseProgressRequested, this, &ProgressWindow::bringToFront);
    // Starts in the engine's current state; if a progress window is already requested, this starts
    // the show delay.
    refresh();
}

namespace {

// The controller's page of the local help.
constexpr int kControllerHelpContext = 1870;

// F1 anywhere in the window opens the controller's help page.
void addHelpKey(QWidget* window)
{
    // Parented to the window, the shortcut lives as long as it does; the window context makes F1
    // work from whichever child has focus.
    auto* key = new QShortcut(QKeySequence(Qt::Key_F1), window);
    key->setContext(Qt::WindowShortcut);
    QObject::connect(key, &QShortcut::activated, window, [] { showHelpForContext(kControllerHelpContext); });
}

} // namespace

void ProgressWindow::createControls()
{
    setWindowTitle(QStringLiteral("Progress"));
    addHelpKey(this);
    auto* layout = new QVBoxLayout(this);

    shortMessage_ = new QLabel;
    shortMessage_->setObjectName(QStringLiteral("shortMessageLabel"));
    shortMessage_->setWordWrap(true);
    layout->addWidget(shortMessage_);

    currentBar_ = new QProgressBar;
    currentBar_->setObjectName(QStringLiteral("currentBar"));
    // The range matches ProgressState's percents, which the engine clamps to 0..100 before they
    // get here.
    currentBar_->setRange(0, 100);
    layout->addWidget(currentBar_);

    overallBar_ = new QProgressBar;
    overallBar_->setObjectName(QStringLiteral("overallBar"));
    overallBar_->setRange(0, 100);
    layout->addWidget(overallBar_);

    longMessage_ = new QLabel;
    longMessage_->setObjectName(QStringLiteral("longMessageLabel"));
    longMessage_->setWordWrap(true);
    layout->addWidget(longMessage_);

    auto* grid = new QGridLayout;
    runningCount_ = addRow(grid, 0, QStringLiteral("Running count:"), QStringLiteral("runningCountLabel"));
    timeToGo_ = addRow(grid, 1, QStringLiteral("Time to go:"), QStringLiteral("timeToGoLabel"));
    memory_ = addRow(grid, 2, QStringLiteral("Memory:"), QStringLiteral("memoryLabel"));
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    layout->addStretch();
    resize(420, 220);
}

void ProgressWindow::refresh()
{
    const ProgressState& s = engine_.progress();
    setWindowTitle(
        s.tool >= 0 ? QStringLiteral("Progress: %1").arg(Tool_Name(s.tool)) : QStringLiteral("Progress"));
    currentBar_->setValue(s.currentPercent);
    overallBar_->setValue(s.overallPercent);
    shortMessage_->setText(s.shortMessage);
    longMessage_->setText(s.longMessage);
    runningCount_->setText(QLocale().toString(s.runningCount));
    timeToGo_->setText(s.timeToGo);
    memory_->setText(s.memory);
    // Stopping the timer keeps a show requested just before the hide from popping the window up
    // afterwards.
    if (!s.shown) {
        showTimer_.stop();
        if (isVisible())
            hide();
    } else if (!isVisible() && !showTimer_.isActive()) {
        // The delay is not restarted by later reports: with showDelayMs 400, the window appears
        // 400 ms after the first report that set shown, however many reports follow.
        showTimer_.start(showDelayMs);
    }
}

void ProgressWindow::bringToFront()
{
    // A visible window is moved and raised at once; a hidden one waits out the same delay as in
    // refresh.
    if (isVisible())
        showNow();
    else if (!showTimer_.isActive())
        showTimer_.start(showDelayMs);
}

void ProgressWindow::showNow()
{
    // A raise request can start the timer while nothing is shown, so the flag is checked again
    // here.
    if (!engine_.progress().shown)
        return;
    const QPoint centre = engine_.progress().centre;
    // A null centre means the tool gave none and the window keeps its place. Otherwise the
    // window's middle is put on the centre: centre (800,500) with a 420x220 window gives top-left
    // (590,390).
    if (!centre.isNull())
        move(centre - QPoint(width() / 2, height() / 2));
    // It comes up over the tool's window without taking the keyboard from it,
    // so Esc and Stop keep working in the tool.
    setAttribute(Qt::WA_ShowWithoutActivating);
    show();
    fitIntoAvailableArea(this);
    raise();
}

ControllerWindow::ControllerWindow(ControllerEngine& engine, QWidget* parent)
    : QMainWindow(parent)
    , engine_(engine)
{
    setObjectName(QStringLiteral("ControllerWindow"));
    createControls();
    // As a child with the Qt::Window flag, the progress window is its own top-level window but is
    // destroyed with the main window.
    progress_ = new ProgressWindow(engine_, this);
    connect(&engine_, &ControllerEngine::toolsChanged, this, &ControllerWindow::refreshTools);
    connect(&engine_, &ControllerEngine::raiseWindowRequested, this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
    // statusBar() is the context object, so the connection ends when the status bar is destroyed.
    connect(&engine_, &ControllerEngine::statusChanged, statusBar(),
        [this](const QString& status) { statusBar()->showMessage(status); });
    statusBar()->showMessage(engine_.statusLine()); // what happened before the window was made
    refreshTools();
}

void ControllerWindow::createControls()
{
    setWindowTitle(KelvaneControllerCaption());
    addHelpKey(this);
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    emptyNote_ = new QLabel(
        QStringLiteral("No program of the suite is running. Each one you start (Twinspot7, Recaster7, "
                       "Boxwright7, Glyphscan7, Bytescope7, Tonguepick7) is listed here while it runs, and "
                       "its long tasks show their progress in the Progress window. F1 opens the help."));
    emptyNote_->setObjectName(QStringLiteral("emptyNote"));
    emptyNote_->setWordWrap(true);
    layout->addWidget(emptyNote_);
    toolList_ = new QTreeWidget;
    toolList_->setObjectName(QStringLiteral("toolList"));
    toolList_->setRootIsDecorated(false);
    toolList_->setHeaderLabels({ QStringLiteral("Tool"), QStringLiteral("Name"), QStringLiteral("Program") });
    toolList_->header()->setStretchLastSection(true);
    layout->addWidget(toolList_, 1);
    setCentralWidget(central);
    statusBar()->setObjectName(QStringLiteral("statusBar"));
    resize(420, 260);
}

void ControllerWindow::placeAside()
{
    // The programs open in the middle of the screen: the controller keeps to the
    // bottom right corner of the available area, out of their way.
    const QScreen* s = screen();
    if (!s)
        return;
    const QRect area = s->availableGeometry();
    const QRect frame = frameGeometry();
    // QRect's right() and bottom() are the last pixels inside the area, hence the +1. With an area
    // 1920 wide starting at 0 and a 440-wide frame, x = 1919 - 440 + 1 = 1480, so the frame ends
    // on pixel 1919.
    move(area.right() - frame.width() + 1, area.bottom() - frame.height() + 1); // moves the frame
    fitIntoAvailableArea(this);
}

void ControllerWindow::showAtStart()
{
    // A non-empty tool list here means programs were already running when the window was first
    // shown.
    shownBeneath_ = !engine_.runningTools().isEmpty();
    setAttribute(Qt::WA_ShowWithoutActivating, shownBeneath_);
    show();
    placeAside();
    if (shownBeneath_)
        lower();
    // Brought up later on request, it takes the keyboard as usual.
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}

QString ControllerWindow::closeQuestion() const
{
    const QList<RunningTool>& tools = engine_.runningTools();
    // An empty question makes closeEvent close without asking.
    if (tools.isEmpty())
        return {};
    QStringList names;
    for (const RunningTool& t : tools)
        names << t.name;
    return QStringLiteral("%1 still running (%2). Close Kelvane Tools anyway? The programs go on "
                          "without their progress window until one of them starts it again.")
        .arg(tools.size() == 1 ? QStringLiteral("One program is")
                               : QStringLiteral("%1 programs are").arg(tools.size()),
            names.join(QStringLiteral(", ")));
}

void ControllerWindow::closeEvent(QCloseEvent* event)
{
    const QString question = closeQuestion();
    // When askYesNo returns false, the event is ignored and the window stays open.
    if (askBeforeClosing && !question.isEmpty() && !askYesNo(KelvaneControllerCaption(), question)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void ControllerWindow::refreshTools()
{
    emptyNote_->setVisible(engine_.runningTools().isEmpty());
    // The list is rebuilt from scratch on every change, so rows always match the engine's list in
    // order.
    toolList_->clear();
    for (const RunningTool& t : engine_.runningTools()) {
        auto* item = new QTreeWidgetItem(toolList_);
        item->setText(0, QString::number(t.tool));
        item->setText(1, t.name);
        // The program behind the window, or its window number when the hub no
        // longer lists it.
        item->setText(2, t.process.isEmpty() ? QStringLiteral("window %1").arg(t.token) : t.process);
    }
}

} // namespace kv
