// The data module: its menu register, check marks and shortcuts against the hub,
// the customisable lists, the menu walker, and the help road from a right click
// to the page that opens.
#include "list_kinds.h"
#include "customisable_menu.h"
#include "kv_open_with.h"
#include "kv_styles.h"
#include "kv_test_support.h"
#include "kvhub7.h"
#include "data_module.h"
#include "help_window.h"
#include "dialog_routines.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>
#include <QTextBrowser>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

// Lets GoogleTest print key sequences readably.
inline void PrintTo(const QKeySequence& keys, std::ostream* os)
{
    *os << '"' << keys.toString().toStdString() << '"';
}

namespace {

// Every item of the main menu but the separators, in menu order: name and tag.
// Written out independently of the table the program builds from.
const char* const kExpectedItems = R"(
File1 -999 New1 8 Open1 3 OpenMovingWindow1 146 Merge1 78 Close1 26 Save1 1 SaveAs1 -79 PlainText1 2
XMLText1 24 Excelspreadsheet1 28 RichTextRTF1 184 SaveAsSameType1 79 Exportbatchdata1 113
Exportindexdata1 175 Print1 4 PageSetup1 84 PrintSetup1 5 FindFiles1 6 Compare2wordlists1 89
MatchTexts1 90 Play1 95 Exit1 91 FastExit1 -1 DeliberateCrash1 56
Edit1 -999 Undo1 82 ReDo1 83 Copy1 22 OtherDeletes1 -12 Delete1 12 Deletetoend1 13 DeleteIf1 85
ReducetoN1 21 Reversedelete1 198 Restoredeleted1 14 Restoretoend2 15 Inserttags1 73 Join1 -19
Joinrows1 19 AutoJoin1 104 Unjoin1 20 Unjoinall1 47 JoinClusters1 48 Marking1 -18 Mark1 18
Unmark1 167 Unmarkall1 208 Resort1 10 Othersorts1 -10 Alphabetical1 96 Casesensitive1 99 Prefix1 126
Suffix1 127 Reversewordsort2 97 Wordlengthsort1 98 Checkwordlist1 202 Zap1 11 EditData1 23
Search1 -170 Find1 170 SearchText1 16 SearchReplace1 17 Removeduplicates1 86 Changelanguage1 164
View1 -999 Filenames1 38 Sourcetext1 40 LoadKeywords1 70 Layout1 29 GrowShrinkentries1 -329 Grow1 30
Shrink1 31 Growcurrentrow1 199 Shrinkcurrentrow1 200 Autosize1 32 Freezecolumns1 195 Refresh1 33
Zudoveranceview1 -344 Tagstringonly1 112 Sentenceonly1 101 tagdisplayWordList1 -64
WordList_tag_display_hidden1 219 WordList_tag_display_asprefix1 220 WordList_tag_display_assuffix1 221
WordList_tag_display_hidethewords1 223 TagDisplayLinewise1 -64 LinewiseTagListColours1 77
Linewisewordscoloured1 165 Linewisetagscoloured1 138 LinewiseHideTagFileTags1 100
LinewiseHideEmptyTags1 117 LinewiseHideSentences1 118 LinewiseHideParagraphs1 119
LinewiseHideHeadings1 120 LinewiseHideSections1 121 Searchword1 -16 Blanking1 181 Padding1 87
Moveleft1 182 Moveright1 183 SWToCentre1 197 CopytoSetcolumn1 154 Highlightselectedcollocate1 150
ColumnTotals1 114 Autocolumnwidth1 166 Dicecoefficients1 92 Normalisednumbers1 -88 Numbers_Raw1 108
Numbers_percent1 105 Numbers_perthousand1 106 Numbers_permillion1 107 Rowpercentages1 196
showrelatedtxts1 75 Play2 186 Ruler1 46 Uniformplot1 55 Statusbar1 80 FindUnusual1 131 Toolbar2 81
Compute1 -999 Zudoverance1 50 KeyWords1 49 WordList1 51 Newcolumn1 52 Align1 130 Associates1 -45
Followup1 43 recompute_associates1 45 Breakdown1 37 Clusters1 42 Categorise1 194 Concgrams1 160
Dispersion1 93 KWDBtextcentrality1 211 Follow1 155 Lemmas1 -25 Lemmamatch1 25 Savelemmafile1 193
Checkconsistency1 201 Links1 41 FilenamesCompute1 163 Matchlist1 -7 setupmatching1 158
computeMatches1 7 unmarkallmatches1 209 deleteallmatched1 156 deleteallUNmatched1 157
Movingwindow1 151 ModifySourceTexts1 -38 ModifySet1 141 ModifySearchphrase1 142
UndoModifications1 143 Mutualinformation1 53 Relativeentropy1 210 Patterns1 44 Plot1 39
Collocates1 34 Timeline1 58 Tokens1 162 WordCloud1 179
Settings1 -999 Choosetexts1 69 Specific1 66 SetColumns1 -177 ClearSetColumn 54 edit2 180
activecolumn1 207 SelectingRows1 -1 Ctrlkeyneeded1 185 TypingMode1 -218 typeinchoice1 176
SetCategoriesChoice1 177 editingdataChoice1 178 Colours1 60 Font1 61 Index1 72 Language1 62
Folders1 63 Stoplist1 65 Tags1 64 Customise1 71
Windows1 -999 TileVertically1 110 TileHorizontally1 111
Help1 -999 KelvaneHelp1 144 ContextHelp1 103 AboutMemory1 145
)";

