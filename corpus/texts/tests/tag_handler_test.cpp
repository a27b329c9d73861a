/*
 * Exercises the tag handler's passes over one decoded chunk: excluding, keeping and translating
 * tags, blanking or marking unwanted brackets, sentence ends, text markers, and cutting parts of a
 * text. Each test builds a Chunk holding UTF-16 text and a parallel kinds array, fills a
 * TTextTagHandler's lists, runs one or more passes, and checks the rewritten text and kinds.
 * Several tests change global state (log file name, text settings, tag flags, select-within
 * context) and put it back at their end, so later tests start from the same settings.
 */
#include "tag_handler.h"
#include "char_types.h"
#include "kvhub7.h"
#include "kv_test_support.h"
#include "log_file.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>

namespace {

// A text together with one kind per character, the input every pass rewrites in place.
struct Chunk {
    std::u16string text;
    std::vector<uint16_t> kinds;
    // The kinds array has two units more than the text; the extra two keep their 0.
    explicit Chunk(const char16_t* s)
        : text(s)
        , kinds(text.size() + 2, 0)
    {
        kv::fillCharTypes(text.data(), text.size(), kinds.data());
    }
    // Length as qsizetype, the type the handler's passes take.
    qsizetype n() const { return qsizetype(text.size()); }
};

// Only tag and description are set; every other field keeps its default.
TStoredTagRec tagRec(const char* tag, const char* description = "")
{
    TStoredTagRec r;
    r.tag = tag;
    r.description = description;
    return r;
}

// A handler that excludes notes and empty x elements and keeps the given tags.
void prepareTags(TTextTagHandler& h, std::initializer_list<TStoredTagRec> keep)
{
    // Two exclude patterns: a note element with anything between its tags, and an empty x element
    // with any attributes.
    h.FExcludeTagList.items = { { tagRec("<note>*</note>") }, { tagRec("<x */>") } };
    // Prepared after the list is filled, so the exclude pass sees these two patterns.
    h.PrepareExcludeTags();
    // Cleared so that only the given keep tags remain, whatever the constructor put there.
    h.items.clear();
    for (const TStoredTagRec& r : keep)
        h.items.push_back({ r });
    h.PrepareKeepTags();
}

// The exclude pass, a keep pass that stores no section starts (none may be
// stored), and a keep pass that stores them with the chunk at byte 100.
TSectionStartsList excludeThenKeep(TTextTagHandler& h, Chunk& c)
{
    // The 1000 is how far past a tag's start its closing character is looked for, far beyond any
    // chunk used here.
    h.CheckBufferForTagFileMarkup(
        TTextTagHandler::exclude, false, c.text.data(), c.kinds.data(), 1000, 0, c.n());
    TSectionStartsList sections;
    // The handler writes section starts through this pointer; it is reset before returning so no
    // pointer to the local list is left behind.
    h.BufsSectionStarts = &sections;
    // Section starts are reported at this byte plus their index in the chunk, e.g. a tag at index
    // 23 is stored at 123.
    h.FileBytePos = 100;
    h.CheckBufferForTagFileMarkup(TTextTagHandler::keep, false, c.text.data(), c.kinds.data(), 1000, 0, c.n());
    EXPECT_TRUE(sections.empty());
    h.CheckBufferForTagFileMarkup(TTextTagHandler::keep, true, c.text.data(), c.kinds.data(), 1000, 0, c.n());
    h.BufsSectionStarts = nullptr;
    return sections;
}

TEST(TagHandler, ExcludeKeepTranslate)
{
    TTextTagHandler h(0x809, 1252);
    prepareTags(h, { tagRec("<b>"), tagRec("<div *>", "section") });
    // One translation: the entity text "&euro;" becomes U+20AC, with that character's kind.
    h.ArrayOfTranslationTagfileTags = { { u'\u20ac', kv::charType(u'\u20ac'), "&euro;" } };

    // Indexes: "A" 0, the note 1 to 17, "B" 18, "<b>" 19 to 21, "x" 22, the div 23 to 34, the
    // entity 37 to 42, "1" 43, the empty x element 45 to 50.
    Chunk c(u"A<note>gone</note>B<b>x<div id=\"3\">y &euro;1 <x a/>");
    const TSectionStartsList sections = excludeThenKeep(h, c);
    // One entity translated.
    EXPECT_EQ(h.CheckBufferForTranslationTags(c.text.data(), c.kinds.data(), c.n()), 1);

    // Both excluded stretches are blanked with spaces, kept tags stay as written, and the entity
    // becomes the euro sign followed by five spaces.
    EXPECT_EQ(c.text, std::u16string(u"A                 B<b>x<div id=\"3\">y \u20ac     1       "));
    for (qsizetype i = 1; i < 18; ++i)
        EXPECT_EQ(c.kinds[i], kKindMarked) << i;
    EXPECT_EQ(c.kinds[18], kv::charType(u'B'));
    // Kept tags carry kKindKeptTag plus their list index: "<b>" is 0, the div pattern 1.
    for (qsizetype i = 19; i < 22; ++i)
        EXPECT_EQ(c.kinds[i], kKindKeptTag + 0);
    for (qsizetype i = 23; i < 35; ++i)
        EXPECT_EQ(c.kinds[i], kKindKeptTag + 1) << i;
    EXPECT_EQ(c.kinds[37], kv::charType(u'\u20ac')); // the entity takes its character's kind
    // The tail of the entity is recorded from its first blanked unit (38) to the unit after its
    // last (43, the "1").
    EXPECT_EQ(h.TranslatedTails, (std::vector<std::pair<qsizetype, qsizetype>> { { 38, 43 } }));
    EXPECT_EQ(c.kinds[38], kKindMarked);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].tag, "<div id=\"3\">");
    EXPECT_EQ(sections[0].bytePos, 100 + 23);
    // Set because the kept div pattern is described as "section".
    EXPECT_TRUE(h.HasSectionTags);
}

