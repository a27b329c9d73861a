#pragma once
// Named suite locks: a program that runs once per user holds a lock file, named
// after the lock, in the user's private runtime folder, and others ask whether
// it is held. A lock exists exactly while some process holds the file locked;
// a file left behind by a program that ended is no lock.
#include <QString>

// The lock the controller holds while it runs; programs that start the
// controller themselves ask for it first.
inline constexpr char16_t kKelvaneToolsMutexName[] = u"Kelvane Tools mutex";

// The handle of the named lock when another holder has it, 0 when it does not
// exist. A non-zero handle is a descriptor that stays open for the program's
// life (the caller may close it with SuiteMutexRelease).
int SuiteMutexExists(const QString& name);

// Takes the named lock (creating its file); the handle, or 0 when it could not
// be taken because another process holds it or the file cannot be made.
int SuiteMutexCreate(const QString& name);

// Closes a handle of either call (a held lock is released).
void SuiteMutexRelease(int handle);

// The lock file of a name (for the documentation and tests).
QString SuiteMutexFileName(const QString& name);
