/*
 * Builds the main menu bar from the shared menu table plus a help pop-up, keeps their check marks
 * and shortcuts in step with the hub's values, and opens the local help page for a help context.
 * The constructor creates the menus first, then publishes the global pointer and runs
 * DataModuleCreate, which applies the hub's check states, installs the global redo procedure and
 * builds the customisable lists from a flattened copy of the menu. Shortcuts pass between the
 * hub's 16-bit values (a key code in the low byte, shift, ctrl and alt bits above it) and
 * QKeySequence. The application styler keeps guarded pointers to the forms it styles.
 */
#include "data_module.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "list_kinds.h"
#include "help_window.h"
#include "kv_image_lists.h"
#include "kv_menu_table.h"
#include "kv_open_with.h"
#include "kv_styles.h"
#include "tool_registration.h"
#include "tool_tables.h"
#include "kvhub7.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <vector>

// Set by the constructor and cleared by the destructor only while it still points at that module;
// RegisterFormWithAppStyler does nothing while it is null.
TDataModuleKelvane* DataModuleKelvane = nullptr;

namespace kv {

namespace {

// The module whose menus Global_RedoMenuCheckStatesProc brings in step.
const TDataModuleKelvane* menu_check_owner = nullptr;

// keypad tells apart keys that share a Qt key with the main keyboard: Key_Minus stands in the
// table once with keypad set and once without.
struct VirtualKey {
    uint8_t code;
    Qt::Key key;
    bool keypad;
};

// Virtual-key codes that are not simply a digit, a letter or a function key.
constexpr VirtualKey kVirtualKeys[] = {
    { 0x08, Qt::Key_Backspace, false },
    { 0x09, Qt::Key_Tab, false },
    { 0x0C, Qt::Key_Clear, false },
    { 0x0D, Qt::Key_Return, false },
    { 0x13, Qt::Key_Pause, false },
    { 0x14, Qt::Key_CapsLock, false },
    { 0x1B, Qt::Key_Escape, false },
    { 0x20, Qt::Key_Space, false },
    { 0x21, Qt::Key_PageUp, false },
    { 0x22, Qt::Key_PageDown, false },
    { 0x23, Qt::Key_End, false },
    { 0x24, Qt::Key_Home, false },
    { 0x25, Qt::Key_Left, false },
    { 0x26, Qt::Key_Up, false },
    { 0x27, Qt::Key_Right, false },
    { 0x28, Qt::Key_Down, false },
    { 0x2C, Qt::Key_Print, false },
    { 0x2D, Qt::Key_Insert, false },
    { 0x2E, Qt::Key_Delete, false },
    { 0x2F, Qt::Key_Help, false },
    { 0x5D, Qt::Key_Menu, false },
    { 0x6A, Qt::Key_Asterisk, true },
    { 0x6B, Qt::Key_Plus, true },
    { 0x6D, Qt::Key_Minus, true },
    { 0x6E, Qt::Key_Period, true },
    { 0x6F, Qt::Key_Slash, true },
    { 0x90, Qt::Key_NumLock, false },
    { 0x91, Qt::Key_ScrollLock, false },
    { 0xBA, Qt::Key_Semicolon, false },
    { 0xBB, Qt::Key_Equal, false },
    { 0xBC, Qt::Key_Comma, false },
    { 0xBD, Qt::Key_Minus, false },
    { 0xBE, Qt::Key_Period, false },
    { 0xBF, Qt::Key_Slash, false },
    { 0xC0, Qt::Key_QuoteLeft, false },
    { 0xDB, Qt::Key_BracketLeft, false },
    { 0xDC, Qt::Key_Backslash, false },
    { 0xDD, Qt::Key_BracketRight, false },
    { 0xDE, Qt::Key_Apostrophe, false },
};

// The modifier bits lie above the low byte, so value & 0xFF is always the key code alone.
constexpr uint16_t kShiftBit = 0x2000;
constexpr uint16_t kCtrlBit = 0x4000;
constexpr uint16_t kAltBit = 0x8000;

// The key of a virtual-key code; Qt::Key_unknown when there is none.
Qt::Key keyOfVirtualKey(int code, bool& keypad)
{
    // Ranges come first, e.g. 0x35 gives Key_0 + 5 = Key_5, 0x63 gives Key_3 with keypad set, and
    // 0x72 gives Key_F3; 0x70..0x87 spans the 24 keys F1..F24.
    keypad = false;
    if (code >= 0x30 && code <= 0x39)
        return Qt::Key(Qt::Key_0 + (code - 0x30));
    if (code >= 0x41 && code <= 0x5A)
        return Qt::Key(Qt::Key_A + (code - 0x41));
    if (code >= 0x60 && code <= 0x69) {
        keypad = true;
        return Qt::Key(Qt::Key_0 + (code - 0x60));
    }
    if (code >= 0x70 && code <= 0x87)
        return Qt::Key(Qt::Key_F1 + (code - 0x70));
    // Only codes outside the ranges reach the table; the first matching entry wins.
    for (const VirtualKey& vk : kVirtualKeys)
        if (vk.code == code) {
            keypad = vk.keypad;
            return vk.key;
        }
    return Qt::Key_unknown;
}

// The virtual-key code of a key; 0 when there is none.
int virtualKeyOf(Qt::Key key, bool keypad)
{
    // The inverse of keyOfVirtualKey: letters and function keys have no keypad form, so asking for
    // one gives 0.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return (keypad ? 0x60 : 0x30) + (key - Qt::Key_0);
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return keypad ? 0 : 0x41 + (key - Qt::Key_A);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return keypad ? 0 : 0x70 + (key - Qt::Key_F1);
    // Enter shares its code with Return, so a round trip turns Key_Enter into Key_Return.
    if (key == Qt::Key_Enter)
        return 0x0D;
    // Both fields must match: Key_Minus gives 0xBD without keypad and 0x6D with it.
    for (const VirtualKey& vk : kVirtualKeys)
        if (vk.key == key && vk.keypad == keypad)
            return vk.code;
    return 0;
}

// Removes the hot-key markers of a caption: a single "&" goes, "&&" becomes "&".
QString stripHotkey(const QString& caption)
{
    QString out;
    out.reserve(caption.size());
    // E.g. "Save &As && Close" becomes "Save As & Close"; a lone "&" at the end is dropped.
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&') {
            if (i + 1 < caption.size() && caption[i + 1] == u'&') {
                out += u'&';
                ++i;
            }
            continue;
        }
        out += caption[i];
    }
    return out;
}

