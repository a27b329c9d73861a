#pragma once
// Finding files in a folder tree by name masks, and walking them.
//
// Masks follow the rules users know from Windows file specifications:
//   - a list of masks separated by ";" ("*.txt;*.xml;baby??.doll"), blanks around each trimmed;
//   - case-insensitive; "*" matches any run of characters, "?" exactly one;
//   - a mask that ends in ".*" also matches names without that last part, so "*.*" matches
//     names without a dot and "notes.*" matches "notes";
//   - an empty list matches every name.
//
// TFileAndDirIterator finds the files of a head folder (and, when asked, of its sub-folders)
// whose names match the mask, folder by folder, then hands each to the caller:
//
//     TFileAndDirIterator it;
//     it.RootFolder = "/home/me/texts";
//     it.FileMask = "*.txt";
//     it.SearchSubFolders = true;
//     it.OnProcessingAFile = [&](const QString& full, const TSearchRec& rec) { ... };
//     if (it.IterateFindingFiles() > 0)
//         it.ProcessAllFilesFound();
//
// Guarantees: folders come head folder first, then each sub-folder before its own
// sub-folders, all in name order (case-insensitive code-unit order, ties by exact code units);
// the files of a folder in the same order. Names starting with "." are hidden and skipped,
// as are symbolic links (to files or folders) and special files (pipes, sockets, devices), so
// the walk never leaves the head folder and never blocks on a pipe. Names that are not valid
// UTF-8 are found too, carried with their bytes escaped (kv::decodeFileName); pass them to
// kv::openRegularFile or the byte name, never to Qt's file classes. Only folders holding at
// least one file found are kept. When ReadZipFiles is on, every ".zip" file is opened and its
// members are listed in place of the archive (see TSearchRec); member names with "..", an
// absolute path, a backslash or a control character, hidden members and members larger
// than ZipMemberSizeCap are left out. The walk stops between files when RequestStop() is
// called or a callback answers false.
#include "kv_dates.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace kv {

// The masks of a ";"-separated list, trimmed, empty ones dropped.
QStringList SplitMaskList(const QString& masks);
// True when `name` matches the one mask `mask` (no ";" handling).
bool MatchesOneMask(const QString& name, const QString& mask);
// True when `name` (a name without folder) matches any mask of the ";"-separated list; an
// empty list matches everything.
bool MatchesMask(const QString& name, const QString& masks);
// True when no mask of the list names a folder: no "/", "\" and no "..". The pages refuse
// other masks before they search, so no mask can reach outside the chosen folder.
bool IsSafeMaskList(const QString& masks);

// Reads one member of a zip archive whole. False (and `error` says why) when the archive or
// member cannot be read, or the member is larger than `sizeCap` bytes.
bool ReadZipMember(const QString& archive, const QString& member, QByteArray& bytes, int64_t sizeCap,
    QString* error = nullptr);

} // namespace kv

// What the iterator knows of one file found.
struct TSearchRec {
    QString Name; // the name without folder (a zip member's path inside its archive)
    int64_t Size = 0; // in bytes (a zip member's uncompressed size)
    kv::TDateTime Time = 0; // last write, local time
    QString ZipArchive; // the archive's full name when the file is a zip member, else empty
    QString ZipMember; // the member's name inside the archive, else empty
    bool isZipMember() const { return !ZipArchive.isEmpty(); }
};

// The files found in one folder (or one zip archive), in name order.
class TFolderful {
public:
    QString fGetDirName() const { return dir_; }
    int fGetTotalFiles() const { return int(files_.size()); }
    // Full name: folder + "/" + name. A zip member's full name is archive + "/" + member.
    QString fGetAFullname(int i) const;
    QString fGetAShortName(int i) const;
    const TSearchRec& fGetSearchRec(int i) const { return files_.at(size_t(i)); }

private:
    friend class TFileAndDirIterator;
    QString dir_;
    std::vector<TSearchRec> files_;
};

class TFileAndDirIterator {
public:
    // ---- Settings ----
    QString RootFolder; // the head folder
    QString FileMask = "*.*"; // ";"-separated masks
    bool SearchSubFolders = false;
    bool ReadZipFiles = false;
    int64_t ZipMemberSizeCap = int64_t(512) * 1024 * 1024;

    // ---- Events ----
    // Called by ProcessAllFilesFound for each file, in order.
    std::function<void(const QString& fullName, const TSearchRec& rec)> OnProcessingAFile;
    // Called by ProcessAllFilesFound before the files of each folder (or zip archive): the
    // folder, its number (from 0), how many files found in it, and how many folders in all.
    std::function<void(const QString& folder, int n, int filesWithin, int outOf)> OnProcessingAFolder;
    // Called when the share of files processed (0-100) changes; false stops the walk.
    std::function<bool(int percent)> OnFilesProgress;
    // Called before each folder is searched; false stops the search.
    std::function<bool(const QString& folder)> OnSearchingFolder;

    // Forgets the files found and any stop request.
    void Clear();
    // Finds the files; returns how many were found (0 when the head folder is missing).
    int64_t IterateFindingFiles();
    // Hands every file found to OnProcessingAFile until the walk is stopped.
    void ProcessAllFilesFound();
    // Stops the search or the walk before the next file or folder.
    void RequestStop() { stopRequested_ = true; }
    bool StopRequested() const { return stopRequested_; }

    int64_t fGetTotalFilesFound() const { return total_; }
    int fGetTotalFolders() const { return int(folders_.size()); }
    const TFolderful& fGetOneFolderful(int index) const { return folders_.at(size_t(index)); }
    // Every file's full name, in order.
    QStringList AllFullNames() const;

private:
    void searchFolder(const QString& folder, const QStringList& masks);
    void addZipMembers(const QString& archive, const QStringList& masks);

    std::vector<TFolderful> folders_;
    int64_t total_ = 0;
    bool stopRequested_ = false;
};
