// Lines cut close together keep stretches of one shared text: what each line
// reads, keeps and stores is what a copy of its own would give.
#include "zudoverance_display.h"
#include "zudoverance_test_support.h"

#include <map>
#include <random>

namespace {

// About 40 KB of words (or `bytes`), "the" about every 25 characters and
// "zyx" every 450 or so, the words parted by a blank, and now and then by two,
// a tab, a line break (CR LF) or a comma.
QByteArray frequentWordText(qsizetype bytes = 40000)
{
    const char* words[] = { "the", "cat", "sat", "on", "mat", "the", "and", "dog", "ran", "far", "away" };
    const char* gaps[] = { " ", " ", " ", " ", " ", "  ", "\t", "\r\n", ", ", " \r\n " };
    std::mt19937 random(11);
    QByteArray text;
    for (int w = 1; text.size() < bytes; ++w) {
        if (w % 80 == 0)
            text += "zyx ";
        text += words[random() % std::size(words)];
        text += gaps[random() % std::size(gaps)];
    }
    return text;
}

// The line a hit at byte `at` of a single-byte text gets: width characters
// from half a width before the hit, each run of blanks and line breaks one
// blank, then two blanks.
QString lineAround(const QByteArray& text, qsizetype at, int width)
{
    const qsizetype from = std::max<qsizetype>(0, at - width / 2);
    const qsizetype to = std::min<qsizetype>(text.size(), from + width);
    QString line;
    for (qsizetype i = from; i < to; ++i) {
        const char c = text[i];
        if (uchar(c) > 0x20)
            line += QLatin1Char(c);
        else if (line.isEmpty() || !line.endsWith(QLatin1Char(' ')))
            line += QLatin1Char(' ');
    }
    return line + QStringLiteral("  ");
}

// The lines' texts in their order in the list.
QStringList lineTexts(const TZudoveranceList& list)
{
    QStringList out;
    for (int32_t i = 0; i < list.Count(); ++i)
        out << list.Entry(i)->fData.conc_line.Text();
    return out;
}

QByteArray saved(TZudoveranceList& list)
{
    QByteArray bytes;
    kv::StreamWriter w(bytes);
    EXPECT_TRUE(list.SaveToStream(w));
    return bytes;
}

} // namespace

TEST(SharedLineText, LinesAreTheTextAroundEachHitAndThoseCutCloseTogetherShareIt)
{
    const QByteArray text = frequentWordText();
    kv::test::ScratchDir dir;
    const auto chosen = zt::writeTexts(dir, { text });
    struct Case {
        const char* word;
        int width;
        int32_t lines; // at least
        int sharingPercent; // of the lines at least (0: none may share)
    };
    const std::vector<Case> cases = {
        { "the", 90, 1000, 90 },
        { "the", 1000, 1000, 90 },
        { "zyx", 90, 80, 0 }, // lines apart: each keeps a copy of its own
        { "zyx", 1000, 80, 80 },
    };
    for (const Case& c : cases)
        for (const int threads : { -1, 3 }) {
            const int width = c.width;
            SCOPED_TRACE(QStringLiteral("%1, width %2, threads %3").arg(c.word).arg(width).arg(threads).toStdString());
            auto h = zt::newHolder();
            h->fSettings.lineWidth = uint16_t(width);
            h->MakeOptions.threads = threads;
            ASSERT_TRUE(h->MakeZudoverance(chosen, QString::fromLatin1(c.word)));
            const TZudoveranceList& list = *h->fZudoveranceList;
            ASSERT_GT(list.Count(), c.lines);
            int32_t sharing = 0, stretches = 0;
            for (int32_t i = 0; i < list.Count(); ++i) {
                const TLineText& line = list.Entry(i)->fData.conc_line;
                const qsizetype at = list.Entry(i)->fData.base.byte_position;
                ASSERT_EQ(line.Text(), lineAround(text, at, width)) << "hit at " << at;
                ASSERT_EQ(line.size(), line.Text().size());
                stretches += line.IsSharedStretch();
                // Neighbours in text order: the later one, starting within
                // the earlier, reads that line's own characters.
                if (i > 0) {
                    QStringView a = list.Entry(i - 1)->fData.conc_line.Held(), b = line.Held();
                    if (list.Entry(i - 1)->fData.base.byte_position > at)
                        std::swap(a, b);
                    sharing += b.data() > a.data() && b.data() < a.data() + a.size();
                }
            }
            if (c.sharingPercent == 0)
                EXPECT_EQ(stretches, 0);
            else
                EXPECT_GT(sharing, list.Count() * c.sharingPercent / 100);
        }
}

