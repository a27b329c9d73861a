// The counting engine: decoding, classification with middle characters, character
// and position counts, n-grams, and the n-gram map against the plain counting tree.
#include "search_tree.h"
#include "char_types.h"
#include "codepages.h"
#include "glyphscan_work.h"
#include "kv_test_support.h"
#include "text_case.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

// Copies the string's UTF-16 code units as raw bytes, two per unit, in the order they sit in
// memory; no byte-order mark is added, so callers prepend one where a case needs it.
QByteArray utf16le(const QString& s)
{
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

// Swaps the two bytes of every unit from utf16le, so 'a' stored as 61 00 becomes 00 61; the input
// size is always even, so the i + 1 guard never leaves a byte unswapped.
QByteArray utf16be(const QString& s)
{
    QByteArray b = utf16le(s);
    for (qsizetype i = 0; i + 1 < b.size(); i += 2)
        std::swap(b[i], b[i + 1]);
    return b;
}

// Hands raw bytes to AnalyseBuffer, which decodes the buffer and adds its counts to the current
// run.
void analyse(TGlyphscanWork& w, const QByteArray& bytes)
{
    w.AnalyseBuffer(bytes.constData(), bytes.size());
}

// Text goes in as UTF-8 with no signature, so these calls exercise the UTF-8 path of the decoder.
void analyse(TGlyphscanWork& w, const QString& text)
{
    analyse(w, text.toUtf8());
}

// A fresh work object is set up for n-grams before StartRun, then one text is analysed; the result
// is the sorted n-gram list of that text alone.
std::vector<TCharGramRec> gramsOf(const QString& text, int n, bool spaces)
{
    TGlyphscanWork w;
    w.analysis = chargrams;
    w.chargram_length = n;
    w.allow_spaces_in_chargrams = spaces;
    w.StartRun();
    analyse(w, text);
    return w.SortedCharGrams();
}

// Renders each record as gram/position/frequency, with word_position indexing the three letters,
// so "ab" counted once at a word start prints as "ab/I/1"; two lists compare equal exactly when
// their strings do.
QString gramsText(const std::vector<TCharGramRec>& grams)
{
    static const char* where[] = { "I", "M", "F" };
    QStringList parts;
    for (const auto& g : grams)
        parts << QStringLiteral("%1/%2/%3").arg(g.chargram, where[g.word_position]).arg(g.freq);
    return parts.join(u' ');
}

// The word-position counts, position by position.
std::vector<int64_t> positionTable(const TGlyphscanWork& w)
{
    // Flattens the position counts place by place, 10 × 65536 entries, so one vector comparison
    // checks every (place, code) pair.
    std::vector<int64_t> table;
    for (int q = 1; q <= 10; ++q)
        for (int u = 0; u < 65536; ++u)
            table.push_back(w.WordPositionCount(q, u));
    return table;
}

} // namespace