// Splits kExpectedItems on runs of whitespace and pairs each word with the number after it, so
// "File1 -999 New1 8" gives {File1,-999},{New1,8}; the i + 1 bound drops a trailing unpaired word
// rather than reading past the end.
std::vector<std::pair<QString, int>> expectedItems()
{
    std::vector<std::pair<QString, int>> out;
    const QStringList words
        = QString::fromLatin1(kExpectedItems).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i + 1 < words.size(); i += 2)
        out.emplace_back(words[i], words[i + 1].toInt());
    return out;
}

// Records what the program asks the desktop to open.
void closeHelpWindow()
{
    // Deleting null does nothing, so this can run whether or not a help window is open; the help
    // tests call it before each case so that their later null checks on kv::helpWindow() mean
    // something.
    delete kv::helpWindow();
}

// Puts a chosen widget "under the mouse" for as long as it lives.
class MouseOver {
public:
    // Installs a source that always answers with the given widget and keeps the one it replaced,
    // so nested MouseOver objects unwind in reverse order of creation.
    explicit MouseOver(QWidget* widget)
    {
        before_ = kv::setControlUnderMouseSource([widget] { return widget; });
    }
    // Puts back the source that was in place before construction, so the next case or test sees no
    // leftover widget.
    ~MouseOver() { kv::setControlUnderMouseSource(before_); }

private:
    // The mouse source that was active before this object took over.
    kv::ControlUnderMouseSource before_;
};

// Resets the hub before and after each test so that the marks, shortcuts and help access mode one
// test writes cannot leak into the next; the altered flag is lowered as well so that every test
// starts with it down.
class DataModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetAllDefaults();
        SetMenuAltered(false);
    }
    void TearDown() override { SetAllDefaults(); }
};

// Checks the module's main_menu_list against the hand-written kExpectedItems, then the rules the
// tags keep: the top level uses -999, headers are negative, commands lie in 1..231, and only two
// tags repeat.
TEST_F(DataModule, MenuRegisterHoldsEveryItemInOrderWithItsTag)
{
    TDataModuleKelvane dm;
    EXPECT_EQ(DataModuleKelvane, &dm);
    // Of the 202 entries, 13 are separators (checked below), so the comparison with expectedItems
    // needs exactly 189 tagged entries.
    ASSERT_EQ(dm.main_menu_list.size(), 202);

    std::vector<std::pair<QString, int>> items;
    int separators = 0;
    std::set<QString> names;
    for (QAction* item : dm.main_menu_list) {
        // Object names must be unique across the whole register, separators included, so each
        // separator needs a name of its own.
        EXPECT_TRUE(names.insert(item->objectName()).second) << item->objectName().toStdString();
        if (item->isSeparator()) {
            ++separators;
            EXPECT_FALSE(kv::hasMenuTag(item)) << "a separator carries no tag";
            continue;
        }
        // Stops at the first untagged non-separator, so the comparison below never runs on a
        // default tag.
        ASSERT_TRUE(kv::hasMenuTag(item)) << item->objectName().toStdString();
        items.emplace_back(item->objectName(), kv::menuTag(item));
        EXPECT_FALSE(item->text().isEmpty());
    }
    EXPECT_EQ(separators, 13);
    EXPECT_EQ(items, expectedItems());
    // Seven top-level menus, matching the seven -999 entries in kExpectedItems: File, Edit, View,
    // Compute, Settings, Windows and Help.
    EXPECT_EQ(dm.MainMenuDModule->actions().size(), 7);
    for (QAction* top : dm.MainMenuDModule->actions())
        EXPECT_EQ(kv::menuTag(top), -999);

    // Sub-menu headers carry negative tags, and only headers (and FastExit1) do;
    // command numbers lie in 1..231.
    std::map<int, std::vector<QString>> byTag;
    for (QAction* item : dm.main_menu_list) {
        if (item->isSeparator())
            continue;
        const int tag = kv::menuTag(item);
        byTag[tag].push_back(item->objectName());
        // Counts as a header only an item whose sub-menu holds at least one action; an item with
        // an empty sub-menu is treated like a leaf.
        const bool header = item->menu() && !item->menu()->actions().isEmpty();
        if (tag == -999)
            continue;
        if (header) {
            EXPECT_LT(tag, 0) << item->objectName().toStdString();
        } else if (item != dm.FastExit1) {
            EXPECT_TRUE(tag >= 1 && tag <= 231) << item->objectName().toStdString();
        }
    }
    // The only tags used twice.
    for (const auto& [tag, holders] : byTag)
        if (tag != -999 && holders.size() > 1) {
            // Any other repeated tag fails here with its value printed, which pins the duplicates
            // to -1 and -64.
            EXPECT_TRUE(tag == -1 || tag == -64) << tag;
        }
    // The vectors keep register order, so FastExit1 from the File menu comes before SelectingRows1
    // from Settings.
    EXPECT_EQ(byTag[-1], (std::vector<QString> { "FastExit1", "SelectingRows1" }));
    EXPECT_EQ(byTag[-64], (std::vector<QString> { "tagdisplayWordList1", "TagDisplayLinewise1" }));

    // Sub-menus follow their headers: the Save As menu holds exactly its five items.
    QStringList saveAs;
    // menuItem finds an entry by object name; the sub-menu's own actions prove that the items
    // follow their header in the built menus, not only in the flat register.
    for (QAction* a : dm.menuItem("SaveAs1")->menu()->actions())
        saveAs << a->objectName();
    EXPECT_EQ(saveAs,
        QStringList({ "PlainText1", "XMLText1", "Excelspreadsheet1", "RichTextRTF1", "SaveAsSameType1" }));

    EXPECT_EQ(dm.Exit1->shortcut(), QKeySequence(Qt::ALT | Qt::Key_X));
    EXPECT_EQ(kv::menuTag(dm.Exit1), 91);
    EXPECT_EQ(kv::menuTag(dm.Statusbar1), 80);
    EXPECT_EQ(kv::menuTag(dm.Undo1), 82);
    EXPECT_EQ(kv::menuTag(dm.ReDo1), 83);
    // The right-click pop-up holds the context help action and nothing else, which the right-click
    // test relies on when it counts showings.
    ASSERT_EQ(dm.PopupActionBar1->actions().size(), 1);
    EXPECT_EQ(dm.PopupActionBar1->actions()[0], dm.WhatsThis1);
    EXPECT_EQ(dm.WhatsThis1->text(), "context help");
}