TEST(SharedLineText, ALineCutAgainOrTakenByAnotherListLeavesTheOthersAsTheyWere)
{
    const QByteArray text = frequentWordText();
    kv::test::ScratchDir dir;
    const auto chosen = zt::writeTexts(dir, { text });
    auto made = [&] {
        auto h = zt::newHolder();
        h->fSettings.lineWidth = 1000;
        EXPECT_TRUE(h->MakeZudoverance(chosen, QStringLiteral("the")));
        return h;
    };
    auto h = made();
    TZudoveranceList& list = *h->fZudoveranceList;
    const QStringList before = lineTexts(list);

    // A line in the middle cut again, wider, from its text.
    const int32_t middle = list.Count() / 2;
    ASSERT_TRUE(LinewiseDataReRead(*h, middle));
    EXPECT_GT(list.Entry(middle)->fData.conc_line.size(), 1100);
    QStringList now = lineTexts(list);
    now[middle] = before[middle];
    EXPECT_EQ(now, before);

    // Another zudoverance takes this one's lines over, and this one goes with
    // its holder: the lines keep their characters.
    auto other = made();
    const int32_t own = other->fZudoveranceList->Count();
    ASSERT_TRUE(other->fZudoveranceList->MergeWith(&list));
    h.reset();
    auto churn = made(); // memory given back is used again
    now = lineTexts(*other->fZudoveranceList);
    ASSERT_EQ(now.size(), own + before.size());
    QStringList taken = now.mid(own);
    taken[middle] = before[middle];
    EXPECT_EQ(taken, before);
}

TEST(SharedLineText, StoredLinesAreThoseOfCopiesOfTheirOwn)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    h->fSettings.lineWidth = 1000;
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { frequentWordText() }), QStringLiteral("the")));
    TZudoveranceList& list = *h->fZudoveranceList;
    ASSERT_TRUE(list.Entry(1)->fData.conc_line.IsSharedStretch());
    const QByteArray shared = saved(list);
    for (int32_t i = 0; i < list.Count(); ++i)
        list.Entry(i)->fData.conc_line = list.Entry(i)->fData.conc_line.Text();
    ASSERT_FALSE(list.Entry(1)->fData.conc_line.IsSharedStretch());
    EXPECT_EQ(shared, saved(list));
}

