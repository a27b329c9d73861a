// Lines as shown: centring, quiz, hidden and described tags, sentence only,
// between tags, the table model, and re-cutting a line from its source text.
#include "zudoverance_display.h"
#include "zudoverance_table_model.h"
#include "zudoverance_test_support.h"

#include "corpus_statistics.h"
#include "kv_dates.h"
#include "kvhub7.h"

#include <QColor>

namespace {

struct Tag {
    QString text;
    int16_t number;
};

// A line cut by hand: the hit is `hit` (first occurrence), its neighbours at 49
// and 51 are the words before and after it; tags are found in the text.
TZudoveranceEntry& addLine(T_WholeLinewiseHolder& h, const QString& text, const QString& hit,
    const std::vector<Tag>& tags = {})
{
    TLinewiseEntryRec r;
    r.conc_line = text;
    auto& b = r.base;
    b.sentinel = kv::kLineSentinel;
    b.ExtraLinewiseEntryDatNum = 2;
    b.midpoint = int16_t(text.indexOf(hit));
    b.hit_characters = int32_t(hit.size());
    b.filename_num_original = 1;
    TSortInfoRec centre {};
    centre.coll_length = int16_t(hit.size());
    b.At(50) = centre;
    const auto wordAround = [&](int p, qsizetype from, bool left) {
        qsizetype e = from, s = from;
        if (left) {
            while (e > 0 && !text[e - 1].isLetterOrNumber())
                --e;
            s = e;
            while (s > 0 && text[s - 1].isLetterOrNumber())
                --s;
        } else {
            while (s < text.size() && !text[s].isLetterOrNumber())
                ++s;
            e = s;
            while (e < text.size() && text[e].isLetterOrNumber())
                ++e;
        }
        TSortInfoRec w {};
        w.start_position = int16_t(s - b.midpoint);
        w.coll_length = int16_t(e - s);
        b.At(p) = w;
    };
    wordAround(49, b.midpoint, true);
    wordAround(51, b.midpoint + hit.size(), false);
    for (const Tag& t : tags) {
        TTagPositionRec tp {};
        tp.tag_position = int16_t(text.indexOf(t.text));
        tp.used_length = int16_t(t.text.size());
        tp.tagnumber_1Based = t.number;
        r.TagPositionsToWrite().items.push_back(tp);
    }
    auto e = std::make_unique<TZudoveranceEntry>(h.fZudoveranceList, std::move(r));
    TZudoveranceEntry* raw = e.get();
    h.fZudoveranceList->Add(std::move(e));
    return *raw;
}

QString kinds(const TShownLine& s)
{
    QStringList out;
    for (const TPaintSegment& g : s.segments)
        out << QStringLiteral("%1:%2").arg(int(g.kind)).arg(s.text.mid(g.start, g.length));
    return out.join(QLatin1Char(' '));
}

} // namespace

TEST(ShownLine, CentredOnTheHitWithItsSegments)
{
    auto h = zt::newHolder();
    h->fZudoveranceList->Set1Sort(0, 6); // the first word right of the hit
    TZudoveranceEntry& line = addLine(*h, QStringLiteral("the cat sat on the mat"), QStringLiteral("cat"));
    // Width 20: the hit's middle ("a", index 5) at 10.
    TShownLine s = LineForDisplay(*h, line, 20);
    EXPECT_EQ(s.text, QStringLiteral("     the cat sat on "));
    EXPECT_EQ(s.midpoint, 9);
    EXPECT_EQ(kinds(s), QStringLiteral("3:cat 4:sat"));
    // Far from the start of the line: the shown text starts half the width before the middle.
    TZudoveranceEntry& late = addLine(*h, QStringLiteral("a long way in, the dog sat"), QStringLiteral("dog"));
    s = LineForDisplay(*h, late, 10);
    EXPECT_EQ(s.text, QStringLiteral("the dog sa"));
    EXPECT_EQ(s.text.mid(s.midpoint, 3), QStringLiteral("dog"));
}

