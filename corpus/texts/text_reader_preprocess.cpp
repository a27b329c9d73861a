// The pre-processing steps of a text chunk, in their fixed order (see
// TBufferProcessor::PreProcessChunk): selection criteria, parts of texts, header
// cut, text markers, multi-word units, exclude/keep/translate tag lists, unwanted
// mark-up, characters allowed inside words and numbers, mid-word punctuation.
#include "text_reader.h"

#include "yield_process.h"
#include "char_types.h"
#include "chunk_scans.h"
#include "locale_order.h"
#include "text_case.h"
#include "tool_registration.h"
#include "kvhub7.h"

namespace {

using kv::scan::kKindMwu;

// Every pre-processing step passes its step and group names to NoteBugPlace and then calls
// MyYieldProcess, in that order, before it does any work on the chunk.
void stage(const char* name, const char* group)
{
    NoteBugPlace(QString::fromLatin1(name), QString::fromLatin1(group));
    MyYieldProcess();
}

} // namespace

// Searches the whole chunk from character 0, using both the text and its kinds, against the 28
// selection entries.
bool TBufferProcessor::SelectionCriteriaMet()
{
    const QStringView text(StartOfText(), valid_);
    const uint16_t* kinds = GetWCharKindsStart();
    // Entries 12 to 27 reject the text: a hit on any one of them ends the check with false before
    // the groups below are looked at.
    for (int i = 12; i < 28; ++i)
        if (FindSelectEntry(text, kinds, 0, ftext_select_atall_W[size_t(i)]) >= 0)
            return false;
    bool anyInUse = false, anyFound = false, groupsOk = true;
    // Entries 0 to 11 form four groups of three. A group in use is met when any of its in-use
    // entries is found, and every group in use must be met. For example, entries 0 and 1 in use
    // with only 1 found, plus entry 7 in use but not found, gives false because group 2 fails.
    for (int g = 0; g < 4; ++g) {
        bool inUse = false, found = false;
        for (int k = 0; k < 3; ++k) {
            const TSelectEntry& e = ftext_select_atall_W[size_t(3 * g + k)];
            if (!e.inUse())
                continue;
            inUse = true;
            found |= FindSelectEntry(text, kinds, 0, e) >= 0;
        }
        anyInUse |= inUse;
        anyFound |= found;
        if (inUse && !found)
            groupsOk = false;
    }
    // With no entry from 0 to 11 in use, the text passes on the rejecting entries alone.
    return !anyInUse || (anyFound && groupsOk);
}

