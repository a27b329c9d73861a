/*
 * Draws the status bar's panels and routes their mouse events to the bar's signals. The bar owns a
 * list of panels whose indexes are their positions at creation. Each panel keeps its own text,
 * progress range, icon, width and visibility, and paints itself by style. InitStatusBar rebuilds
 * the list from PanelIndexToPanelFunction. SetProcessStopButtonVisible finds the stop panel by
 * that same mapping.
 */
#include "kv_status_bar.h"

#include "kv_image_lists.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionProgressBar>

#include <algorithm>

TAdvOfficeStatusPanel::TAdvOfficeStatusPanel(TAdvOfficeStatusBar* bar, int index, kv::PanelStyle style)
    : QWidget(bar)
    , bar_(bar)
    , index_(index)
    , style_(style)
{
    // Fixed horizontal policy until setPanelWidth decides. A width of -1 switches the panel to
    // Expanding.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

void TAdvOfficeStatusPanel::setStyle(kv::PanelStyle style)
{
    style_ = style;
    update();
}

void TAdvOfficeStatusPanel::setText(const QString& text)
{
    if (text_ == text)
        return;
    text_ = text;
    // Only a middle-elided panel mirrors its text into the tooltip. A panel set to another mode
    // keeps whatever tooltip it already had.
    if (elideMode_ == Qt::ElideMiddle)
        setToolTip(text_);
    update();
}

void TAdvOfficeStatusPanel::setElideMode(Qt::TextElideMode mode)
{
    elideMode_ = mode;
    if (elideMode_ == Qt::ElideMiddle)
        setToolTip(text_);
    update();
}

void TAdvOfficeStatusPanel::setProgressPosition(int position)
{
    // The position is clamped to the current range before comparing. Repeated values beyond a
    // bound therefore cause no repaint.
    position = std::clamp(position, min_, max_);
    if (position_ == position)
        return;
    position_ = position;
    update();
}

void TAdvOfficeStatusPanel::setProgressRange(int min, int max)
{
    min_ = min;
    // A reversed range collapses to its minimum. For example, setProgressRange(50, 10) gives
    // 50..50 and moves the position to 50.
    max_ = std::max(min, max);
    position_ = std::clamp(position_, min_, max_);
    update();
}

void TAdvOfficeStatusPanel::setIcon(const QIcon& icon)
{
    icon_ = icon;
    update();
}

void TAdvOfficeStatusPanel::setPanelWidth(int width)
{
    // Any width below -1 is treated as -1. A width of 0 leaves the size limits as they were, and
    // updateShown hides the panel.
    width_ = std::max(-1, width);
    if (width_ > 0) {
        setMinimumWidth(width_);
        setMaximumWidth(width_);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    } else if (width_ < 0) {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    updateShown();
}

void TAdvOfficeStatusPanel::setPanelVisible(bool visible)
{
    visible_ = visible;
    updateShown();
}

void TAdvOfficeStatusPanel::updateShown()
{
    // A panel is shown only when it is both set visible and has a nonzero width. The two setters
    // can therefore be called in either order.
    setVisible(visible_ && width_ != 0);
}

QSize TAdvOfficeStatusPanel::sizeHint() const
{
    // Without a fixed width, the preferred width is the text's advance plus 8 pixels of padding.
    // The height is one font line plus 8.
    const int h = fontMetrics().height() + 8;
    return { width_ > 0 ? width_ : fontMetrics().horizontalAdvance(text_) + 8, h };
}

QSize TAdvOfficeStatusPanel::minimumSizeHint() const
{
    return { width_ > 0 ? width_ : 0, fontMetrics().height() + 8 };
}

void TAdvOfficeStatusPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect().adjusted(1, 1, -1, -1);
    switch (style_) {
    case kv::PanelStyle::Text: {
        p.setPen(palette().color(QPalette::WindowText));
        const QRect textRect = r.adjusted(4, 0, -4, 0);
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
            fontMetrics().elidedText(text_, elideMode_, textRect.width()));
        break;
    }
    case kv::PanelStyle::Progress: {
        QStyleOptionProgressBar option;
        option.initFrom(this);
        option.rect = r;
        option.minimum = min_;
        option.maximum = max_;
        option.progress = position_;
        option.textVisible = true;
        option.text = QStringLiteral("%1%").arg(
            max_ > min_ ? (qint64(position_) - min_) * 100 / (qint64(max_) - min_) : 0);
        option.state |= QStyle::State_Horizontal;
        QWidget::style()->drawControl(QStyle::CE_ProgressBar, &option, &p, this);
        break;
    }
    case kv::PanelStyle::Button: {
        QStyleOptionButton option;
        option.initFrom(this);
        option.rect = r;
        option.text = text_;
        option.icon = icon_;
        option.iconSize = QSize(16, 16);
        option.state |= pressed_ ? QStyle::State_Sunken : QStyle::State_Raised;
        QWidget::style()->drawControl(QStyle::CE_PushButton, &option, &p, this);
        break;
    }
    }
    // Text and progress panels get a separator line on their right edge. Buttons draw their own
    // bevel instead.
    if (style_ != kv::PanelStyle::Button) {
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(rect().topRight(), rect().bottomRight());
    }
}

