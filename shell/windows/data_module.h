#pragma once
// Unit: tool_data_module (the data module: menus, shortcuts and help)
// The data module every utility program creates first, before its main window.
// It carries the suite's main menu (never shown: the register of commands,
// check marks and shortcuts, kept in step with the hub), the context menu every
// tool window uses ("context help"), the menu and application stylers, and the
// program's help access.
#include <QColor>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "customisable_menu.h"

class QMenu;
class QMenuBar;
class QWidget;

namespace kv {

// Shortcuts as the hub keeps them: one 16-bit value per tag, the classic desktop
// form. Bits 0-7 hold the virtual-key code, 0x2000 is Shift, 0x4000 Ctrl and
// 0x8000 Alt; bits 8-12 are ignored. 0, or a key code without a key here, is no
// shortcut (an empty sequence). Key codes 0x60-0x6F are the numeric keypad.
QKeySequence shortcutFromHub(uint16_t value);
// The other way, for storing a shortcut the user chose: the first chord of the
// sequence; 0 for an empty sequence, a sequence of more than one chord, a Meta
// modifier or a key without a virtual-key code.
uint16_t hubShortcutFromKeys(const QKeySequence& keys);

// Local help: one page per help context.
struct HelpPage {
    int context;
    const char* page; // file name inside the help folder
};
// Every context that has a page of its own, in ascending order of context.
std::span<const HelpPage> helpPages();
// The page of a context; "index.html" for a context without a page of its own.
QString helpPageForContext(int context);
// The folder of the local help: the folder of the hub's help file when that file
// exists, else "help" beside the program (where the build tree keeps a copy of
// the pages) or "../share/kelvane7/help" from it (an installed program), the
// first that holds an index.html; empty when none exists.
QString localHelpFolder();
// The full name of the page to open for a context (index.html when the page is
// missing from the folder); empty when there is no help folder.
QString localHelpFileForContext(int context);

// Shows the local help page of a context in the program's help window (the
// help of programs without a data module, such as Classnote7 and the
// controller). False, after an error box, when the pages cannot be found.
bool showHelpForContext(int context);

// Test hook: where GetTheBestHelpContext finds the control under the mouse. An
// empty function restores the real look-up (the widget under the cursor,
// disabled ones included). Returns the source set before.
using ControlUnderMouseSource = std::function<QWidget*()>;
ControlUnderMouseSource setControlUnderMouseSource(ControlUnderMouseSource source);

} // namespace kv

// The application styler: tool windows register their forms with it, and
// setting its style restyles every registered form.
class TAdvAppStyler : public QObject {
    Q_OBJECT
public:
    explicit TAdvAppStyler(QObject* parent = nullptr);
    int Style() const { return style_; }
    void SetStyle(int style);
    // A form registered twice is held once; a form that is destroyed drops out.
    void RegisterForm(QWidget* form);
    void UnRegisterForm(QWidget* form);
    QList<QWidget*> Forms() const;

private:
    int style_ = 0;
    QList<QPointer<QWidget>> forms_;
};

// The menu styler: the style its menus follow and the colours of its three
// gradient bars, each running from Color to ColorTo.
class TAdvMenuOfficeStyler : public QObject {
    Q_OBJECT
public:
    struct TGradientBar {
        QColor Color;
        QColor ColorTo;
    };
    explicit TAdvMenuOfficeStyler(QObject* parent = nullptr);
    int Style = 0;
    TGradientBar MenuBar; // the bar behind the top-level menus
    TGradientBar RootItem; // a top-level menu while it is open
    TGradientBar IconBar; // the strip beside the items of a drop-down menu
};

class TDataModuleKelvane : public QObject {
    Q_OBJECT
public:
    // Builds the components, then runs DataModuleCreate; becomes the global
    // DataModuleKelvane.
    explicit TDataModuleKelvane(QObject* parent = nullptr);
    // Runs DataModuleDestroy.
    ~TDataModuleKelvane() override;

