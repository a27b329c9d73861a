// Outside bytes met by the folder walk and the file pages: a zip archive whose members are
// listed and read, a file checked for holes, and a template file of masks.
#include "boxwright_work.h"
#include "kv_file_batch.h"
#include "kv_file_iterator.h"
#include "kv_fuzz_support.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString name = kv::fuzz::writeInput(data, size, ".zip");
    TFileAndDirIterator it;
    it.RootFolder = QFileInfo(name).absolutePath();
    it.FileMask = QStringLiteral("*");
    it.ReadZipFiles = true;
    it.ZipMemberSizeCap = 4 << 20;
    it.IterateFindingFiles();
    for (int f = 0; f < it.fGetTotalFolders(); ++f) {
        const TFolderful& folder = it.fGetOneFolderful(f);
        for (int i = 0; i < folder.fGetTotalFiles(); ++i) {
            const TSearchRec& rec = folder.fGetSearchRec(i);
            QByteArray bytes;
            if (rec.isZipMember())
                (void)kv::ReadZipMember(rec.ZipArchive, rec.ZipMember, bytes, 4 << 20);
        }
    }
    (void)CheckFileForHole(name);
    TAcceptableTemplateStringlist masks;
    (void)masks.LoadFromFile(name);
    return 0;
}

void kvFuzzMakeSeeds(const QString& dir)
{
    const QString archive = dir + QStringLiteral("/members.zip");
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return;
    static const char text[] = "a text with a hole\0here";
    static const char masks[] = ";comment\r\n*.txt // texts\r\n*.xml\r\n";
    zip_file_add(z, "sub/holed.txt", zip_source_buffer(z, text, sizeof text - 1, 0), 0);
    zip_file_add(z, "masks.txt", zip_source_buffer(z, masks, sizeof masks - 1, 0), 0);
    // A member over 2 MB (small once compressed), with a two-byte character across the 2 MB mark.
    static const QByteArray big = QByteArray("word ").repeated(419429) + "ab "
        + QByteArray("caf\xc3\xa9 au lait ").repeated(35918);
    zip_file_add(z, "big.txt", zip_source_buffer(z, big.constData(), zip_uint64_t(big.size()), 0), 0);
    zip_close(z);
    kv::fuzz::writeSeed(dir, QStringLiteral("utf16.txt"), QByteArray("\xFF\xFEh\0i\0\0\0", 8));
}