TEST(ShownLine, QuizBlanksEveryHitToTheWidestAndHidesFileNames)
{
    auto h = zt::newHolder();
    h->fSettings.quizMode = 1;
    TZudoveranceEntry& cat = addLine(*h, QStringLiteral("a cat sat"), QStringLiteral("cat"));
    addLine(*h, QStringLiteral("an elephant sat"), QStringLiteral("elephant"));
    ASSERT_EQ(h->fZudoveranceList->fFattest_hit, 8);
    const TShownLine s = LineForDisplay(*h, cat, 30);
    EXPECT_EQ(s.text.trimmed(), QStringLiteral("a          sat"));
    EXPECT_EQ(s.text.mid(s.midpoint, 8), QString(8, QLatin1Char(' ')));
    EXPECT_EQ(kinds(s), QStringLiteral("3:") + QString(8, QLatin1Char(' ')));
    TZudoveranceTableModel model(*h);
    EXPECT_EQ(model.data(model.index(0, 13)).toString(), QString());
    h->fSettings.quizMode = 0;
    EXPECT_EQ(model.data(model.index(1, 1)).toString().trimmed(), QStringLiteral("an elephant sat"));
    // A damaged stored list's hit widths are not blanked at their stated size.
    h->fSettings.quizMode = 1;
    h->fZudoveranceList->fFattest_hit = 200000000;
    cat.fData.base.hit_characters = 300000000;
    EXPECT_LE(LineForDisplay(*h, cat, 30).hit_length, 65535);
}

TEST(ShownLine, TagsHiddenOrShownAsTheirDescriptions)
{
    auto h = zt::newHolder();
    TVisibleTagRec bold;
    bold.tag.tag = QStringLiteral("<bold>");
    bold.tag.description = QStringLiteral("b");
    h->fArrayOfSavedTags = { bold };
    const QString text = QStringLiteral("so the <x>cat</x> sat <bold>on</bold> it");
    TZudoveranceEntry& line = addLine(
        *h, text, QStringLiteral("cat"), { { QStringLiteral("<x>"), 0 }, { QStringLiteral("</x>"), 0 },
                                        { QStringLiteral("<bold>"), 1 } });
    struct Case {
        uint8_t hide;
        uint8_t display;
        QString shown;
    };
    const Case cases[] = {
        { 0, 0, QStringLiteral("so the <x>cat</x> sat <b>on</bold> it") }, // the description is shorter
        { 1, 0, QStringLiteral("so the cat sat <b>on</bold> it") }, // hide bit 0: tags of number 0
        { 1, kShowHideOtherTags, QStringLiteral("so the cat sat on</bold> it") }, // other tags by display bit 0
    };
    for (const Case& c : cases) {
        h->fSettings.hideOptions = c.hide;
        h->fSettings.displayOptions = c.display;
        const TShownLine s = LineForDisplay(*h, line, 200);
        EXPECT_EQ(s.text.trimmed(), c.shown) << int(c.hide) << "/" << int(c.display);
        EXPECT_EQ(s.text.mid(s.midpoint, 3), QStringLiteral("cat"));
        EXPECT_TRUE(kinds(s).contains(QStringLiteral("3:cat"))) << kinds(s).toStdString();
    }
    EXPECT_TRUE(TagIsHidden(2065, 0x4, 0));
    EXPECT_FALSE(TagIsHidden(2065, 0x2, 0));
}

TEST(ShownLine, SentenceOnlyAndBetweenTags)
{
    auto h = zt::newHolder();
    h->fSettings.displayOptions = kShowSentenceOnly;
    TZudoveranceEntry& line
        = addLine(*h, QStringLiteral("It ended. The cat sat on 3.5 mats. Then it ran"), QStringLiteral("cat"));
    TShownLine s = LineForDisplay(*h, line, 200);
    // "3.5" ends nothing; "mats." ends the sentence before "Then".
    EXPECT_EQ(s.text.trimmed(), QStringLiteral("The cat sat on 3.5 mats."));
    EXPECT_TRUE(line.found_both_ends_of_sentence);
    EXPECT_EQ(s.text.mid(s.sentence_start - 1, 4), QStringLiteral(" The")); // just after the end
    // A full stop before a lower-case word ends no sentence.
    TZudoveranceEntry& open = addLine(*h, QStringLiteral("e.g. the cat sat"), QStringLiteral("cat"));
    s = LineForDisplay(*h, open, 200);
    EXPECT_EQ(s.text.trimmed(), QStringLiteral("e.g. the cat sat"));
    EXPECT_FALSE(open.found_both_ends_of_sentence);
    EXPECT_EQ(s.sentence_start, -1);
    // Ends with no letter after them end the sentence at the line's end.
    TZudoveranceEntry& trailing = addLine(*h, QStringLiteral("Stop. The cat sat..."), QStringLiteral("cat"));
    s = LineForDisplay(*h, trailing, 200);
    EXPECT_EQ(s.text.trimmed(), QStringLiteral("The cat sat..."));
    EXPECT_TRUE(trailing.found_both_ends_of_sentence);
    EXPECT_EQ(s.text.mid(s.sentence_start - 1, 4), QStringLiteral(" The"));

    h->fSettings.displayOptions = kShowBetweenTags;
    h->fZudoveranceList->tag_string_only_on = QStringLiteral("<s>");
    h->fZudoveranceList->tag_string_only_off = QStringLiteral("</s>");
    TZudoveranceEntry& tagged = addLine(*h, QStringLiteral("ab c <s>the cat</s> d"), QStringLiteral("cat"));
    s = LineForDisplay(*h, tagged, 200);
    EXPECT_EQ(s.text.trimmed(), QStringLiteral("\u2026\u2026 \u2026 <s>the cat</s> \u2026"));
}

