/*
 * Checks the packed settings records byte by byte: the offset of each named field, what each
 * record's SetAllDefaults writes, and how the fixed-capacity UTF-16 string helpers, the
 * text-marker accessors and the statistics view over the concordance record read and write those
 * bytes. The helpers read a record as raw bytes, so each check holds for the stored layout and not
 * only through the C++ field names. These tests start no other process and touch no shared state.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <tuple>

#include "kvhub7_records.h"
#include "kvhub7_conc_statistics.h"

namespace {

// Raw view of a record, used to check bytes at fixed offsets without going through field types.
template <typename R> const unsigned char* bytes(const R& r)
{
    return reinterpret_cast<const unsigned char*>(&r);
}

// Assembles four bytes in little-endian order, whatever the host's order, so a check pins the
// stored byte order. For example, bytes 09 04 00 00 give 0x0409, which is 1033.
int32_t int32At(const unsigned char* b, std::size_t offset)
{
    return static_cast<int32_t>(uint32_t(b[offset]) | uint32_t(b[offset + 1]) << 8
        | uint32_t(b[offset + 2]) << 16 | uint32_t(b[offset + 3]) << 24);
}

// One row of the offset table: a label reported on failure, the compiler's offset and the stored
// offset it must equal.
struct OffsetCase {
    const char* field;
    std::size_t actual;
    std::size_t expected;
};

} // namespace

// The offsets other code and stored files rely on.
TEST(KvHubRecords, NamedFieldsSitAtTheirStoredOffsets)
{
    // Most rows are offsetof on a top-level field. The "index.relation byte 5" row adds a nested
    // offset: relationSettings at 3032 plus recomputeTokenTotals at 5 within TRelation_settings32
    // gives 3037.
    const OffsetCase cases[] = {
        { "lang.lcid", offsetof(Tfixed_lang_details32, lcid), 4 },
        { "lang.preference", offsetof(Tfixed_lang_details32, preference), 43 },
        { "lang.windowsCodePage", offsetof(Tfixed_lang_details32, windowsCodePage), 46 },
        { "lang.extraSymbols", offsetof(Tfixed_lang_details32, extraSymbols), 50 },
        { "lang.fontCharset", offsetof(Tfixed_lang_details32, fontCharset), 330 },
        { "lang.fontName", offsetof(Tfixed_lang_details32, fontName), 332 },
        { "lang.languageName", offsetof(Tfixed_lang_details32, languageName), 936 },
        { "text.middleCharsInNumbers", offsetof(TTextsett_rec32, middleCharsInNumbers), 1043 },
        { "text.includeNumbers", offsetof(TTextsett_rec32, includeNumbers), 1047 },
        { "text.markupStartChar", offsetof(TTextsett_rec32, markupStartChar), 1048 },
        { "text.markupEndChar", offsetof(TTextsett_rec32, markupEndChar), 1060 },
        { "text.sentenceEndString", offsetof(TTextsett_rec32, sentenceEndString), 1276 },
        { "text.standardSentenceEnds", offsetof(TTextsett_rec32, standardSentenceEnds), 1477 },
        { "text.sentenceStartString", offsetof(TTextsett_rec32, sentenceStartString), 1076 },
        { "text.markerAutomatic", offsetof(TTextsett_rec32, markerAutomatic), 1478 },
        { "text.markerStrings", offsetof(TTextsett_rec32, markerStrings), 1486 },
        { "text.maxTextsPerWord", offsetof(TTextsett_rec32, maxTextsPerWord), 2704 },
        { "conc.hitsWantedPerSw", offsetof(TConcSettingsRec32, hitsWantedPerSw), 648 },
        { "conc.collocateSpan", offsetof(TConcSettingsRec32, collocateSpan), 1704 },
        { "conc.lineWidth", offsetof(TConcSettingsRec32, lineWidth), 1740 },
        { "conc.sortKinds", offsetof(TConcSettingsRec32, sortKinds), 1745 },
        { "conc.hideOptions", offsetof(TConcSettingsRec32, hideOptions), 1766 },
        { "conc.farthestTagDistance", offsetof(TConcSettingsRec32, farthestTagDistance), 1772 },
        { "conc.allowedGap", offsetof(TConcSettingsRec32, allowedGap), 1784 },
        { "conc.colouringOptions", offsetof(TConcSettingsRec32, colouringOptions), 1792 },
        { "kw.maxP", offsetof(KV_keywords_settings_type32, maxP), 1040 },
        { "kw.maxLinkSpan", offsetof(KV_keywords_settings_type32, maxLinkSpan), 1080 },
        { "kw.keynessByTexts", offsetof(KV_keywords_settings_type32, keynessByTexts), 1531 },
        { "kw.version", offsetof(KV_keywords_settings_type32, version), 1592 },
        { "kw.minBIC", offsetof(KV_keywords_settings_type32, minBIC), 1608 },
        { "kw.studySource", offsetof(KV_keywords_settings_type32, studySource), 1620 },
        { "kw.referenceFilename", offsetof(KV_keywords_settings_type32, referenceFilename), 2142 },
        { "kwdb.minAssociationStrength", offsetof(TKeyWord_Database_settings, minAssociationStrength), 20 },
        { "kwdb.maxAssociatesPerEntry", offsetof(TKeyWord_Database_settings, maxAssociatesPerEntry), 36 },
        { "wl.maxFrequency", offsetof(TWordlist_settings_rec, maxFrequency), 16 },
        { "wl.maxWordLength", offsetof(TWordlist_settings_rec, maxWordLength), 23 },
        { "rel.span", offsetof(TRelation_settings32, span), 16 },
        { "rel.minTexts", offsetof(TRelation_settings32, minTexts), 96 },
        { "cluster.minFrequency", offsetof(TWordClusterSettingsRec, minFrequency), 32 },
        { "index.relationSettings", offsetof(TWordlist_index_settings_rec, relationSettings), 3032 },
        { "index.relation byte 5",
            offsetof(TWordlist_index_settings_rec, relationSettings)
                + offsetof(TRelation_settings32, recomputeTokenTotals),
            3037 },
        { "index.clusterSettings", offsetof(TWordlist_index_settings_rec, clusterSettings), 3244 },
        { "index.clustersPerText", offsetof(TWordlist_index_settings_rec, clustersPerText), 3285 },
        { "index.minLoadFrequency", offsetof(TWordlist_index_settings_rec, minLoadFrequency), 3292 },
        { "dc.minLists", offsetof(TDetailedConsistencySettings32, minLists), 12 },
        { "plot.rulerDivisions", offsetof(TGeneralPlotSettings, rulerDivisions), 40 },
        { "match.wanted", offsetof(TMatchListSettings, wanted), 104 },
        { "progress.currentPercent", offsetof(tProgressParams, currentPercent), 4 },
        { "progress.runningCount", offsetof(tProgressParams, runningCount), 24 },
        { "progress.shortMessage", offsetof(tProgressParams, shortMessage), 28 },
        { "progress.longMessage", offsetof(tProgressParams, longMessage), 430 },
    };
    // EXPECT rather than ASSERT, so every wrong offset is reported in one run, each labelled by
    // its field string.
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.field;
}

TEST(KvHubRecords, TextSettingsDefaultToEnglishInLittleEndianBytes)
{
    TTextsett_rec32 t;
    // Filling with 0xAB first means any byte that SetAllDefaults skips stays 0xAB, so the zero
    // checks below catch it.
    std::memset(static_cast<void*>(&t), 0xAB, sizeof t);
    t.SetAllDefaults();
    const unsigned char* b = bytes(t);
    EXPECT_EQ(int32At(b, 4), 1033);
    // A 16-bit little-endian read: 1252 is stored as E4 04 at bytes 46 and 47.
    EXPECT_EQ(b[46] | b[47] << 8, 1252);
    EXPECT_EQ(b[43], 3); // main language
    EXPECT_EQ(kv::fixedString(t.lang.languageName, 51), QStringLiteral("English"));
    EXPECT_EQ(b[1048], '<');
    EXPECT_EQ(b[1060], '>');
    EXPECT_EQ(int32At(b, 2704), 0); // no limit on texts per word
    // Every byte that no default names is cleared, not left over.
    EXPECT_EQ(b[2], 0);
    // Offset 3000 lies past maxTextsPerWord at 2704, so this checks a byte deep in the record's
    // tail.
    EXPECT_EQ(b[3000], 0);

    tProgressParams p;
    // Progress defaults must zero every byte, so the whole record is checked after 0x7F prefill.
    std::memset(static_cast<void*>(&p), 0x7F, sizeof p);
    p.SetAllDefaults();
    const unsigned char* pb = bytes(p);
    for (std::size_t i = 0; i < sizeof p; ++i)
        ASSERT_EQ(pb[i], 0) << i;

    KV_keywords_settings_type32 k;
    k.SetAllDefaults();
    // The keywords record starts with the same language block as the text settings, so its LCID
    // also sits at byte 4.
    EXPECT_EQ(int32At(bytes(k), 4), 1033);
    EXPECT_GE(k.version, 7);
    EXPECT_LE(k.minLinkSpan, k.maxLinkSpan);

    TWordlist_index_settings_rec ix;
    ix.SetAllDefaults();
    // The text settings begin at byte 4 of the index record, and their LCID at byte 4 of that
    // block, hence offset 8.
    EXPECT_EQ(int32At(bytes(ix), 4 + 4), 1033); // the index block's text settings
    EXPECT_LE(ix.clusterSettings.maxLength, 102);
    EXPECT_LE(ix.relationSettings.span, 101);
}

TEST(KvHubRecords, TextMarkersLiveInTheirOwnFields)
{
    // Marker 15 is the custom sentence end with the standard-ends flag; the
    // others have fields of their own, none overlapping another.
    TTextsett_rec32 ts {};
    ts.SetAllDefaults();
    EXPECT_TRUE(kv::textMarker(ts, 15).automatic);
    for (int m = 14; m <= 21; ++m)
        ASSERT_TRUE(kv::setTextMarker(ts, m, QString("<m%1>").arg(m), m % 2 == 0));
    EXPECT_EQ(kv::fixedString(ts.sentenceEndString, 100), "<m15>");
    // Marker 15 was set with automatic false, and that flag is stored as standardSentenceEnds.
    EXPECT_EQ(ts.standardSentenceEnds, 0);
    // Marker 21 lands in markerStrings[5].
    EXPECT_EQ(kv::fixedString(ts.markerStrings[5], 100), "<m21>");
    for (int m = 14; m <= 21; ++m) {
        EXPECT_EQ(kv::textMarker(ts, m).text, QString("<m%1>").arg(m));
        EXPECT_EQ(kv::textMarker(ts, m).automatic, m % 2 == 0);
    }
    // 13 lies below the accepted marker numbers, so the call is refused.
    EXPECT_FALSE(kv::setTextMarker(ts, 13, "x", false));
    // A 100-character value is refused by a 100-unit field because the terminator needs one unit,
    // as with setFixedString.
    EXPECT_FALSE(kv::setTextMarker(ts, 16, QString(100, 'x'), false));
    EXPECT_EQ(kv::textMarker(ts, 16).text, "<m16>");
    // Still 0 after all the marker writes, so none of them spilled into the field that follows the
    // markers.
    EXPECT_EQ(ts.maxTextsPerWord, 0);
}

TEST(KvHubRecords, FixedStringsRefuseOverlongValuesAndStopAtTheirCapacity)
{
    char16_t field[6];
    std::memset(field, 0x55, sizeof field);
    // Capacity counts the terminator: five characters fit in six units, with unit 5 set to zero.
    ASSERT_TRUE(kv::setFixedString(field, 6, QStringLiteral("abcde")));
    EXPECT_EQ(field[5], 0);
    EXPECT_EQ(kv::fixedString(field, 6), QStringLiteral("abcde"));

    EXPECT_FALSE(kv::setFixedString(field, 6, QStringLiteral("abcdef")));
    // A refused write is all-or-nothing: no partial copy and no truncation.
    EXPECT_EQ(kv::fixedString(field, 6), QStringLiteral("abcde")) << "a refused value leaves the field";

    ASSERT_TRUE(kv::setFixedString(field, 6, QStringLiteral("x")));
    // The unused units after a shorter value are cleared, not left from the earlier "abcde".
    EXPECT_EQ(field[2], 0) << "the rest is zero-filled";

    // A field without a terminator (damaged) is read up to its capacity only.
    for (auto& u : field)
        u = u'z';
    // Reading stops at capacity, so a field with no terminator yields exactly six characters and
    // no read past the array.
    EXPECT_EQ(kv::fixedString(field, 6), QStringLiteral("zzzzzz"));
}

// Stored units are copied as they are: a leading U+FEFF or U+FFFE is kept and
// nothing after it is byte-swapped.
TEST(KvHubRecords, FixedStringsKeepLeadingByteOrderMarks)
{
    for (const char16_t first : { u'\uFEFF', u'\uFFFE' }) {
        // U+4E2D checks that a non-ASCII unit past the mark is copied unchanged too.
        const char16_t stored[6] = { first, u'a', u'b', 0x4E2D, 0, 0 };
        const QString read = kv::fixedString(stored, 6);
        ASSERT_EQ(read.size(), 4) << int(first);
        EXPECT_EQ(read.at(0).unicode(), first);
        EXPECT_EQ(read.mid(1), QStringView(u"ab\u4E2D"));
    }
}

// ConcStatisticsSettings reads a struct out of fixed bytes of the concordance record, and
// SetConcStatisticsSettings writes it back. The raw-byte checks pin where each value is stored.
TEST(KvHubRecords, ZudoveranceStatisticsSettingsAtTheirOffsets)
{
    TConcSettingsRec32 s {};
    s.SetAllDefaults();
    const TConcStatisticsSettings d = ConcStatisticsSettings(s);
    // The defaults read back through the view after the concordance record's SetAllDefaults.
    EXPECT_EQ(std::make_tuple(d.clusterSmallest, d.clusterLargest, d.clusterLeft, d.clusterRight),
        std::make_tuple(uint8_t(2), uint8_t(3), uint8_t(5), uint8_t(5)));
    EXPECT_EQ(std::make_tuple(d.clusterMinFrequency, d.collocateMinFrequency, d.collocateMinTexts),
        std::make_tuple(int16_t(2), int16_t(1), uint8_t(1)));
    TConcStatisticsSettings v;
    v.clusterSmallest = 4;
    v.clusterMinFrequency = -3;
    // 300 does not fit in a byte, so it checks that collocateMinFrequency is stored in two bytes.
    v.collocateMinFrequency = 300;
    v.collocateMinTexts = 7;
    SetConcStatisticsSettings(s, v);
    const auto* b = reinterpret_cast<const uint8_t*>(&s);
    // clusterSmallest is stored as one byte at offset 1712.
    EXPECT_EQ(b[1712], 4);
    // -3 is stored as FD FF at bytes 1718 and 1719, and it reads back as -3 only if the field is
    // signed.
    EXPECT_EQ(int16_t(uint16_t(b[1718] | b[1719] << 8)), -3);
    EXPECT_EQ(b[1720] | b[1721] << 8, 300);
    EXPECT_EQ(b[1722], 7);
    // A negative value written through the setter survives the round trip through the getter.
    EXPECT_EQ(ConcStatisticsSettings(s).clusterMinFrequency, -3);
}