    // Components. The main menu is a menu bar never attached to a window; every
    // item is a QAction named as the command, its command number in the
    // property "tag" (top-level menus -999, sub-menu headers negative,
    // separators none). Sub-menu items are the actions of QAction::menu().
    QMenuBar* MainMenuDModule = nullptr;
    QMenu* PopupActionBar1 = nullptr;
    QAction* WhatsThis1 = nullptr; // "context help"; its help context in the property "helpContext"
    TAdvMenuOfficeStyler* AdvMenuOfficeStylerTDM = nullptr;
    TAdvAppStyler* AdvAppStylerTDM = nullptr;
    QAction* Exit1 = nullptr; // tag 91, Alt+X
    QAction* FastExit1 = nullptr; // tag -1
    QAction* Statusbar1 = nullptr; // tag 80
    QAction* Undo1 = nullptr; // tag 82
    QAction* ReDo1 = nullptr; // tag 83

    // Every item of the main menu at every depth, separators included, depth first.
    QList<QAction*> main_menu_list;
    // The customisable items (sorted by caption) and those of them the user put
    // on pop-up menus.
    std::unique_ptr<TCustomisableMenuItemsList> CustomisableMenuItems;
    std::unique_ptr<TCustomisableMenuItemsList> PopupMenuItems;

    // The main menu's item of this name; nullptr when none.
    QAction* menuItem(const QString& name) const;
    // True for a tag in 0..231 that belongs to CheckableMenuItems.
    static bool isCheckableTag(int tag);

    void DataModuleCreate();
    void DataModuleDestroy();
    // Every item of the main menu gets a check mark exactly when its tag is
    // checkable, those items with the hub's check state.
    void ApplyHubCheckStates();
    // Rebuilds both lists from main_menu_list: every item that is no separator,
    // whose caption is not "o", that has no sub-items and whose tag is
    // checkable. Such an item takes the hub's check state and loses its hot-key
    // marker.
    void BuildCustomisableMenuLists();
    // Every item with a tag above 0 takes the hub's shortcut for its tag (once
    // per tag below 225); then the lists are rebuilt.
    void UpdateAllMenuShortCutsFromTextbuf();
    // When another program changed check marks (the hub's menu-altered flag),
    // every item is brought in step (SyncCheckState with the mode) and the flag
    // is cleared. Always returns false.
    bool RedoMenuItemsCheckStates(int mode);
    // For an item with a checkable tag above 0 whose check differs from the
    // hub's: mode 0 takes the hub's state, mode 1 stores the item's state in the
    // hub; other modes do nothing.
    void SyncCheckState(QAction* item, int mode);
    // Walks the main menu, then the pop-up menu (see ::ForEachMenuItem).
    void ForEachMenuItem(const std::function<void(QAction*)>& step);
    void ForEachMenuItem(const std::function<void(QAction*, int)>& step, int mode);
    // The application styler takes Global_TMSStyle; the menu styler follows it
    // and its gradient bars take the style's light and dark background colours.
    void SetMenuAndAppStylerToGLobalStyle();
    // A right click on the control shows the given pop-up menu.
    void SetContextMenuHelp(QWidget* control, QMenu* popup);
    // Opens help for a context by the hub's help access mode: 0 the local help
    // page in the help window (returns true), 1 the same (the suite has no
    // online help; returns false), any other mode nothing (returns false).
    // Missing help pages are said.
    bool HandleAHelpFileChoice(int32_t helpContext);
    // Help for the message being shown (Global_MessageHelpCtx).
    void HandleAppHelp(QObject* sender);
    void PopupActionBar1Popup();
    void WhatsThis1Click();
    // A suggested context above 1000 unchanged; 1000 when no control is under
    // the mouse; else the help context found from that control up through its
    // parents: the first above 1000, else the topmost parent's (0 when none).
    int32_t GetTheBestHelpContext(int32_t suggested);
    // Leaving through the menu is the main window's business: nothing here.
    void Exit1Click();
    // Leaves at once: no_check_exit := true, then the application quits.
    void FastExit1Click();

private:
    void createComponents();
    QList<QAction*> menuRoots() const;
};

// The program's data module; nullptr before it is created and after it is gone.
extern TDataModuleKelvane* DataModuleKelvane;

// A tool window registers (true) or unregisters (false) its form with the data
// module's application styler; nothing happens while there is no data module.
void RegisterFormWithAppStyler(QWidget* form, bool doRegister);