// Each case gives raw bytes, the locale id that picks a code page, the expected decoded text and
// the expected tallies of UTF-16, byte-swapped UTF-16 and UTF-8 texts.
TEST(GlyphscanDecode, EncodingsAndTheirCounts)
{
    const QByteArray bomLe = QByteArray("\xFF\xFE", 2);
    const QByteArray bomBe = QByteArray("\xFE\xFF", 2);
    struct Case {
        const char* name;
        QByteArray bytes;
        int lcid;
        QString text;
        int unicode, reversed, utf8;
    } cases[] = {
        { "UTF-16LE with mark", bomLe + utf16le(QStringLiteral("ab")), 1033, QStringLiteral("ab"), 1, 0, 0 },
        { "UTF-16BE with mark", bomBe + utf16be(QStringLiteral("ab")), 1033, QStringLiteral("ab"), 1, 1, 0 },
        // Without a mark the first character stays.
        { "UTF-16LE without mark", utf16le(QStringLiteral("abcd")), 1033, QStringLiteral("abcd"), 1, 0, 0 },
        // The signature is counted as U+FEFF.
        { "UTF-8 with signature",
            QByteArray("\xEF\xBB\xBF"
                       "abc"),
            1033, QString(QChar(0xFEFF)) + "abc", 0, 0, 1 },
        { "UTF-8 without signature", QStringLiteral("caf\u00E9s").toUtf8(), 1251,
            QStringLiteral("caf\u00E9s"), 0, 0, 1 },
        // Russian: the bytes are read in the language's code page 1251.
        { "cp1251", QByteArray("\xEF\xF0\xE8\xE2\xE5\xF2"), 1049,
            QStringLiteral("\u043F\u0440\u0438\u0432\u0435\u0442"), 0, 0, 0 },
        { "cp1252", QByteArray("caf\xE9s"), 1033, QStringLiteral("caf\u00E9s"), 0, 0, 0 },
    };
    // Every case uses its own work object, so the tallies start from zero and must equal 0 or 1
    // exactly.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGlyphscanWork w;
        w.li.lcid = c.lcid;
        w.StartRun();
        analyse(w, c.bytes);
        EXPECT_EQ(w.last_text, c.text);
        EXPECT_EQ(w.unicode_texts, c.unicode);
        EXPECT_EQ(w.unicode_reversed_texts, c.reversed);
        EXPECT_EQ(w.UTF8_Texts, c.utf8);
        // Every decoded unit, a kept U+FEFF included, must have been counted at least once.
        for (QChar ch : c.text)
            EXPECT_GE(w.character_data[ch.unicode()], 1);
    }
}

// A two-byte buffer still reports success, but the previous text and all counts stay as they were:
// 'a' of "ab" is never counted.
TEST(GlyphscanDecode, ShortBuffersAddNothingAndKeepTheLastText)
{
    TGlyphscanWork w;
    w.StartRun();
    analyse(w, QStringLiteral("xyz"));
    EXPECT_TRUE(w.AnalyseBuffer("ab", 2));
    EXPECT_EQ(w.last_text, QStringLiteral("xyz"));
    EXPECT_EQ(w.character_data['a'], 0);
}

// In "abc abd abcdefghijkl" 'a' opens all three words (3), 'b' is second in all three (3), 'c' is
// third in "abc" and the long word (2), 'd' third only in "abd" (1), and 'j' is the tenth letter
// of the long word.
TEST(GlyphscanCount, CharactersAndWordPositions)
{
    TGlyphscanWork w;
    w.StartRun();
    analyse(w, QStringLiteral("abc abd abcdefghijkl"));
    EXPECT_EQ(w.character_data['a'], 3);
    EXPECT_EQ(w.character_data[' '], 2);
    EXPECT_EQ(w.WordPositionCount(1, 'a'), 3);
    EXPECT_EQ(w.WordPositionCount(2, 'b'), 3);
    EXPECT_EQ(w.WordPositionCount(3, 'c'), 2);
    EXPECT_EQ(w.WordPositionCount(3, 'd'), 1);
    EXPECT_EQ(w.WordPositionCount(10, 'j'), 1);
    // Letters beyond the tenth place are counted, but have no position.
    EXPECT_EQ(w.character_data['k'], 1);
    for (int p = 1; p <= 10; ++p)
        EXPECT_EQ(w.WordPositionCount(p, 'k'), 0);

    // Counts accumulate over texts and are zeroed by a new run.
    analyse(w, QStringLiteral("abc"));
    // The second text adds one more 'a' to the three already counted, since nothing is reset
    // between texts of a run.
    EXPECT_EQ(w.character_data['a'], 4);
    w.StartRun();
    EXPECT_EQ(w.character_data['a'], 0);
}

// With merge_case, the 'a' of "Aa" is counted as 'A', giving 65 two counts and 97 none; the second
// letter lands at place 2 under code 65.
TEST(GlyphscanCount, MergingCaseCountsCapitalsOnly)
{
    TGlyphscanWork w;
    w.merge_case = true;
    w.StartRun();
    analyse(w, QByteArray("\xFF\xFE", 2) + utf16le(QStringLiteral("Aa")));
    EXPECT_EQ(w.character_data[65], 2);
    EXPECT_EQ(w.character_data[97], 0);
    EXPECT_EQ(w.WordPositionCount(2, 65), 1);
}

