/*
 * Loads a user-named plug-in and looks up one export, recording the first failure as a readable
 * message in error_ instead of throwing; handle_ and fn_ stay null from that failure on, and the
 * destructor closes only a handle that was opened.
 */
#include "kv_user_library.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace kv {

TUserLibrary::TUserLibrary(const QString& path, const char* symbol, const QString& what)
{
    const QFileInfo fi(path);
    if (path.isEmpty() || !fi.isAbsolute()) {
        error_ = QStringLiteral("%1 must be named by its full path: \"%2\".").arg(what, path);
        return;
    }
    if (!fi.isFile()) {
        error_ = QStringLiteral("%1 \"%2\" does not exist.").arg(what, path);
        return;
    }
    // RTLD_NOW resolves every undefined symbol at load, so a plug-in with missing dependencies
    // fails here with dlerror's reason rather than later at call time.
    handle_ = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        error_ = QStringLiteral("%1 \"%2\" could not be loaded: %3").arg(what, path, QString::fromLocal8Bit(why ? why : ""));
        return;
    }
    fn_ = dlsym(handle_, symbol);
    if (!fn_)
        error_ = QStringLiteral("%1 \"%2\" has no %3.").arg(what, path, QString::fromLatin1(symbol));
}

TUserLibrary::~TUserLibrary()
{
    if (handle_)
        dlclose(handle_);
}

} // namespace kv
