// The structure check of compound files that legacy workbooks pass before the
// spreadsheet library reads them.
#include "compound_file_check.h"
#include "document_fixtures.h"
#include "kv_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString reason;
    (void)kv::checkCompoundFile(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)),
        { QStringLiteral("Workbook"), QStringLiteral("Book") }, reason);
    return 0;
}

void kvFuzzMakeSeeds(const QString& dir)
{
    using kv::fuzz::writeSeed;
    writeSeed(dir, "sheets.xls", kv::test::threeCellXls());
    writeSeed(dir, "large.xls",
        kv::test::compoundFile({ { "Book", QByteArray(20000, 'x') }, { "Other", QByteArray(100, 'y') } }));
}

// The seeds are made with the compound-file library, which keeps a little of
// its own state for the program's life.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libgsf-1.so\nleak:libglib-2.0.so\n";
}
