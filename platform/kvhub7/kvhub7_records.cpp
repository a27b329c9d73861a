/*
 * Fills the hub's packed records with their default values and moves text between their fixed
 * UTF-16 fields and QString. Each SetAllDefaults zeroes the whole record first, so reserved bytes
 * and any field it does not name read as 0, then sets the named defaults. Records that embed
 * another record (text settings, key words, index settings) zero themselves and then call the
 * embedded record's SetAllDefaults. Mark-up markers 14..21 are mapped onto their scattered fields,
 * and the zudoverance statistics are packed by hand, little-endian, into the reserved bytes at
 * 1712.
 */
#include "kvhub7_records.h"

#include "kvhub7_conc_statistics.h"

#include "ansi_text.h"

#include <cstring>
#include <limits>

namespace kv {

QString fixedString(const char16_t* units, std::size_t capacity)
{
    std::size_t n = 0;
    // Stops at the first zero unit but never past the capacity, so an unterminated field yields
    // exactly `capacity` units.
    while (n < capacity && units[n] != 0)
        ++n;
    return utf16UnitsAsString(units, static_cast<qsizetype>(n));
}

bool setFixedString(char16_t* units, std::size_t capacity, const QString& value)
{
    // The capacity test runs first, so `capacity - 1` cannot wrap; one unit is kept for the
    // terminator. For example, capacity 101 accepts up to 100 units. A refused value returns
    // before any write.
    if (capacity == 0 || static_cast<std::size_t>(value.size()) > capacity - 1)
        return false;
    // Zero-filling before the copy clears what is left of a longer earlier value and also supplies
    // the terminator.
    std::memset(units, 0, capacity * sizeof(char16_t));
    std::memcpy(units, value.utf16(), static_cast<std::size_t>(value.size()) * sizeof(char16_t));
    return true;
}

} // namespace kv

namespace {
template <typename T> void zero(T* record)
{
    // Every byte is cleared, reserved arrays included; the records are packed, so there is no
    // padding left unset.
    std::memset(static_cast<void*>(record), 0, sizeof(T));
}
constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();
} // namespace

void Tfixed_lang_details32::SetAllDefaults()
{
    zero(this);
    lcid = 1033;
    preference = 3;
    windowsCodePage = 1252;
    dosCodePage = 437;
    fontCharset = 0;
    fontSize = 10;
    // The capacities 101 and 51 match the fontName and languageName arrays; both literals fit, so
    // the results go unchecked.
    kv::setFixedString(fontName, 101, QStringLiteral("DejaVu Sans"));
    kv::setFixedString(languageName, 51, QStringLiteral("English"));
}

void TTextsett_rec32::SetAllDefaults()
{
    zero(this);
    lang.SetAllDefaults();
    includeNumbers = 1;
    markupStartChar = u'<';
    markupEndChar = u'>';
    standardSentenceEnds = 1;
    maxTextsPerWord = 0;
}

void TConcSettingsRec32::SetAllDefaults()
{
    zero(this);
    hitsWantedPerSw = kMaxInt;
    collocateSpan = { 5, 5 };
    contextSpan = { 5, 5 };
    collocateStopAt = 2;
    // Writes the statistics defaults into reserved1712 after the zero() above, so a fresh record
    // never holds clusterSmallest 0, the "never set" value.
    SetConcStatisticsSettings(*this, TConcStatisticsSettings {});
    lineWidth = 1000;
    searchWordsBlock = 3;
    farthestTagDistance = 100;
    lineTagFlagsValid = 1;
    // A negative gap turns the allowed-gap rule off.
    allowedGap = -1;
    plotContextCharacters = 60;
    plotContextLineLimit = 10000;
}

void KV_keywords_settings_type32::SetAllDefaults()
{
    zero(this);
    lang.SetAllDefaults();
    maxP = 0.000001f;
    minFrequency = 3;
    maxWanted = 500;
    minLinkClusterFrequency = 2;
    minLinkedWords = 1;
    maxHitsForLinks = 1000;
    minLinkFrequency = 2;
    minLinkSpan = 1;
    maxLinkSpan = 5;
    positiveOnly = 0;
    version = 7;
    minPercentOfTexts = 5.0f;
    minLogRatio = 0.0f;
    minBIC = 0.0f;
}

void TKeyWord_Database_settings::SetAllDefaults()
{
    zero(this);
    minTextsKeyIn = 5;
    minCommonTexts = 5;
    minKeyWords = 10;
    associationMeasure = 0;
    minAssociationStrength = 0.0f;
    minSharedAssociatesPercent = 50;
    maxFollowUpWords = 20;
    maxAssociatesPerEntry = 100;
}

void TWordlist_settings_rec::SetAllDefaults()
{
    zero(this);
    sttrSection = 1000;
    minTexts = 1;
    maxFrequency = kMaxInt;
    caseSensitive = 0;
    minFrequency = 1;
    minWordLength = 1;
    maxWordLength = 50;
}

void TRelation_settings32::SetAllDefaults()
{
    zero(this);
    stopAt = 2;
    omitSelfPairs = 1;
    numbersRemoved = 1;
    leftAndRight = 1;
    span = 5;
    minJointFrequency = 5;
    maxWorkingPercent = 100.0f;
    minTexts = 1;
    minFrequencyWord2 = 1;
}

