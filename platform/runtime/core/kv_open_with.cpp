#include "kv_open_with.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>

namespace {

kv::OpenWithHandler& handler()
{
    static kv::OpenWithHandler h;
    return h;
}

// Hands an accepted request to the test hook, the desktop services of a GUI
// program, or the desktop's opener started directly (no shell) otherwise.
bool launch(const kv::OpenRequest& request, const QUrl& url)
{
    if (handler())
        return handler()(request);
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QDesktopServices::openUrl(url);
    // The argument is an absolute path or an address with a scheme, so it can
    // never be taken for an option of the opener.
    const QString argument = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
    return QProcess::startDetached(QStringLiteral("xdg-open"), { argument }, request.folder);
}

} // namespace

namespace kv {

OpenWithHandler setOpenWithHandler(OpenWithHandler h)
{
    OpenWithHandler previous = std::move(handler());
    handler() = std::move(h);
    return previous;
}

} // namespace kv

bool TryToEdit(const QString& fileName, const QString& startFolder)
{
    if (fileName.trimmed().isEmpty())
        return false;
    const QFileInfo info(fileName);
    if (!info.isFile())
        return false;
    kv::OpenRequest request;
    request.kind = kv::OpenRequest::Kind::Edit;
    request.target = info.absoluteFilePath();
    if (!startFolder.isEmpty() && QFileInfo(startFolder).isDir())
        request.folder = QDir(startFolder).absolutePath();
    return launch(request, QUrl::fromLocalFile(request.target));
}

bool TryToEdit(int ownerWindow, const QString& fileName, const QString& startFolder)
{
    (void)ownerWindow;
    return TryToEdit(fileName, startFolder);
}

bool DesktopNamesAProgramFor(const QString& fileName)
{
    const QString type = QMimeDatabase().mimeTypeForFile(fileName).name();
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), { QStringLiteral("query"), QStringLiteral("default"), type });
    // The desktop answers at once; one that does not is left to try the opener.
    if (!query.waitForStarted(3000))
        return true;
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished();
        return true;
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return true;
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

bool TryToVisit(const QString& address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (url.host().isEmpty())
            return false;
    } else if (scheme != QLatin1String("file") || url.toLocalFile().isEmpty()) {
        return false;
    }
    kv::OpenRequest request;
    request.kind = kv::OpenRequest::Kind::Visit;
    request.target = url.toString(QUrl::FullyEncoded);
    return launch(request, url);
}

bool TryToMail(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("mailto") || url.path().isEmpty())
        return false;
    kv::OpenRequest request;
    request.kind = kv::OpenRequest::Kind::Mail;
    request.target = url.toString(QUrl::FullyEncoded);
    return launch(request, url);
}
