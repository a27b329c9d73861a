/*
 * Checks the free functions behind the statistics list. They compute word-length mean and
 * deviation from a histogram and pool unit-length statistics, and they read and write the
 * fixed-size record with its sentinel in current and older layouts. Stored names, the file header
 * and the program-folder placeholder are checked too. Data is written with StreamWriter and read
 * with StreamReader, and each read function takes the stored format version and answers false on
 * input that is too short or inconsistent.
 */
#include <gtest/gtest.h>

#include "tool_tables.h"
#include "kv_string_forms.h"
#include "kvhub7.h"
#include "text_statistics.h"

#include <QCoreApplication>

#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

using namespace kv;

// Mean and sample standard deviation computed directly from the values.
void directMeanSd(const std::vector<double>& values, double& mean, double& sd)
{
    // Sample deviation divides by n - 1, and with fewer than two values it is 0, as the expected
    // results below assume.
    const double n = double(values.size());
    mean = n > 0 ? std::accumulate(values.begin(), values.end(), 0.0) / n : 0.0;
    double ss = 0.0;
    for (double v : values)
        ss += (v - mean) * (v - mean);
    sd = n > 1 ? std::sqrt(ss / (n - 1)) : 0.0;
}

TEST(StatsWordLength, MeanAndSampleDeviation)
{
    struct Case {
        std::vector<std::pair<int, int>> counts; // (letters, words)
        double mean;
        double sd;
    };
    // Worked first case: lengths 3, 3, 5, 5 give a mean of 4 and squared deviations summing to 4,
    // over n - 1 = 3.
    const Case cases[] = {
        { { { 3, 2 }, { 5, 2 } }, 4.0, std::sqrt(4.0 / 3.0) },
        { {}, 0.0, 0.0 },
        { { { 7, 1 } }, 7.0, 0.0 }, // one word: no deviation
        { { { 4, 5 } }, 4.0, 0.0 }, // all of one length: the sum is 0
        { { { 1, 1 }, { 50, 1 } }, 25.5, std::sqrt(2 * 24.5 * 24.5) },
    };
    for (const Case& c : cases) {
        TOne_text_stats_fixed rec;
        for (auto [n, words] : c.counts)
            rec.word_lengths[n] = words;
        rec.word_lengths[0] = 99; // longer words take no part
        double mean = -1, sd = -1;
        MeanAndSDWordLength(rec, mean, sd);
        EXPECT_NEAR(mean, c.mean, 1e-12);
        EXPECT_NEAR(sd, c.sd, 1e-12);
    }
}

TEST(StatsMerge, PooledUnitLengthsMatchTheValuesTakenTogether)
{
    const std::vector<double> a = { 3, 9, 14, 20, 5 };
    const std::vector<double> b = { 11, 2, 8 };
    auto asStats = [](const std::vector<double>& v) {
        double mean, sd;
        directMeanSd(v, mean, sd);
        TUnitLengthStats s;
        s.count = int32_t(v.size());
        s.mean = float(mean);
        s.sd = float(sd);
        return s;
    };
    std::vector<double> all = a;
    all.insert(all.end(), b.begin(), b.end());
    double mean, sd;
    directMeanSd(all, mean, sd);

    // Pooling from counts, means and deviations alone must match the figures of all eight values,
    // to 1e-4 since the fields are floats.
    const TUnitLengthStats m = MergedTextStats(asStats(a), asStats(b));
    EXPECT_EQ(m.count, 8);
    EXPECT_NEAR(m.mean, mean, 1e-4);
    EXPECT_NEAR(m.sd, sd, 1e-4);

    // One side empty or a single unit.
    const TUnitLengthStats one = MergedTextStats(TUnitLengthStats {}, asStats({ 6 }));
    EXPECT_EQ(one.count, 1);
    EXPECT_FLOAT_EQ(one.mean, 6.0f);
    EXPECT_FLOAT_EQ(one.sd, 0.0f);
    const TUnitLengthStats none = MergedTextStats(TUnitLengthStats {}, TUnitLengthStats {});
    EXPECT_EQ(none.count, 0);
    EXPECT_FLOAT_EQ(none.mean, 0.0f);
}