// Every item below the given ones, depth first, each listed before its sub-items.
void collectItems(const QList<QAction*>& items, QList<QAction*>& out)
{
    // Each header action is listed before the actions of its sub-menu, recursively.
    for (QAction* item : items) {
        out.append(item);
        if (QMenu* sub = item->menu())
            collectItems(sub->actions(), out);
    }
}

// The items of a menu bar at every depth; the menu bar's own list of them.
QList<QAction*> GetImagesListOfMenuItems(const QMenuBar* menu)
{
    QList<QAction*> out;
    // A null menu bar gives an empty list.
    if (menu)
        collectItems(menu->actions(), out);
    return out;
}

// The context -> page map of the local help.
constexpr HelpPage kHelpPages[] = {
    { 1000, "index.html" },
    { 1780, "batch-zipping.html" },
    { 1850, "tag-lists.html" },
    { 1860, "search-syntax.html" },
    { 1870, "controller.html" }, // the controller's own page, for the contents
    { 2450, "boxwright-splitter.html" },
    { 2480, "recaster.html" },
    { 2520, "recaster-filters.html" },
    { 2550, "recaster-conversion.html" },
    { 4160, "boxwright-compare.html" },
    { 4180, "boxwright-chunker.html" },
    { 4190, "boxwright-rename.html" },
    { 4200, "pairfinder.html" },
    { 4220, "pairfinder-files.html" },
    { 4240, "pairfinder-rules.html" },
    { 4250, "pairfinder-run.html" },
    { 4280, "languages.html" },
    { 4290, "languages-available.html" },
    { 4300, "classnote.html" }, // Classnote7 has no context of its own; its page for the contents
    { 4670, "boxwright-joiner.html" },
    { 4850, "recaster-whole-files.html" },
    { 4852, "recaster-markup.html" },
    { 4853, "recaster-column-tagged.html" },
    { 4854, "recaster-word-excel-pdf.html" },
    { 4855, "recaster-tag-divider.html" },
    { 4856, "recaster-non-unicode.html" },
    { 4857, "recaster-simplify-xml.html" },
    { 4858, "recaster-other.html" },
    { 5010, "bytescope.html" },
    { 5260, "recaster-within-files.html" },
    { 5410, "glyphscan.html" },
    { 5420, "glyphscan-results.html" },
    { 5430, "glyphscan-settings.html" },
    { 5500, "boxwright-move.html" },
    { 5600, "boxwright-dates.html" },
    { 5630, "boxwright-holes.html" },
    { 5890, "boxwright-delete.html" },
    { 5970, "glyphscan-convert.html" },
    { 5980, "boxwright-lemma-file.html" },
    { 5990, "boxwright-tags.html" },
    { 6040, "boxwright-highlighter-scores.html" },
    { 6050, "boxwright-highlighter.html" },
    { 6300, "recaster-multiword.html" },
};

