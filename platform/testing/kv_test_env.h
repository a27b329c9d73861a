#pragma once
// Environment variables changed for one scope of a test.
#include <QByteArray>
#include <QtGlobal>

namespace kv::test {

// Restores an environment variable when the scope ends; given a value, sets it
// for the scope (a null value unsets it).
class EnvGuard {
public:
    explicit EnvGuard(const char* name)
        : name_(name)
        , had_(qEnvironmentVariableIsSet(name))
        , value_(qgetenv(name))
    {
    }
    EnvGuard(const char* name, const QByteArray& value)
        : EnvGuard(name)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvGuard()
    {
        if (had_)
            qputenv(name_, value_);
        else
            qunsetenv(name_);
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray value_;
};

} // namespace kv::test
