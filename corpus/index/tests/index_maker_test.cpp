// Indexes made the way the word-list maker makes them: from the cutter's
// running words, and from a folder of texts through MakeWordlist.
#include "index_test_support.h"

#include "Kvane_strings.h"
#include "char_types.h"
#include "kv_test_support.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace kv::test;

// A chunk as the text reader hands it over; "§" is a sentence-end marker and
// "¶" a paragraph-end marker.
struct Chunk {
    std::u16string text;
    std::vector<uint16_t> kinds;
};
Chunk chunkOf(const QString& s)
{
    Chunk c;
    c.text.assign(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
    c.kinds.assign(c.text.size() + 2, 0);
    kv::fillCharTypes(c.text.data(), c.text.size(), c.kinds.data());
    for (size_t i = 0; i < c.text.size(); ++i)
        if (c.text[i] == u'§' || c.text[i] == u'¶')
            c.kinds[i] = c.text[i] == u'§' ? 0x8800 + 15 : 0x8800 + 17;
    return c;
}

TEST(IndexFromTheCutter, MarksComeFromPunctuationAndEndMarkers)
{
    ScratchDir dir;
    const QString base = dir.file("cut");
    TWordlistMakeSettings s;
    s.wl.minWordLength = 1;
    s.wl.maxWordLength = 49;
    s.wl.minFrequency = 1;
    s.wl.sttrSection = 1000;
    s.includeNumbers = true;
    auto holder = indexHolder();
    TIndexHandler h(holder.get(), 0, base);
    ASSERT_TRUE(h.LoadedTheFiles());
    TWordlistTree tree(s);
    tree.SetRunningWordSink(&h);
    // The first chunk ends on a word whose marker opens the next chunk.
    const QString chunks[] = { QStringLiteral("one two"), QStringLiteral("§ three¶ four, five") };
    tree.StartText(1);
    ASSERT_TRUE(h.StartOfText(tree, tree.CountedWords(), 40));
    int64_t offset = 0;
    for (const QString& text : chunks) {
        Chunk c = chunkOf(text);
        ASSERT_TRUE(tree.Processed_Buffer(c.text.data(), c.kinds.data(), int64_t(c.text.size()), 0,
            [offset](int64_t i) { return offset + i; }));
        offset += text.size();
    }
    tree.EndText(40);
    TSectionStartsList sections { { QStringLiteral("<div>"), 8 } };
    ASSERT_TRUE(h.EndOfText(sections));
    EXPECT_TRUE(sections.empty()); // moved into the index
    ASSERT_TRUE(h.Save(h.Notes, h.GridHeadings)) << h.LastError().toStdString();

    const std::vector<TTokensFileRec> t = tokensOf(base);
    ASSERT_EQ(t.size(), 5u);
    const uint32_t marks[] = { 0, 0x20000000, 0x40000000, 0x10000000, 0x80000000 };
    const int32_t bytes[] = { 0, 4, 9, 16, 22 };
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].word_type_number, marks[i] | uint32_t(i)) << i;
        EXPECT_EQ(t[i].file_byte_position, bytes[i]) << i;
        EXPECT_EQ(t[i].file_number, 1);
    }
    auto again = indexHolder();
    TIndexHandler o(again.get(), 2, base);
    ASSERT_TRUE(o.LoadedTheFiles());
    ASSERT_EQ(o.fMarkupSectionStarts.size(), 1u);
    EXPECT_EQ(o.fMarkupSectionStarts[0].bytePos, 8);
}

// Byte positions of the whole word w in a text, any case: the places an
// index of the text must give for it.
std::vector<uint32_t> grepPositions(const QByteArray& text, const char* w)
{
    std::vector<uint32_t> at;
    const QRegularExpression re(QStringLiteral("\\b%1\\b").arg(QLatin1String(w)),
        QRegularExpression::CaseInsensitiveOption);
    const QString s = QString::fromLatin1(text);
    for (auto it = re.globalMatch(s); it.hasNext();)
        at.push_back(uint32_t(it.next().capturedStart()));
    return at;
}