ControlUnderMouseSource& controlUnderMouseSource()
{
    // A function-local static, built on first use, so it exists before any caller sets a source.
    static ControlUnderMouseSource source;
    return source;
}

QWidget* controlUnderMouse()
{
    // An installed source wins and its result is used even when null; an empty source falls back
    // to the widget under the cursor.
    if (const auto& source = controlUnderMouseSource())
        return source();
    return QApplication::widgetAt(QCursor::pos());
}

} // namespace

QKeySequence shortcutFromHub(uint16_t value)
{
    // E.g. 0x4041: low byte 0x41 gives Key_A and 0x4000 adds Ctrl, so Ctrl+A; 0x2060 gives Shift
    // with keypad 0. An unknown low byte gives an empty sequence whatever the modifier bits.
    bool keypad = false;
    const Qt::Key key = keyOfVirtualKey(value & 0xFF, keypad);
    if (key == Qt::Key_unknown)
        return {};
    Qt::KeyboardModifiers modifiers;
    if (value & kShiftBit)
        modifiers |= Qt::ShiftModifier;
    if (value & kCtrlBit)
        modifiers |= Qt::ControlModifier;
    if (value & kAltBit)
        modifiers |= Qt::AltModifier;
    if (keypad)
        modifiers |= Qt::KeypadModifier;
    return QKeySequence(QKeyCombination(modifiers, key));
}

uint16_t hubShortcutFromKeys(const QKeySequence& keys)
{
    // Only one-chord sequences convert, and Meta has no bit, so both give 0, the hub's value for
    // no shortcut. E.g. Ctrl+Shift+F2: code 0x71, plus 0x2000 and 0x4000, gives 0x6071.
    if (keys.count() != 1)
        return 0;
    const QKeyCombination chord = keys[0];
    const Qt::KeyboardModifiers modifiers = chord.keyboardModifiers();
    if (modifiers & Qt::MetaModifier)
        return 0;
    const int code = virtualKeyOf(chord.key(), modifiers.testFlag(Qt::KeypadModifier));
    if (code == 0)
        return 0;
    uint16_t value = uint16_t(code);
    if (modifiers & Qt::ShiftModifier)
        value |= kShiftBit;
    if (modifiers & Qt::ControlModifier)
        value |= kCtrlBit;
    if (modifiers & Qt::AltModifier)
        value |= kAltBit;
    return value;
}

std::span<const HelpPage> helpPages()
{
    return kHelpPages;
}

// A linear search of the table; an unknown context gives the index page.
QString helpPageForContext(int context)
{
    for (const HelpPage& page : kHelpPages)
        if (page.context == context)
            return QString::fromLatin1(page.page);
    return QStringLiteral("index.html");
}

QString localHelpFolder()
{
    // When the hub's help file name points at an existing file, its folder holds the pages.
    const QFileInfo hubFile(GetHelpfilename());
    if (hubFile.isFile())
        return hubFile.absolutePath();
    // Beside the program: "help" next to it (the build tree copies the pages
    // there), or the shared data folder of an installed program.
    return InstalledHelpFolder(QCoreApplication::applicationDirPath());
}

