// The languages file, which any program of the suite reads at start-up.
#include "suite_languages.h"
#include "kv_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString name = kv::fuzz::writeInput(data, size, ".ini");
    TLinguaKvane list;
    (void)list.LoadedFromFile(name);
    return 0;
}

void kvFuzzMakeSeeds(const QString& dir)
{
    // A file written by the suite itself: the languages a fresh list starts with.
    TLinguaKvane list;
    list.SavedToFile(dir + QStringLiteral("/written.ini"));
}