TEST(TagHandler, LogLinesAreWrittenOnlyWhileLogging)
{
    kv::test::ScratchDir dir;
    // The log starts empty, so the counts below come from this test alone.
    ASSERT_TRUE(kv::test::writeAll(dir.file("kv.log"), ""));
    // The previous log name is put back after both runs.
    const QString before = GetLogFilename();
    SetLogFilename(dir.file("kv.log"));
    // The run with logging off must add nothing, so each expected count is that of the logging run
    // alone.
    for (const bool on : { false, true }) {
        global_keeping_log = on;
        TTextTagHandler h(0x809, 1252);
        prepareTags(h, { tagRec("<div *>", "section") });
        Chunk c(u"A<note>gone</note>B<div id=\"3\">y <x a/>");
        excludeThenKeep(h, c);
    }
    global_keeping_log = false;
    SetLogFilename(before);
    const QString log = QString::fromUtf8(kv::test::readAll(dir.file("kv.log")));
    // line, times: the three passes start with "<"; the exclude pass blanks
    // the note and the empty element, the keep passes blank nothing, and the
    // second notes the section start at its byte (100 + 19).
    const std::pair<QString, int> lines[] = { { QStringLiteral("tag starter : \"<\""), 3 },
        { QStringLiteral("2 blanked"), 1 }, { QStringLiteral("0 blanked"), 2 },
        { QStringLiteral("<div id=\"3\"> at 119"), 1 } };
    // Each line must appear exactly that many times; the whole log is printed on a mismatch.
    for (const auto& [line, times] : lines)
        EXPECT_EQ(log.count(line), times) << line.toStdString() << "\n" << log.toStdString();
}

