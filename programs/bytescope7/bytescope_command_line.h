#pragma once
// Unit: parameter_handling (Bytescope7's command line)
// Bytescope7's command line: the file to open, and an optional log.
//
// Parameters are taken in order from a position kept between calls, so a
// second call goes on where the first stopped. "/log" takes the next parameter
// as the log file when there is one, else "KVlog.txt" in the user's read/write
// folder; the log file is created when missing, never through a symbolic link,
// and logging starts a new section in it. A two-character parameter starting
// with "-", "/" or "\" (other than "//" and "\\") is a switch; its letter, upper
// case only, sets a flag below. A tool's short file name sets tool_wanted. All
// other parameters are joined by single spaces into formatted_params, so a file
// name with spaces given unquoted comes back whole.
#include <QString>
#include <QStringList>

#include <cstdint>

enum : uint16_t {
    kParamLog = 0x0001,
    kParamTool = 0x0004,
    kParamC = 0x0008,
    kParamK = 0x0010,
    kParamW = 0x0020,
    kParamI = 0x0040,
    kParamG = 0x0080,
    kParamF = 0x0100,
    kParamY = 0x0200, // set with kParamF by Y; F alone clears it
};

struct TKVParamsFound {
    QString formatted_params;
    QString logfilename;
    uint16_t parms_found = 0;
    uint8_t tool_wanted = 17;
};

// Parses the program's own parameters (the application's arguments after the
// program's name).
void ParseCommandLine(TKVParamsFound& found);
// Parses `params` from `position` on (advanced past every non-empty parameter).
void ParseCommandLine(TKVParamsFound& found, const QStringList& params, int& position);

namespace kv {
// The log file named by "/log" without a file: the user's folder + "KVlog.txt".
QString defaultCommandLineLogName();
// Makes sure the log file exists as a plain file without following a link;
// false when it is a link, not a plain file, or cannot be created.
bool prepareLogFile(const QString& path);
} // namespace kv
