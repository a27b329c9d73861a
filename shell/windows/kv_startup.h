#pragma once
// A program's start-up and shut-down: the shell's unit initialisations in their
// order before the main routine, the unit finalisations in reverse after the
// message loop, and the main routine of a utility program.
#include <QWidget>

#include <cstdint>
#include <functional>

namespace kv {

// The shell's start-up, in this order: crash hooks (reports to the program's
// folder); the running tool (SetCurrentTool) joins the hub (SetupKvhubSharing;
// the user's settings are kept as the hub holds them: nothing resets them at
// start-up, and the controller has a start of its own), the log name is taken
// over; the batch record; the suite's languages and the code pages of the main
// language (followMainLanguageCodePages); the own window handle
// becomes 0; GlobalProgress; the data module's unit, the entity table, the
// closing flag; the tool-pages list.
void initialiseShellUnits(uint8_t tool);

// The shell's shut-down, in reverse order, with its log lines: "quit
// multi_tool_base, "; the tool pages, entity table and data module's unit free
// their objects; "quit kvane_minimal_progress, " and GlobalProgress freed; the
// main window unregistered ("unset ... main window and quit kvane_minimal");
// languages and batch record freed; "quit TEXTBUF"; "quitting
// exception_handling_unit" with a line of fifty "*".
void finaliseShellUnits();

// What the main routine calls to make the program's main window (and any other
// forms it wants); the window is owned by the routine from then on.
using MainWindowFactory = std::function<QWidget*()>;

// The main routine of a utility program: the shell's start-up for the tool, the
// application (a KelvaneApplication), its title (Tool_Name of the tool), the data
// module first, then the main window (shown), the message loop; afterwards the
// main window is destroyed, then the data module, and the shell shuts down.
// Returns the message loop's exit code.
int runUtilityProgram(uint8_t tool, const MainWindowFactory& createMainWindow, int argc, char** argv);

} // namespace kv
