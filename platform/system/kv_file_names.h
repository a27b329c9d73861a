#pragma once
// File names as the file system holds them, and opening files without ever blocking.
//
// A Linux file name is a string of bytes; most are UTF-8, but a name copied from an old
// archive or another system may not be. Such a name is carried in a QString with each byte
// that is not part of valid UTF-8 held as the lone low surrogate U+DC00 + byte (U+DC80 to
// U+DCFF; valid UTF-8 never decodes to a lone surrogate), so the name goes back to exactly
// its bytes:
//
//     const QString name = kv::decodeFileName(entry->d_name);   // from readdir
//     ::open(kv::encodeFileName(name).constData(), ...);        // the same bytes again
//
// Qt's own file classes cannot open such a name (they encode names as UTF-8); code that may
// be handed one opens it through openRegularFile() or the byte name. displayFileName()
// writes a name for people: such bytes as "\xNN", control characters (a newline, a TAB)
// as "\n", "\t" or "\xNN", so a name can never break a line of a list or a results file.
// The text around such names may go through it whole (a report line, a status message).
//
// openRegularFile() opens a file for reading only when it is a regular file: its type is
// tested before it is opened (lstat, and stat through a link), and it is opened with
// O_NONBLOCK and tested again on the descriptor, so a pipe, socket or device put where a
// file is expected fails at once with a reason instead of blocking the program.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

class QFile;

namespace kv {

QString decodeFileName(const QByteArray& bytes);
QByteArray encodeFileName(const QString& name);
// True when the name holds bytes that are not UTF-8 (escaped as above).
bool hasRawBytes(const QString& name);
QString displayFileName(const QString& name);

// True when something (a file, a folder, a link, even a dangling one) has this name.
bool existsNoFollow(const QString& path);
// Makes the folder and any missing folders above it, by their byte names; true when it is
// a folder afterwards.
bool makePath(const QString& folder);

// The descriptor of the regular file `path` opened read-only (blocking again once open), or
// -1 with `error` set ("not a regular file" for pipes, sockets, devices and folders).
int openRegularFileDescriptor(const QString& path, QString* error = nullptr);
// The same, handed to `file`, which then owns the descriptor.
bool openRegularFile(QFile& file, const QString& path, QString* error = nullptr);

// Temporary files of a long run are named "<prefix><process id>-XXXXXX" in the folder they
// are for, so that what a killed run left is known by its name and its process being gone.
// The file `folder`/<prefix><this process id>-XXXXXX, made with mode 0600; its descriptor,
// or -1 with errno set. `path` gets its byte name.
int createRunTemporary(const QString& folder, const QString& prefix, QByteArray& path);
// The permission bits a file the user makes gets: 0666 less the process's umask (0644 under
// the usual umask). A temporary that becomes one of the user's files is given these before
// it takes its name.
uint32_t newFileMode();
// Calls `clear` with the byte name of every regular file of this user in `folder` that a run
// of a process that is gone left under `prefix`: exactly <prefix><process id>-<six letters
// or digits>, never a link; the number of such files.
int forEachLeftRunTemporary(
    const QString& folder, const QString& prefix, const std::function<void(const QByteArray&)>& clear);

// The temporary a file is written under before it replaces `target` by rename:
// "<target's name>.partial-<process id>-XXXXXX" in the target's folder (a very long name is
// cut first, so that the temporary's name still fits). Every writer that replaces a file of
// the user's names its temporaries so, and clears what dead processes left for the same
// target before it writes, so a killed save leaves nothing that the next save keeps.
QString temporaryPrefixFor(const QString& target);
// Makes that temporary, open for reading and writing, with mode 0666 less the umask (the
// mode a new file gets); its descriptor, or -1 with errno set. `path` gets its byte name.
int createTemporaryFor(const QString& target, QByteArray& path);
// Removes the temporaries of `target` whose process is gone (not those of a process still
// running, not a link, nothing of another name); the number removed.
int clearLeftTemporariesOf(const QString& target);

} // namespace kv
