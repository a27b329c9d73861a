#pragma once
// Unit: ToolPagesU (the tool-pages list)
// The list of tool pages: created at start-up and freed at shut-down; no program
// of the suite adds a page to it.
#include <QList>
#include <QWidget>

class TToolPages : public QList<QWidget*> { };

extern TToolPages* ToolPages;

namespace kv {
void createToolPages();
void freeToolPages();
} // namespace kv