TEST_F(DataModule, GlobalPointerFollowsTheModulesLife)
{
    {
        // The constructor publishes the module through the global pointer, and leaving the scope
        // must clear it again.
        TDataModuleKelvane dm;
        EXPECT_EQ(DataModuleKelvane, &dm);
    }
    EXPECT_EQ(DataModuleKelvane, nullptr);
}

// Shows the hub's shortcut layout through its cases: the low byte is the key code, 0x2000 is
// Shift, 0x4000 Ctrl and 0x8000 Alt, so 0x6053 is Ctrl+Shift with 0x53, giving Ctrl+Shift+S.
TEST(HubShortcuts, ClassicValuesBecomeKeySequences)
{
    struct Case {
        uint16_t value;
        QKeySequence keys;
    };
    const Case cases[] = {
        { 0, QKeySequence() },
        { 0x8058, QKeySequence(Qt::ALT | Qt::Key_X) },
        { 0x4043, QKeySequence(Qt::CTRL | Qt::Key_C) },
        { 0x6053, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S) },
        { 0xE031, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_1) },
        { 0x0070, QKeySequence(Qt::Key_F1) },
        { 0x2087, QKeySequence(Qt::SHIFT | Qt::Key_F24) },
        { 0x402E, QKeySequence(Qt::CTRL | Qt::Key_Delete) },
        { 0x0026, QKeySequence(Qt::Key_Up) },
        { 0x000D, QKeySequence(Qt::Key_Return) },
        { 0x0065, QKeySequence(Qt::KeypadModifier | Qt::Key_5) },
        { 0x406B, QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus)) },
        { 0x40BD, QKeySequence(Qt::CTRL | Qt::Key_Minus) },
        { 0x00DE, QKeySequence(Qt::Key_Apostrophe) },
        { 0x1041, QKeySequence(Qt::Key_A) }, // bits 8-12 are ignored
        { 0x4000, QKeySequence() }, // a modifier without a key
        { 0x40FF, QKeySequence() }, // a key code without a key
        { 0x0007, QKeySequence() },
    };
    // Each value is converted forward, and where possible back again, to show that the mapping is
    // symmetric.
    for (const Case& c : cases) {
        const QKeySequence got = kv::shortcutFromHub(c.value);
        EXPECT_EQ(got, c.keys) << std::hex << c.value << " gave " << got.toString().toStdString();
        // Values with any of bits 8-12 set do not come back unchanged: 0x1041 reads as A and would
        // return 0x0041. Such cases, and cases that expect no keys, skip the reverse check.
        if (!c.keys.isEmpty() && (c.value & 0x1F00) == 0) {
            EXPECT_EQ(kv::hubShortcutFromKeys(got), c.value) << std::hex << c.value;
        }
    }
    // Every key code that has a key survives the round trip with every modifier set.
    for (int code = 1; code < 256; ++code)
        for (uint16_t mods : { 0x0000, 0x2000, 0x4000, 0x8000, 0xE000 }) {
            const uint16_t value = uint16_t(code | mods);
            const QKeySequence keys = kv::shortcutFromHub(value);
            // A code with no key gives an empty sequence and is skipped; every other code, with
            // each modifier mix, must map back to the identical value.
            if (!keys.isEmpty()) {
                EXPECT_EQ(kv::hubShortcutFromKeys(keys), value) << std::hex << value;
            }
        }
    // Meta has no bit in the hub's layout, and a two-chord sequence has no single value, so both
    // give 0.
    EXPECT_EQ(kv::hubShortcutFromKeys(QKeySequence(Qt::META | Qt::Key_A)), 0);
    EXPECT_EQ(kv::hubShortcutFromKeys(QKeySequence(Qt::CTRL | Qt::Key_K, Qt::CTRL | Qt::Key_C)), 0);
    // Keypad Enter folds onto the plain Return code 0x0D, so the reverse map is not one-to-one
    // with the forward one.
    EXPECT_EQ(kv::hubShortcutFromKeys(QKeySequence(Qt::KeypadModifier | Qt::Key_Enter)), 0x0D);
}