void TWordClusterSettingsRec::SetAllDefaults()
{
    zero(this);
    minLength = 2;
    minTexts = 1;
    maxWorkingPercent = 100.0f;
    maxLength = 5;
    secondsPerWord = 0;
    minFrequency = 5;
}

void TWordlist_index_settings_rec::SetAllDefaults()
{
    zero(this);
    textSettings.SetAllDefaults();
    relationSettings.SetAllDefaults();
    clusterSettings.SetAllDefaults();
    layoutNumber = 1;
    minLoadFrequency = 1;
}

void TDetailedConsistencySettings32::SetAllDefaults()
{
    zero(this);
    minTotalFrequency = 1;
    minLists = 1;
}

void TGeneralPlotSettings::SetAllDefaults()
{
    zero(this);
    plotLineColour = 0x00000000; // black
    rulerColour = 0x00808080; // grey
    rulerDivisions = 8;
}

void TMovingWindowSettings::SetAllDefaults()
{
    zero(this);
    grammarWords = 100;
    minWindowFrequency = 1;
}

void TMatchListSettings::SetAllDefaults()
{
    zero(this);
}

void TTextSelectEntry::SetAllDefaults()
{
    zero(this);
}

void TCollocateScriptSettings::SetAllDefaults()
{
    zero(this);
    minCollocates = 1;
    maxCollocates = kMaxInt;
}

void TConcgramMutualChecks::SetAllDefaults()
{
    zero(this);
}

void TPrinterPrefs::SetAllDefaults()
{
    zero(this);
    margins[0] = margins[1] = margins[2] = margins[3] = 200; // 20 mm
}

void tProgressParams::SetAllDefaults()
{
    zero(this);
}

namespace {

// Maps marker 14 and 15 to their own fields and 16..21 to rows 0..5 of markerStrings; for example,
// marker 18 is row 2. Callers must keep m within 14..21.
const char16_t* markerField(const TTextsett_rec32& ts, int m)
{
    if (m == 14)
        return ts.sentenceStartString;
    if (m == 15)
        return ts.sentenceEndString;
    return ts.markerStrings[m - 16];
}

} // namespace

kv::TTextMarkerValue kv::textMarker(const TTextsett_rec32& ts, int m)
{
    // An out-of-range marker reads as empty text with automatic false.
    if (m < 14 || m > 21)
        return {};
    // Marker 15's flag is standardSentenceEnds; each other marker's flag is markerAutomatic[m -
    // 14], so marker 20 reads markerAutomatic[6].
    return { fixedString(markerField(ts, m), 100),
        (m == 15 ? ts.standardSentenceEnds : ts.markerAutomatic[m - 14]) != 0 };
}

bool kv::setTextMarker(TTextsett_rec32& ts, int m, const QString& text, bool automatic)
{
    // The const_cast only strips the const that markerField adds, since ts is writable here.
    // Capacity 100 limits text to 99 units. The flag is written only after the text is accepted,
    // so a refusal leaves both unchanged.
    if (m < 14 || m > 21 || !setFixedString(const_cast<char16_t*>(markerField(ts, m)), 100, text))
        return false;
    (m == 15 ? ts.standardSentenceEnds : ts.markerAutomatic[m - 14]) = automatic ? 1 : 0;
    return true;
}

TConcStatisticsSettings ConcStatisticsSettings(const TConcSettingsRec32& settings)
{
    const uint8_t* b = settings.reserved1712;
    TConcStatisticsSettings v;
    v.clusterSmallest = b[0];
    v.clusterLargest = b[1];
    v.clusterLeft = b[2];
    v.clusterRight = b[3];
    v.collocateMinLength = b[4];
    v.collocateOptions = b[5];
    // Bytes 6 and 7 form a little-endian 16-bit value that is then read as signed; b[6] = 0xFE and
    // b[7] = 0xFF give -2.
    v.clusterMinFrequency = int16_t(uint16_t(b[6] | (b[7] << 8)));
    v.collocateMinFrequency = int16_t(uint16_t(b[8] | (b[9] << 8)));
    v.collocateMinTexts = b[10];
    return v;
}

void SetConcStatisticsSettings(TConcSettingsRec32& settings, const TConcStatisticsSettings& v)
{
    uint8_t* b = settings.reserved1712;
    b[0] = v.clusterSmallest;
    b[1] = v.clusterLargest;
    b[2] = v.clusterLeft;
    b[3] = v.clusterRight;
    b[4] = v.collocateMinLength;
    b[5] = v.collocateOptions;
    // The inverse of the read above: the low byte goes first, then the high byte, both taken
    // through uint16_t; a frequency of 300 stores 0x2C, 0x01.
    b[6] = uint8_t(uint16_t(v.clusterMinFrequency) & 0xFF);
    b[7] = uint8_t(uint16_t(v.clusterMinFrequency) >> 8);
    b[8] = uint8_t(uint16_t(v.collocateMinFrequency) & 0xFF);
    b[9] = uint8_t(uint16_t(v.collocateMinFrequency) >> 8);
    // b[10] sits at offset 1722, the last of the 11 reserved bytes.
    b[10] = v.collocateMinTexts;
}