// Everything up to and including the header is dropped; a text without the header is kept whole
// rather than dropped.
TEST(GlyphscanCount, HeaderIsCutAwayWithTheText)
{
    TGlyphscanWork w;
    w.header_to_cut = QStringLiteral("<body>");
    w.StartRun();
    analyse(w, QStringLiteral("xx<body>yy"));
    EXPECT_EQ(w.last_text, QStringLiteral("yy"));
    analyse(w, QStringLiteral("no header here"));
    EXPECT_EQ(w.last_text, QStringLiteral("no header here"));
}

// An apostrophe that is not an extra symbol ends the word, so the 't' of "don't" starts a new word
// at place 1; listed as a symbol it joins the word and 't' is fifth. A hyphen that does not break
// words makes "well-t" one six-unit word.
TEST(GlyphscanCount, MiddleCharactersJoinWordsAndStayOutOfThePositionTable)
{
    struct Case {
        const char* symbols;
        bool hyphenBreaks;
        const char* text;
        int tPosition; // the place of the last 't' in its word
    } cases[] = {
        { "", true, "don't", 1 },
        { "'", true, "don't", 5 },
        { "", false, "well-t", 6 },
        { "", true, "well-t", 1 },
        // Two middle characters in a row never join.
        { "'", true, "don''t", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TGlyphscanWork w;
        // The extra symbols are written into a fixed field of 11 units in the locale data.
        kv::setFixedString(w.li.extraSymbols, 11, QString::fromLatin1(c.symbols));
        w.li.hyphenBreaksWord = c.hyphenBreaks ? 1 : 0;
        w.StartRun();
        analyse(w, QString::fromLatin1(c.text));
        EXPECT_EQ(w.WordPositionCount(c.tPosition, 't'), 1);
        // The apostrophe (39) and hyphen (45) lie below the table's first code.
        for (int p = 1; p <= 10; ++p) {
            EXPECT_EQ(w.WordPositionCount(p, '\''), 0);
            EXPECT_EQ(w.WordPositionCount(p, '-'), 0);
        }
    }
}

// In "3,5." the comma sits between two digits and is reclassified as a digit with its punctuation
// flag cleared; the final full stop has no digit after it and keeps its kind.
TEST(GlyphscanCount, NumbersKeepTheirSeparatorsAsDigits)
{
    uint16_t kinds[5] = { 0, 0, 0, 0, 0 };
    const QString text = QStringLiteral("3,5.");
    kv::fillCharTypes(reinterpret_cast<const char16_t*>(text.utf16()), 4, kinds);
    glyphscan::HandleMiddleCharsInNumbers(true, text, kinds);
    EXPECT_TRUE(kinds[1] & kv::C1_DIGIT);
    EXPECT_FALSE(kinds[1] & kv::C1_PUNCT);
    EXPECT_FALSE(kinds[3] & kv::C1_DIGIT); // not between two digits
}

// Output is sorted by n-gram, then by position. With spaces allowed in "ab cd", "b_" is final
// because it ends on the space, "_c" initial because it starts on one, and "cd" final because
// nothing word-like follows; with n = 3 both two-letter words are too short to give any.
TEST(GlyphscanGrams, PositionsOfTheGrams)
{
    struct Case {
        const char* text;
        int n;
        bool spaces;
        const char* grams;
    } cases[] = {
        { "ab cd", 2, false, "ab/I/1 cd/I/1" },
        { "ab cd", 2, true, "_c/I/1 ab/I/1 b_/F/1 cd/F/1" },
        { "WORD", 3, false, "ORD/F/1 WOR/I/1" },
        { "WORDS", 3, false, "ORD/M/1 RDS/F/1 WOR/I/1" },
        { "ab cd", 3, false, "" },
        // The same n-gram at the start and in the middle of words: two entries.
        { "abc xabc", 2, false, "ab/I/1 ab/M/1 bc/F/2 xa/I/1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(
            gramsText(gramsOf(QString::fromLatin1(c.text), c.n, c.spaces)), QString::fromLatin1(c.grams));
    }
}

namespace {

// The counting tree as first written: one record per occurrence, inserted into
// the plain tree, duplicates raising the stored record's frequency, read out in order.
class LiteralGramTree : public TGeneral_Tree {
public:
    // Orders records with CompareCharGramRecs; adding an equal record calls Do_Found_Match, which
    // raises the stored record's frequency, Traverse copies records out in order, and Clear in the
    // destructor frees each one through Do_Deleting.
    LiteralGramTree()
        : TGeneral_Tree([](void* a, void* b) {
            return CompareCharGramRecs(*static_cast<TCharGramRec*>(a), *static_cast<TCharGramRec*>(b));
        })
    {
    }
    ~LiteralGramTree() override { Clear(); }
    void Do_Found_Match(anything_ptr& item) override { ++static_cast<TCharGramRec*>(item->this_)->freq; }
    void Do_In_Order(anything_ptr& item) override { out.push_back(*static_cast<TCharGramRec*>(item->this_)); }
    void Do_Deleting(anything_ptr& item) override { delete static_cast<TCharGramRec*>(item->this_); }
    std::vector<TCharGramRec> out;
};

// For every start unit that may open an n-gram, takes up to n following units that are letters (or
// spaces when allowed, shown as '_') and skips shorter runs. For "WORDS" with n = 3: "WOR" starts
// the text (initial), "ORD" is followed by the letter 'S' (medial), and "RDS" reaches the end
// (final).
std::vector<TCharGramRec> literalGrams(const QString& text, const TKindArray& kinds, int n, bool spaces)
{
    LiteralGramTree tree;
    const qsizetype len = text.size();
    auto word = [&](qsizetype i) { return i < len && (kinds[size_t(i)] & kv::C1_ALPHA); };
    auto gram = [&](qsizetype i) { return i < len && (word(i) || (spaces && text[i] == u' ')); };
    for (qsizetype s = 0; s < len; ++s) {
        if (!gram(s))
            continue;
        QString g;
        qsizetype k = s;
        while (k < s + n && gram(k))
            g += text[k++] == u' ' ? QChar(u'_') : text[k - 1];
        // A run of gram units shorter than n, e.g. a two-letter word with n = 3, gives no n-gram
        // at this start.
        if (g.size() < n)
            continue;
        auto* rec = new TCharGramRec { g, 1, word_medial };
        if (s == 0 || !gram(s - 1) || text[s] == u' ')
            rec->word_position = word_initial;
        else if (!word(s + n) || text[s + n - 1] == u' ')
            rec->word_position = word_final;
        tree.current.this_ = rec;
        // When the tree does not keep the new record, the equal stored one has had its frequency
        // raised instead, and this record is freed here.
        if (!tree.Add_One(tree.current))
            delete rec;
    }
    tree.Traverse();
    return tree.out;
}

} // namespace

TEST(GlyphscanGrams, SameAsThePlainTreeOnRandomTexts)
{
    std::mt19937 rng(18);
    // A real "_" (a middle character here) and a space in an n-gram read the same.
    const QString alphabet = QStringLiteral("aab  c'_\u00E9-\u0416.1\nAB");
    for (int round = 0; round < 60; ++round) {
        QString text;
        const int len = int(rng() % 400);
        for (int i = 0; i < len; ++i)
            text += alphabet[qsizetype(rng() % alphabet.size())];
        // The n-gram length is drawn from 2 to 5.
        const int n = 2 + int(rng() % 4);
        const bool spaces = rng() % 2;
        TGlyphscanWork w;
        // Half the rounds in parts on up to five threads (n-grams of up to three
        // units), cut wherever a part can end.
        w.count_threads = 1 + int(rng() % 5);
        // The threshold is either zero or 2^30 bytes, far above these texts of fewer than 400
        // units.
        w.parallel_min_bytes = rng() % 2 ? 0 : size_t(1) << 30;
        kv::setFixedString(w.li.extraSymbols, 11, QStringLiteral("'_"));
        w.analysis = chargrams;
        w.chargram_length = n;
        w.allow_spaces_in_chargrams = spaces;
        w.StartRun();
        // The text is placed directly into last_text after StartRun, bypassing decoding, so both
        // sides see exactly the same units.
        w.last_text = text;
        w.CountTextCharacters();
        SCOPED_TRACE(text.toStdString());
        // The reference reads the kind array the work object filled while counting, so the
        // comparison checks n-gram extraction and positions, not the classification itself.
        EXPECT_EQ(gramsText(w.SortedCharGrams()), gramsText(literalGrams(text, w.fwchar_kinds, n, spaces)));
    }
}

TEST(GlyphscanCount, OnePassCountingEqualsClassifyingFirst)
{
    // The counting pass classifies unit by unit; the plain way classifies the
    // whole text into the kind array first and then counts from it.
    std::mt19937 rng(101);
    // The two characters outside the basic plane each add a surrogate pair of two units to the
    // text.
    const QString alphabet = QStringLiteral("abZ  '-'\u00E9\u0416.1\n\U0001D400\U0001F600x");
    for (int round = 0; round < 40; ++round) {
        QString text;
        const int len = int(rng() % 300);
        for (int i = 0; i < len; ++i) {
            if (rng() % 30 == 0)
                text += QChar(char16_t(0xD800 + rng() % 0x800)); // a stray surrogate half
            else
                text += alphabet[qsizetype(rng() % alphabet.size())];
        }
        TGlyphscanWork w;
        // A letter among the extra symbols is a word character already.
        kv::setFixedString(w.li.extraSymbols, 11, QStringLiteral("'x"));
        w.li.hyphenBreaksWord = 0;
        w.li.extraSymbolsAtEnd = rng() % 2;
        w.li.extraSymbolsAtStart = rng() % 2;
        w.StartRun();
        w.last_text = text;
        w.CountTextCharacters();

        // Classifies the whole text into fwchar_kinds in one pass, the input the reference count
        // below reads.
        w.ClassifyCharacters();
        std::vector<int64_t> chars(65536, 0);
        std::map<std::pair<int, int>, int64_t> positions;
        int p = 0;
        // Every unit is counted; each word unit advances the place and any other unit resets it to
        // zero, and only places 1 to 10 with codes 65 to 65500 enter the table, so "abZ" gives 'a'
        // at 1, 'b' at 2 and 'Z' at 3.
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text[i].unicode();
            ++chars[u];
            if (w.fwchar_kinds[size_t(i)] & kv::C1_ALPHA) {
                ++p;
                if (p <= 10 && u >= 65 && u <= 65500)
                    ++positions[{ p, u }];
            } else {
                p = 0;
            }
        }
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(w.character_data, chars);
        for (int u = 0; u < 65536; ++u)
            for (int q = 1; q <= 10; ++q) {
                const auto it = positions.find({ q, u });
                // ASSERT stops at the first differing entry instead of reporting up to 655360
                // failures.
                ASSERT_EQ(w.WordPositionCount(q, u), it == positions.end() ? 0 : it->second) << q << " " << u;
            }
    }
}