// Sets most fields, including word_lengths[50], the highest index, so a round trip shows each
// survives.
TOne_text_stats_fixed sampleRecord()
{
    TOne_text_stats_fixed rec;
    rec.running_words = 1234;
    rec.types = 456;
    rec.sttr_basis = 500;
    rec.textual_date = 2451545.0;
    rec.text_size = 7000;
    rec.sections = { 3, 40.5f, 2.25f };
    rec.word_lengths[3] = 17;
    rec.word_lengths[50] = 2;
    rec.folder_index = 1;
    rec.centrality_mean = 0.5f;
    rec.centrality_sd = 0.125f;
    rec.word_length = { 300, 4.5f, 1.5f };
    return rec;
}

TEST(StatsRecord, CurrentLayoutRoundTripAndSentinel)
{
    QByteArray bytes;
    {
        StreamWriter w(bytes);
        ASSERT_TRUE(WriteStatsRecord(w, sampleRecord()));
    }
    // A version-22 record is 360 bytes, with running words at offset 0 and sentinel_const at
    // offset 336.
    ASSERT_EQ(bytes.size(), 360);
    int32_t sentinel = 0;
    std::memcpy(&sentinel, bytes.constData() + 336, 4);
    EXPECT_EQ(sentinel, sentinel_const);
    int32_t running = 0;
    std::memcpy(&running, bytes.constData(), 4);
    EXPECT_EQ(running, 1234);

    StreamReader r(bytes);
    TOne_text_stats_fixed back;
    ASSERT_TRUE(ReadStatsRecord(r, 22, back));
    EXPECT_EQ(back.running_words, 1234);
    EXPECT_EQ(back.text_size, 7000u);
    EXPECT_EQ(back.word_lengths[50], 2);
    EXPECT_FLOAT_EQ(back.centrality_sd, 0.125f);
    EXPECT_FLOAT_EQ(back.word_length.mean, 4.5f);
    EXPECT_TRUE(r.atEnd());

    // A record whose sentinel was damaged is refused.
    QByteArray damaged = bytes;
    // Zeroing one sentinel byte is enough for the read to fail.
    damaged[337] = 0;
    StreamReader rd(damaged);
    EXPECT_FALSE(ReadStatsRecord(rd, 22, back));
}

TEST(StatsRecord, OlderLayoutKeepsItsFieldsAndCompletesTheBasis)
{
    TWordlist_settings_rec settings {};
    settings.SetAllDefaults();
    // This section length of 1000 is what a zero basis is completed with.
    settings.sttrSection = 1000;
    SetWordlistSettings(settings);

    TOne_text_stats_fixed rec = sampleRecord();
    rec.sttr_basis = 0;
    Tone_text_stats_rec_old old;
    // The older record is the leading bytes of the current one, so earlier fields keep their
    // offsets; centrality and word_length read back as 0.
    std::memcpy(old.bytes, &rec, sizeof old.bytes);
    QByteArray bytes(reinterpret_cast<const char*>(old.bytes), sizeof old.bytes);

    StreamReader r(bytes);
    TOne_text_stats_fixed back;
    ASSERT_TRUE(ReadStatsRecord(r, 21, back));
    EXPECT_TRUE(r.atEnd());
    EXPECT_EQ(back.running_words, 1234);
    EXPECT_EQ(back.folder_index, 1);
    EXPECT_EQ(back.word_lengths[3], 17);
    EXPECT_EQ(back.sttr_basis, 1000); // completed from the word-list settings
    EXPECT_FLOAT_EQ(back.centrality_mean, 0.0f); // not in the older layout
    EXPECT_EQ(back.word_length.count, 0);
}

