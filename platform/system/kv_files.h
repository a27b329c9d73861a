#pragma once
// The safe file layer: atomic saves, renames that never replace, names taken
// from file content made harmless, the private exchange folder, and the small
// file services (temporary path, copy, move, delete) the programs call by their
// Windows names.
#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace kv {

// Writes `bytes` to `path` through a temporary file in the same folder that
// replaces the target only once everything is written and on the disk. The
// temporary is named for the target and this process (kv::createTemporaryFor),
// and what a killed save of the same file left there is removed first. On failure
// the old file (if any) is left as it was, false is returned and `error` (when
// given) says why. A final name that is a symbolic link (dangling or not) is
// refused: no save ever writes through a link to wherever it points.
bool saveFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// The same save written piece by piece, for output made as a long task runs:
// the pieces go into the temporary file as they come, and the target is
// replaced only by commit(). Dropping the writer without commit() leaves the
// old file (if any) as it was.
class AtomicFileWriter {
public:
    AtomicFileWriter();
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Starts the temporary file for `path`; false (and error()) when it cannot,
    // or when `path` is a symbolic link (dangling or not).
    bool open(const QString& path);
    // Appends bytes; false once anything failed (later writes do nothing).
    bool write(const QByteArray& bytes);
    bool write(const char* data, qint64 n);
    // The temporary file itself, for writers that go back to patch what they
    // wrote (a header completed at the end): random access, positioned where
    // write() would go on. Null when the writer is not open or has failed.
    // Once long, what is written through it goes to the file on a thread of
    // its own, in order, while the caller makes what follows: a write that
    // fails there makes a later write, or commit(), fail.
    QIODevice* device();
    // Writes what is pending, waits until the file's bytes are on the disk
    // (fsync) and replaces the target; false when anything failed. A long file
    // is handed to the disk piece by piece while it is written, so that the
    // wait here is short.
    bool commit();
    // Drops the temporary file.
    void cancel();
    // Why the save failed: "Could not save <path>: <reason>".
    QString error() const { return error_; }

private:
    bool flushPending();
    bool writeThrough(const char* data, qint64 n);
    bool fail(const QString& why);

    struct File;
    File* file_ = nullptr;
    QString path_;
    QByteArray pending_;
    QString error_;
    bool failed_ = false;
};

// Writes all `size` bytes to the descriptor (a write cut short by a signal goes on); false
// with errno set when the writing failed.
bool writeFully(int fd, const char* data, size_t size);

// Puts the renames and removals done in the folder that holds `path` on the
// disk (fsync of the folder), so that a file put in place by rename is still
// there after a power cut.
void syncFolderOf(const QString& path);

// Renames `from` to `to` only when `to` does not exist yet: an existing target
// (file, folder or link) is never replaced. False when the rename did not happen.
bool renameNoReplace(const QString& from, const QString& to);

// True when something stands at `path` itself: a file, a folder, a special
// file or a symbolic link, also one that leads nowhere. The test for "is this
// name free" before anything is written there.
bool nameTaken(const QString& path);

// True when `path` itself is a symbolic link (dangling or not).
bool isSymbolicLink(const QString& path);

// True when both names exist and lead (through links) to the same file.
bool sameFile(const QString& a, const QString& b);

// Turns a name taken from file content (a language code, a title, a word) into a
// single harmless file name: path separators, control characters and lone
// surrogates become '_', leading '.' and '-' become '_', the result is cut (at a
// character boundary) to `maxBytes` bytes of UTF-8, and an empty result is "_".
// Pass a smaller `maxBytes` to leave room for an extension added afterwards.
QString sanitiseFileName(const QString& name, int maxBytes = 255);

// `folder` + '/' + `name`, cleaned, when that lies strictly inside `folder`;
// an empty string when `name` is empty, absolute, or climbs out with "..".
// The check is on the names; links inside the folder are not followed.
QString pathInside(const QString& folder, const QString& name);

// The private per-user folder (mode 0700) for files the suite's programs hand
// to each other; empty when it cannot be made.
QString exchangeFolder();

} // namespace kv

// The exchange folder with a trailing '/' (the programs' "temporary path").
QString GetTempPathW();

// Copies the bytes, permission bits and modification time of the file `src` to
// `dst`. The copy is written under a temporary name in `dst`'s folder
// (kv::createTemporaryFor; a dead process's leftovers for `dst` are removed
// first) and renamed into place, so `dst` is never left half-written. With `failIfExists` an
// existing `dst` makes it fail and stays untouched; otherwise it is replaced.
bool CopyFileW(const QString& src, const QString& dst, bool failIfExists);

// Moves a file or folder to `dst`, which must not exist yet. Across file systems
// a file is copied and the source deleted; when the source cannot be deleted the
// copy is removed again and false returned.
bool MoveFile(const QString& src, const QString& dst);

// Deletes a file (or a link, not what it points to); false for folders and
// missing files.
bool DeleteFile(const QString& path);

// The name an older file is kept under when it is replaced: the same folder and
// name with the last extension replaced by ".bak" ("a.details.txt" ->
// "a.details.bak").
QString BackupFileName(const QString& path);

// Makes `path` ready to be replaced by a new version, keeping the old one: when
// a file stands at `path` it is copied (bytes, permissions and date) to
// BackupFileName(path), replacing an older backup. True when `path` may now be
// written: nothing stood there, or the backup is made. False, with `error`,
// when `path` or the backup name is a symbolic link (dangling or not) or
// something other than a regular file, or the copy failed; nothing is then
// changed. `backup` receives the backup's name when one was made.
bool OKToOverwriteWithBackup(const QString& path, QString* backup = nullptr, QString* error = nullptr);