TEST(GlyphscanCount, BlockByBlockAndPartByPartEqualTheWholeText)
{
    // Counting a text as it is decoded, a few units at a time, and in parts on
    // several threads, gives the counts of its whole decoded text: cuts fall
    // inside surrogate pairs' neighbourhoods, between middle characters and
    // their words, across the header and (parts) inside words of more than
    // ten letters.
    std::mt19937 rng(7);
    const QString alphabet = QStringLiteral("abZ  '-\u00E9\u0416.1\n\U0001D400\U0001F600x<h>\u65E5abcdefghijkl");
    const QString header = QStringLiteral("<h>");
    struct Encoding {
        const char* name;
        QByteArray (*encode)(const QString&);
        // Says whether a character can be written in the encoding; characters it cannot hold are
        // left out of the text.
        bool (*holds)(QChar);
        int lcid;
    } encodings[] = {
        { "UTF-8", [](const QString& s) { return s.toUtf8(); }, [](QChar) { return true; }, 1033 },
        { "UTF-8 with signature", [](const QString& s) { return QByteArray("\xEF\xBB\xBF") + s.toUtf8(); },
            [](QChar) { return true; }, 1033 },
        { "UTF-16LE", [](const QString& s) { return QByteArray("\xFF\xFE", 2) + utf16le(s); },
            [](QChar) { return true; }, 1033 },
        { "UTF-16BE", [](const QString& s) { return QByteArray("\xFE\xFF", 2) + utf16be(s); },
            [](QChar) { return true; }, 1033 },
        { "cp1252", [](const QString& s) { return s.toLatin1(); }, [](QChar c) { return c.unicode() <= 0xFF; },
            1033 },
        // Decoded whole, then handed out by units.
        { "cp932",
            [](const QString& s) {
                QByteArray b;
                kv::encodeCodePage(932, s, b);
                return b;
            },
            [](QChar c) { return c.unicode() < 0x80 || c.unicode() == 0x0416 || c.unicode() == 0x65E5; }, 1041 },
    };
    for (const Encoding& e : encodings) {
        for (int round = 0; round < 12; ++round) {
            QString text;
            const int len = 20 + int(rng() % 300);
            for (int i = 0; i < len; ++i) {
                const QChar c = alphabet[qsizetype(rng() % alphabet.size())];
                if (!e.holds(c))
                    continue;
                text += c;
                // A high surrogate is always followed by its low half, which comes next in the
                // alphabet, so every pair is kept whole.
                if (c.isHighSurrogate())
                    text += alphabet[alphabet.indexOf(c) + 1];
            }
            const QByteArray bytes = e.encode(text);
            TGlyphscanWork blocks;
            blocks.li.lcid = e.lcid;
            // Blocks of 4 to 8 units force cuts inside words, pairs and the header.
            blocks.block_units = 4 + rng() % 5;
            blocks.last_text_limit = 50;
            // Half the rounds in parts: up to seven threads, whatever the size.
            blocks.count_threads = 1 + int(rng() % 7);
            blocks.parallel_min_bytes = rng() % 2 ? 0 : size_t(1) << 30;
            kv::setFixedString(blocks.li.extraSymbols, 11, QStringLiteral("'x"));
            blocks.li.hyphenBreaksWord = 0;
            blocks.li.extraSymbolsAtEnd = rng() % 2;
            blocks.li.extraSymbolsAtStart = rng() % 2;
            blocks.merge_case = rng() % 2;
            if (rng() % 2)
                blocks.header_to_cut = header;
            blocks.StartRun();
            blocks.AnalyseBuffer(bytes.constData(), bytes.size());

            TGlyphscanWork whole;
            whole.li = blocks.li;
            whole.StartRun();
            // The reference decodes the whole buffer at once and then applies the header cut and
            // case merging by hand, as the block-wise object does on the fly.
            QString decoded = whole.DecodeBuffer(bytes.constData(), bytes.size());
            // Only the first occurrence of the header counts: everything before it and the header
            // itself are removed.
            if (!blocks.header_to_cut.isEmpty() && decoded.indexOf(header) >= 0)
                decoded.remove(0, decoded.indexOf(header) + header.size());
            if (blocks.merge_case)
                decoded = kv::upperKeepLength(decoded);
            whole.last_text = decoded;
            whole.CountTextCharacters();

            SCOPED_TRACE(std::string(e.name) + ", " + std::to_string(blocks.count_threads) + " threads, "
                + std::to_string(blocks.parallel_min_bytes) + ": " + text.toStdString());
            // Both objects must take the buffer for the same kind of text; the sum covers UTF-16
            // and UTF-8 alike.
            EXPECT_EQ(blocks.unicode_texts + blocks.UTF8_Texts, whole.unicode_texts + whole.UTF8_Texts);
            // last_text keeps at most the first 50 units, and last_text_whole tells whether the
            // whole decoded text fitted in them.
            EXPECT_EQ(blocks.last_text, decoded.left(50));
            EXPECT_EQ(blocks.last_text_whole, decoded.size() <= 50);
            ASSERT_EQ(blocks.character_data, whole.character_data);
            ASSERT_EQ(positionTable(blocks), positionTable(whole));
        }
    }
}
