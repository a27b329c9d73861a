/*
 * Keeps a command number on each menu action as its "tag" property, holds lists of menu actions
 * through guarded holders that can be searched and sorted, and walks menu trees depth first. One
 * walk shares a single bitset of handled tags across all its roots, so a tag in the shortcut range
 * is visited once per walk, however many menus show it.
 */
#include "customisable_menu.h"

#include <QMenu>

#include <algorithm>
#include <bitset>

namespace kv {

bool hasMenuTag(const QAction* item)
{
    // An item counts as tagged only when the property was set, so an explicit tag of 0 is told
    // apart here from no tag, which menuTag alone cannot do.
    return item && item->property("tag").isValid();
}

int menuTag(const QAction* item)
{
    return item ? item->property("tag").toInt() : 0;
}

void setMenuTag(QAction* item, int tag)
{
    if (item)
        item->setProperty("tag", tag);
}

} // namespace kv

void TCustomisableMenuItemsList::AddOne(QAction* item)
{
    // Each holder keeps a QPointer, so an action deleted elsewhere reads back as null instead of
    // dangling.
    holders_.push_back(std::make_unique<TMyMenuItemHolder>(item));
}

void TCustomisableMenuItemsList::Clear()
{
    holders_.clear();
}

int TCustomisableMenuItemsList::CaptionIndexOf(const QString& caption) const
{
    // Null (deleted) items are stepped over, so they never match.
    for (int i = 0; i < Count(); ++i) {
        const QAction* item = holders_[size_t(i)]->data;
        if (item && item->text() == caption)
            return i;
    }
    return -1;
}

int TCustomisableMenuItemsList::TagIndexOf(int tag) const
{
    for (int i = 0; i < Count(); ++i) {
        const QAction* item = holders_[size_t(i)]->data;
        if (item && kv::menuTag(item) == tag)
            return i;
    }
    return -1;
}

QAction* TCustomisableMenuItemsList::Item(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return holders_[size_t(index)]->data;
}

int TCustomisableMenuItemsList::Tag(int index) const
{
    return kv::menuTag(Item(index));
}

void TCustomisableMenuItemsList::SortByCaption()
{
    if (Count() < 2)
        return;
    // stable_sort keeps equal captions in insertion order; a deleted item sorts as an empty
    // caption, so it comes first.
    std::stable_sort(holders_.begin(), holders_.end(), [](const auto& a, const auto& b) {
        const QString ca = a->data ? a->data->text() : QString();
        const QString cb = b->data ? b->data->text() : QString();
        return QString::compare(ca, cb, Qt::CaseInsensitive) < 0;
    });
}

namespace {

using TagsHandled = std::bitset<kv::kShortcutTagCount>;

void walk(QAction* item, TagsHandled& handled, const std::function<void(QAction*)>& step)
{
    if (!item)
        return;
    // Tags outside 0..224 are never recorded, so they never cut a walk short.
    if (kv::hasMenuTag(item)) {
        const int tag = kv::menuTag(item);
        if (tag >= 0 && tag < kv::kShortcutTagCount) {
            // Returning here also skips the item's sub-menu.
            if (handled.test(size_t(tag)))
                return;
            handled.set(size_t(tag));
        }
    }
    step(item);
    if (QMenu* sub = item->menu())
        for (QAction* child : sub->actions())
            walk(child, handled, step);
}

} // namespace

void ForEachMenuItem(const QList<QAction*>& roots, const std::function<void(QAction*)>& step)
{
    // One bitset for all roots, so a tag met under the menu bar and again in the pop-up is stepped
    // only once.
    TagsHandled handled;
    for (QAction* root : roots)
        walk(root, handled, step);
}

void ForEachMenuItem(const QList<QAction*>& roots, const std::function<void(QAction*, int)>& step, int mode)
{
    // The lambda captures by reference; that holds because the walk ends before this call returns.
    ForEachMenuItem(roots, [&](QAction* item) { step(item, mode); });
}
