#pragma once
// The suite's main menu as data: every item in menu order with its depth, name,
// command number (tag) and caption. The data module builds its menu register
// from it; nothing else should hard-code the menu's shape.
#include <cstdint>
#include <span>

namespace kv {

// The tag of a separator: it carries no command number.
constexpr int kNoTag = INT32_MIN;
// The tag every top-level menu carries.
constexpr int kTopLevelMenuTag = -999;

struct MenuTableEntry {
    int depth; // 0 a top-level menu, 1 its item, 2 an item of a sub-menu
    const char* name; // the item's object name
    int tag; // the command number; negative for sub-menu headers; kNoTag for a separator
    const char* caption; // "&" marks the hot key; nullptr for a separator
};

// Every item of the main menu, top-level menus and separators included, in menu
// order: a sub-menu's items follow its header, one level deeper.
std::span<const MenuTableEntry> mainMenuTable();

} // namespace kv