// Shows that the update reads one hub slot per tag, gives each tag's shortcut to its first item
// only, and overwrites items whose tags have no slot.
TEST_F(DataModule, ShortcutsComeFromTheHubOncePerTag)
{
    TDataModuleKelvane dm;
    ASSERT_TRUE(SetMenuShortcut(50, 0x405A)); // Zudoverance1: Ctrl+Z
    ASSERT_TRUE(SetMenuShortcut(91, 0x8051)); // Exit1: Alt+Q
    ASSERT_TRUE(SetMenuShortcut(224, 0x0071)); // the last slot: F2

    // A second item of command 50 met after the first (in the Help menu), one of
    // command 224, and an item above the slot range with a shortcut of its own.
    QMenu* edit = dm.menuItem("Help1")->menu();
    // Parented to the Help menu, so these extra actions are freed with the module's menus.
    auto* again50 = new QAction("again", edit);
    kv::setMenuTag(again50, 50);
    edit->addAction(again50);
    auto* item224 = new QAction("last slot", edit);
    kv::setMenuTag(item224, 224);
    edit->addAction(item224);
    auto* item230 = new QAction("beyond", edit);
    kv::setMenuTag(item230, 230);
    item230->setShortcut(QKeySequence(Qt::Key_F9));
    edit->addAction(item230);
    // The extra items go into the register as well, in the same way the module's own items sit
    // both in a menu and in main_menu_list.
    dm.main_menu_list.append({ again50, item224, item230 });

    // Hub values must be set before this call; the items take them only here.
    dm.UpdateAllMenuShortCutsFromTextbuf();
    EXPECT_EQ(dm.menuItem("Zudoverance1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    // Zudoverance1 in the Compute menu is met before this Help item, so it takes tag 50's Ctrl+Z
    // and this item is left empty.
    EXPECT_TRUE(again50->shortcut().isEmpty()) << "a tag's shortcut goes to its first item only";
    EXPECT_EQ(dm.Exit1->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Q));
    EXPECT_EQ(item224->shortcut(), QKeySequence(Qt::Key_F2));
    // The F9 set by hand is not kept: the update writes the hub's empty answer over it instead of
    // skipping the item.
    EXPECT_TRUE(item230->shortcut().isEmpty()) << "tags without a slot take the hub's empty answer";
    EXPECT_TRUE(dm.menuItem("New1")->shortcut().isEmpty());
    // Headers and top-level menus (negative tags) are left alone.
    EXPECT_TRUE(dm.menuItem("SaveAs1")->shortcut().isEmpty());
}

// Shows that ForEachMenuItem visits non-negative tags below 225 only the first time, while
// negative tags and tags from 225 up are visited each time they appear; a header that is skipped
// takes its sub-items with it.
TEST(MenuWalk, TagsBelow225AreHandledOnceOthersEachTimeMet)
{
    QMenuBar bar;
    QMenu* first = bar.addMenu("first");
    kv::setMenuTag(first->menuAction(), -999);
    QMenu* second = bar.addMenu("second");
    kv::setMenuTag(second->menuAction(), -999);
    auto tagged = [](QMenu* menu, const QString& name, int tag) {
        auto* a = new QAction(name, menu);
        a->setObjectName(name);
        kv::setMenuTag(a, tag);
        menu->addAction(a);
        return a;
    };
    tagged(first, "a10", 10);
    tagged(first, "b10", 10);
    QAction* shared226 = tagged(first, "s226", 226);
    second->addAction(shared226); // the same item met in two menus
    QAction* sharedNeg = tagged(first, "neg", -5);
    second->addAction(sharedNeg);
    QAction* shared0 = tagged(first, "zero", 0);
    second->addAction(shared0);
    first->addSeparator()->setObjectName("sep");
    // A header whose tag was handled already is skipped with its sub-items.
    QMenu* sub = second->addMenu("sub");
    sub->menuAction()->setObjectName("sub");
    kv::setMenuTag(sub->menuAction(), 10);
    tagged(sub, "inner", 77);
    QMenu* sub2 = second->addMenu("sub2");
    sub2->menuAction()->setObjectName("sub2");
    kv::setMenuTag(sub2->menuAction(), -20);
    tagged(sub2, "inner2", 78);

    QStringList visited;
    ForEachMenuItem(bar.actions(), [&](QAction* a) { visited << a->objectName(); });
    // Trace: the first menu gives its header "" (tag -999), a10, then skips b10 as a repeat of 10,
    // then s226, neg, zero and sep. The second gives "", s226 and neg again, but not zero (tag 0
    // is done already), skips sub and inner (tag 10), then gives sub2 and inner2.
    EXPECT_EQ(visited,
        QStringList({ "", "a10", "s226", "neg", "zero", "sep", "", "s226", "neg", "sub2", "inner2" }));

    std::vector<int> modes;
    ForEachMenuItem(
        bar.actions(), [&](QAction*, int mode) { modes.push_back(mode); }, 7);
    EXPECT_EQ(modes.size(), size_t(visited.size()));
    for (int m : modes)
        EXPECT_EQ(m, 7);
}

TEST(CustomisableList, LooksUpByCaptionAndTagAndSorts)
{
    // Stack actions that the list does not own; "alpha" and "Alpha" are added in that order to
    // test stability when sorting.
    QAction b("Beta"), a("alpha"), c("Alpha");
    kv::setMenuTag(&b, 5);
    kv::setMenuTag(&a, 7);
    kv::setMenuTag(&c, 9);
    TCustomisableMenuItemsList list;
    list.AddOne(&b);
    list.AddOne(&a);
    list.AddOne(&c);
    // The exact-case "Alpha" is found at index 2; "alpha" at index 1 does not match.
    EXPECT_EQ(list.CaptionIndexOf("Alpha"), 2) << "captions compare exactly";
    EXPECT_EQ(list.CaptionIndexOf("ALPHA"), -1);
    EXPECT_EQ(list.TagIndexOf(7), 1);
    EXPECT_EQ(list.TagIndexOf(8), -1);
    // Indexes below zero or past the end give null and tag 0 rather than failing.
    for (int bad : { -1, 3, 100 }) {
        EXPECT_EQ(list.Item(bad), nullptr);
        EXPECT_EQ(list.Tag(bad), 0);
    }
    // Compares captions case-insensitively with a stable sort, so "alpha" stays before "Alpha" and
    // "Beta" moves last.
    list.SortByCaption();
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Item(0), &a); // "alpha" and "Alpha" tie: they keep their order
    EXPECT_EQ(list.Item(1), &c);
    EXPECT_EQ(list.Item(2), &b);
    EXPECT_EQ(list.Tag(2), 5);
    {
        QAction gone("gone");
        // The action is destroyed when this block ends, while the list still has it.
        list.AddOne(&gone);
    }
    // Once the action it was given no longer exists, Item(3) must answer null.
    EXPECT_EQ(list.Item(3), nullptr) << "an item that is gone is not handed out";
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(DataModule, CustomisableListsHoldCheckableLeavesOnly)
{
    // The hub is set before the module exists, because the module builds its lists and marks while
    // it is being constructed.
    ASSERT_TRUE(SetMenuItemChecked(46, true));
    ASSERT_TRUE(SetPopupMenuTagInUse(46, true));
    ASSERT_TRUE(SetPopupMenuTagInUse(80, true));
    ASSERT_TRUE(SetPopupMenuTagInUse(50, true)); // a plain command: never listed
    TDataModuleKelvane dm;

    std::set<int> expected;
    for (QAction* item : dm.main_menu_list) {
        // A leaf has no sub-menu, or one with no actions, which matches the header test in the
        // register check.
        const bool leaf = !item->menu() || item->menu()->actions().isEmpty();
        // The expected set is every tag on a checkable leaf; the customisable list must hold
        // exactly these tags.
        if (!item->isSeparator() && leaf && TDataModuleKelvane::isCheckableTag(kv::menuTag(item)))
            expected.insert(kv::menuTag(item));
    }
    ASSERT_FALSE(expected.empty());
    std::set<int> listed;
    for (int i = 0; i < dm.CustomisableMenuItems->Count(); ++i)
        listed.insert(dm.CustomisableMenuItems->Tag(i));
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(dm.CustomisableMenuItems->TagIndexOf(50), -1);
    // -64 is a header tag, so it never appears, even though two items share it.
    EXPECT_EQ(dm.CustomisableMenuItems->TagIndexOf(-64), -1) << "headers are never customisable";

    // Sorted by caption ignoring case, captions without hot-key markers.
    for (int i = 0; i < dm.CustomisableMenuItems->Count(); ++i) {
        const QString caption = dm.CustomisableMenuItems->Item(i)->text();
        // Captions in the lists have their & hot-key markers removed.
        EXPECT_FALSE(caption.contains('&')) << caption.toStdString();
        if (i > 0) {
            EXPECT_LE(
                QString::compare(dm.CustomisableMenuItems->Item(i - 1)->text(), caption, Qt::CaseInsensitive),
                0);
        }
    }
    const QAction* ruler = dm.menuItem("Ruler1");
    EXPECT_EQ(ruler->text(), "Ruler");
    EXPECT_TRUE(ruler->isChecked());
    // Three tags are flagged in use, but 50 is a plain command, so only 46 and 80 reach the pop-up
    // list.
    ASSERT_EQ(dm.PopupMenuItems->Count(), 2);
    EXPECT_NE(dm.PopupMenuItems->TagIndexOf(46), -1);
    EXPECT_NE(dm.PopupMenuItems->TagIndexOf(80), -1);

    // A caption "o" keeps an item out whatever its tag.
    dm.menuItem("Ruler1")->setText("o");
    dm.BuildCustomisableMenuLists();
    EXPECT_EQ(dm.CustomisableMenuItems->TagIndexOf(46), -1);
    EXPECT_EQ(dm.PopupMenuItems->TagIndexOf(46), -1);
    // Only tag 46 drops out; every other tag stays listed.
    EXPECT_EQ(dm.CustomisableMenuItems->Count(), int(expected.size()) - 1);
}

TEST_F(DataModule, CheckMarksFollowTheHubAtCreation)
{
    ASSERT_TRUE(SetMenuItemChecked(80, true));
    ASSERT_TRUE(SetMenuItemChecked(117, true));
    ASSERT_TRUE(SetMenuItemChecked(50, true)); // a plain command's flag shows nowhere
    TDataModuleKelvane dm;
    for (QAction* item : dm.main_menu_list) {
        const int tag = kv::menuTag(item);
        // Separators carry no tag, so they are neither checkable nor checked.
        const bool checkable = kv::hasMenuTag(item) && TDataModuleKelvane::isCheckableTag(tag);
        EXPECT_EQ(item->isCheckable(), checkable) << item->objectName().toStdString();
        // An item shows the hub's mark only when its tag is checkable; the flag set for 50 has no
        // effect.
        EXPECT_EQ(item->isChecked(), checkable && GetMenuItemChecked(tag))
            << item->objectName().toStdString();
    }
    EXPECT_TRUE(dm.Statusbar1->isChecked());
    EXPECT_TRUE(dm.menuItem("LinewiseHideEmptyTags1")->isChecked());
    EXPECT_FALSE(dm.menuItem("Zudoverance1")->isChecked());
}

TEST_F(DataModule, SyncCheckStateByMode)
{
    struct Case {
        const char* item;
        bool itemChecked;
        bool hubChecked;
        int mode;
        bool itemAfter;
        bool hubAfter;
    };
    const Case cases[] = {
        { "Ruler1", false, true, 0, true, true }, // mode 0: the hub's state into the item
        { "Ruler1", true, false, 0, false, false },
        { "Ruler1", true, false, 1, true, true }, // mode 1: the item's state into the hub
        { "Ruler1", false, true, 1, false, false },
        { "Ruler1", true, false, 2, true, false }, // other modes: nothing
        { "Ruler1", false, true, -1, false, true },
        { "Ruler1", true, true, 1, true, true }, // in step already
    };
    // Every case sets both the item and the hub explicitly on a fresh module, so the order of the
    // cases does not matter.
    for (const Case& c : cases) {
        TDataModuleKelvane dm;
        QAction* item = dm.menuItem(c.item);
        const int tag = kv::menuTag(item);
        item->setChecked(c.itemChecked);
        SetMenuItemChecked(tag, c.hubChecked);
        dm.SyncCheckState(item, c.mode);
        EXPECT_EQ(item->isChecked(), c.itemAfter) << c.item << " mode " << c.mode;
        EXPECT_EQ(GetMenuItemChecked(tag), c.hubAfter) << c.item << " mode " << c.mode;
    }
    // A plain command is never written to the hub.
    TDataModuleKelvane dm;
    QAction* plain = dm.menuItem("Zudoverance1");
    // The command is made checkable and checked by hand, to show that even then mode 1 does not
    // write tag 50's flag.
    plain->setCheckable(true);
    plain->setChecked(true);
    dm.SyncCheckState(plain, 1);
    EXPECT_FALSE(GetMenuItemChecked(50));
}

TEST_F(DataModule, RedoCheckStatesOnlyWhenAnotherProgramChangedThem)
{
    TDataModuleKelvane dm;
    QAction* ruler = dm.menuItem("Ruler1");
    QAction* hide = dm.menuItem("LinewiseHideSections1");
    ASSERT_FALSE(ruler->isChecked());

    // The flag is down: a changed hub value is not taken.
    SetMenuItemChecked(46, true);
    // Lowering the flag after the write stands for a change made by this program, which the redo
    // must ignore.
    SetMenuAltered(false);
    // Returns false both here and after the altered run below, so the return value tells nothing
    // about whether the marks moved.
    EXPECT_FALSE(dm.RedoMenuItemsCheckStates(0));
    EXPECT_FALSE(ruler->isChecked());

    // Another program changed marks: every item follows, the flag goes down.
    SetMenuItemChecked(121, true);
    ASSERT_TRUE(GetMenuAltered());
    // A mark set only on the item, which mode 0 must replace with the hub's unchecked state.
    dm.Statusbar1->setChecked(true); // takes the harmless debugging hook first
    EXPECT_FALSE(dm.RedoMenuItemsCheckStates(0));
    EXPECT_TRUE(ruler->isChecked());
    EXPECT_TRUE(hide->isChecked());
    EXPECT_FALSE(dm.Statusbar1->isChecked()) << "mode 0: the hub's state wins";
    // A redo that takes the hub's marks also lowers the flag, so a second call would do nothing.
    EXPECT_FALSE(GetMenuAltered());

    // Mode 1 writes the items' marks to the hub.
    hide->setChecked(false);
    SetMenuAltered(true);
    // Mode 1 still runs with the flag raised; it copies the items' marks into the hub and then
    // lowers the flag.
    dm.RedoMenuItemsCheckStates(1);
    EXPECT_FALSE(GetMenuItemChecked(121));
    EXPECT_FALSE(GetMenuAltered());
}

TEST_F(DataModule, EnginesAskTheLiveModuleToRedoItsChecks)
{
    // A holder that changed hub marks asks through the runtime; the module that
    // exists answers, and once it is gone nobody is asked.
    auto dm = std::make_unique<TDataModuleKelvane>();
    QAction* hidden = dm->menuItem("WordList_tag_display_hidden1");
    ASSERT_FALSE(hidden->isChecked());
    SetMenuItemChecked(219, true);
    // The runtime call reaches whichever module the global pointer names, so the mark shows at
    // once.
    RedoMenuCheckStates();
    EXPECT_TRUE(hidden->isChecked());
    dm.reset();
    SetMenuItemChecked(219, false);
    RedoMenuCheckStates();
    // With no module alive, nothing takes the change, so the altered flag stays raised for a later
    // module to honour.
    EXPECT_TRUE(GetMenuAltered());
}

// A form of context 4200 with a page of 4220 holding a control, and a control
// of context 0 straight on the form.
struct HelpFixture {
    // Declared first so that it exists before the children below take &form as their parent; page,
    // onPage and onForm are freed by form's destructor.
    QWidget form;
    QWidget* page = new QWidget(&form);
    QWidget* onPage = new QWidget(page);
    QWidget* onForm = new QWidget(&form);
    // Has no parent, so the fixture's destructor deletes it.
    QWidget* lone = new QWidget(); // a window without any context
    HelpFixture()
    {
        kv::setHelpContext(&form, 4200);
        kv::setHelpContext(page, 4220);
        kv::setHelpContext(onPage, 0);
        kv::setHelpContext(onForm, 0);
        // Disabled, to show that the context walk does not skip disabled controls.
        onForm->setEnabled(false);
    }
    ~HelpFixture() { delete lone; }
};

TEST_F(DataModule, BestHelpContextWalksUpFromTheControlUnderTheMouse)
{
    TDataModuleKelvane dm;
    HelpFixture f;
    struct Case {
        int suggested;
        QWidget* underMouse;
        int expected;
    };
    // A suggestion above 1000 is returned as it is. Otherwise the walk goes up from the widget
    // under the mouse to the first context above 1000, for example onPage with 0 reaching page
    // with 4220. With no widget the answer is 1000, even for a suggestion of 0.
    const Case cases[] = {
        { 4280, f.onPage, 4280 }, // above 1000: kept without looking at the mouse
        { 1001, nullptr, 1001 }, { 0, f.onPage, 4220 }, { 0, f.page, 4220 },
        { 0, f.onForm, 4200 }, // disabled controls count too
        { 1000, f.onForm, 4200 }, { 0, nullptr, 1000 },
        { 0, f.lone, 0 }, // context 0 everywhere: the topmost parent's 0 (the contents page)
    };
    for (const Case& c : cases) {
        // Scoped to the iteration, so each case restores the previous mouse source before the next
        // one installs its own.
        MouseOver over(c.underMouse);
        EXPECT_EQ(dm.GetTheBestHelpContext(c.suggested), c.expected) << c.suggested;
    }
    kv::setHelpContext(f.lone, 700);
    MouseOver over(f.lone);
    // When nothing on the path is above 1000, the answer is the topmost parent's own context, here
    // lone's 700.
    EXPECT_EQ(dm.GetTheBestHelpContext(0), 700) << "the topmost parent's own context when none is above 1000";
}

TEST_F(DataModule, HelpOpensByAccessModeInTheHelpWindow)
{
    TDataModuleKelvane dm;
    kv::ScriptedDialogs dialogs;
    // The local pages must exist beside the test binary; the cases below build their expected
    // paths from this folder.
    const QString folder = kv::localHelpFolder();
    ASSERT_FALSE(folder.isEmpty()) << "the local help pages must be found";
    EXPECT_EQ(folder, QDir::cleanPath(QCoreApplication::applicationDirPath() + "/help"))
        << "the build tree keeps the pages beside the programs";

    struct Case {
        int mode;
        int context;
        bool answer;
        const char* page; // nullptr: no help window
    };
    // Mode 0 opens the context's local page, or index.html when there is none, and answers true.
    // Mode 1 opens the same local page but answers false. Modes 2 and -1 open nothing.
    const Case cases[] = {
        { 0, 4220, true, "pairfinder-files.html" },
        { 0, 99, true, "index.html" }, // no page of its own: the contents
        { 1, 4200, false, "pairfinder.html" }, // no online help: the same local page
        { 2, 4200, false, nullptr },
        { -1, 4200, false, nullptr },
    };
    for (const Case& c : cases) {
        // Closing first makes sure each case's window, or its absence, comes from this call alone.
        closeHelpWindow();
        SetKVHelpAccessMode(c.mode);
        EXPECT_EQ(dm.HandleAHelpFileChoice(c.context), c.answer) << c.mode;
        if (!c.page) {
            EXPECT_EQ(kv::helpWindow(), nullptr) << c.mode;
            continue;
        }
        ASSERT_NE(kv::helpWindow(), nullptr) << c.mode;
        EXPECT_EQ(kv::helpWindow()->shownFile(), folder + '/' + c.page);
        // The browser must have loaded content, not just recorded a path.
        EXPECT_FALSE(kv::helpWindow()->Browser->toPlainText().isEmpty());
    }

    // The message routine's help goes through the same choice.
    SetKVHelpAccessMode(0);
    // HandleAppHelp takes its context from this global; it is reset at once so no later test sees
    // 4280.
    Global_MessageHelpCtx = 4280;
    dm.HandleAppHelp(nullptr);
    Global_MessageHelpCtx = 0;
    ASSERT_NE(kv::helpWindow(), nullptr);
    EXPECT_EQ(kv::helpWindow()->shownFile(), folder + '/' + kv::helpPageForContext(4280));
    closeHelpWindow();
    // None of these help paths may raise a dialog; ScriptedDialogs records any that would appear.
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(DataModule, HubsHelpFileNamesTheHelpFolderWhenItExists)
{
    // The hub names a help file; its folder, when it exists, takes the place of the local pages.
    const QFileInfo hubFile(GetHelpfilename());
    ASSERT_TRUE(QDir().mkpath(hubFile.absolutePath()));
    ASSERT_TRUE(kv::test::writeAll(hubFile.absoluteFilePath(), "<html></html>"));
    ASSERT_TRUE(kv::test::writeAll(hubFile.absolutePath() + "/languages.html", "<html></html>"));

    TDataModuleKelvane dm;
    SetKVHelpAccessMode(0);
    dm.HandleAHelpFileChoice(4280);
    ASSERT_NE(kv::helpWindow(), nullptr);
    // Context 4280 maps to languages.html, which is now found in the hub's folder.
    EXPECT_EQ(kv::helpWindow()->shownFile(), hubFile.absolutePath() + "/languages.html");
    dm.HandleAHelpFileChoice(4200); // missing in that folder: its contents
    // pairfinder.html, the page for 4200, is missing from that folder, so the hub's file itself is
    // opened as the contents.
    EXPECT_EQ(kv::helpWindow()->shownFile(), hubFile.absoluteFilePath());
    closeHelpWindow();
    // The written files are removed so other tests fall back to the local folder again.
    QFile::remove(hubFile.absolutePath() + "/languages.html");
    QFile::remove(hubFile.absoluteFilePath());
}

TEST_F(DataModule, RightClickContextHelpOpensThePageOfTheControl)
{
    TDataModuleKelvane dm;
    HelpFixture f;
    // The form and the page get the pop-up too, but a click on onPage emits only onPage's signal.
    for (QWidget* w : { static_cast<QWidget*>(&f.form), f.page, f.onPage })
        dm.SetContextMenuHelp(w, dm.PopupActionBar1);
    // Registering the same widget twice must not connect twice; the show count below would then
    // reach 2.
    dm.SetContextMenuHelp(f.onPage, dm.PopupActionBar1); // given twice: still one pop-up
    // The custom policy is what routes a right click to customContextMenuRequested and so to the
    // pop-up.
    EXPECT_EQ(f.onPage->contextMenuPolicy(), Qt::CustomContextMenu);
    // Mode 1 opens the local page, as the access-mode test shows.
    SetKVHelpAccessMode(1);

    struct Case {
        QWidget* clicked;
        int context;
    };
    for (const Case& c : { Case { f.onPage, 4220 }, Case { &f.form, 4200 } }) {
        MouseOver over(c.clicked);
        int shown = 0;
        // Counts showings to prove that one right click gives exactly one pop-up.
        auto counter = QObject::connect(dm.PopupActionBar1, &QMenu::aboutToShow, [&] { ++shown; });
        emit c.clicked->customContextMenuRequested(QPoint(1, 1));
        QObject::disconnect(counter);
        // Hidden so that the next case can show it again.
        dm.PopupActionBar1->hide();
        EXPECT_EQ(shown, 1);
        // The context is resolved when the pop-up is requested and is kept on WhatsThis1, so
        // triggering the action later opens that page; onPage has 0, so the page's 4220 is used.
        EXPECT_EQ(dm.WhatsThis1->property("helpContext").toInt(), c.context);
        closeHelpWindow();
        dm.WhatsThis1->trigger();
        ASSERT_NE(kv::helpWindow(), nullptr);
        EXPECT_TRUE(kv::helpWindow()->shownFile().endsWith('/' + kv::helpPageForContext(c.context)))
            << kv::helpWindow()->shownFile().toStdString();
    }
    closeHelpWindow();
}

TEST(LocalHelp, EveryMappedPageExistsAndEveryPageIsMapped)
{
    const QString folder = kv::localHelpFolder();
    ASSERT_FALSE(folder.isEmpty());
    std::set<int> contexts;
    QSet<QString> mapped;
    int previous = 0;
    for (const kv::HelpPage& p : kv::helpPages()) {
        // Contexts must be strictly ascending, which also rules out any context appearing twice.
        EXPECT_GT(p.context, previous) << "ascending, each context once";
        previous = p.context;
        const QString page = QString::fromLatin1(p.page);
        EXPECT_EQ(kv::helpPageForContext(p.context), page);
        const QByteArray html = kv::test::readAll(folder + '/' + page);
        EXPECT_TRUE(html.contains("<title>")) << page.toStdString();
        // A page may belong to only one context, except index.html, which may be shared.
        EXPECT_TRUE(mapped.contains(page) == false || page == "index.html") << page.toStdString();
        mapped.insert(page);
        // The contents page links every other page.
        if (page != "index.html") {
            EXPECT_TRUE(
                kv::test::readAll(folder + "/index.html").contains("href=\"" + page.toLatin1() + "\""))
                << page.toStdString();
        }
    }
    // The reverse check: any HTML file in the folder that no context maps to fails.
    for (const QString& file : QDir(folder).entryList({ "*.html" }, QDir::Files))
        EXPECT_TRUE(mapped.contains(file)) << "page without a context: " << file.toStdString();
    EXPECT_EQ(kv::helpPageForContext(1), "index.html");
    // localHelpFileForContext joins the folder and the page with a single slash.
    EXPECT_EQ(kv::localHelpFileForContext(4200), folder + "/pairfinder.html");
}

TEST_F(DataModule, StylersFollowTheGlobalStyle)
{
    TDataModuleKelvane dm;
    QWidget form;
    dm.AdvAppStylerTDM->RegisterForm(&form);
    // A second registration of the same form must keep a single entry.
    dm.AdvAppStylerTDM->RegisterForm(&form);
    EXPECT_EQ(dm.AdvAppStylerTDM->Forms().size(), 1);
    // The global style is saved here and restored at the end; plain EXPECTs are used so that the
    // restore is always reached.
    const int before = Global_TMSStyle;
    Global_TMSStyle = kv::StyleDark;
    dm.SetMenuAndAppStylerToGLobalStyle();
    const kv::StyleColours colours = kv::styleColours(kv::StyleDark);
    EXPECT_EQ(dm.AdvAppStylerTDM->Style(), kv::StyleDark);
    EXPECT_EQ(dm.AdvMenuOfficeStylerTDM->Style, kv::StyleDark);
    // The menu bar, the root item and the icon bar each take the style's light-to-dark gradient
    // pair.
    for (const auto* bar : { &dm.AdvMenuOfficeStylerTDM->MenuBar, &dm.AdvMenuOfficeStylerTDM->RootItem,
             &dm.AdvMenuOfficeStylerTDM->IconBar }) {
        EXPECT_EQ(bar->Color, colours.gradientLight);
        EXPECT_EQ(bar->ColorTo, colours.gradientDark);
    }
    // Registered forms take the style's palette as well as the stylers' fields.
    EXPECT_EQ(
        form.palette().color(QPalette::Window), kv::paletteForStyle(kv::StyleDark).color(QPalette::Window));
    dm.AdvAppStylerTDM->UnRegisterForm(&form);
    EXPECT_TRUE(dm.AdvAppStylerTDM->Forms().isEmpty());
    Global_TMSStyle = before;
}

TEST_F(DataModule, FastExitLeavesWithoutAskingExitDoesNothing)
{
    TDataModuleKelvane dm;
    // Exit1 leaves the flag down, which shows that it does not take the fast path.
    no_check_exit = false;
    dm.Exit1->trigger();
    EXPECT_FALSE(no_check_exit);

    // Fast Exit ends the running event loop; the guard only keeps a broken
    // build from hanging.
    QTimer::singleShot(0, &dm, [&] { dm.FastExit1->trigger(); });
    QTimer guard;
    guard.setSingleShot(true);
    // Exit code 3 from the guard cannot equal the 0 expected below, so a hang shows up as a
    // failure after ten seconds.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    guard.start(10000);
    // An exit code of 0 means Fast Exit ended the loop itself, before the guard fired.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(no_check_exit);
    // Lowered again so that later tests start with the flag down.
    no_check_exit = false;
}

} // namespace