TEST(ShownLine, TableModelColumns)
{
    auto h = zt::newHolder();
    TZudoveranceEntry& line = addLine(*h, QStringLiteral("the cat sat"), QStringLiteral("cat"));
    line.fData.base.word_num = 2;
    line.fData.base.percent_of_file = 12.5f;
    line.fData.SetTagContext(QStringLiteral("<p>"));
    TZudoveranceEntry& old = addLine(*h, QStringLiteral("a cat"), QStringLiteral("cat"));
    old.fData.base.ExtraLinewiseEntryDatNum = 0; // converted from an old record
    TZudoveranceTableModel model(*h);
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 16);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("1"));
    EXPECT_EQ(model.data(model.index(0, 3)).toString(), QStringLiteral("<p>"));
    EXPECT_EQ(model.data(model.index(0, 4)).toString(), QStringLiteral("2"));
    EXPECT_EQ(model.data(model.index(0, 5)).toString(), QStringLiteral("0"));
    EXPECT_EQ(model.data(model.index(0, 15)).toString(), QStringLiteral("12.50000"));
    EXPECT_EQ(h->fZudoveranceList->NumericalData(5, 2), kNotApplicable);
    EXPECT_EQ(model.data(model.index(1, 5)).toString(), QString());
    const QVariantList segments = model.data(model.index(0, 1), TZudoveranceTableModel::SegmentsRole).toList();
    ASSERT_EQ(segments.size(), 1);
    EXPECT_EQ(segments[0].toMap().value(QStringLiteral("kind")).toInt(), int(psSearchWord));
}