TEST(TagHandler, KeptTagsAsAPlainScan)
{
    // Tags sharing first and second characters, a one-character head ("<*>"),
    // heads with other first characters; every tag that fits marks its stretch,
    // a later one in the list over an earlier one.
    const std::vector<std::vector<const char*>> lists = {
        { "<p>", "</p>", "<pb>", "<*>", "</b>" },
        { "<ab>", "[a]", "<a*>", "[*]", "</a>" },
        { "<b>" },
    };
    // A fixed seed, so every run checks the same texts.
    std::mt19937 rng(3);
    for (const auto& list : lists)
        for (const int limit : { 3, 1000 })
            for (int round = 0; round < 60; ++round) {
                TTextTagHandler h(0x809, 1252);
                h.items.clear();
                for (const char* t : list)
                    h.items.push_back({ tagRec(t) });
                h.PrepareKeepTags();
                std::u16string text;
                for (int i = 0; i < 200; ++i)
                    text += u"<>/abp[] x"[rng() % 10];
                Chunk c(text.c_str());
                const qsizetype n = c.n();
                // The plain scan: every position, every tag of its first character in list order.
                std::vector<uint16_t> want = c.kinds;
                for (qsizetype i = 0; i < n; ++i)
                    for (const int32_t idx : h.FirstArrayOfTags[TTextTagHandler::keep]) {
                        const TextTagRec& t = h.ArrayOfTagfileTags[size_t(idx)];
                        const std::u16string head = t.compare_stringW.toStdU16String();
                        // A tag whose head does not match here, or would run past the text's end,
                        // marks nothing at this position.
                        if (text.compare(size_t(i), head.size(), head) != 0 || i + qsizetype(head.size()) > n)
                            continue;
                        const qsizetype stop = std::min(n, i + limit);
                        // The scan begins on the head's last unit, so a head such as "<p>" that
                        // already ends in its closing character closes at once.
                        qsizetype e = i + qsizetype(head.size()) - 1;
                        while (e < stop && text[size_t(e)] != t.switch_off_wchar)
                            ++e;
                        // No closing character before the limit leaves the stretch unmarked.
                        if (e < stop)
                            std::fill(want.begin() + i, want.begin() + e + 1,
                                uint16_t(kKindKeptTag + t.list_index));
                    }
                h.CheckBufferForTagFileMarkup(
                    TTextTagHandler::keep, false, c.text.data(), c.kinds.data(), limit, 0, n);
                // The whole kinds array is compared, untouched positions included.
                ASSERT_EQ(c.kinds, want) << round;
            }
}

TEST(TagHandler, UnwantedTagsAndMidWordPunctuation)
{
    struct Case {
        const char16_t* in;
        const char16_t* blanked;
    } cases[] = {
        { u"a <b> c", u"a     c" },
        { u"a <b <c> d", u"a <b     d" }, // a second "<" leaves the first stretch alone
        { u"a <bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb> d",
            u"a <bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb> d" }, // too long
    };
    // One handler serves every case, so no case may depend on state left by an earlier one.
    TTextTagHandler h(0x809, 1252);
    for (const auto& cs : cases) {
        Chunk c(cs.in);
        // The 20 is the longest stretch blanked; the third case's bracketed run is far longer and
        // stays.
        h.BlankUnwantedTags(u'<', u'>', c.text.data(), c.kinds.data(), c.n(), 20);
        EXPECT_EQ(c.text, std::u16string(cs.blanked));
    }
    Chunk m(u"x <b> y");
    // Marking rewrites the brackets as the control units checked below and marks the inner text
    // instead of blanking it.
    h.MarkUnwantedTags(u'<', u'>', m.text.data(), m.kinds.data(), m.n(), 20);
    EXPECT_EQ(m.text,
        std::u16string(u"x \x19"
                       u"b\x18 y"));
    // Index 3 is the "b" between the rewritten brackets.
    EXPECT_EQ(m.kinds[3], kKindMarked);

    Chunk p(u"a.b 1,5 c- d");
    // Punctuation between two word characters ("a.b", "1,5") is blanked; the hyphen in "c-" has a
    // space after it and stays.
    TTextTagHandler::BlankOutMidWordPunctuation(p.text.data(), p.kinds.data(), 0x10, 0x104, p.n());
    EXPECT_EQ(p.text, std::u16string(u"a b 1 5 c- d"));
}

