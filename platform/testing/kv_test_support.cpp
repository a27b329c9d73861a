/*
 * Creates scratch folders under the system temp path and reads or writes whole files for the
 * tests.
 */
#include "kv_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace kv::test {

ScratchDir::ScratchDir()
{
    QTemporaryDir dir(QDir::tempPath() + "/kvtest-XXXXXX");
    // The folder outlives this QTemporaryDir; the ScratchDir destructor removes it instead.
    dir.setAutoRemove(false);
    path_ = dir.path();
}

ScratchDir::~ScratchDir()
{
    if (!path_.isEmpty())
        QDir(path_).removeRecursively();
}

QByteArray readAll(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool writeAll(const QString& fileName, const QByteArray& bytes)
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as failure, and so does a file that cannot be opened.
    return f.write(bytes) == bytes.size();
}

} // namespace kv::test
