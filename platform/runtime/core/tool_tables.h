#pragma once
// Unit: My_types (tool numbers, names, program files and signatures)
// Identity of the suite's programs: tool numbers, names, program files and the
// signature each tool writes at the start of its stored results.
#include <QString>
#include <cstdint>

// Every program of the suite carries one of these numbers. Tools without a
// program of their own in this suite keep a plain numbered name.
enum tool_type : uint8_t {
    ttWordlist = 0, // makes word lists, indexes and relationships
    ttZudoverancer = 1, // makes zudoverances
    ttKeywords = 2, // makes key words and key-words databases
    ttTool3 = 3,
    ttTool4 = 4,
    ttTool5 = 5,
    ttTool6 = 6,
    ttTwinspot = 7,
    ttBoxwright = 8,
    ttGlyphscan = 9,
    ttTonguepick = 10,
    ttTool11 = 11,
    ttBytescope = 12,
    ttTool13 = 13,
    ttTool14 = 14,
    ttRecaster = 15,
    ttController = 16,
    ttTool17 = 17,
};

namespace kv {
constexpr int kToolCount = 18; // tool numbers are 0 .. kToolCount - 1
constexpr bool isToolNumber(int tool)
{
    return tool >= 0 && tool < kToolCount;
}
} // namespace kv

// Stores the running tool's number in current_tool_var and returns it.
uint8_t SetCurrentTool(uint8_t tool);

// The tool's name, e.g. "Twinspot7" (the application title); empty for a number
// outside 0..17.
QString Tool_Name(int tool);

// The tool's program file name without folder, lower-case, e.g. "twinspot7";
// empty for a number outside 0..17.
QString GetShortToolFilename(int tool);

// The tool's program file beside the running program (or in $KELVANE_BIN_DIR
// when that is set): folder + '/' + GetShortToolFilename. Empty for a number
// outside 0..17.
QString GetFullToolFilename(int tool);

// The controller's caption, "Kelvane Tools": the suite's name as its windows
// and the exports of result lists show it.
QString KelvaneControllerCaption();

// The folder of the help pages installed with programs in programFolder:
// "help" beside them, else the shared data folder "../share/kelvane7/help";
// the first that holds an index.html, cleaned. Empty when neither does.
QString InstalledHelpFolder(const QString& programFolder);

// Base address of the suite's help pages: the file address of the pages
// installed with the running program (of "help" beside it when none are);
// always ends with '/'.
QString KelvaneHelpURL();

// The Int32 that starts every stored result the tool writes; 0 for a number
// outside 0..17 (no tool has the signature 0).
int32_t CurrentSignature(int tool);
