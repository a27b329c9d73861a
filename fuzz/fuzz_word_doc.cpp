// Word 97-2003 documents: compound file, information block, piece table and
// paragraph properties.
#include "word_doc_reader.h"
#include "document_fixtures.h"
#include "kv_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kv::DocumentLimits limits;
    limits.maxPartBytes = 16 << 20;
    (void)kv::wordDocumentText(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)), limits);
    return 0;
}

void kvFuzzMakeSeeds(const QString& dir)
{
    using kv::fuzz::writeSeed;
    writeSeed(dir, "fixture.doc", kv::test::wordDocumentFixture());
    writeSeed(dir, "utf16.doc",
        kv::test::wordDocument(
            { { QString::fromUtf16(u"\u0013 PAGE \u00147\u0015 a\u0007\u0007\r"), false } }, 0xC1, 0));
}

// The compound-file library leaves a few bytes of a damaged directory behind
// (inside its own open call); that is not a fault of the reader under test.
// Recaster7 reads documents in a helper process, so nothing accumulates there.
// Its allocations go through GLib, whose frames are often all a fast stack
// walk sees, so GLib's allocations are named too (only that library uses GLib
// in this target).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libgsf-1.so\nleak:libglib-2.0.so\n";
}
