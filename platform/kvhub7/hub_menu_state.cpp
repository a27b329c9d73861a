// Menu state kept by tag in the hub: checked items, shortcuts and the pop-up
// tags in use.
#include "kvhub7.h"

#include "hub_shared_state.h"

using namespace kv::hub;

// ---- Menu state by tag --------------------------------------------------------------------

bool GetMenuItemChecked(int tag)
{
    if (!checkTagOk(tag))
        return false;
    Locked l;
    return l.settings().checked[tag] != 0;
}

// Setting a check mark also raises menuAltered, which stays set until SetMenuAltered(false) clears
// it.
bool SetMenuItemChecked(int tag, bool value)
{
    if (!checkTagOk(tag))
        return false;
    Locked l;
    l.settings().checked[tag] = value ? 1 : 0;
    l.settings().menuAltered = 1;
    l.changed();
    return true;
}

// which is ignored: one shortcut is kept per tag, for tags 0..kShortcutTags-1.
uint16_t GetMenuShortcut(int tag, int which)
{
    Q_UNUSED(which);
    if (tag < 0 || tag >= kv::kShortcutTags)
        return 0;
    Locked l;
    return l.settings().shortcuts.shortcut[tag];
}

bool SetMenuShortcut(int tag, uint16_t shortcut)
{
    if (tag < 0 || tag >= kv::kShortcutTags)
        return false;
    Locked l;
    l.settings().shortcuts.shortcut[tag] = shortcut;
    l.settings().menuAltered = 1;
    l.changed();
    return true;
}

void GetMenuCurrentShortcuts(TMenuShortcuts& shortcuts)
{
    getRecord(shortcuts, &Settings::shortcuts);
}

bool GetMenuAltered()
{
    return getFlag(&Settings::menuAltered);
}
void SetMenuAltered(bool value)
{
    setFlag(&Settings::menuAltered, value);
}

bool GetPopupMenuTagInUse(int tag)
{
    if (!checkTagOk(tag))
        return false;
    Locked l;
    return l.settings().popupInUse[tag] != 0;
}

bool SetPopupMenuTagInUse(int tag, bool value)
{
    if (!checkTagOk(tag))
        return false;
    Locked l;
    l.settings().popupInUse[tag] = value ? 1 : 0;
    l.changed();
    return true;
}

// Clears every pop-up tag in one locked pass. Like SetPopupMenuTagInUse, it leaves menuAltered
// alone.
void ClearPopupMenuTagsInUse()
{
    Locked l;
    std::memset(l.settings().popupInUse, 0, sizeof l.settings().popupInUse);
    l.changed();
}