TEST(TagHandler, SentenceEnds)
{
    struct Case {
        const char16_t* in;
        int ends;
        int at; // index of the first end, -1 for none
    } cases[] = {
        { u"It costs 3.50 now", 0, -1 }, // full stop before a digit
        { u"One. Two", 1, 3 }, // capital follows
        { u"e.g. this", 0, -1 }, // lower case follows
        { u"\u6587\u3002<p>Next", 1, 1 }, // U+3002 and a tag skipped
        { u"Why? <i>no</i>", 0, -1 }, { u"Done!", 1, 4 }, // the text ends
    };
    TTextTagHandler h(0x809, 1252);
    for (const auto& cs : cases) {
        Chunk c(cs.in);
        // The count of ends found is compared, with the chunk length printed on a mismatch.
        EXPECT_EQ(h.AutoMarkSentenceEnds(c.text.data(), c.kinds.data(), c.n(), 100), cs.ends) << c.n();
        if (cs.at >= 0) {
            // Only the first end's position is checked, e.g. index 3 for the full stop in "One.
            // Two".
            EXPECT_EQ(c.kinds[size_t(cs.at)], kKindSentenceEnd);
        }
    }
}

TEST(TagHandler, TextMarkersWithWildcards)
{
    TTextTagHandler h(0x809, 1252);
    h.TextMarkerSettings[4].text = "<h#>"; // heading start, marker 18
    h.TextMarkerSettings[6].text = "<sec>"; // section start, marker 20
    // Markers are loaded after their texts are set, so the pass sees "<h#>" and "<sec>".
    h.LoadCurrentTextMarkers();
    int32_t found[8] = {};
    // The pass counts each setting's finds into this array by setting index; it must stay alive
    // while the pass runs.
    h.ArrayOfTextMarkersFoundPtr = found;
    // "<h12>" at 0 to 4 matches "<h#>" with two digits, the two "<sec>" start at 6 and 12, "<hx>"
    // at 18.
    Chunk c(u"<h12>T<sec>x<sec> <hx> <h3>");
    h.CheckBufferForTextMarkerTags(c.text.data(), c.kinds.data(), c.n(), 100);
    EXPECT_EQ(found[6], 2);
    EXPECT_EQ(found[4], 1); // stops at "<hx>", missing "<h3>"
    // A found marker's first unit carries kKindMarker plus its marker number; its other units
    // carry kKindMarker alone.
    EXPECT_EQ(c.kinds[0], kKindMarker + 18);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(c.kinds[size_t(i)], kKindMarker);
    EXPECT_EQ(c.kinds[6], kKindMarker + 20);
}

// The word's units are copied into the entry's fixed array; the tests pass type 1 for a keeping
// pair and 2 for a cutting pair.
TTextSelectEntry entry(const char16_t* word, int skip, uint8_t type = 1)
{
    TTextSelectEntry e {};
    std::u16string w(word);
    std::copy(w.begin(), w.end(), e.word);
    e.skipLength = skip;
    e.extraFlag = type;
    return e;
}

// The words of a chunk as a word list cuts them: runs of letters not marked.
std::vector<std::u16string> lettersRuns(const Chunk& c)
{
    std::vector<std::u16string> words;
    std::u16string w;
    // The loop runs one past the end with kind 0, so a word that ends the chunk is still pushed.
    for (qsizetype i = 0; i <= c.n(); ++i) {
        const uint16_t k = i < c.n() ? c.kinds[size_t(i)] : 0;
        if ((k & kv::C1_ALPHA) && !(k & kKindMarked))
            w += c.text[size_t(i)];
        else if (!w.empty())
            words.push_back(std::exchange(w, {}));
    }
    return words;
}