QString localHelpFileForContext(int context)
{
    // An empty folder gives an empty result, which showHelpForContext reports as missing pages.
    const QString folder = localHelpFolder();
    if (folder.isEmpty())
        return {};
    const QString page = folder + u'/' + helpPageForContext(context);
    // A page missing from the folder falls back to its index page, which is not checked here.
    if (QFileInfo(page).isFile())
        return page;
    return folder + QStringLiteral("/index.html");
}

bool showHelpForContext(int context)
{
    const QString page = localHelpFileForContext(context);
    if (page.isEmpty()) {
        showError(_KVHelpPagesMissing);
        return false;
    }
    showHelpPage(page);
    return true;
}

ControlUnderMouseSource setControlUnderMouseSource(ControlUnderMouseSource source)
{
    // The previous source is handed back so a caller can put it back later.
    ControlUnderMouseSource before = std::move(controlUnderMouseSource());
    controlUnderMouseSource() = std::move(source);
    return before;
}

} // namespace kv

// ---- Stylers ------------------------------------------------------------------------

TAdvAppStyler::TAdvAppStyler(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("AdvAppStylerTDM"));
}

void TAdvAppStyler::SetStyle(int style)
{
    // Only registered forms still alive get the style; the number is kept in style_.
    style_ = style;
    for (QWidget* form : Forms())
        kv::applyStyle(form, style);
}

void TAdvAppStyler::RegisterForm(QWidget* form)
{
    // Null forms and forms already registered are ignored, so a form is styled once per SetStyle.
    if (form && !Forms().contains(form))
        forms_.append(form);
}

void TAdvAppStyler::UnRegisterForm(QWidget* form)
{
    // Also purges entries whose forms have been destroyed.
    forms_.removeIf([form](const QPointer<QWidget>& held) { return held.isNull() || held == form; });
}

QList<QWidget*> TAdvAppStyler::Forms() const
{
    QList<QWidget*> out;
    for (const QPointer<QWidget>& held : forms_)
        if (held)
            out.append(held.data());
    return out;
}

TAdvMenuOfficeStyler::TAdvMenuOfficeStyler(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("AdvMenuOfficeStylerTDM"));
}

// ---- The data module --------------------------------------------------------------

TDataModuleKelvane::TDataModuleKelvane(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("DataModuleKelvane"));
    // The menus must exist before DataModuleCreate, which reads MainMenuDModule; the global
    // pointer is set first so code reached from DataModuleCreate already sees this module.
    createComponents();
    DataModuleKelvane = this;
    DataModuleCreate();
}

TDataModuleKelvane::~TDataModuleKelvane()
{
    // Clearing the global redo procedure comes first so no callback reaches menus about to be
    // deleted. The menu bar and pop-up have no parent and are deleted here; the stylers are
    // children and go with this object.
    DataModuleDestroy();
    delete PopupActionBar1;
    delete MainMenuDModule;
    if (DataModuleKelvane == this)
        DataModuleKelvane = nullptr;
}