TEST(ShownLine, ReCutWiderFromTheSourceText)
{
    // 600 words, "the cat sat", 600 words: "cat" is word 602.
    QString words;
    for (int i = 0; i < 300; ++i)
        words += QStringLiteral("lorem ipsum ");
    words += QStringLiteral("the cat sat ");
    for (int i = 0; i < 300; ++i)
        words += QStringLiteral("dolor sit ");
    struct Case {
        const char* what;
        QByteArray bytes;
        bool atStart, atEnd; // of the window read: 4 bytes a character either side
    };
    QString accented = words;
    accented.replace(QStringLiteral("lorem"), QStringLiteral("l\u00F6r\u00E9m")).replace(QStringLiteral("dolor"), QStringLiteral("d\u00F6l\u00F6r"));
    const std::vector<Case> cases = {
        // Hit at byte 3604 of 6612: the window is bytes 0..8228, the line from character 2453.
        { "single-byte text", words.toLatin1(), false, true },
        // Hit at byte 4207 of 7815: bytes 0..8831.
        { "UTF-8 with two-byte letters", QByteArray("\xEF\xBB\xBF") + accented.toUtf8(), false, true },
        // Hit at byte 7210 of 13226: bytes 2606..11834.
        { "UTF-16", zt::utf16le(accented), false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kv::test::ScratchDir dir;
        auto h = zt::newHolder();
        h->fSettings.lineWidth = 300;
        ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { c.bytes }), "cat"));
        TZudoveranceEntry& line = *h->fZudoveranceList->Entry(0);
        const uint32_t byte = line.fData.base.byte_position;
        ASSERT_EQ(line.fData.base.word_num, 602);
        ASSERT_LE(line.fData.conc_line.size(), 310);
        // A grid that asks for wider lines cuts the line again as it shows it: 400
        // characters, where the stored line would fill about 350 of them.
        h->fZudoveranceList->reread_shown_lines = true;
        h->fZudoveranceList->shown_width = 400;
        const TGrid_data_rec shown = h->fZudoveranceList->DrawgridDataRec(1, 0, 0);
        EXPECT_EQ(shown.text.size(), 400);
        EXPECT_EQ(shown.text.mid(shown.concHitPos, 3), QStringLiteral("cat"));
        // The stored line's 302 characters and 2000 more around the hit, and two blanks.
        const QString& wider = line.fData.conc_line;
        EXPECT_EQ(wider.size(), 2304);
        EXPECT_EQ(line.fData.base.byte_position, byte);
        EXPECT_EQ(wider.mid(line.fData.base.midpoint, 3), QStringLiteral("cat"));
        const qsizetype at = words.indexOf(QStringLiteral("the cat"));
        const QString& source = c.bytes.startsWith("lorem") ? words : accented;
        EXPECT_EQ(wider.left(2302), source.mid(at + 4 - 1151, 2302));
        // What the window does not show stays as the whole text gave it.
        EXPECT_EQ(line.fData.base.word_num, 602);
        EXPECT_EQ(line.fData.base.filename_num_original, 1);
        EXPECT_GT(line.fData.base.percent_of_file, 49.0f);
        EXPECT_EQ(h->fZudoveranceList->fAtFileEdge.atStart, c.atStart);
        EXPECT_EQ(h->fZudoveranceList->fAtFileEdge.atEnd, c.atEnd);
        EXPECT_FALSE(h->fZudoveranceList->ListBusy());

        // A missing text: the stored line stays and the text is marked missing.
        const QString before = line.fData.conc_line;
        ASSERT_TRUE(QFile::remove(dir.file(QStringLiteral("t0.txt"))));
        EXPECT_FALSE(LinewiseDataReRead(*h, 0));
        EXPECT_EQ(line.fData.conc_line.Text(), before);
        EXPECT_EQ(h->fTextFilesWithSearchWord->Entry(0)->data.filestatus, 2);
    }
    // A short text: the line is the whole text, from its start to its end.
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    h->fSettings.lineWidth = 300;
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { "the cat sat on the mat." }), "cat"));
    ASSERT_TRUE(LinewiseDataReRead(*h, 0));
    EXPECT_TRUE(h->fZudoveranceList->fAtFileEdge.atStart);
    EXPECT_TRUE(h->fZudoveranceList->fAtFileEdge.atEnd);
    EXPECT_FALSE(h->fZudoveranceList->ListBusy());
}

