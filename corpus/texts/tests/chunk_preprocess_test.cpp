/*
 * Tests how the text reader prepares a chunk before ProcessAChunkOfFile sees it: choosing texts by
 * word groups, cutting off a header, blanking lower-case words, settling mid-word punctuation, and
 * whether a stop inside a number is kept. Seen holds the last chunk's text and a kind value for
 * each character, in step with the text. run writes a string to a scratch file as UTF-8 and reads
 * it through Seen. Tests that change hub-wide settings set them back at the end.
 */
#include "text_reader.h"
#include "holder_support.h"
#include "kv_test_support.h"
#include "kvhub7.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The text is overwritten, not appended, so only the last chunk is kept; the short test texts fit
// in one chunk.
struct Seen : TBufferProcessor {
    using TBufferProcessor::TBufferProcessor;
    QString text;
    std::vector<uint16_t> kinds;
    bool ProcessAChunkOfFile(int, int, int) override
    {
        text = QString::fromUtf16(StartOfText(), ValidBufferCharacters());
        // Kinds are copied over the same length as the text, so kinds[i] describes text[i].
        kinds.assign(GetWCharKindsStart(), GetWCharKindsStart() + ValidBufferCharacters());
        return true;
    }
};

struct Outcome {
    bool analysed = false;
    bool skipped = false;
    QString text;
    std::vector<uint16_t> kinds;
};

Outcome run(const QString& content, bool cutLowerCase = false)
{
    kv::test::ScratchDir dir;
    QFile f(dir.file("t.txt"));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content.toUtf8());
    f.close();
    TChosenFileDetailsFullRec d;
    d.folderName = dir.path();
    d.base.name = "t.txt";
    Outcome o;
    // CanProcessBuffer runs before the chunk is processed, so cutting here blanks lower-case words
    // before Seen copies anything.
    struct Cutter : Seen {
        using Seen::Seen;
        bool cut = false;
        bool CanProcessBuffer() override
        {
            if (cut)
                CutLowerCaseWords();
            return true;
        }
    } p(nullptr, true, false, 0, d, nullptr);
    p.cut = cutLowerCase;
    EXPECT_TRUE(p.SetupTheBuffer());
    // Punctuation removal is switched off after setup, so the header and selection tests see the
    // raw characters.
    p.Removing_Punctuation = false;
    p.ReadAndProcess(0);
    // A text the selection rejects never reaches ProcessAChunkOfFile, so empty text means it was
    // not analysed.
    o.analysed = !p.text.isEmpty();
    o.skipped = p.FileHandledInfo.skipped;
    o.text = p.text;
    o.kinds = p.kinds;
    return o;
}

TTextSelectEntry word(const char16_t* w)
{
    // The zero-initialised entry leaves the rest of word zeroed after the copied characters.
    TTextSelectEntry e {};
    std::u16string s(w);
    std::copy(s.begin(), s.end(), e.word);
    return e;
}

// The slots are numbered 1 to 28. From the cases, slots 2 and 3 form one group, where either word
// is enough. Slots 1, 4 and 5 are wanted words, and 4 is left unmet when it is absent. Slot 13
// holds an unwanted word that rejects the text even when the others are met. Matching is
// case-sensitive.
TEST(ChunkPreprocess, SelectionGroups)
{
    struct Case {
        std::vector<std::pair<int, const char16_t*>> entries;
        const char* text;
        bool accepted;
    } cases[] = {
        { {}, "anything", true }, // switched on, all entries empty
        { { { 1, u"cat" }, { 4, u"dog" } }, "a cat only", false }, // group 2 unmet
        { { { 1, u"cat" }, { 5, u"dog" } }, "a dog and a cat", true },
        { { { 2, u"cow" }, { 3, u"cat" } }, "a cat", true }, // one of the group is enough
        { { { 1, u"cat" }, { 13, u"mouse" } }, "a cat and a mouse", false }, // unwanted wins
        { { { 1, u"Cat" } }, "a cat", false }, // case counts
    };
    SetTextSelectingAtAll(true);
    for (const auto& c : cases) {
        // All 28 slots are emptied before each case, so no entry carries over from the previous
        // one.
        for (int i = 1; i <= 28; ++i)
            SetTextSelectAtAllString(i, TTextSelectEntry {});
        for (const auto& [i, w] : c.entries)
            SetTextSelectAtAllString(i, word(w));
        const Outcome o = run(c.text);
        EXPECT_EQ(o.analysed, c.accepted) << c.text;
        EXPECT_EQ(o.skipped, !c.accepted) << c.text;
    }
    SetTextSelectingAtAll(false);
}

// The setting is a ";"-separated list of markers, matched regardless of case. Everything up to and
// including the first found marker becomes spaces of kind 0, and the reader adds one trailing
// space. In "title <Body>y" the 12 characters through "<Body>" are blanked. "none" cuts nothing.
TEST(ChunkPreprocess, HeaderCut)
{
    struct Case {
        const char* setting;
        const char* text;
        const char* result;
        int cut;
    } cases[] = {
        { "</head>;<body>", "<HEAD>x</HEAD><BODY>y", "              <BODY>y ", 14 },
        { "</head>;<body>", "title <Body>y", "            y ", 12 },
        { "end;", "a end; b end", "       b end ", 6 }, // a final ";" belongs to the marker
        { "none", "keep all", "keep all ", 0 },
    };
    for (const auto& c : cases) {
        SetEndOfTextHeader(c.setting);
        const Outcome o = run(c.text);
        EXPECT_EQ(o.text, QString(c.result)) << c.setting << " / " << c.text;
        for (int i = 0; i < c.cut; ++i)
            EXPECT_EQ(o.kinds[size_t(i)], 0);
        // The first character after the cut must carry a nonzero kind, so exactly `cut` characters
        // were blanked.
        EXPECT_NE(o.kinds[size_t(c.cut)], 0);
    }
    SetEndOfTextHeader("");
}