void TAdvOfficeStatusPanel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        update();
    } else if (event->button() == Qt::RightButton) {
        // The right click is reported through the owning bar, which lets the panel emit the bar's
        // signal as a friend.
        emit bar_->panelRightClick(index_);
    }
    event->accept();
}

void TAdvOfficeStatusPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const bool wasPressed = pressed_;
    pressed_ = false;
    update();
    // A click counts only when the left press began on this panel and the release falls inside it.
    // Dragging off the panel cancels the click.
    if (wasPressed && rect().contains(event->position().toPoint()))
        emit bar_->panelClick(index_);
    event->accept();
}

void TAdvOfficeStatusPanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit bar_->panelDblClick(index_);
    event->accept();
}

TAdvOfficeStatusBar::TAdvOfficeStatusBar(QWidget* parent)
    : QStatusBar(parent)
{
    setSizeGripEnabled(true);
}

TAdvOfficeStatusPanel* TAdvOfficeStatusBar::addPanel(kv::PanelStyle style, int width)
{
    // The new panel's index is the number of panels already in the list. After clearPanels the
    // numbering starts again at 0.
    auto* panel = new TAdvOfficeStatusPanel(this, int(panels_.size()), style);
    panels_.append(panel);
    panel->setPanelWidth(width);
    // A stretch of 1 lets a width -1 panel take the room left by the fixed panels.
    addWidget(panel, width < 0 ? 1 : 0);
    return panel;
}

void TAdvOfficeStatusBar::clearPanels()
{
    for (auto* panel : panels_) {
        removeWidget(panel);
        // Panels are deleted, not only removed, so pointers obtained from panel() become invalid
        // after this.
        delete panel;
    }
    panels_.clear();
}

TAdvOfficeStatusPanel* TAdvOfficeStatusBar::panel(int index) const
{
    return index >= 0 && index < panels_.size() ? panels_[index] : nullptr;
}

void InitStatusBar(TAdvOfficeStatusBar* bar)
{
    if (!bar)
        return;
    bar->clearPanels();
    for (int i = 0; i < kv::kStatusPanelCount; ++i) {
        // The mapping returns the index itself for 0..10. So indexes 4 to 7, which have no named
        // function, reach the default case.
        switch (PanelIndexToPanelFunction(i)) {
        case kv::pfText:
            bar->addPanel(kv::PanelStyle::Text, 60);
            break;
        case kv::pfTimeLeft:
            bar->addPanel(kv::PanelStyle::Text, 80);
            break;
        case kv::pfOverallProgress:
        case kv::pfCurrentProgress:
            bar->addPanel(kv::PanelStyle::Progress, 100);
            break;
        case kv::pfStop: {
            auto* stop = bar->addPanel(kv::PanelStyle::Button, 70);
            stop->setText(QObject::tr("Stop"));
            stop->setIcon(kv::imageIcon(kv::ImageStop));
            stop->setToolTip(QObject::tr("Stop the task"));
            stop->setPanelVisible(false);
            break;
        }
        case kv::pfHelp: {
            auto* help = bar->addPanel(kv::PanelStyle::Button, 30);
            help->setIcon(kv::imageIcon(kv::ImageHelp));
            help->setToolTip(QObject::tr("Help"));
            break;
        }
        case kv::pfStatusMessage:
            bar->addPanel(kv::PanelStyle::Text, -1);
            break;
        // A width of 0 keeps these panels hidden until a caller gives them a width.
        default: // spare text panels
            bar->addPanel(kv::PanelStyle::Text, 0);
            break;
        }
    }
}

void SetProcessStopButtonVisible(TAdvOfficeStatusBar* bar, bool visible)
{
    if (!bar)
        return;
    // Every index whose function is pfStop is touched. With InitStatusBar's layout that is index 8
    // alone.
    for (int i = 0; i < bar->panelCount(); ++i)
        if (PanelIndexToPanelFunction(i) == kv::pfStop)
            bar->panel(i)->setPanelVisible(visible);
}

int PanelIndexToPanelFunction(int panelIndex)
{
    // The index is its own function inside the layout's range. Anything outside it gives pfNone.
    return panelIndex >= 0 && panelIndex < kv::kStatusPanelCount ? panelIndex : kv::pfNone;
}
