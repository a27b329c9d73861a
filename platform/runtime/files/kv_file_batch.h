#pragma once
// File routines for batch work on a user's folder tree: sub-folder names from a template,
// template files of masks, copying or moving a file while keeping its place in the tree,
// counting and deleting by masks, and new names from a mask and a template
// (docs/formats.md, "Batch file routines").
//
// Guarantees: nothing is replaced. A copy or move onto a taken name fails and leaves both
// files as they were (moves rename without replacing, and copy then delete across file
// systems). Every name these routines make passes IsSafeSingleName, so it can never hold a
// separator, NUL or control character, or be "." or "..", and nothing is made outside the
// folder the caller chose. The folder walks follow no symbolic link.
#include "kv_file_dates.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace kv {
// True when `name` can be one file or folder name: not empty, not "." or "..", no "/", no NUL
// or other control character, at most 255 bytes of UTF-8.
bool IsSafeSingleName(const QString& name);
} // namespace kv

// The sub-folder name a file gets from the working template (the template's part before its
// first "*"): of the name without its extension, the characters at the positions where the
// template does not hold "?", up to the shorter length. "??AA" on "XY12notes.txt" gives "12".
// Empty when no characters are kept or the result is not a safe name.
QString FolderNameFromTemplate(const QString& fileName, const QString& workingTemplate);

// A string list that keeps only the lines its line check accepts (and as the check left them).
class TBaseAcceptableCheckStringlist {
public:
    virtual ~TBaseAcceptableCheckStringlist() = default;
    // Reads a text file by the suite's reading rule (byte-order mark, UTF-8, else the code
    // page) and keeps the accepted lines. False when the file cannot be read.
    bool LoadFromFile(const QString& fileName, int ansiCodePage = 1252);
    // Adds one line when the check accepts it; true when added.
    bool Add(QString line);
    virtual bool IsAcceptableLine(QString& line) const = 0;

    QStringList Strings;
};

// The masks of a template file: one mask per line, ";" or "//" at the start makes a comment
// line, a later "//" starts a comment, blanks around a mask are trimmed.
class TAcceptableTemplateStringlist : public TBaseAcceptableCheckStringlist {
public:
    static bool IsAcceptableTemplateLine(QString& line);
    bool IsAcceptableLine(QString& line) const override { return IsAcceptableTemplateLine(line); }
};

enum class TCopyMoveOutcome {
    Done,
    TargetTaken, // a file of the target name exists; nothing changed
    Refused, // the names do not allow it (unsafe sub-folder, file outside the source)
    Failed, // the file system refused (reason in `error`)
};

// Copies (`copy`) or moves the file `fullName`, which lies in the tree under `sourceRoot`, to
// destination / (the file's folder relative to sourceRoot) / subFolderName / (its name).
// An empty subFolderName leaves that level out. Folders are made as needed. `target` (when
// given) receives the target's full name.
TCopyMoveOutcome CopyOrMoveAFileRetainingDirStructure(const QString& fullName, const QString& subFolderName,
    const QString& destination, bool copy, const QString& sourceRoot, QString* target = nullptr,
    QString* error = nullptr);

// The files under `root` whose names match the ";"-separated masks (and their sub-folders'
// files when asked), in the folder iterator's order. Returns the number of files.
int64_t ListOfFilesAndDirs(
    const QString& root, const QString& masks, bool subFolders, QStringList* files = nullptr);

struct TDeleteResult {
    int64_t deleted = 0;
    QStringList failed; // files that could not be deleted
    int64_t foldersRemoved = 0;
};

// Deletes the files ListOfFilesAndDirs lists; with subFolders and removeEmptySubFolders, then
// removes every sub-folder of root (never root itself, never a hidden one or a link) that is
// empty afterwards, deepest first.
TDeleteResult DeleteAllFilesOn(
    const QString& root, const QString& masks, bool subFolders, bool removeEmptySubFolders);

// What the rename page asks for.
struct TRenameSettings {
    QString startFolder;
    QString mask; // e.g. "SUN###": prefix, then the number zero-padded to the run of "#"
    QString templ; // "^" keep as date character, "~" drop, any other character keep
    QString oldDateFormat = QStringLiteral("yyyy_mm_dd");
    QString newDateFormat = QStringLiteral("yyyy_mm_dd");
    bool moveByDate = false;
    // The extension (with its dot) for files without one: the mask's, else the template's.
    QString extensionForNamesWithout() const;
};

struct TNewName {
    QString folder; // where the file goes
    QString fullName; // folder + "/" + new name
    TYrMmDyHrMn date; // the date read by the template, zero when none
};

// Builds the new name of the file `nameWithoutExt` + `ownExt` (ownExt with its dot, may be
// empty) lying in `fileFolder`, with the running `number`. Makes no folder. False when no
// name results or the name is not a safe single name.
bool NewNameFromMaskAndTemplate(const TRenameSettings& settings, const QString& fileFolder, int number,
    const QString& nameWithoutExt, const QString& ownExt, TNewName& out);

// Reads the characters of `name` from `position`, as many as `oldFormat` is long, as a date in
// the old format and writes it there in the new format. False (name unchanged) when they do
// not hold a date in that format.
bool ReformatDateInName(
    int position, QString& name, const QString& oldFormat, const QString& newFormat, TYrMmDyHrMn& date);
