/*
 * Works out the suite's root folder from the environment and makes folders private. suiteHome and
 * suiteFolder both go through makePrivateFolder, which creates a missing folder with mode 0700 and
 * accepts only a folder owned by this user.
 */
#include "kv_folders.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace kv {

bool makePrivateFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    QDir dir;
    // Only a folder made here is set to 0700; an existing folder keeps its mode and is checked
    // only for owner and type.
    if (!QFileInfo(path).isDir()) {
        if (!dir.mkpath(path))
            return false;
        ::chmod(QFile::encodeName(path).constData(), 0700);
    }
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

QString suiteHome()
{
    QString home = qEnvironmentVariable("KELVANE_HOME");
    if (home.isEmpty()) {
        QString data = qEnvironmentVariable("XDG_DATA_HOME");
        if (data.isEmpty())
            data = QDir::homePath() + "/.local/share";
        home = data + "/kelvane7";
    }
    home = QDir::cleanPath(home);
    // The result is not checked: the path comes back even when the folder could not be made.
    makePrivateFolder(home);
    return home;
}

QString suiteFolder(const QString& name)
{
    const QString path = suiteHome() + '/' + name;
    return makePrivateFolder(path) ? path : QString();
}

} // namespace kv
