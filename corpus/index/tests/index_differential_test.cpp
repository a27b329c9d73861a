// The index handler against the one-record-at-a-time writer: the same corpora,
// built new and then extended, must give the same four files byte for byte.
#include "index_test_support.h"
#include "literal_index_writer.h"

#include "tool_tables.h"
#include "kv_test_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace kv::test;

// Texts of words drawn with Zipf-like weights from a small vocabulary (a seed
// word among them), random marks, and an empty text now and then.
std::vector<Text> randomCorpus(std::mt19937& rng, int texts, int maxWords)
{
    static const QStringList vocab = QStringLiteral(
        "THE OF AND TO IN A IS THAT FOR IT AS WAS WITH BE BY ON NOT HE I THIS ARE OR HIS FROM AT WHICH BUT "
        "HAVE AN HAD THEY YOU WERE THEIR ONE ALL WE M_8z CAN HER HAS THERE BEEN IF MORE WHEN WILL WOULD WHO "
        "SO NO \u00C9T\u00C9 \u00DF")
                                         .split(QLatin1Char(' '));
    std::vector<double> weights;
    for (int i = 0; i < vocab.size(); ++i)
        weights.push_back(1.0 / (i + 1));
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    std::vector<Text> corpus;
    for (int t = 0; t < texts; ++t) {
        Text text;
        const int n = rng() % 5 == 0 ? 0 : int(rng() % uint32_t(maxWords)) + 1;
        for (int i = 0; i < n; ++i)
            text.push_back({ vocab[pick(rng)], uint32_t(rng() % 8) });
        corpus.push_back(text);
    }
    return corpus;
}

bool sameFiles(const QString& a, const QString& b, QString& which)
{
    for (const char* ext : { ".tokens", ".types", ".stats", ".markup" }) {
        const QByteArray x = readAll(a + ext), y = readAll(b + ext);
        if (x.isEmpty() || x != y) {
            which = QString::fromLatin1(ext);
            return false;
        }
    }
    return true;
}

// Builds with the literal writer what the handler built with `block` as its
// settings block, on the copy at base (mode 1) or anew.
bool literalBuild(const QString& base, bool adding, const std::vector<Text>& texts, Feed at, const QString& real)
{
    LiteralIndexWriter w(base, adding);
    feed(w, texts, at);
    // The settings block, headings and notes are the handler's choices, not the
    // per-token algorithm's: taken from what it wrote.
    auto holder = indexHolder();
    TIndexHandler opened(holder.get(), 2, real);
    if (!w.ok() || !opened.LoadedTheFiles())
        return false;
    TTokenFileStream tokens(real + ".tokens", TIndexFileStream::kReadOnly);
    tokens.fTokenEntries = tokens.ReadNEntries();
    TWordlist_index_settings_rec block {};
    tokens.ReadIndexSettings(block);
    // A new index saves the empty statistics list it started with; one that
    // grew saves the list it read.
    TKVStatsList fresh(holder.get(), CurrentSignature(kWordlistOwnerTool));
    return w.Save(block, adding ? *opened.fStats : fresh, opened.fMarkupSectionStarts, opened.GridHeadings,
        opened.Notes, IndexStampOfSettings(block));
}

TEST(IndexDifferential, BuildAndExtendGiveTheLiteralWritersBytes)
{
    std::mt19937 rng(20261214);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        ScratchDir dir;
        const QString real = dir.file("real"), literal = dir.file("literal");
        const std::vector<Text> first = randomCorpus(rng, 1 + round % 4, 40);
        const std::vector<Text> second = randomCorpus(rng, 1 + round % 3, 40);
        // A write buffer of a few records: links reach back past it.
        const size_t buffer = 1 + size_t(round % 7);

        Feed realAt, literalAt;
        QString error, which;
        ASSERT_TRUE(buildIndex(real, 0, first, realAt, &error, buffer)) << error.toStdString();
        ASSERT_TRUE(literalBuild(literal, false, first, literalAt, real));
        EXPECT_TRUE(sameFiles(real, literal, which)) << "mode 0, " << which.toStdString();

        // Both add the same texts to the same index.
        for (const char* ext : { ".tokens", ".types", ".stats", ".markup" }) {
            QFile::remove(literal + ext);
            ASSERT_TRUE(QFile::copy(real + ext, literal + ext));
        }
        const Feed before = realAt;
        ASSERT_TRUE(buildIndex(real, 1, second, realAt, &error, buffer)) << error.toStdString();
        ASSERT_TRUE(literalBuild(literal, true, second, before, real));
        EXPECT_TRUE(sameFiles(real, literal, which)) << "mode 1, " << which.toStdString();
    }
}

// Buffers of whole blocks, which go to the disk straight from memory where
// the file system takes that, and words rare enough that their links reach
// back past every buffer held: into blocks on the disk, into the bytes a
// block left for the next, and into the index being extended.
TEST(IndexDifferential, BuffersOfWholeBlocksGiveTheLiteralWritersBytes)
{
    std::mt19937 rng(20261215);
    QStringList vocab;
    std::vector<double> weights;
    for (int i = 0; i < 3000; ++i) {
        vocab.append(QStringLiteral("W%1").arg(i));
        weights.push_back(1.0 / (i + 1));
    }
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    const auto corpus = [&](int texts) {
        std::vector<Text> out(static_cast<size_t>(texts));
        for (Text& t : out)
            for (int i = 8000 + int(rng() % 8000); i > 0; --i)
                t.push_back({ vocab[pick(rng)], uint32_t(rng() % 8) });
        return out;
    };
    ScratchDir dir;
    const QString real = dir.file("real"), literal = dir.file("literal");
    constexpr size_t kBuffer = 512; // 8 KB
    Feed realAt;
    // Built anew, then both add the same texts to the same index.
    for (const bool adding : { false, true }) {
        SCOPED_TRACE(adding);
        const std::vector<Text> texts = corpus(adding ? 2 : 3);
        if (adding) {
            for (const char* ext : { ".tokens", ".types", ".stats", ".markup" })
                ASSERT_TRUE(QFile::remove(literal + ext) && QFile::copy(real + ext, literal + ext));
        }
        const Feed before = realAt;
        QString error, which;
        ASSERT_TRUE(buildIndex(real, adding ? 1 : 0, texts, realAt, &error, kBuffer)) << error.toStdString();
        ASSERT_TRUE(literalBuild(literal, adding, texts, before, real));
        EXPECT_TRUE(sameFiles(real, literal, which)) << which.toStdString();
    }
}

} // namespace
