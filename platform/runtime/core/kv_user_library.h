#pragma once
// A plug-in library the user names in the suite's settings (the word-list and
// zudoverance-line plug-ins): loaded only by an absolute path to an existing
// file, with dlopen(RTLD_NOW | RTLD_LOCAL), and closed with the object. It runs
// with the user's rights; nothing else ever names a library to load.
#include <QString>

namespace kv {

class TUserLibrary {
public:
    // Loads the library at path and looks up `symbol`; `what` names the plug-in
    // in the error ("The word plug-in").
    TUserLibrary(const QString& path, const char* symbol, const QString& what);
    ~TUserLibrary();
    TUserLibrary(const TUserLibrary&) = delete;
    TUserLibrary& operator=(const TUserLibrary&) = delete;

    // The export, null when the library or the symbol could not be had.
    void* Function() const { return fn_; }
    const QString& Error() const { return error_; }

private:
    void* handle_ = nullptr;
    void* fn_ = nullptr;
    QString error_;
};

} // namespace kv