void TDataModuleKelvane::createComponents()
{
    MainMenuDModule = new QMenuBar;
    MainMenuDModule->setObjectName(QStringLiteral("MainMenuDModule"));

    // The menu table lists each item after its parent, one level deeper: keep
    // the menu that receives items at each depth.
    std::vector<QWidget*> parents { MainMenuDModule };
    // parents[d] is the widget receiving items at depth d: an entry that opens a menu pushes its
    // sub-menu at d + 1, and resize drops deeper menus once the depth goes back up.
    const auto table = kv::mainMenuTable();
    for (size_t i = 0; i < table.size(); ++i) {
        const kv::MenuTableEntry& entry = table[i];
        parents.resize(size_t(entry.depth) + 1);
        QWidget* parent = parents[size_t(entry.depth)];
        // An entry opens a menu only when the next entry is deeper, so a header without children
        // becomes a plain action.
        const bool opensMenu = i + 1 < table.size() && table[i + 1].depth > entry.depth;
        QAction* item = nullptr;
        // Separators, and headers below the top level, treat their parent as a QMenu.
        if (entry.tag == kv::kNoTag) {
            item = static_cast<QMenu*>(parent)->addSeparator();
        } else if (opensMenu) {
            const QString caption = QString::fromUtf8(entry.caption);
            QMenu* sub = entry.depth == 0 ? MainMenuDModule->addMenu(caption)
                                          : static_cast<QMenu*>(parent)->addMenu(caption);
            parents.push_back(sub);
            item = sub->menuAction();
        } else {
            item = new QAction(QString::fromUtf8(entry.caption), parent);
            parent->addAction(item);
        }
        // The object name lets menuItem find the item later; kNoTag entries get no tag property,
        // so hasMenuTag is false for them.
        item->setObjectName(QString::fromLatin1(entry.name));
        if (entry.tag != kv::kNoTag)
            kv::setMenuTag(item, entry.tag);
    }

    // Looked up by the table's names; a name the table lacks gives null.
    Exit1 = menuItem(QStringLiteral("Exit1"));
    FastExit1 = menuItem(QStringLiteral("FastExit1"));
    Statusbar1 = menuItem(QStringLiteral("Statusbar1"));
    Undo1 = menuItem(QStringLiteral("Undo1"));
    ReDo1 = menuItem(QStringLiteral("ReDo1"));
    Exit1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
    connect(FastExit1, &QAction::triggered, this, [this] { FastExit1Click(); });

    // The pop-up has no parent; the destructor deletes it.
    PopupActionBar1 = new QMenu;
    PopupActionBar1->setObjectName(QStringLiteral("PopupActionBar1"));
    WhatsThis1 = new QAction(QStringLiteral("context help"), PopupActionBar1);
    WhatsThis1->setObjectName(QStringLiteral("WhatsThis1"));
    PopupActionBar1->addAction(WhatsThis1);
    // The help context is taken as the pop-up opens, from the control under the mouse, and used
    // when WhatsThis1 is clicked.
    connect(PopupActionBar1, &QMenu::aboutToShow, this, [this] { PopupActionBar1Popup(); });
    connect(WhatsThis1, &QAction::triggered, this, [this] { WhatsThis1Click(); });

    AdvMenuOfficeStylerTDM = new TAdvMenuOfficeStyler(this);
    AdvAppStylerTDM = new TAdvAppStyler(this);
}

QAction* TDataModuleKelvane::menuItem(const QString& name) const
{
    // findChild searches all descendants, so items of sub-menus are found as well.
    return MainMenuDModule ? MainMenuDModule->findChild<QAction*>(name) : nullptr;
}

bool TDataModuleKelvane::isCheckableTag(int tag)
{
    // Tags outside CheckableMenuItems' range are never checkable.
    return tag >= 0 && tag < int(CheckableMenuItems.size()) && CheckableMenuItems.test(size_t(tag));
}

QList<QAction*> TDataModuleKelvane::menuRoots() const
{
    // The top-level actions of both menus; the walk descends into their sub-menus itself.
    QList<QAction*> roots = MainMenuDModule->actions();
    roots += PopupActionBar1->actions();
    return roots;
}

void TDataModuleKelvane::DataModuleCreate()
{
    SetApplicationFont();
    LoadupAllTheImageLists();
    ApplyHubCheckStates();
    // The global procedure always syncs in mode 0, from the hub into the menus.
    Global_RedoMenuCheckStatesProc = [this] { RedoMenuItemsCheckStates(0); };
    kv::menu_check_owner = this;
    // A snapshot of the flattened menu bar at this moment; the customisable lists are built from
    // it.
    main_menu_list = kv::GetImagesListOfMenuItems(MainMenuDModule);
    CustomisableMenuItems = std::make_unique<TCustomisableMenuItemsList>();
    PopupMenuItems = std::make_unique<TCustomisableMenuItemsList>();
    BuildCustomisableMenuLists();
}