TEST(ShownLine, GridCellsOfTheLines)
{
    auto h = zt::newHolder();
    TZudoveranceList& list = *h->fZudoveranceList;
    TZudoveranceEntry& line = addLine(*h, QStringLiteral("the cat sat"), QStringLiteral("cat"));
    auto& b = line.fData.base;
    b.word_num = 2;
    b.percent_of_file = 12.5f;
    b.tag_number_1_based = 4;
    b.textfile_date = kv::QDateTimeToDateTime(QDateTime(QDate(2020, 3, 2), QTime(12, 0)));
    line.fData.SetTagContext(QStringLiteral("<p>"));
    // Sentence 3, word 5 of 9; paragraph 1, word 1 of 1; heading 2, word 3 of an unfinished unit.
    b.extras.unit_number[1] = 3;
    b.extras.word_in_unit[1] = 5;
    b.extras.unit_words[1] = 9;
    b.extras.unit_number[2] = 1;
    b.extras.word_in_unit[2] = 1;
    b.extras.unit_words[2] = 1;
    b.extras.unit_number[3] = 2;
    b.extras.word_in_unit[3] = 3;
    b.extras.unit_words[3] = 0;
    line.SetSetText(QStringLiteral("noun"));
    TZudoveranceEntry& old = addLine(*h, QStringLiteral("an elephant sat"), QStringLiteral("elephant"));
    old.fData.base.ExtraLinewiseEntryDatNum = 0; // converted from an old record: no unit data

    // Colours worked out from the blue-to-red scale: 13 % (12.5 rounded), 50 %.
    constexpr int32_t kColour13 = 0x334689, kColour50 = 0x6F2F55;
    struct Case {
        bool percentages;
        int32_t perMillion;
        bool colour;
        int row;
        int column;
        const char* text;
        int32_t cellColour;
    };
    const Case cases[] = {
        { false, 0, true, 0, 0, "1", -1 },
        { false, 0, true, 0, 4, "2", -1 }, // a count: no decimals
        { false, 0, true, 0, 5, "3", -1 },
        { false, 0, true, 0, 6, "4", -1 }, // word 5 of 9: both lowered by one, 4 tokens
        { false, 0, true, 0, 8, "1", -1 }, // position 1 is not lowered
        { false, 0, true, 0, 10, "2", -1 },
        { false, 0, true, 1, 6, "", -1 }, // no unit data: an empty cell
        { false, 0, true, 0, 15, "12.50000", kColour13 },
        { false, 0, false, 0, 15, "12.50000", -1 }, // the hub does not colour percentages
        { true, 0, true, 0, 6, "50.00000", kColour50 }, // 4 of 8
        { true, 0, true, 0, 8, "100.00000", 0xC01010 }, // 1 of 1
        { true, 0, true, 0, 10, "", -1 }, // the unit's words are not known
        { true, 3, true, 0, 6, "500000.00000", kColour50 }, // per million, coloured by its percentage
        { true, 0, true, 1, 8, "", -1 },
        { false, 0, true, 0, 2, "noun", -1 },
        { false, 0, true, 0, 3, "<p>", -1 },
        { false, 0, true, 0, 13, "", -1 }, // no source-text list entry: no name
        { false, 0, true, 0, 14, "2020-03-02", -1 },
    };
    for (const Case& c : cases) {
        list.showing_percentages = c.percentages;
        SetDisplayWordsPerMillion(c.perMillion);
        SetShouldColourPercentages(c.colour);
        const TGrid_data_rec cell = list.DrawgridDataRec(c.column, c.row, 0);
        EXPECT_EQ(GridCellAsText(cell), QString::fromLatin1(c.text))
            << c.row << "/" << c.column << "/" << c.percentages;
        EXPECT_EQ(cell.colour, c.cellColour) << c.row << "/" << c.column << "/" << c.percentages;
    }
    SetDisplayWordsPerMillion(0);
    SetShouldColourPercentages(false);
    list.showing_percentages = false;
    EXPECT_EQ(list.DrawgridDataRec(3, 0, 0).value, 4); // the tag context's tag number, for its colour
    EXPECT_EQ(list.DrawgridDataRec(14, 1, 0).value, 0.0); // no date
    EXPECT_EQ(list.DrawgridDataRec(4, 2, 0).text, QString()); // beyond the lines

    // The line: its hit where the exports cut it in three.
    TGrid_data_rec shown = list.DrawgridDataRec(1, 1, 0);
    EXPECT_EQ(shown.columnKind, kConcLineColumnKind);
    EXPECT_EQ(shown.text.mid(shown.concHitPos, shown.concHitLength), QStringLiteral("elephant"));
    EXPECT_EQ(list.ExportedConcLineToTXT(shown).trimmed(), QStringLiteral("an elephant sat"));
    // Quiz: the hit is a blank as wide as the widest, the file name column empty.
    h->fSettings.quizMode = 1;
    shown = list.DrawgridDataRec(1, 0, 0);
    EXPECT_EQ(shown.concHitLength, 8);
    EXPECT_EQ(shown.text.mid(shown.concHitPos, shown.concHitLength), QString(8, QLatin1Char(' ')));
    h->fSettings.quizMode = 0;

    // The table model shows the same cells, with the colour as the foreground.
    SetShouldColourPercentages(true);
    TZudoveranceTableModel model(*h);
    EXPECT_EQ(model.data(model.index(0, 15)).toString(), QStringLiteral("12.50000"));
    EXPECT_EQ(model.data(model.index(0, 15), Qt::ForegroundRole).value<QColor>().rgb() & 0xFFFFFF, 0x334689u);
    EXPECT_FALSE(model.data(model.index(0, 4), Qt::ForegroundRole).isValid());
    EXPECT_EQ(model.data(model.index(1, 14)).toString(), QString());
    EXPECT_EQ(model.headerData(15, Qt::Horizontal).toString(), QStringLiteral("%"));
    SetShouldColourPercentages(false);
}
