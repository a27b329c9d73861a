#pragma once
// Boxwright7's file pages without widgets: the dates listing, the run that copies or moves
// files into sub-folders, the batch rename, and the search for files with holes. The window
// (boxwright_window.h) finds the files with its folder iterators, asks the user, and hands the
// files found to these classes; tests drive them directly.
//
// Nothing here replaces a file: copies, moves and renames go through the runtime's
// no-replace routines (kv_file_batch.h), and every problem with one file becomes a result line
// while the run goes on.
#include "kv_file_batch.h"
#include "kv_file_dates.h"
#include "kv_file_iterator.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>

// ---------------------------------------------------------------- Dates

// "yyyy MM dd hh" of a moment (taken as it stands; callers pass UTC).
QString DateHourKey(const QDateTime& moment);

// "Show file Dates && Times": how many files were last written in each hour, and the gaps of
// more than four days between those hours.
class TDatesAndTimesListing {
public:
    // Counts the file's last-write hour (UTC); a file whose time cannot be read becomes a
    // result line of its own.
    void AddFile(const QString& fullName);
    void AddKey(const QString& key);
    // The upper-cased gaps heading, the gap lines and an empty line (only when there are gaps),
    // then every hour as key TAB "(count)", then the unreadable files.
    QStringList Lines() const;

    std::map<QString, int64_t> counts;
    QStringList unreadable;
};

// "Make list using Mask": the line of one file and the date read from its name.
struct TDateFromNameLine {
    QString fullName; // the file's name as found
    QString line; // the name (shown escaped: kv::displayFileName), TAB, the date
    bool hasDate = false;
    TDateFromName date;
    // True when the file's date is to be set (a date from 1970 on).
    bool settable() const { return hasDate && date.year >= 1970; }
};
TDateFromNameLine DateLineFromFileName(const QString& mask, const QString& fullName, TCenturyChoice century);

// ---------------------------------------------------------------- Move files

struct TMoveSettings {
    QString sourceFolder;
    QString destination; // the source folder when empty
    QString workingTemplate; // "as explained": before the first "*"; else the whole template
    bool asExplained = true;
    bool copy = true;
    QStringList masksFromFile; // the accepted lines of a template file, when one is named
};

class TMoveToSubFoldersRun {
public:
    // Folder by folder over the files found; a stop request takes effect at the next folder.
    void Run(const TFileAndDirIterator& found, const TMoveSettings& settings);

    std::function<void(const QString& text)> Status;
    std::function<void(int overallPercent, int currentPercent)> Progress; // -1: unchanged
    std::function<bool()> StopRequested;

    int64_t done = 0; // files copied or moved
    int64_t notDone = 0; // target taken, unusable name, or refused by the file system
    QStringList problems; // one line per file not done
};

// ---------------------------------------------------------------- Rename

class TRenameRun {
public:
    // Renames the files found, numbering from `startNumber`. Returns the memo lines: one per
    // file, "old name -> new name" or why it was not renamed, then "Finished".
    QStringList Run(const TFileAndDirIterator& found, const TRenameSettings& settings, int startNumber);

    std::function<void(int overallPercent)> Progress;
    std::function<bool()> StopRequested;

    int64_t renamed = 0;
    // The full names before and after, of every file renamed, in order.
    QList<QPair<QString, QString>> renames;
    static constexpr int kLastNumber = 50000;
};

// Writes down the names before and after of one rename run, so that every run can be traced
// (and undone by hand) after the memo is gone: a file of its own per run in `folder`, named
// "renamed files <date> <time>.txt" after `when` (" (2)", " (3)" ... when that name is taken;
// an earlier run's list is never replaced), UTF-16LE with a byte-order mark, one "old TAB new"
// line per file. Saved through the atomic writer, so a link at the name is refused. The name
// written, or an empty string with the reason in `error`.
QString SaveRenameList(const QString& folder, const QDateTime& when,
    const QList<QPair<QString, QString>>& renames, QString* error = nullptr);

// ---------------------------------------------------------------- Find holes

// What one file holds. The file is streamed and read only up to its first zero unit, so any
// size takes constant memory.
struct THoleCheck {
    bool readable = false;
    QString error;
    int64_t size = 0;
    int64_t bytesRead = 0;
    bool utf16 = false;
    int unitSize = 1;
    int64_t unitsBeforeZero = 0;
    bool hasHole = false;
    int percent = 0; // share of the file before the hole
    QString context; // up to 50 characters before the hole
};
THoleCheck CheckFileForHole(const QString& fileName);

// The answers to "this file has a hole": in the question's own terms, Yes means skip it.
enum class THoleAnswer { YesOrOk, NoOrCancel, YesToAll, NoToAll, Closed };

// The run-wide asking state: whether to ask, and the answer taken for all later files.
class THoleQuestionState {
public:
    bool asking = true;
    // The skip decision for one answer; updates the asking state. A closed box skips.
    bool skipFor(THoleAnswer answer);
    // The decision forced by an earlier "to all", when the question is no longer asked.
    bool forcedSkip() const { return forcedSkip_; }

private:
    bool forcedSkip_ = false;
};

class THolesRun {
public:
    bool deleteAllFound = false;
    bool confirmFirst = true;
    // Asks about one file with a hole; the answer in the question's terms.
    std::function<THoleAnswer(const QString& fileName, int percent, const QString& context)> Ask;
    // Deletes a file; the runtime's DeleteFile unless a test replaces it.
    std::function<bool(const QString& fileName)> Delete;

    // Starts a run over `filesFound` files; returns the first report line.
    QString Start(int64_t filesFound);
    // Checks one file; returns its report lines (none for a file without a hole).
    QStringList ProcessFile(const QString& fullName);
    // The closing lines.
    QStringList FinishLines() const;

    int64_t holes_deleted = 0;
    int64_t holes_skipped = 0; // files with holes (or empty) not deleted, deletes that failed
    int64_t unreadable = 0;
    int64_t empty_kept = 0; // empty files listed but not deleted: not "without holes" either
    int64_t files_found = 0;
    THoleQuestionState question;
};