void TDataModuleKelvane::DataModuleDestroy()
{
    if (kv::menu_check_owner == this) {
        Global_RedoMenuCheckStatesProc = nullptr;
        kv::menu_check_owner = nullptr;
    }
    main_menu_list.clear();
    CustomisableMenuItems.reset();
    PopupMenuItems.reset();
}

void TDataModuleKelvane::ApplyHubCheckStates()
{
    // Each non-separator item is set: those without a checkable tag lose their check mark.
    for (QAction* item : kv::GetImagesListOfMenuItems(MainMenuDModule)) {
        if (item->isSeparator())
            continue;
        const int tag = kv::menuTag(item);
        const bool checkable = kv::hasMenuTag(item) && isCheckableTag(tag);
        item->setCheckable(checkable);
        if (checkable)
            item->setChecked(GetMenuItemChecked(tag));
    }
}

void TDataModuleKelvane::BuildCustomisableMenuLists()
{
    if (!CustomisableMenuItems || !PopupMenuItems)
        return;
    // The lists are rebuilt from nothing; clearing frees the holders, not the actions.
    CustomisableMenuItems->Clear();
    PopupMenuItems->Clear();
    for (QAction* item : main_menu_list) {
        // Skipped: separators, the caption "o", headers whose sub-menu has items, and items
        // without a checkable tag.
        if (!item || item->isSeparator() || item->text() == QStringLiteral("o"))
            continue;
        if (item->menu() && !item->menu()->actions().isEmpty())
            continue;
        const int tag = kv::menuTag(item);
        if (!kv::hasMenuTag(item) || !isCheckableTag(tag))
            continue;
        item->setCheckable(true);
        item->setChecked(GetMenuItemChecked(tag));
        if (GetPopupMenuTagInUse(tag))
            PopupMenuItems->AddOne(item);
        // Captions lose their hot-key markers for good; the pop-up list holds the same action, so
        // it shows the stripped caption too, but only the customisable list is sorted.
        item->setText(kv::stripHotkey(item->text()));
        CustomisableMenuItems->AddOne(item);
    }
    CustomisableMenuItems->SortByCaption();
}

void TDataModuleKelvane::UpdateAllMenuShortCutsFromTextbuf()
{
    // Tags of 0 or none are skipped; a hub value of 0 or an unknown key sets an empty sequence,
    // clearing the item's shortcut.
    ForEachMenuItem([](QAction* item) {
        const int tag = kv::menuTag(item);
        if (tag > 0)
            item->setShortcut(kv::shortcutFromHub(GetMenuShortcut(tag, 0)));
    });
    BuildCustomisableMenuLists();
}

bool TDataModuleKelvane::RedoMenuItemsCheckStates(int mode)
{
    if (Statusbar1 && Statusbar1->isChecked())
        Yikes();
    // Menus are synced only while the hub marks them altered, and the mark is cleared afterwards;
    // the result is false on every path.
    if (GetMenuAltered()) {
        ForEachMenuItem([this](QAction* item, int m) { SyncCheckState(item, m); }, mode);
        SetMenuAltered(false);
    }
    return false;
}

void TDataModuleKelvane::SyncCheckState(QAction* item, int mode)
{
    if (!item || !kv::hasMenuTag(item))
        return;
    const int tag = kv::menuTag(item);
    // Tag 0 and tags without a check slot are left alone.
    if (tag <= 0 || !isCheckableTag(tag))
        return;
    const bool hubState = GetMenuItemChecked(tag);
    if (item->isChecked() == hubState)
        return;
    // Mode 0 copies the hub's state into the item, mode 1 copies the item's into the hub, and any
    // other mode changes nothing.
    if (mode == 0) {
        item->setCheckable(true);
        item->setChecked(hubState);
    } else if (mode == 1) {
        SetMenuItemChecked(tag, item->isChecked());
    }
}

void TDataModuleKelvane::ForEachMenuItem(const std::function<void(QAction*)>& step)
{
    ::ForEachMenuItem(menuRoots(), step);
}

void TDataModuleKelvane::ForEachMenuItem(const std::function<void(QAction*, int)>& step, int mode)
{
    ::ForEachMenuItem(menuRoots(), step, mode);
}

