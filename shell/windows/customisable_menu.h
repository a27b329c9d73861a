#pragma once
// Unit: customise_menuU (customisable menu items and the menu walker)
// Lists of customisable menu items and a walker over every item of a menu.
//
// A menu item is a QAction. Its command number is the dynamic property "tag";
// separators carry none. Sub-menu items are the actions of the QMenu behind a
// header action (QAction::menu()).
#include <QAction>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kv {

// The number of tags (0..224) that have a shortcut slot in the hub; within this
// range a tag is handled only once by a walk.
constexpr int kShortcutTagCount = 225;

bool hasMenuTag(const QAction* item);
// The item's command number; 0 for no item or an item without a tag.
int menuTag(const QAction* item);
void setMenuTag(QAction* item, int tag);

} // namespace kv

// Holds one menu item for a list; the item is not owned.
class TMyMenuItemHolder {
public:
    explicit TMyMenuItemHolder(QAction* item)
        : data(item)
    {
    }
    QPointer<QAction> data;
};

// A list of menu items (held, not owned) that the user may customise.
class TCustomisableMenuItemsList {
public:
    int Count() const { return int(holders_.size()); }
    void AddOne(QAction* item);
    // Frees the holders; the items stay.
    void Clear();
    // Index of the first item whose caption equals `caption` exactly; -1 when none.
    int CaptionIndexOf(const QString& caption) const;
    // Index of the first item with this tag; -1 when none.
    int TagIndexOf(int tag) const;
    // The item at `index`; nullptr for an index out of range (or an item gone).
    QAction* Item(int index) const;
    // The tag of the item at `index`; 0 for an index out of range.
    int Tag(int index) const;
    // Sorts by caption, ignoring case; items of equal captions keep their order.
    void SortByCaption();

private:
    std::vector<std::unique_ptr<TMyMenuItemHolder>> holders_;
};

// Walks the items of `roots` and, depth first, their sub-items. An item whose
// tag lies in 0..224 and whose tag was already handled during this walk is
// skipped together with its sub-items; otherwise its tag is marked and `step` is
// called with it. Items with a negative tag, a tag above 224 or no tag are
// handled every time they are met (the same action may stand in several menus).
void ForEachMenuItem(const QList<QAction*>& roots, const std::function<void(QAction*)>& step);
// The same, handing `mode` to every call of the step.
void ForEachMenuItem(const QList<QAction*>& roots, const std::function<void(QAction*, int)>& step, int mode);
