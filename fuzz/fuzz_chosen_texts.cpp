// A chosen-texts file and a plain list of texts.
#include "chosen_texts_exchange.h"
#include "kv_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TKVFileDetails list(false, 0);
    // The same bytes are read into one list twice, as a chosen-texts file and then under a ".txt"
    // name as a plain list of texts.
    list.ReadChosenFromFile(kv::fuzz::writeInput(data, size, ".chosen_texts"));
    list.ReadChosenFromFile(kv::fuzz::writeInput(data, size, ".txt"));
    return 0;
}

void kvFuzzMakeSeeds(const QString& dir)
{
    TKVFileDetails list(false, 0);
    TChosenFile_BaseRec r;
    r.name = "a.txt";
    r.size = 10;
    r.jumps = { 4, 8 };
    list.AddedAFile(r, "/corpus");
    r.name = "m.txt";
    // The second entry reuses r, so it keeps the first entry's size and jumps and adds only a zip
    // member number.
    r.zipMember = 2;
    list.AddedAFile(r, "/corpus/z.zip/in");
    list.fNotes << "a note";
    list.SaveAllChosenToFile(dir + "/two.chosen_texts");
}
