#pragma once
#include "list_kinds.h"
// Unit: multi_tool_base (operations on the main window's behalf)
// Operations the shell performs on behalf of a program's main window: telling
// whether a file is a stored result of a tool, the closing note, pointing crash
// reports and help at the user's folders, and the work done at each activation
// of the main window.
#include <QString>

#include <functional>

class QMenuBar;

// True when the file is a stored result of the tool (its check header carries
// the tool's signature and a list kind the tool makes), or a batch zip of
// results with at least one entry.
bool IsStoredFileForTool(const QString& fileName, int tool);

// Marks the program as closing (activation work stops) and logs ten "*", a blank
// and the closing line with the running tool's name.
void LogToolClosing();

// Crash reports go to the user's read/write folder; the application's help file
// becomes the hub's help file.
void PointReportsAndHelp();

// The work of each activation of the main window: nothing once the program is
// closing; otherwise refreshes the logging state (and logs the activation),
// calls toolActivated (when given) with -1, and brings a styled main menu and
// the data module's menus to the suite's global style when they differ.
void ActivateToolForm(QMenuBar* mainMenu, const std::function<void(int)>& toolActivated);

namespace kv {

// The closing flag: false at start, set by LogToolClosing.
bool toolClosing();

// The application's help file, as PointReportsAndHelp set it.
QString applicationHelpFile();

// The current time as the user's locale writes times, for log lines.
QString logTimeText();

// Unit start-up (the closing flag becomes false) and shut-down (logs
// "quit multi_tool_base, ").
void initMultiToolBase();
void finalizeMultiToolBase();

} // namespace kv
