#pragma once
// The office status bar: a row of indexed panels along the bottom of a window.
// A panel shows text, a progress bar or a button (stop, help); clicks, double
// clicks and right clicks on a panel are signalled with the panel's index.
#include <QIcon>
#include <QStatusBar>
#include <QString>

class TAdvOfficeStatusBar;

namespace kv {

enum class PanelStyle { Text, Progress, Button };

// What a panel is for, as PanelIndexToPanelFunction answers it.
enum PanelFunction : int {
    pfNone = -1, // no such panel
    pfText = 0, // free text
    pfTimeLeft = 1, // estimate of the time left
    pfOverallProgress = 2, // progress of the whole run (or elapsed time)
    pfCurrentProgress = 3, // progress of the current task (or a count)
    pfStop = 8, // the stop button, shown only while a task runs
    pfHelp = 9, // help for the active page
    pfStatusMessage = 10, // the status message
};

// Panels InitStatusBar makes: indexes 0 .. kStatusPanelCount - 1.
constexpr int kStatusPanelCount = 11;

} // namespace kv

class TAdvOfficeStatusPanel : public QWidget {
public:
    TAdvOfficeStatusPanel(TAdvOfficeStatusBar* bar, int index, kv::PanelStyle style);

    int index() const { return index_; }

    kv::PanelStyle style() const { return style_; }
    void setStyle(kv::PanelStyle style);

    QString text() const { return text_; }
    void setText(const QString& text);
    // Where a text too long for the panel is cut ("..." at the right unless set);
    // a panel that cuts in the middle (a path) shows its whole text as tooltip.
    Qt::TextElideMode elideMode() const { return elideMode_; }
    void setElideMode(Qt::TextElideMode mode);

    // Progress of a progress panel, kept within its range (0 to 100 unless set).
    int progressPosition() const { return position_; }
    void setProgressPosition(int position);
    int progressMin() const { return min_; }
    int progressMax() const { return max_; }
    void setProgressRange(int min, int max);

    QIcon icon() const { return icon_; }
    void setIcon(const QIcon& icon);

    // Width in pixels; 0 hides the panel, -1 lets it take the room left over.
    int panelWidth() const { return width_; }
    void setPanelWidth(int width);

    // Whether the panel is shown (a panel of width 0 stays hidden either way).
    bool isPanelVisible() const { return visible_; }
    void setPanelVisible(bool visible);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void updateShown();

    TAdvOfficeStatusBar* bar_;
    int index_;
    kv::PanelStyle style_;
    QString text_;
    QIcon icon_;
    int position_ = 0;
    int min_ = 0;
    int max_ = 100;
    int width_ = 80;
    bool visible_ = true;
    bool pressed_ = false;
    Qt::TextElideMode elideMode_ = Qt::ElideRight;
};

class TAdvOfficeStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TAdvOfficeStatusBar(QWidget* parent = nullptr);

    // Appends a panel; its index is the number of panels before it.
    TAdvOfficeStatusPanel* addPanel(kv::PanelStyle style, int width);
    void clearPanels();
    int panelCount() const { return int(panels_.size()); }
    // The panel of an index; nullptr when there is none.
    TAdvOfficeStatusPanel* panel(int index) const;

signals:
    void panelClick(int index);
    void panelDblClick(int index);
    void panelRightClick(int index);

private:
    friend class TAdvOfficeStatusPanel;
    QList<TAdvOfficeStatusPanel*> panels_;
};

// Replaces the bar's panels by the suite's layout, one panel per function of
// PanelIndexToPanelFunction: 0 and 1 text, 2 and 3 progress (0 to 100), 4 to 7
// spare text panels (hidden until given a width), 8 the stop button (hidden),
// 9 the help button, 10 the status message taking the room left.
void InitStatusBar(TAdvOfficeStatusBar* bar);

// Shows or hides the stop button panel(s) of the bar.
void SetProcessStopButtonVisible(TAdvOfficeStatusBar* bar, bool visible);

// The function of a panel of the layout InitStatusBar makes (kv::PanelFunction);
// kv::pfNone for an index outside it.
int PanelIndexToPanelFunction(int panelIndex);
