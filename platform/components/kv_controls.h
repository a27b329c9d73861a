#pragma once
// Small control stand-ins: the office pager and its pages, glow buttons with
// numbered pictures, integer spin edits and combo boxes.
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTabWidget>

// One page of an office pager: a caption (with '&' before the hot key) and a help context.
class TAdvOfficePage : public QWidget {
    Q_OBJECT
public:
    explicit TAdvOfficePage(const QString& caption = {}, QWidget* parent = nullptr);

    QString caption() const { return caption_; }
    // Also renames the page's tab when it is in a pager.
    void setCaption(const QString& caption);

    int helpContext() const;
    void setHelpContext(int context);

private:
    QString caption_;
};

// The office pager: pages shown as tabs, one of them active.
class TAdvOfficePager : public QTabWidget {
    Q_OBJECT
public:
    explicit TAdvOfficePager(QWidget* parent = nullptr);

    // Appends a page; its tab shows the page's caption. Returns the page's index.
    int addPage(TAdvOfficePage* page);
    int pageCount() const { return count(); }
    // The page of an index; nullptr when there is none.
    TAdvOfficePage* page(int index) const;

    TAdvOfficePage* ActivePage() const;
    // Makes a page of this pager active; other widgets are ignored.
    void setActivePage(TAdvOfficePage* page);
    int ActivePageIndex() const { return currentIndex(); }
    void setActivePageIndex(int index);

    // The help context of the active page, or the pager's own when no page is
    // active or the active page has none.
    int activePageHelpContext() const;
};

// A glow button: a push button whose picture comes from the image lists by number.
class TAdvGlowButton : public QPushButton {
    Q_OBJECT
public:
    explicit TAdvGlowButton(const QString& caption = {}, QWidget* parent = nullptr);
    // -1 when the button shows no numbered picture.
    int imageNumber() const;
    void setImageNumber(int number);
};

// An integer spin edit with a minimum, a maximum, a step and a page step
// (Page Up and Page Down); the value always stays within the range.
class TElSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    // The range starts as 0 to the largest Int32.
    explicit TElSpinEdit(QWidget* parent = nullptr);
    TElSpinEdit(int minimum, int maximum, int value, QWidget* parent = nullptr);

    int MinValue() const { return minimum(); }
    int MaxValue() const { return maximum(); }
    int Value() const { return value(); }
    void setMinValue(int minimum) { setMinimum(minimum); }
    void setMaxValue(int maximum) { setMaximum(maximum); }

    int pageStep() const { return pageStep_; }
    void setPageStep(int step) { pageStep_ = step > 0 ? step : 1; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int pageStep_ = 10;
};

// The other spin edits of the forms behave the same way.
using TAdvSpinEdit = TElSpinEdit;
using TSpinEdit = TElSpinEdit;

// A drop-down list of items with an item index (-1: none chosen).
class TAdvComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TAdvComboBox(QWidget* parent = nullptr);
    TAdvComboBox(const QStringList& items, QWidget* parent = nullptr);

    QStringList Items() const;
    // Replaces the items; the index becomes 0 when there are items, else -1.
    void setItems(const QStringList& items);

    int ItemIndex() const { return currentIndex(); }
    // An index outside the items chooses none (-1).
    void setItemIndex(int index);
};