TEST(ChunkPreprocess, CutLowerCaseWords)
{
    // Positions: "lower" at 0, "Upper" at 6, "rd" at 13 after the digit 3, "inner" at 17 after
    // "(", and "x" at 24.
    const Outcome o = run("lower Upper 3rd (inner) x", true);
    auto blanked = [&](qsizetype from, qsizetype len) {
        for (qsizetype i = from; i < from + len; ++i)
            if (o.kinds[size_t(i)] != kKindBlanked)
                return false;
        return true;
    };
    EXPECT_TRUE(blanked(0, 5)); // at the very start
    EXPECT_FALSE(blanked(6, 5)); // capital
    EXPECT_FALSE(blanked(13, 2)); // after a digit
    EXPECT_TRUE(blanked(17, 5)); // after punctuation
    EXPECT_TRUE(blanked(24, 1)); // after a space
}

} // namespace

// fused settles punctuation during the read; apart switches removal off and blanks mid-word
// punctuation itself in CanProcessBuffer. Both run with "'" and "-" allowed, and with the number
// setting off and then on. Their text and kinds must match.
TEST(ChunkPreprocess, AllowablesAndMidWordPunctuationInOnePassAsInTwo)
{
    // The reader settles allowed characters and mid-word punctuation in one
    // pass; the same chunk settled step by step must come out alike.
    kv::test::ScratchDir dir;
    ASSERT_TRUE(kv::test::writeAll(
        dir.file("t.txt"), "don't 3.50 and 1,000 well-known a.b.c x'-y 'q' .5 e-'-f end. 7.a b,7 -x- ''"));
    TChosenFileDetailsFullRec d;
    d.folderName = dir.path();
    d.base.name = "t.txt";
    struct StepByStep : Seen {
        using Seen::Seen;
        bool CanProcessBuffer() override
        {
            TTextTagHandler::BlankOutMidWordPunctuation(
                StartOfText(), GetWCharKindsStart(), 0x10, 0x104, ValidBufferCharacters());
            return true;
        }
    };
    for (const bool middle : { false, true }) {
        SCOPED_TRACE(middle);
        Seen fused(nullptr, true, false, 0, d, nullptr);
        StepByStep apart(nullptr, true, false, 0, d, nullptr);
        for (Seen* p : { static_cast<Seen*>(&fused), static_cast<Seen*>(&apart) }) {
            ASSERT_TRUE(p->SetupTheBuffer());
            p->wide_allowables = QStringLiteral("'-");
            p->fMiddleCharsInNumbers = middle;
        }
        fused.Removing_Punctuation = true;
        apart.Removing_Punctuation = false;
        ASSERT_TRUE(fused.ReadAndProcess(0));
        ASSERT_TRUE(apart.ReadAndProcess(0));
        EXPECT_EQ(fused.text, apart.text);
        EXPECT_EQ(fused.kinds, apart.kinds);
        EXPECT_NE(fused.text.indexOf(u"don't"), -1); // the apostrophe is allowed inside words
    }
}

TEST(ChunkPreprocess, NumbersKeepTheirStopsAsTheHubsCurrentSettingsSay)
{
    kv::test::ScratchDir dir;
    ASSERT_TRUE(kv::test::writeAll(dir.file("t.txt"), "3.50"));
    TChosenFileDetailsFullRec d;
    d.folderName = dir.path();
    d.base.name = "t.txt";
    TTextsett_rec32 saved {};
    GetTextSettings(saved);
    // hub's byte 1043, the holder's copy of it
    const struct {
        // The expected text follows the hub's byte only, so the holder's own copy of the setting
        // must not decide it.
        uint8_t hub, holder;
    } rows[] = { { 1, 0 }, { 0, 1 }, { 1, 1 }, { 0, 0 } };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.hub) << " " << int(row.holder));
        TTextsett_rec32 hub = saved;
        hub.middleCharsInNumbers = row.hub;
        SetTextSettings(hub);
        holder_test::TestHolder holder;
        TTextsett_rec32 own = holder.TextSettings();
        own.middleCharsInNumbers = row.holder;
        holder.SetTextSettings(own);
        // The holder is passed to the reader, so only the hub setting, not the holder's copy, can
        // explain the result.
        Seen p(&holder, true, false, 0, d, nullptr);
        ASSERT_TRUE(p.SetupTheBuffer());
        p.Removing_Punctuation = true;
        ASSERT_TRUE(p.ReadAndProcess(0));
        ASSERT_GE(p.text.size(), 4);
        // Kept inside the number, the stop stays; otherwise it is blanked.
        EXPECT_EQ(p.text.left(4), row.hub ? QStringLiteral("3.50") : QStringLiteral("3 50"));
    }
    // The hub's text settings were changed in every row and are restored here.
    SetTextSettings(saved);
}
