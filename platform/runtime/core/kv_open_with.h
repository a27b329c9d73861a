#pragma once
// Opening a file in the user's own program and an address in the user's browser.
// Nothing goes through a shell: the desktop's opener is handed one argument.
#include <QString>

#include <functional>

namespace kv {

struct OpenRequest {
    enum class Kind { Edit, Visit, Mail };
    Kind kind = Kind::Edit;
    QString target; // the absolute file name, or the address (mailto: for Mail)
    QString folder; // the folder to start the program in (Edit only; may be empty)
};

// Test hook: while a handler is set, accepted requests go to it instead of the
// desktop, and its answer is returned. An empty handler restores the desktop.
// Returns the handler set before.
using OpenWithHandler = std::function<bool(const OpenRequest&)>;
OpenWithHandler setOpenWithHandler(OpenWithHandler handler);

} // namespace kv

// Opens an existing file with the user's program for it, the program starting in
// `startFolder` when that is an existing folder. False for an empty name, a name
// that is not an existing file, or when nothing could be started.
bool TryToEdit(const QString& fileName, const QString& startFolder = QString());
// The form that names the asking window; the window does not change what happens.
bool TryToEdit(int ownerWindow, const QString& fileName, const QString& startFolder = QString());

// False when the desktop is known to name no program for the file's type (its opener
// would start and then open nothing); true when it names one or cannot be asked.
bool DesktopNamesAProgramFor(const QString& fileName);

// Opens an http, https or file address in the user's browser. False for anything
// else, or when nothing could be started.
bool TryToVisit(const QString& address);

// Opens a "mailto:" address (scheme in any case, with an address after it) in
// the user's mail program. False for anything else, or when nothing could be
// started.
bool TryToMail(const QString& address);
