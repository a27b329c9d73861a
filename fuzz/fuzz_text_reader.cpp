// The text reader over any bytes: encodings, chunk ends, HTML entities and the
// pre-processing steps with a tag handler.
#include "text_reader.h"
#include "kv_fuzz_support.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <cstring>

namespace {
struct Walker : TBufferProcessor {
    using TBufferProcessor::TBufferProcessor;
    bool ProcessAChunkOfFile(int, int, int) override
    {
        const uint16_t* k = GetWCharKindsStart();
        int64_t sum = 0;
        for (qsizetype i = 0; i < ValidBufferCharacters(); ++i)
            sum += k[i] + SourceBytePos(i);
        return sum >= 0;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An input that begins as a zip archive is read as its first member.
    const bool zipped = size >= 4 && std::memcmp(data, "PK\x03\x04", 4) == 0;
    const QString name = kv::fuzz::writeInput(data, size, zipped ? ".zip" : ".txt");
    static TTextTagHandler tags = [] {
        TTextTagHandler t(0x809, 1252);
        TStoredTagRec r;
        r.tag = "<s n=*>";
        r.description = "section";
        t.items.push_back({ r });
        t.PrepareKeepTags();
        TStoredTagRec x;
        x.tag = "<note>*</note>";
        t.FExcludeTagList.items.push_back({ x });
        t.PrepareExcludeTags();
        t.ArrayOfTranslationTagfileTags = { { u'&', 0x10, "&amp;" } };
        t.fUnwantedTags.open[0] = u'<';
        t.fUnwantedTags.close[0] = u'>';
        t.TextMarkerSettings[1].automatic = true;
        t.LoadCurrentTextMarkers();
        return t;
    }();
    TChosenFileDetailsFullRec d;
    d.folderName = QFileInfo(name).path();
    d.base.name = QFileInfo(name).fileName();
    if (zipped) {
        d.base.name += QStringLiteral("/member.txt");
        d.base.zipMember = 1;
    }
    Walker w(nullptr, true, true, 0, d, &tags);
    if (w.SetupTheBuffer()) {
        w.Retaining_TagFileTags = w.Removing_unwanted_TagFile_Tags = w.Translating_Tags = true;
        w.Retaining_Section_Starts = true;
        w.ReadAndProcess(0);
    }
    return 0;
}

void kvFuzzMakeSeeds(const QString& dir)
{
    kv::fuzz::writeSeed(dir, "ansi.txt", "caf\xe9 <s n=1>One. Two &amp; <note>x</note> 3.5\r\n");
    kv::fuzz::writeSeed(dir, "utf8.txt", "\xEF\xBB\xBF" "caf\xc3\xa9 \xe2\x82\xac.");
    kv::fuzz::writeSeed(dir, "html.txt", "<HTML>caf&#233; &lt;b&gt;</HTML>");
    kv::fuzz::writeSeed(dir, "utf16.txt", QByteArray("\xFF\xFE" "a\0b\0\n\0", 8));
    // A zipped text over 2 MB with a two-byte character across the 2 MB mark: small on disk,
    // read whole as one text.
    const QByteArray member = QByteArray("word ").repeated(419429) + "ab "
        + QByteArray("caf\xc3\xa9 au lait ").repeated(35918);
    const QString archive = dir + QStringLiteral("/big_member.zip");
    int err = 0;
    if (zip_t* z = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err)) {
        zip_file_add(z, "big.txt", zip_source_buffer(z, member.constData(), zip_uint64_t(member.size()), 0), 0);
        zip_close(z);
    }
}