// Splits End_Of_Header into markers and blanks the chunk from its start through the first marker
// found. It returns true only when a marker was found and cut.
bool TBufferProcessor::CutHeader()
{
    // Markers are separated by ";" when a character follows it.
    QStringList markers;
    // Only the first 80 characters of the setting count. A ';' at the very end stays part of the
    // last marker: "</head>;" is the one marker "</head>;", while "</head>;<body>" gives "</head>"
    // and "<body>". "a;;b" gives an empty marker, which the loop skips.
    const QString setting = End_Of_Header.left(80);
    qsizetype start = 0;
    for (qsizetype i = 0; i < setting.size(); ++i)
        if (setting[i] == ';' && i + 1 < setting.size()) {
            markers << setting.mid(start, i - start);
            start = i + 1;
        }
    markers << setting.mid(start);
    const QStringView text(StartOfText(), valid_);
    // Markers are tried in the order they are written, and the first one present anywhere in the
    // chunk decides, even when a later marker occurs earlier in the text. Matching ignores case.
    for (const QString& m : markers) {
        if (m.isEmpty())
            continue;
        const qsizetype at = text.indexOf(m, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        const qsizetype end = at + m.size(); // the header and its end marker go
        BlankRange(StartOfText(), GetWCharKindsStart(), 0, end, 0);
        // This is a character count within this chunk. PreProcessChunk resets it to 0 for every
        // chunk and calls the cut only for chunk 0.
        fHeaderLengthInChars = int32_t(end);
        return true;
    }
    return false;
}

void TBufferProcessor::MarkClusters()
{
    // The closing tag is built by putting '/' after the first character ("<mwu>" pairs with
    // "</mwu>"), so a tag needs at least two characters.
    if (ClusterTag.size() < 2)
        return;
    const QString closing = ClusterTag.left(1) + '/' + ClusterTag.mid(1);
    const QStringView text(StartOfText(), valid_);
    uint16_t* kinds = GetWCharKindsStart();
    qsizetype from = 0;
    while (true) {
        const qsizetype open = text.indexOf(ClusterTag, from);
        if (open < 0)
            return;
        const qsizetype inner = open + ClusterTag.size();
        const qsizetype close = text.indexOf(closing, inner);
        // With no closing tag after this opening, no later opening can have one either, so the
        // scan ends here.
        if (close < 0)
            return;
        // Only spans shorter than ftag_clearing_max are marked. Inside such a span, each character
        // whose kind lacks C1_ALPHA gets kKindMwu, while letters and the tags themselves keep
        // their kinds. A longer span is skipped, but the scan still goes on past its closing tag.
        if (close - inner < ftag_clearing_max)
            for (qsizetype k = inner; k < close; ++k)
                if (!(kinds[k] & kv::C1_ALPHA))
                    kinds[k] = kKindMwu;
        from = close + closing.size();
    }
}

// Settles the allowed characters for derived processors without blanking punctuation, whatever
// Removing_Punctuation holds.
void TBufferProcessor::HandleAllowables()
{
    markAllowables(false);
}

void TChunkAllowables::Settle(char16_t* text, uint16_t* kinds, qsizetype n) const
{
    // With no allowed characters, the bit table is passed as nullptr instead of a table of zeros.
    kv::scan::settleAllowables(
        text, kinds, n, anyAllowed ? allowed.data() : nullptr, middleInNumbers, punctuation);
}

TChunkAllowables::TChunkAllowables(QStringView allowedCharacters, bool middleInNumbers, bool punctuation)
    : anyAllowed(!allowedCharacters.isEmpty())
    , middleInNumbers(middleInNumbers)
    , punctuation(punctuation)
{
    // Each character sets bit (code & 63) of word (code >> 6). For example, U+2019 (8217) sets bit
    // 25 of word 128. The 1024 words cover all 65,536 BMP units.
    for (const QChar c : allowedCharacters)
        allowed[c.unicode() >> 6] |= uint64_t(1) << (c.unicode() & 63);
}

void TBufferProcessor::markAllowables(bool punctuation)
{
    // Characters allowed inside words become letters between letters, "." and
    // "," become parts of numbers between digits (when asked for), and then,
    // when punctuation is blanked, punctuation between letters or digits becomes
    // a space.
    TChunkAllowables(wide_allowables, fMiddleCharsInNumbers, punctuation)
        .Settle(StartOfText(), GetWCharKindsStart(), valid_);
}

// Blanks the kinds of words made wholly of lower-case letters, leaving the text itself as it is. A
// run starts at the chunk's start, or after an unmarked blank, space, control or punctuation
// character. It stops at the first character that is not a lower-case letter or is marked. So
// "Word" is kept whole, and in "abc Def" only "abc" goes. In "abcDef", "abc" is blanked but "ef"
// is kept, because the character before it is 'D'.
void TBufferProcessor::CutLowerCaseWords()
{
    uint16_t* k = GetWCharKindsStart();
    constexpr uint16_t lowerLetter = kv::C1_LOWER | kv::C1_ALPHA;
    constexpr uint16_t before = kv::C1_BLANK | kv::C1_SPACE | kv::C1_CNTRL | kv::C1_PUNCT;
    for (qsizetype i = 0; i < valid_;) {
        const bool starts = (k[i] & lowerLetter) == lowerLetter && !(k[i] & kKindMarked)
            && (i == 0 || ((k[i - 1] & before) && !(k[i - 1] & kKindMarked)));
        if (!starts) {
            ++i;
            continue;
        }
        while (i < valid_ && (k[i] & lowerLetter) == lowerLetter && !(k[i] & kKindMarked))
            k[i++] = kKindBlanked;
    }
}

void TBufferProcessor::Capitalise()
{
    // Capitals as the text's language makes them, one unit for one unit so the
    // kinds stay in step with the characters.
    kv::upperInPlace(StartOfText(), size_t(valid_), kv::lcidToLocaleName(fLCID).toLatin1());
}

// Runs the steps in a fixed order. Each step works in place on the chunk's text and kinds, so a
// later step sees what earlier steps blanked or marked.
bool TBufferProcessor::PreProcessChunk(int chunk)
{
    // These are cached copies of the chunk pointers and count. A step that changes the chunk's
    // length or its buffers must refresh them, as the translation step does after DropCharacters.
    char16_t* text = StartOfText();
    uint16_t* kinds = GetWCharKindsStart();
    qsizetype n = valid_;
    stage("pre-processing", "DoPreTagPreProcessing");
    fHeaderLengthInChars = 0;
    // The selection criteria are checked once per text, on chunk 0 alone.
    if (chunk == 0 && fCheckingBetween) {
        stage("ensuring text file meets your criteria", "DoPreTagPreProcessing");
        // A rejected text is reported through FileHandledInfo.skipped rather than through the
        // result. None of the later steps run on this chunk.
        if (!SelectionCriteriaMet()) {
            FileHandledInfo.skipped = true;
            return true;
        }
    }
    if (fHandlingOnlyPartsOfTexts && fTagHandler) {
        stage("checking within text", "DoPreTagPreProcessing");
        fTagHandler->HandleOnlyPartsOfText(text, kinds, n);
    }
    // Only chunk 0 can hold the header, so later chunks are never cut.
    if (Cutting_Header && chunk == 0) {
        stage("cutting header", "DoPreTagPreProcessing");
        if (CutHeader())
            IncTimesEndOfTextHeaderCut();
    }
    if (fMarking_Text_Elements && fTagHandler) {
        stage("text segments", "DoPreTagPreProcessing");
        fTagHandler->CheckBufferForTextMarkerTags(text, kinds, n, ftag_clearing_max);
    }
    if (!ClusterTag.isEmpty()) {
        stage("mwu clusters", "DoPreTagPreProcessing");
        MarkClusters();
    }
    if (fTagHandler) {
        if (Removing_unwanted_TagFile_Tags) {
            stage("removing unwanted tagfile tags", "PreProcessing");
            fTagHandler->CheckBufferForTagFileMarkup(
                TTextTagHandler::exclude, false, text, kinds, ftag_clearing_max, 0, n);
        }
        // For the word-list tool (0), section starts are kept in this pass, before the ignore
        // tags. Other tools keep section starts in a later pass (after the ignore tags), and here
        // they keep only tag-file tags, and only when section starts are not being retained.
        if ((RunningTool == 0 && Retaining_Section_Starts)
            || (Retaining_TagFileTags && !Retaining_Section_Starts)) {
            stage("tags to retain file", "PreProcessing");
            fTagHandler->CheckBufferForTagFileMarkup(
                TTextTagHandler::keep, Retaining_Section_Starts, text, kinds, ftag_clearing_max, 0, n);
        }
        if (Translating_Tags) {
            stage("translation tags", "PreProcessing");
            // Translation can shorten the chunk, so text, kinds and n are read again below.
            fTagHandler->CheckBufferForTranslationTags(text, kinds, n);
            // The blanked tails go, so that a word holding an entity stays one word.
            DropCharacters(fTagHandler->TranslatedTails);
            text = StartOfText();
            kinds = GetWCharKindsStart();
            n = valid_;
        }
        if (Removing_IgnoreTags || Marking_IgnoreTags) {
            stage(Removing_IgnoreTags ? "removing default tags" : "marking unwanted tags", "PreProcessing");
            const TIgnore_tag_type& u = fTagHandler->fUnwantedTags;
            // Unwanted tag pairs are used in order up to the first open tag of 0 or the end of the
            // list. Each pair is either blanked or marked, never both.
            for (size_t p = 0; p < u.open.size() && u.open[p] != 0; ++p) {
                if (Removing_IgnoreTags)
                    fTagHandler->BlankUnwantedTags(u.open[p], u.close[p], text, kinds, n, ftag_clearing_max);
                else
                    fTagHandler->MarkUnwantedTags(u.open[p], u.close[p], text, kinds, n, ftag_clearing_max);
            }
        }
        // This is the keep pass for tools other than the word-list tool, run after unwanted tags
        // were handled.
        if (RunningTool != 0 && Retaining_Section_Starts) {
            stage("tags to retain with sections file", "PreProcessing");
            fTagHandler->CheckBufferForTagFileMarkup(
                TTextTagHandler::keep, true, text, kinds, ftag_clearing_max, 0, n);
        }
    }
    // Only the stage is noted here. The blanking itself happens inside markAllowables, or later
    // through TChunkAllowables when Settling_Allowables is false.
    if (Removing_Punctuation)
        stage("filtering punctuation", "PreProcessing");
    if (Settling_Allowables)
        markAllowables(Removing_Punctuation);
    // The result comes from CanProcessBuffer. The tag handler's media and section flags are copied
    // only when it agrees the chunk may be analysed.
    const bool answer = CanProcessBuffer();
    if (answer && fTagHandler) {
        HasMediaTags = fTagHandler->HasMediaTags;
        HasSectionTags = fTagHandler->HasSectionTags;
    }
    return answer;
}
