/*
 * Implements the office pager, its pages, glow buttons, spin edits and combo boxes as thin layers
 * over Qt's tab widget, push button, spin box and combo box. A page keeps its own caption and
 * mirrors it into its pager's tab. Help contexts are kept through kv::helpContext, and the pager
 * falls back to its own context when the active page has none. A glow button hands its picture to
 * the shared image list master, which records the number in the "imageNumber" property that
 * imageNumber reads back.
 */
#include "kv_controls.h"

#include "kv_image_lists.h"
#include "kv_styles.h"

#include <QKeyEvent>

#include <algorithm>

#include <limits>

TAdvOfficePage::TAdvOfficePage(const QString& caption, QWidget* parent)
    : QWidget(parent)
    , caption_(caption)
{
}

void TAdvOfficePage::setCaption(const QString& caption)
{
    caption_ = caption;
    // A page inside a pager sits in the pager's stack, whose parent is the pager.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        // Only the nearest pager ancestor is updated. A page that sits under a pager without being
        // one of its tabs gets index -1, so no tab is renamed.
        if (auto* pager = qobject_cast<TAdvOfficePager*>(w)) {
            const int index = pager->indexOf(this);
            if (index >= 0)
                pager->setTabText(index, caption);
            break;
        }
    }
}

int TAdvOfficePage::helpContext() const
{
    return kv::helpContext(this);
}

void TAdvOfficePage::setHelpContext(int context)
{
    kv::setHelpContext(this, context);
}

TAdvOfficePager::TAdvOfficePager(QWidget* parent)
    : QTabWidget(parent)
{
}

int TAdvOfficePager::addPage(TAdvOfficePage* page)
{
    return page ? addTab(page, page->caption()) : -1;
}

TAdvOfficePage* TAdvOfficePager::page(int index) const
{
    return qobject_cast<TAdvOfficePage*>(widget(index));
}

TAdvOfficePage* TAdvOfficePager::ActivePage() const
{
    return qobject_cast<TAdvOfficePage*>(currentWidget());
}

void TAdvOfficePager::setActivePage(TAdvOfficePage* page)
{
    const int index = page ? indexOf(page) : -1;
    if (index >= 0)
        setCurrentIndex(index);
}

void TAdvOfficePager::setActivePageIndex(int index)
{
    if (index >= 0 && index < count())
        setCurrentIndex(index);
}

int TAdvOfficePager::activePageHelpContext() const
{
    const TAdvOfficePage* active = ActivePage();
    const int context = active ? active->helpContext() : 0;
    // A context of 0 counts as none, so an active page with 0 yields the pager's own context.
    return context != 0 ? context : kv::helpContext(this);
}

TAdvGlowButton::TAdvGlowButton(const QString& caption, QWidget* parent)
    : QPushButton(caption, parent)
{
}

int TAdvGlowButton::imageNumber() const
{
    const QVariant number = property("imageNumber");
    // The property is set only by SetImagesAndNumberForButton. A button never given a number has
    // no property and reports -1.
    return number.isValid() ? number.toInt() : -1;
}

void TAdvGlowButton::setImageNumber(int number)
{
    Tool_imagelist_master.SetImagesAndNumberForButton(this, number);
}

TElSpinEdit::TElSpinEdit(QWidget* parent)
    : TElSpinEdit(0, std::numeric_limits<int>::max(), 0, parent)
{
}

TElSpinEdit::TElSpinEdit(int minimum, int maximum, int value, QWidget* parent)
    : QSpinBox(parent)
{
    // The range is set before the value, so the value is clamped to the new range rather than to
    // QSpinBox's default of 0 to 99.
    setRange(minimum, maximum);
    setValue(value);
}

void TElSpinEdit::keyPressEvent(QKeyEvent* event)
{
    if (!isReadOnly() && (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
        // This works in 64 bits so that value plus step cannot overflow. At 2147483640 with step
        // 10, the sum 2147483650 is clamped to the maximum 2147483647.
        const qint64 step = event->key() == Qt::Key_PageUp ? pageStep_ : -qint64(pageStep_);
        const qint64 wanted = std::clamp(qint64(value()) + step, qint64(minimum()), qint64(maximum()));
        setValue(int(wanted));
        selectAll();
        event->accept();
        return;
    }
    // Every other key, and Page Up or Page Down on a read-only edit, gets QSpinBox's own handling.
    QSpinBox::keyPressEvent(event);
}

TAdvComboBox::TAdvComboBox(QWidget* parent)
    : QComboBox(parent)
{
}

TAdvComboBox::TAdvComboBox(const QStringList& items, QWidget* parent)
    : QComboBox(parent)
{
    setItems(items);
}

QStringList TAdvComboBox::Items() const
{
    QStringList items;
    for (int i = 0; i < count(); ++i)
        items << itemText(i);
    return items;
}

void TAdvComboBox::setItems(const QStringList& items)
{
    clear();
    addItems(items);
    // The index is set explicitly, so an empty list leaves -1 and a filled one starts at the first
    // item.
    setCurrentIndex(items.isEmpty() ? -1 : 0);
}

void TAdvComboBox::setItemIndex(int index)
{
    // An out-of-range index, such as 5 with three items or -2, maps to -1 and clears the choice.
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
}
