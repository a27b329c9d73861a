// The HTML entity file as a user may write it.
#include "html_entities.h"
#include "kv_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString name = kv::fuzz::writeInput(data, size, ".txt");
    TEntityRecList table;
    try {
        (void)table.LoadedFromFile(name);
    } catch (const std::runtime_error&) {
        // A read error is reported by throwing; that is an answer, not a fault.
    }
    return 0;
}

void kvFuzzMakeSeeds(const QString& dir)
{
    using kv::fuzz::writeSeed;
    writeSeed(dir, "ansi.txt", QByteArray("&amp 38\r\n&eacute; $E9\r\n; comment\r\n&euro 0x20AC\r\n"));
    writeSeed(dir, "utf16.txt",
        QByteArray("\xFF\xFE&\0n\0b\0s\0p\0 \0"
                   "1\0"
                   "6\0"
                   "0\0",
            20));
}