TEST(TagHandler, TranslatedEntitiesReadAsTheirCharacters)
{
    TTextTagHandler h(0x809, 1252);
    h.ArrayOfTranslationTagfileTags = { { u'\u00e9', kv::charType(u'\u00e9'), "&eacute;" },
        { u'\u00ef', kv::charType(u'\u00ef'), "&iuml;" }, { u'&', kv::charType(u'&'), "&amp;" } };
    const struct {
        const char16_t* text;
        std::vector<std::u16string> words;
    } cases[] = {
        { u"caf&eacute; au lait", { u"caf\u00e9", u"au", u"lait" } },
        { u"na&iuml; &eacute;", { u"na\u00ef", u"\u00e9" } },
        { u"salt&amp;pepper", { u"salt", u"pepper" } }, // "&" stays punctuation
    };
    for (const auto& t : cases) {
        Chunk c(t.text);
        h.CheckBufferForTranslationTags(c.text.data(), c.kinds.data(), c.n());
        EXPECT_EQ(lettersRuns(c), t.words) << QString::fromUtf16(t.text).toStdString();
    }
}

TEST(TagHandler, LineStartCutOnlyAtRealLineStarts)
{
    // Each case: the chunks of one text in order and what each becomes with the first
    // 3 characters of every line cut.
    const struct {
        std::vector<std::u16string> chunks, want;
    } cases[] = {
        { { u"abcdef\nghij" }, { u"   def\n   j" } },
        // A chunk that begins inside a long line keeps its first characters.
        { { u"wxyz wxyz", u" wxyz\nwxyz" }, { u"   z wxyz", u" wxyz\n   z" } },
        { { u"wxyz wxyz", u"\twxyz wx" }, { u"   z wxyz", u"\twxyz wx" } },
        // A chunk after one that ended a line starts a line.
        { { u"ab\n", u"cdef" }, { u"  \n", u"   f" } },
    };
    for (const auto& t : cases) {
        // A fresh handler per case, and a reset before its first chunk, so line-start state never
        // carries between cases.
        TTextTagHandler h(0x809, 1252);
        // The first three units of every line are cut; a line shorter than that ("ab") is cut to
        // its end.
        h.CutStartOfTextLine = 3;
        h.ResetPartsOfTextForNewText();
        for (size_t i = 0; i < t.chunks.size(); ++i) {
            Chunk c(t.chunks[i].c_str());
            h.HandleOnlyPartsOfText(c.text.data(), c.kinds.data(), c.n());
            EXPECT_EQ(c.text, t.want[i]) << i;
        }
    }
}

TEST(TagHandler, UnwantedTagCharactersFollowTheTextSettings)
{
    // The settings are saved here and restored at the end, since they are global.
    TTextsett_rec32 before {};
    GetTextSettings(before);
    auto setMarkup = [&](char16_t open, char16_t close) {
        // Only the markup characters change; every other setting stays as saved.
        TTextsett_rec32 ts = before;
        ts.markupStartChar = open;
        ts.markupEndChar = close;
        SetTextSettings(ts);
    };
    setMarkup(u'<', u'>');
    // Built after '<' and '>' are set, so it starts with those brackets.
    TTextTagHandler h(0x809, 1252);
    EXPECT_EQ(h.fUnwantedTags.open[0], u'<');
    const struct {
        char16_t open, close;
        char16_t wantOpen, wantClose;
    } cases[] = { { u'[', u']', u'[', u']' }, { 0, 0, 0, 0 }, { u'{', 0, 0, 0 }, { u'<', u'>', u'<', u'>' } };
    for (const auto& c : cases) {
        setMarkup(c.open, c.close);
        // Reloading picks up the new markup characters, as the checks below show.
        h.LoadChangedTagLists();
        EXPECT_EQ(h.fUnwantedTags.open[0], c.wantOpen) << int(c.open);
        EXPECT_EQ(h.fUnwantedTags.close[0], c.wantClose) << int(c.open);
    }
    SetTextSettings(before);
}

