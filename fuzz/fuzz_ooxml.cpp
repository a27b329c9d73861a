// Office Open XML documents: every input is read both as a .docx and as an
// .xlsx (zip archive, relationships, shared strings, sheets).
#include "office_open_xml.h"
#include "document_fixtures.h"
#include "kv_fuzz_support.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kv::DocumentLimits limits;
    limits.maxPartBytes = 16 << 20;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)kv::docxText(bytes, limits);
    (void)kv::xlsxSheets(bytes, limits);
    return 0;
}

void kvFuzzMakeSeeds(const QString& dir)
{
    using kv::fuzz::writeSeed;
    writeSeed(dir, "text.docx",
        kv::test::docxWithBody(
            "<w:p><w:r><w:t>One</w:t><w:tab/><w:t>two</w:t><w:br/></w:r></w:p>"
            "<w:p><w:r><w:instrText>PAGE</w:instrText></w:r><w:del><w:r><w:delText>x</w:delText>"
            "</w:r></w:del></w:p>"));
    QTemporaryDir tmp;
    const QString xlsx = tmp.filePath(QStringLiteral("three.xlsx"));
    if (kv::test::writeThreeSheetXlsx(xlsx)) {
        QFile f(xlsx);
        if (f.open(QIODevice::ReadOnly))
            writeSeed(dir, "three.xlsx", f.readAll());
    }
}
