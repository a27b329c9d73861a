#pragma once
// Unit: Logging_utilities (the suite's optional log file)
// The suite's optional log file. Lines are appended only while logging is on,
// a log name is set and a file of that name already exists: the log is never
// created here (the user creates it to ask for a log). Every routine is safe to
// call at any time, also before anything has been set up.
#include <QString>

// True while log lines are to be written; set by the shell from the hub's switch.
extern bool global_keeping_log;

// The log file's name (empty: no log).
void SetLogFilename(const QString& name);
QString GetLogFilename();

// Appends the line and CR LF, UTF-8 encoded, to the existing log file with one
// write; does nothing while logging is off, the name is empty or no such file
// exists. Failures are silent: logging never disturbs the work it records.
void AddToLogFile(const QString& line);
