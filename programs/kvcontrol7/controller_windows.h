#pragma once
// The controller's two windows: the main window that lists the running tools
// and the progress window that shows the tools' progress reports. Both only
// show what the engine holds; they are built in code.
#include <QMainWindow>
#include <QTimer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QTreeWidget;

namespace kv {

class ControllerEngine;

class ProgressWindow : public QWidget {
    Q_OBJECT
public:
    explicit ProgressWindow(ControllerEngine& engine, QWidget* parent = nullptr);

    // Shows or hides the window and fills its controls from the engine.
    void refresh();
    // Brings the window to the front, centred on the reporting tool's window
    // when the report gave its centre.
    void bringToFront();
    // A task's window comes up only when the task is still running this long after
    // asking for it: a short task ends without a window flashing up and away.
    int showDelayMs = 400;

private:
    void createControls();
    void showNow();

    ControllerEngine& engine_;
    QProgressBar* currentBar_ = nullptr;
    QProgressBar* overallBar_ = nullptr;
    QLabel* shortMessage_ = nullptr;
    QLabel* longMessage_ = nullptr;
    QLabel* runningCount_ = nullptr;
    QLabel* timeToGo_ = nullptr;
    QLabel* memory_ = nullptr;
    QTimer showTimer_;
};

class ControllerWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ControllerWindow(ControllerEngine& engine, QWidget* parent = nullptr);

    ProgressWindow* progressWindow() const { return progress_; }

    // Fills the list of running tools from the engine.
    void refreshTools();
    // Moves the window to the bottom right corner of the screen's available
    // area, away from the programs' windows.
    void placeAside();
    // Shows the window at the controller's start, set aside. Started by a program
    // (tools run already), it comes up beneath their windows and leaves them the
    // keyboard, so it covers nothing a user of theirs must click.
    void showAtStart();
    // Whether the last showAtStart put the window beneath the programs'.
    bool shownBeneath() const { return shownBeneath_; }
    // Closing while programs run asks first unless this is false (the
    // controller was told to end by a signal).
    bool askBeforeClosing = true;
    // The question asked before closing while programs run (naming them);
    // empty when none runs.
    QString closeQuestion() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();

    ControllerEngine& engine_;
    QLabel* emptyNote_ = nullptr;
    QTreeWidget* toolList_ = nullptr;
    ProgressWindow* progress_ = nullptr;
    bool shownBeneath_ = false;
};

} // namespace kv
