// Bytescope7's colours file, as any file of that name may hold.
#include "bytescope_colours.h"
#include "kv_fuzz_support.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString name = kv::fuzz::writeInput(data, size, ".colours");
    static TCharacterColours fore, back;
    SetDefaultColourTables(fore, back);
    (void)LoadColourTables(fore, back, name);
    // Saving keeps whatever followed the tables.
    if (SaveColourTables(fore, back, name)
        && QFile(name).size() != std::max<int64_t>(kv::kColoursFileBytes, int64_t(size)))
        __builtin_trap();
    return 0;
}

void kvFuzzMakeSeeds(const QString& dir)
{
    static TCharacterColours fore, back;
    SetDefaultColourTables(fore, back);
    const QString whole = dir + QStringLiteral("/defaults.colours");
    SaveColourTables(fore, back, whole);
    kv::fuzz::writeSeed(dir, "short.colours", QByteArray(100, '\x7F'));
}