TEST(SharedLineText, AStretchReadsAsTheLineItStandsFor)
{
    const QString chars = QStringLiteral("abc def");
    const TLineText stretch = TLineText::StretchAndTwoBlanks(chars);
    const QString line = chars + QStringLiteral("  ");
    EXPECT_EQ(stretch.Text(), line);
    EXPECT_EQ(QString(stretch), line);
    EXPECT_EQ(stretch.size(), line.size());
    for (qsizetype pos = -2; pos <= line.size() + 1; ++pos)
        for (qsizetype n = -1; n <= line.size() + 1; ++n)
            EXPECT_EQ(stretch.mid(pos, n), line.mid(pos, n)) << pos << " " << n;

    // Lines that are each other's duplicates whichever way their characters are kept.
    TZudoveranceList list(nullptr, uint8_t(kv::lkZudoverance), 0);
    const auto entry = [&](TLineText text, int16_t midpoint) {
        TLinewiseEntryRec r;
        r.base.midpoint = midpoint;
        r.conc_line = std::move(text);
        return std::make_unique<TZudoveranceEntry>(&list, std::move(r));
    };
    const QString wide = QString(400, u'x') + QStringLiteral("the") + QString(400, u'y');
    struct Case {
        const char* what;
        TLineText other;
        bool duplicate;
    };
    const std::vector<Case> cases = {
        { "the same line as a string", TLineText(line), true },
        { "one blank fewer", TLineText(chars + QStringLiteral(" ")), false },
        { "a letter instead of the last blank", TLineText(chars + QStringLiteral(" x")), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(entry(stretch, 2)->IsDuplicateOf(*entry(c.other, 2)), c.duplicate);
        EXPECT_EQ(entry(c.other, 2)->IsDuplicateOf(*entry(stretch, 2)), c.duplicate);
    }
    // Long lines compare the 500 characters from 250 before the midpoint.
    const TLineText wideStretch = TLineText::StretchAndTwoBlanks(wide);
    for (const auto& [changed, duplicate] : { std::pair { -1, true }, { 300, false }, { 649, false }, { 650, true } }) {
        QString other = wide + QStringLiteral("  ");
        if (changed >= 0)
            other[changed] = u'z';
        EXPECT_EQ(entry(wideStretch, 400)->IsDuplicateOf(*entry(TLineText(other), 400)), duplicate) << changed;
    }
}

TEST(SharedLineText, ReadLinesKeepTheirSharedTextsExactlyAsLongAsTheyLive)
{
    // Lines of ten texts, each line 3 characters after the one before it in
    // its text (so that they share texts, and texts fill up and are
    // replaced), read text after text and then mixed among more texts than
    // a reader follows at once, then of one text again.
    const QString words = QStringLiteral("the cat sat on the mat and the dog ran far away from the cat ");
    QString text;
    while (text.size() < 400)
        text += words;
    std::vector<TLineText> lines;
    {
        TReadLineTexts reader;
        const auto read = [&](int32_t file, int k) {
            const QString units = text.mid(k * 3, 40) + QStringLiteral("  ");
            lines.push_back(reader.Make(reinterpret_cast<const char16_t*>(units.utf16()), units.size(), file,
                int64_t(k) * 3 + 10, 10));
            EXPECT_EQ(lines.back().Text(), units);
        };
        for (int32_t file = 1; file <= 10; ++file)
            for (int k = 0; k < 60; ++k)
                read(file, k);
        for (int k = 60; k < 100; ++k)
            for (int32_t file = 1; file <= 10; ++file)
                read(file, k);
        // The reader ends with a text shared by lines of its own.
        for (int k = 100; k < 110; ++k)
            read(1, k);
    }
    // Each shared text once for each line that keeps a part of it.
    std::vector<QString> kept;
    std::map<const void*, int> linesOfText;
    for (const TLineText& l : lines)
        if (l.IsSharedStretch()) {
            kept.push_back(l.mid(0, l.Held().size())); // (the stretch itself, sharing the text)
            ++linesOfText[kept.back().data_ptr().d_ptr()];
        }
    ASSERT_GT(kept.size(), lines.size() / 2);
    ASSERT_GE(linesOfText.size(), 20u); // two texts at least of each file
    lines.clear();
    for (const auto& [text, n] : linesOfText)
        EXPECT_EQ(static_cast<const QArrayData*>(text)->ref_.loadRelaxed(), n);
}

TEST(SharedLineText, MadeLinesKeepTheirSharedTextsExactlyAsLongAsTheyLive)
{
    kv::test::ScratchDir dir;
    const auto chosen = zt::writeTexts(dir, { frequentWordText(), frequentWordText().mid(7) });
    for (const int width : { 90, 1000 })
        for (const int threads : { -1, 3 }) {
            SCOPED_TRACE(QStringLiteral("width %1, threads %2").arg(width).arg(threads).toStdString());
            auto h = zt::newHolder();
            h->fSettings.lineWidth = uint16_t(width);
            h->MakeOptions.threads = threads;
            ASSERT_TRUE(h->MakeZudoverance(chosen, QStringLiteral("the")));
            // The makers are gone: each shared text once for each line that
            // keeps a part of it.
            const TZudoveranceList& list = *h->fZudoveranceList;
            std::map<const QArrayData*, int> linesOfText;
            for (int32_t i = 0; i < list.Count(); ++i) {
                const TLineText& line = list.Entry(i)->fData.conc_line;
                if (line.IsSharedStretch()) {
                    QString kept = line.mid(0, line.Held().size()); // (sharing the text)
                    ++linesOfText[kept.data_ptr().d_ptr()];
                }
            }
            ASSERT_GT(linesOfText.size(), 4u);
            for (const auto& [text, n] : linesOfText)
                EXPECT_EQ(text->ref_.loadRelaxed(), n);
        }
}

TEST(SharedLineText, WideLinesCutCloseTogetherShareFewLargeTexts)
{
    // Lines of 1000 characters every 450 or so: each new shared text holds
    // again the first line placed in it, and leaves its end unused. Texts of
    // at most 16 lines' room hold fewer than 40 of these lines each.
    const QByteArray text = frequentWordText(400000);
    kv::test::ScratchDir dir;
    const auto chosen = zt::writeTexts(dir, { text });
    auto h = zt::newHolder();
    h->fSettings.lineWidth = 1000;
    h->MakeOptions.threads = -1;
    ASSERT_TRUE(h->MakeZudoverance(chosen, QStringLiteral("zyx")));
    const TZudoveranceList& list = *h->fZudoveranceList;
    ASSERT_GT(list.Count(), 800);
    std::map<const QArrayData*, int> linesOfText;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TLineText& line = list.Entry(i)->fData.conc_line;
        ASSERT_EQ(line.Text(), lineAround(text, list.Entry(i)->fData.base.byte_position, 1000));
        if (line.IsSharedStretch())
            ++linesOfText[line.mid(0, line.Held().size()).data_ptr().d_ptr()];
    }
    int32_t stretches = 0;
    for (const auto& [shared, n] : linesOfText)
        stretches += n;
    EXPECT_GT(stretches, list.Count() * 9 / 10);
    EXPECT_GE(stretches, 50 * int32_t(linesOfText.size())) << linesOfText.size() << " texts";
}