TEST(IndexFromTexts, MadeAsAWordListOfKindTwentyThreeAndExtended)
{
    ScratchDir dir;
    const QByteArray texts[] = { "In the beginning God created the heaven and the earth.\n",
        "And the earth was without form, and void; and darkness was upon the face of the deep.\n",
        "The end." };
    const char* names[] = { "one.txt", "two.txt", "three.txt" };
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(writeAll(dir.file(QString::fromLatin1(names[i])), texts[i]));
    const auto chosen = [&](std::initializer_list<int> which) {
        std::vector<TChosenFileDetailsFullRec> list;
        for (int i : which) {
            TChosenFileDetailsFullRec d;
            d.folderName = dir.path();
            d.base.name = QString::fromLatin1(names[i]);
            list.push_back(d);
        }
        return list;
    };
    const QString base = dir.file("genesis");
    const auto make = [&](int mode, std::initializer_list<int> which) {
        auto h = indexHolder();
        h->WordlistSettings.SetAllDefaults();
        h->WordlistSettings.caseSensitive = 0;
        h->WordlistSettings.minWordLength = 1;
        h->WordlistSettings.maxWordLength = 49;
        QString why;
        EXPECT_TRUE(StartAnIndexHandler(*h, base, mode, &why)) << why.toStdString();
        int converted = 0;
        const bool ok = h->MakeWordlist(chosen(which), 0, kv::lkIndex, converted);
        EXPECT_TRUE(ok) << h->error_message.toStdString();
        return ok;
    };
    ASSERT_TRUE(make(0, { 0, 1 }));
    {
        auto holder = indexHolder();
        TIndexHandler o(holder.get(), 2, base);
        ASSERT_TRUE(o.LoadedTheFiles()) << o.LastError().toStdString();
        ASSERT_EQ(o.fStats->Count(), 2);
        EXPECT_EQ(o.CurrentTokenIndexSize(), 10 + 17);
        for (const char* w : { "THE", "AND", "EARTH", "WAS", "DEEP" }) {
            SCOPED_TRACE(w);
            TLinewiseJumpToList found;
            ASSERT_TRUE(o.AddListOfAllContextsTo(QString::fromLatin1(w), found));
            std::vector<std::pair<int32_t, uint32_t>> got, want;
            for (int32_t i = 0; i < found.Count(); ++i)
                got.emplace_back(found.Item(i).file_number, found.Item(i).byte_position);
            for (int t = 0; t < 2; ++t)
                for (uint32_t p : grepPositions(texts[t], w))
                    want.emplace_back(t, p);
            EXPECT_EQ(got, want);
        }
        const TIndexTypeRec* the = o.PointerFromWordType(o.WordNumberFromWord(u"THE"));
        ASSERT_NE(the, nullptr);
        EXPECT_EQ(the->r.freq, 6);
        EXPECT_EQ(the->r.n_texts, 2);
        // "form," is followed by punctuation; the last word of a text ends it.
        TTokenRecAndPlaceList form, deep;
        ASSERT_TRUE(o.ListOfAllContextsToAWord(u"FORM", form));
        ASSERT_TRUE(o.ListOfAllContextsToAWord(u"DEEP", deep));
        ASSERT_EQ(form.size(), 1u);
        EXPECT_TRUE(TypeRecIsPunctEnd(form[0].data.word_type_number));
        EXPECT_TRUE(TypeRecIsTextEnd(deep[0].data.word_type_number));
    }
    ASSERT_TRUE(make(1, { 2 }));
    auto holder = indexHolder();
    TIndexHandler o(holder.get(), 2, base);
    ASSERT_TRUE(o.LoadedTheFiles()) << o.LastError().toStdString();
    ASSERT_EQ(o.fStats->Count(), 3);
    EXPECT_TRUE(o.fStats->GetFilename(2).endsWith(QStringLiteral("three.txt")));
    TLinewiseJumpToList the;
    ASSERT_TRUE(o.AllContextsOf(QStringLiteral("THE END"), the));
    ASSERT_EQ(the.Count(), 1);
    EXPECT_EQ(the.Item(0).file_number, 2);
    EXPECT_EQ(the.Item(0).byte_position, 0u);
    EXPECT_EQ(o.PointerFromWordType(o.WordNumberFromWord(u"THE"))->r.n_texts, 3);
    EXPECT_TRUE(o.Notes.contains(_KVAddingToIndex));
}

} // namespace
