#pragma once
// Shared set-up of the libFuzzer targets.
//
// Every target gets a fresh KELVANE_HOME below the temporary folder (so no
// target ever touches a real user folder) and a Qt core application. A target
// may define kvFuzzMakeSeeds(dir): "fuzz_NAME --make-seeds DIR" then writes
// seed files made by the suite's own writers into DIR and exits, so seeds stay
// valid when a layout changes. scripts/fuzz calls it before each run.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace kv::fuzz {

// The data as a file of its own (the same name for every input of a run), for
// readers that take a file name. The name ends in suffix.
QString writeInput(const uint8_t* data, size_t size, const char* suffix);

// Writes bytes to dir/name; false when it cannot.
bool writeSeed(const QString& dir, const QString& name, const QByteArray& bytes);

} // namespace kv::fuzz

// Defined by a target that makes its own seeds.
void kvFuzzMakeSeeds(const QString& dir);