TEST(SharedLineText, AWideLineCutCloseAfterOneFarFromTheRestSharesItsCharacters)
{
    // Hits in pairs 300 characters apart, the pairs 5000 apart: the first of
    // a pair is far from the line before it, the second close after it.
    QByteArray text;
    const auto hitAfter = [&text](qsizetype at) {
        while (text.size() < at)
            text += "cat ";
        text += "zyx ";
    };
    int pairs = 0;
    for (; pairs < 12; ++pairs) {
        hitAfter(5000 * pairs);
        hitAfter(5000 * pairs + 300);
    }
    hitAfter(5000 * pairs);
    kv::test::ScratchDir dir;
    const auto chosen = zt::writeTexts(dir, { text });
    for (const int threads : { -1, 3 }) {
        SCOPED_TRACE(threads);
        auto h = zt::newHolder();
        h->fSettings.lineWidth = 1000;
        h->MakeOptions.threads = threads;
        ASSERT_TRUE(h->MakeZudoverance(chosen, QStringLiteral("zyx")));
        const TZudoveranceList& list = *h->fZudoveranceList;
        ASSERT_EQ(list.Count(), 2 * pairs + 1);
        std::map<qsizetype, const TLineText*> byPlace;
        for (int32_t i = 0; i < list.Count(); ++i) {
            const TLineText& line = list.Entry(i)->fData.conc_line;
            const qsizetype at = list.Entry(i)->fData.base.byte_position;
            ASSERT_EQ(line.Text(), lineAround(text, at, 1000)) << "hit at " << at;
            byPlace[at] = &line;
        }
        int sharing = 0;
        for (auto it = byPlace.begin(); std::next(it) != byPlace.end(); std::advance(it, 2)) {
            const QStringView first = it->second->Held(), second = std::next(it)->second->Held();
            sharing += second.data() > first.data() && second.data() < first.data() + first.size();
        }
        // (One pair may be split between two makers.)
        EXPECT_GE(sharing, pairs - 1);
    }
}