void TDataModuleKelvane::SetMenuAndAppStylerToGLobalStyle()
{
    AdvAppStylerTDM->SetStyle(Global_TMSStyle);
    // The menu styler is one of the application styler's: it follows its style.
    AdvMenuOfficeStylerTDM->Style = Global_TMSStyle;
    const QColor light = GetABaseTMSGradientBackgroundLightColour();
    const QColor dark = GetABaseTMSGradientBackgroundDarkColour();
    // The same light-to-dark pair goes to all three gradient bars.
    for (TAdvMenuOfficeStyler::TGradientBar* bar : { &AdvMenuOfficeStylerTDM->MenuBar,
             &AdvMenuOfficeStylerTDM->RootItem, &AdvMenuOfficeStylerTDM->IconBar }) {
        bar->Color = light;
        bar->ColorTo = dark;
    }
    kv::applyStyle(PopupActionBar1, Global_TMSStyle);
}

void TDataModuleKelvane::SetContextMenuHelp(QWidget* control, QMenu* popup)
{
    if (!control)
        return;
    // One link per control: a new pop-up replaces the one given before.
    const QString linkName = QStringLiteral("kvContextMenuLink");
    // Deleting the old link also drops its connection, whose context is the link, so a control
    // never opens two pop-ups.
    delete control->findChild<QObject*>(linkName, Qt::FindDirectChildrenOnly);
    control->setProperty("popupMenu", QVariant::fromValue<QObject*>(popup));
    if (!popup) {
        control->setContextMenuPolicy(Qt::DefaultContextMenu);
        return;
    }
    auto* link = new QObject(control);
    link->setObjectName(linkName);
    control->setContextMenuPolicy(Qt::CustomContextMenu);
    // A QPointer, so a request after the pop-up is deleted does nothing.
    const QPointer<QMenu> menu(popup);
    connect(control, &QWidget::customContextMenuRequested, link, [control, menu](const QPoint& pos) {
        if (menu)
            menu->popup(control->mapToGlobal(pos));
    });
}

bool TDataModuleKelvane::HandleAHelpFileChoice(int32_t helpContext)
{
    // Modes other than 0 and 1 show nothing and give false; only mode 0 gives true.
    const int mode = GetKVHelpAccessMode();
    if (mode != 0 && mode != 1)
        return false;
    // The suite's help is its local pages, shown in the program's own help
    // window; the online mode has no pages of its own and shows the same ones.
    kv::showHelpForContext(helpContext);
    return mode == 0;
}

void TDataModuleKelvane::HandleAppHelp(QObject*)
{
    HandleAHelpFileChoice(Global_MessageHelpCtx);
}

void TDataModuleKelvane::PopupActionBar1Popup()
{
    WhatsThis1->setProperty("helpContext", GetTheBestHelpContext(0));
}

void TDataModuleKelvane::WhatsThis1Click()
{
    HandleAHelpFileChoice(WhatsThis1->property("helpContext").toInt());
}

int32_t TDataModuleKelvane::GetTheBestHelpContext(int32_t suggested)
{
    // A context above 1000 is kept, e.g. 4200 gives 4200; 1000 or less falls to the control under
    // the mouse, and with no such control the result is 1000.
    if (suggested > 1000)
        return suggested;
    const QWidget* control = kv::controlUnderMouse();
    if (!control)
        return 1000;
    // A control whose window and parents carry no context at all still gets the
    // general help page rather than none.
    // No context above 1000 on the way up: the topmost parent's own (0 when it
    // has none, which opens the contents page).
    return kv::helpContextWalk(control);
}

void TDataModuleKelvane::Exit1Click() { }

void TDataModuleKelvane::FastExit1Click()
{
    // Set before quit, so it is already true when the event loop ends.
    no_check_exit = true;
    QCoreApplication::quit();
}

void RegisterFormWithAppStyler(QWidget* form, bool doRegister)
{
    // Without a data module, forms are neither registered nor unregistered.
    if (!DataModuleKelvane)
        return;
    if (doRegister)
        DataModuleKelvane->AdvAppStylerTDM->RegisterForm(form);
    else
        DataModuleKelvane->AdvAppStylerTDM->UnRegisterForm(form);
}
