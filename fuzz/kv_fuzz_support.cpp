/*
 * Sets up each libFuzzer target before its first input. LLVMFuzzerInitialize points KELVANE_HOME
 * at a new temporary folder and picks the offscreen Qt platform unless one is already set. It then
 * creates the Qt core application. Given --make-seeds DIR, it instead writes seeds through the
 * target's kvFuzzMakeSeeds and exits. writeInput writes every input into that same temporary
 * folder.
 */
#include "kv_fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// A target without seeds of its own leaves this undefined.
__attribute__((weak)) void kvFuzzMakeSeeds(const QString&) { }

namespace {
// Both are created once in LLVMFuzzerInitialize and never freed. writeInput reads home, so it must
// not run before initialisation.
QTemporaryDir* home = nullptr;
QCoreApplication* app = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    home = new QTemporaryDir;
    if (!home->isValid()) {
        std::fprintf(stderr, "fuzz: no temporary folder\n");
        std::exit(1);
    }
    qputenv("KELVANE_HOME", home->path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // These are static because QCoreApplication keeps references to argc and argv for as long as
    // it lives.
    static int qtArgc = 1;
    static char name[] = "kv_fuzz";
    static char* qtArgv[] = { name, nullptr };
    app = new QCoreApplication(qtArgc, qtArgv);

    // This is checked after the application exists, so the seed writers run with it already
    // created.
    if (*argc >= 3 && std::strcmp((*argv)[1], "--make-seeds") == 0) {
        const QString dir = QString::fromLocal8Bit((*argv)[2]);
        QDir().mkpath(dir);
        kvFuzzMakeSeeds(dir);
        std::exit(0);
    }
    return 0;
}

namespace kv::fuzz {

QString writeInput(const uint8_t* data, size_t size, const char* suffix)
{
    const QString name = home->path() + QStringLiteral("/input") + QString::fromLatin1(suffix);
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    // A zero size skips the write and leaves an empty file, because Truncate has already cleared
    // it.
    if (size && f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        std::abort();
    return name;
}

bool writeSeed(const QString& dir, const QString& name, const QByteArray& bytes)
{
    QFile f(dir + '/' + name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace kv::fuzz
