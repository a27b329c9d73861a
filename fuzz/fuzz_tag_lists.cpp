// Tag lists: a user's tag file (keep, exclude and entity grammars) and a copy file.
#include "list_kinds.h"
#include "kv_fuzz_support.h"
#include "tag_lists.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Global_run_without_error_messages = true; // no questions in a fuzz run
    const QString name = kv::fuzz::writeInput(data, size, ".txt");
    // Three lists read the same file, each with its own grammar, so one input reaches the keep,
    // exclude and entity parsing.
    TTagsToKeepList keep(0x809, 1252);
    keep.ReadFromUserSpecifiedFile(name);
    TTagsToDeleteList exclude(0x809, 1252);
    exclude.ReadFromUserSpecifiedFile(name);
    TTagsToTranslateList entities(0x809, 1252);
    entities.ReadFromUserSpecifiedFile(name);
    // The same bytes as each list's copy file.
    for (TBaseSwapList* list : { static_cast<TBaseSwapList*>(&keep), static_cast<TBaseSwapList*>(&entities) }) {
        // The input bytes overwrite each list's copy file before LoadFromTempFile reads it. Only
        // keep and entities are fed this way, and a list whose file cannot be opened is skipped.
        QFile f(list->TempFilename());
        if (f.open(QIODevice::WriteOnly)) {
            f.write(reinterpret_cast<const char*>(data), qint64(size));
            f.close();
            list->LoadFromTempFile();
        }
    }
    return 0;
}

void kvFuzzMakeSeeds(const QString& dir)
{
    // A comment line, a tag with a quoted colour and a description, two tags on one line, and a
    // last line ending in a bare newline.
    kv::fuzz::writeSeed(dir, "keep.txt",
        "; tags\r\n<b> /colour=\"Red ON Cream\" /description \"bold, strong\"\r\n<p>, </p> /play media\n");
    kv::fuzz::writeSeed(dir, "entities.txt", "&amp; &\n&euro; #8364\n&x; {x41\n");
    // The list writes its own copy file holding one stored tag, so one seed has the real layout.
    // If SavedToTempfile fails, no copy seed is written.
    TTagsToKeepList keep(0x809, 1252);
    TStoredTagRec r;
    r.tag = "<s>";
    r.description = "section";
    keep.items.push_back({ r });
    if (keep.SavedToTempfile())
        kv::fuzz::writeSeed(dir, "copy.dat", [&] {
            QFile f(keep.TempFilename());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }());
}
