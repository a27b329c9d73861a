#pragma once
// Small helpers shared by the test executables.
#include <QByteArray>
#include <QString>

namespace kv::test {

// A fresh folder below the test's KELVANE_HOME, removed with the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    QString path() const { return path_; }
    QString file(const QString& name) const { return path_ + '/' + name; }

private:
    QString path_;
};

QByteArray readAll(const QString& fileName);
bool writeAll(const QString& fileName, const QByteArray& bytes);

} // namespace kv::test

// Lets GoogleTest print QStrings readably in failure messages.
#include <ostream>
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
