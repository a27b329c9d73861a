// Recaster7's rule files and the kinds that parse a text's own structure
// (translation memories, subtitles, tags, word_TAG mark-up, columns, chunks).
// The input is read as a rule file, its rules run over the same bytes read as a
// text, and the text goes through every structure-reading kind.
#include "recaster_engine.h"
#include "kv_fuzz_support.h"

#include "ansi_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    TRecaster rc(1033, [](const QString&, const QString&) { return 6; });
    rc.conversionlist.LoadFromStream(bytes);
    rc.PreparedForConversion();
    const QString text = kv::decodeTextFile(bytes, 1252);
    rc.WorkText() = text;
    rc.SearchAndReplaceAll();
    rc.CutDoubleLineBreaks();
    rc.CutRedundantSpaces();

    using namespace kv::recast;
    (void)CollectTmxSegments(text);
    QString t = text;
    SrtToStartTags(t, 3);
    t = text;
    ConvertCocoaTags(t, u'_', true);
    t = text;
    ConvertCocoaTags(t, u'_', false);
    t = text;
    BracketTagNotWord(t);
    t = text;
    SwapTagsAndWords(t, { QStringLiteral("<s>"), QStringLiteral("</s>") });
    t = text;
    SimplifyXml(t, QStringLiteral("<w "), QStringLiteral(">"), { QStringLiteral("id=") });
    t = text;
    ColumnsToTaggedText(t, u'\t', { { QStringLiteral("<a=\x01>"), 2 }, { QStringLiteral("\x01"), 1 } }, 80);
    t = text;
    ExtractChunks(
        t, QStringLiteral("<p>"), QStringLiteral("</p>"), QStringLiteral("a,b"), QStringLiteral("<c>"));
    t = text;
    ParaDivHeadingEndToCRLF(t);
    RemoveAllTags(t, u'<', u'>', 250, true);
    t = text;
    InsertParagraphNumbers(t, 3, {}, QStringLiteral("<#>"), true);
    JoinLinesAtParaMarker(t, QStringLiteral("\r\n\r\n"));
    return 0;
}

void kvFuzzMakeSeeds(const QString& dir)
{
    using kv::fuzz::writeSeed;
    writeSeed(dir, "rules.txt",
        QByteArray("/IC \"colour\" -> \"color\"\r\n\"a*(20)b\" -> \"x\"\r\n\"<*>\" -> \"\"\r\n\"x~y\" -> "
                   "\"z\"\r\n"));
    writeSeed(dir, "tmx.txt",
        QByteArray(
            "<tu><tuv xml:lang=\"en\"><seg>Hi</seg></tuv><tuv xml:lang=\"fr\"><seg>Salut</seg></tuv></tu>"));
    writeSeed(dir, "srt.txt", QByteArray("1\r\n00:01:02,500 --> 00:01:05,000\r\nHello\r\n\r\n2\r\n"));
    writeSeed(dir, "tags.txt", QByteArray("<s> <NN>dog_NN <VB>runs</s> <w id=\"1\">x</w> <p>a</p>\tcol\r\n"));
}
