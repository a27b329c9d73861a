#pragma once
// Where the suite keeps its files. Every folder derives from $KELVANE_HOME when
// it is set, else from $XDG_DATA_HOME/kelvane7 (~/.local/share/kelvane7).
#include <QString>

namespace kv {

// The suite's root folder for this user; created (mode 0700) when missing.
QString suiteHome();

// A sub-folder of the suite's root, created (mode 0700) when missing.
// Returns an empty string when it cannot be created.
QString suiteFolder(const QString& name);

// Creates a folder and its parents with mode 0700; true when it exists afterwards
// as a folder owned by this user.
bool makePrivateFolder(const QString& path);

} // namespace kv
