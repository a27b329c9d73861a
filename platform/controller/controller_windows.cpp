/*
 * Two windows show the state of a ControllerEngine. ProgressWindow copies the engine's progress
 * state into its bars and labels on every progressChanged signal, including whether it is shown.
 * It moves itself forward when the engine asks. ControllerWindow rebuilds its list of running
 * tools on each toolsChanged signal and shows engine status in its status bar. It raises itself on
 * request and owns a ProgressWindow as a child. In both windows F1 opens help context 1870.
 */
#include "controller_windows.h"

#include "controller_engine.h"

#include "My_types.h"
#include "tool_data_module.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kv {

namespace {

// Column 0 holds the caption aligned to the top left. Column 1 holds a word-wrapped value label
// that can be selected with the mouse, and this label is returned so refresh can fill it.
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
    // The controls must exist before the signals can call refresh. The final refresh shows the
    // engine's current state at once.
    createControls();
    connect(&engine_, &ControllerEngine::progressChanged, this, &ProgressWindow::refresh);
    connect(&engine_, &ControllerEngine::raiseProgressRequested, this, &ProgressWindow::bringToFront);
    refresh();
}

namespace {

// The controller's page of the local help.
constexpr int kControllerHelpContext = 1870;

// F1 anywhere in the window opens the controller's help page.
void addHelpKey(QWidget* window)
{
    auto* key = new QShortcut(QKeySequence(Qt::Key_F1), window);
    // WindowShortcut limits F1 to this window while it is active.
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
    // Column 1 stretches, so the value labels take the leftover width.
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    layout->addStretch();
    resize(420, 220);
}

void ProgressWindow::refresh()
{
    const ProgressState& s = engine_.progress();
    // A negative tool means there is no tool, so the title is plain "Progress".
    setWindowTitle(
        s.tool >= 0 ? QStringLiteral("Progress: %1").arg(Tool_Name(s.tool)) : QStringLiteral("Progress"));
    currentBar_->setValue(s.currentPercent);
    overallBar_->setValue(s.overallPercent);
    shortMessage_->setText(s.shortMessage);
    longMessage_->setText(s.longMessage);
    // Uses the locale's digit grouping: 12345 becomes "12,345" in an English locale.
    runningCount_->setText(QLocale().toString(s.runningCount));
    timeToGo_->setText(s.timeToGo);
    memory_->setText(s.memory);
    // The window's visibility follows the engine's shown flag, and it is changed only when the two
    // differ.
    if (s.shown != isVisible())
        setVisible(s.shown);
}

void ProgressWindow::bringToFront()
{
    // A null point keeps the current position. Otherwise the window is centred on it: a centre of
    // (500,400) and a size of 420x220 move the top-left to (290,290).
    const QPoint centre = engine_.progress().centre;
    if (!centre.isNull())
        move(centre - QPoint(width() / 2, height() / 2));
    show();
    raise();
    activateWindow();
}

ControllerWindow::ControllerWindow(ControllerEngine& engine, QWidget* parent)
    : QMainWindow(parent)
    , engine_(engine)
{
    setObjectName(QStringLiteral("ControllerWindow"));
    createControls();
    // It is created after this window's controls and parented to this window, so it is destroyed
    // with it.
    progress_ = new ProgressWindow(engine_, this);
    connect(&engine_, &ControllerEngine::toolsChanged, this, &ControllerWindow::refreshTools);
    connect(&engine_, &ControllerEngine::raiseWindowRequested, this, [this] {
        // showNormal also restores a minimized or maximized window before raising it.
        showNormal();
        raise();
        activateWindow();
    });
    connect(&engine_, &ControllerEngine::statusChanged, statusBar(),
        [this](const QString& status) { statusBar()->showMessage(status); });
    refreshTools();
}

void ControllerWindow::createControls()
{
    setWindowTitle(KelvaneControllerCaption());
    addHelpKey(this);
    toolList_ = new QTreeWidget;
    toolList_->setObjectName(QStringLiteral("toolList"));
    toolList_->setRootIsDecorated(false);
    toolList_->setHeaderLabels({ QStringLiteral("Tool"), QStringLiteral("Name"), QStringLiteral("Program") });
    toolList_->header()->setStretchLastSection(true);
    setCentralWidget(toolList_);
    statusBar()->setObjectName(QStringLiteral("statusBar"));
    resize(420, 260);
}

void ControllerWindow::refreshTools()
{
    // The whole list is cleared and rebuilt from the engine on every change, so no item is left
    // over from an earlier state.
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