TEST(TagHandler, AZudoveranceHandlerLooksForKeptTagsByTheMarkedBrackets)
{
    TTagsToKeepList source(0x809, 1252);
    TStoredTagRec r;
    r.tag = "<p>";
    source.items.push_back({ r });
    // The list is saved to its temporary copy, from which the handler then loads its kept tags.
    ASSERT_TRUE(source.SavedToTempfile());
    SetTagsWanted(1);
    for (const bool zudoverance : { false, true }) {
        // Set on each pass so that LoadChangedTagLists loads the list again; both flags are
        // cleared after the loop.
        SetTagModified(true);
        TTextTagHandler h(0x809, 1252);
        h.IsZudoveranceVariant = zudoverance;
        h.LoadChangedTagLists();
        ASSERT_EQ(h.ArrayOfTagfileTags.size(), 1u);
        // In the variant the tag is looked for with the marks kUnwantedOpenMark and
        // kUnwantedCloseMark in place of its brackets.
        const QString want = zudoverance ? QString(QChar(kUnwantedOpenMark)) + 'p' + QChar(kUnwantedCloseMark) : "<p>";
        EXPECT_EQ(h.ArrayOfTagfileTags[0].compare_stringW, want) << zudoverance;
    }
    SetTagModified(false);
    SetTagsWanted(0);
}

TEST(TagHandler, PartsOfTextAcrossChunks)
{
    SetTextSelectingWithin(true);
    // Slots 1 and 2 hold the start and end words of the pair, each with a skip length of 1.
    SetTextSelectWithinContext(1, entry(u"<body>", 1));
    SetTextSelectWithinContext(2, entry(u"</body>", 1));
    TTextTagHandler h(0x809, 1252);
    h.LoadCurrentTextMarkers();
    h.ResetPartsOfTextForNewText();

    Chunk a(u"head <body>kept");
    EXPECT_TRUE(h.HandleOnlyPartsOfText(a.text.data(), a.kinds.data(), a.n()));
    // Text before the start word is blanked; the start word and what follows stay.
    EXPECT_EQ(a.text, std::u16string(u"     <body>kept"));
    Chunk b(u"still</body>tail");
    EXPECT_TRUE(h.HandleOnlyPartsOfText(b.text.data(), b.kinds.data(), b.n()));
    // The second chunk continues inside the pair from the first: "still" stays, and the end word
    // and everything after it are blanked.
    EXPECT_EQ(b.text, std::u16string(u"still           "));
    Chunk c(u"nothing here");
    EXPECT_TRUE(h.HandleOnlyPartsOfText(c.text.data(), c.kinds.data(), c.n()));
    // A chunk wholly outside any pair is blanked completely, yet the call still reports true.
    EXPECT_EQ(c.text, std::u16string(12, u' '));
    EXPECT_EQ(h.fparts_of_text_counts.keep_count, 2);

    // A cut pair removes its stretch only.
    SetTextSelectWithinContext(1, entry(u"[", 1, 2));
    SetTextSelectWithinContext(2, entry(u"]", 1, 2));
    h.LoadCurrentTextMarkers();
    Chunk d(u"a [b] c");
    h.HandleOnlyPartsOfText(d.text.data(), d.kinds.data(), d.n());
    // "[b" is blanked and the closing "]" with the rest of the text stays.
    EXPECT_EQ(d.text, std::u16string(u"a   ] c"));

    // Start and end words typed with their skip lengths left at 0: no pair is in use, and
    // the text stays whole.
    SetTextSelectWithinContext(1, entry(u"<body>", 0));
    SetTextSelectWithinContext(2, entry(u"</body>", 0));
    h.LoadCurrentTextMarkers();
    h.ResetPartsOfTextForNewText();
    // Handling only parts of the text is still switched on, though no pair is in use.
    ASSERT_TRUE(h.HandlingOnlyPartsOfText);
    Chunk e(u"<body>hello world</body>");
    // False, with both text and kinds left as they were read.
    EXPECT_FALSE(h.HandleOnlyPartsOfText(e.text.data(), e.kinds.data(), e.n()));
    EXPECT_EQ(e.text, std::u16string(u"<body>hello world</body>"));
    EXPECT_EQ(e.kinds[6], kv::charType(u'h'));
    SetTextSelectingWithin(false);
}

} // namespace