TEST(StatsRecord, ShortInputsAnswerFalse)
{
    QByteArray full;
    {
        StreamWriter w(full);
        ASSERT_TRUE(WriteStatsRecord(w, sampleRecord()));
    }
    for (int version : { 10, 21, 22 }) {
        // Versions before 22 need 328 bytes and version 22 needs 360; empty input, one byte and
        // one byte short must all fail.
        const int need = version >= 22 ? 360 : 328;
        for (int size : { 0, 1, need - 1 }) {
            StreamReader r(full.left(size));
            TOne_text_stats_fixed back;
            EXPECT_FALSE(ReadStatsRecord(r, version, back)) << version << " " << size;
        }
    }
}

TEST(StatsName, ShortStringsBeforeVersion11)
{
    QByteArray bytes;
    {
        StreamWriter w(bytes);
        ASSERT_TRUE(WriteShortString(w, QByteArray("caf\xe9.txt")));
        ASSERT_TRUE(WriteStatsName(w, QStringLiteral("n\u00e3o.txt")));
    }
    StreamReader r(bytes);
    QString a, b;
    // Version 10 reads a one-byte-length string decoded with the given code page, and version 11
    // reads the form WriteStatsName writes.
    ASSERT_TRUE(ReadStatsName(r, 10, 1252, a));
    ASSERT_TRUE(ReadStatsName(r, 11, 1252, b));
    EXPECT_EQ(a, QStringLiteral("caf\u00e9.txt"));
    EXPECT_EQ(b, QStringLiteral("n\u00e3o.txt"));

    // A length that runs past the end is refused.
    QByteArray lying("\x09"
                     "abc",
        4);
    // The length byte says 9, but only 3 bytes follow.
    StreamReader rl(lying);
    EXPECT_FALSE(ReadStatsName(rl, 10, 1252, a));
    // For version 22, a length of 0x7FFFFFFF is refused.
    QByteArray lyingA("\xff\xff\xff\x7f", 4);
    StreamReader ra(lyingA);
    EXPECT_FALSE(ReadStatsName(ra, 22, 1252, a));
}

TEST(StatsFileHeader, WrittenAndVerifiedForTheToolAndKind)
{
    // The header is 57 bytes: a 4-byte magic, a name length byte at offset 16 and the name from
    // offset 17. Since 17 + 40 = 57, the name field holds at most 40 bytes and a length of 41 is
    // refused.
    const QByteArray h = StatsFileHeader(ttWordlist);
    ASSERT_EQ(h.size(), 57);
    EXPECT_EQ(h.left(4), QByteArray("KV7\0", 4));
    EXPECT_EQ(uint8_t(h.at(16)), 18);
    EXPECT_EQ(h.mid(17, 18), QByteArray("KELVANE_STATISTICS"));
    EXPECT_TRUE(StatsFileHeaderOK(h, ttWordlist));
    EXPECT_FALSE(StatsFileHeaderOK(h, ttKeywords)); // another tool's signature
    EXPECT_FALSE(StatsFileHeaderOK(h.left(56), ttWordlist));
    QByteArray other = h;
    other[17] = 'X'; // another name
    EXPECT_FALSE(StatsFileHeaderOK(other, ttWordlist));
    QByteArray longName = h;
    longName[16] = char(41); // length beyond the field
    EXPECT_FALSE(StatsFileHeaderOK(longName, ttWordlist));
}

TEST(StatsAppFolder, PlaceholderOnlyForTheProgramFolder)
{
    const QString app = QCoreApplication::applicationDirPath();
    const QString inside = app + QStringLiteral("/texts");
    // Mode 1 replaces the program folder with the placeholder, and mode 0 turns it back.
    const QString stored = ConvertedAppFolderInFilename(inside, 1);
    EXPECT_TRUE(stored.startsWith(QString::fromUtf16(kAppFolderPlaceholder)));
    EXPECT_EQ(ConvertedAppFolderInFilename(stored, 0), inside);
    // "appx/texts" shares only a text prefix, not a whole folder, so it is left unchanged, and an
    // empty name stays empty.
    EXPECT_EQ(
        ConvertedAppFolderInFilename(app + QStringLiteral("x/texts"), 1), app + QStringLiteral("x/texts"));
    EXPECT_EQ(ConvertedAppFolderInFilename(QString(), 1), QString());
}

} // namespace
