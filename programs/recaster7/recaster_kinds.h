#pragma once
// The text operations behind Recaster7's conversion kinds, each a function of a
// text (and its settings) that TRecaster calls in its fixed order. They are
// pure: no files, no engine state; each returns how many changes it made (or
// whether it changed the text) so that the engine can count them.
//
// Tags are "<...>"; "whole word" means not touching a letter or digit on either
// side. Case changes map one character to one character (text_case.h), so a
// text keeps its length through them.
#include "kv_export_routines.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace kv::recast {

// ---- lines and characters ------------------------------------------------------

// Lone LF (not after CR) and lone CR (not before LF) become CR LF.
int UnixStringToWindowsStringW(QString& text);

// The ten curly quote and dash characters become straight ones, pair by pair.
int StraightenQuotesAndDashes(QString& text);
// Every character of `chars` is deleted (replacement U+FFFF) or replaced.
int ReplaceChars(QString& text, const QString& chars, QChar replacement);
// Blanks (with spaces) every qualifying occurrence of one match-list word in the
// upper-cased copy `upper` and in `text` alike: a leading "*" frees the start, a
// trailing "*" the end; without stars only whole words qualify.
int BlankOutMatchWord(QString& text, QString& upper, const QString& word);
// Every whole-word occurrence of `from` is replaced by `to`; the search goes on
// after the inserted text. Case-insensitive unless caseSensitive.
int ReplaceWholeWord(QString& text, const QString& from, const QString& to, bool caseSensitive);

// Lemmatising: every whole-word occurrence of a form, as upper case, lower case
// or capitalised, becomes its headword in the same shape. Forms are looked up
// in one pass over the words of the text; the first entry for a form holds. An
// inserted headword is never searched again.
struct LemmaPair {
    QString form, head;
};
int Lemmatise(QString& text, const std::vector<LemmaPair>& pairs);

// Multi-word units: joined with a character (case-insensitive unless asked).
int UnderscoreMultiWordUnits(QString& text, const QStringList& units, QChar joiner, bool caseSensitive);
// Whole-word occurrences wrapped in tagOn + unit + tagOff; doubled tags merged.
int TagMultiWordUnits(
    QString& text, const QStringList& units, const QString& tagOn, const QString& tagOff, bool caseSensitive);

// The paragraph marker becomes a line break, every other CR LF a space. One
// change, or 0 when the marker does not occur.
int JoinLinesAtParaMarker(QString& text, const QString& marker);

// Numbers the lines that have at least minChars characters and hold `required`
// (when not empty): "#" in the template becomes the number, put in front or
// behind. Answers the number of lines numbered.
int InsertParagraphNumbers(
    QString& text, int minChars, const QString& required, const QString& templ, bool atStart);

// The text after the first occurrence of marker (marker removed); false, text
// unchanged, when the marker does not occur.
bool TextAfterHeaderEnd(QString& text, const QString& marker);

// ---- mark-up -------------------------------------------------------------------

// Ends of paragraphs, divisions, headings and line breaks (</p>, </div>, </hN>,
// <br>, <br/>) get a CR LF after them.
int ParaDivHeadingEndToCRLF(QString& text);
// Every tag of at most `span` characters removed; a "<" with no ">" in reach is
// kept as a character.
QString WithoutMarkup(const QString& text, QChar open, QChar close, int span);
// RemoveAllTags in delete or blank mode; answers the number of tags.
int RemoveAllTags(QString& text, QChar open, QChar close, int span, bool deleteThem);

// word_TAG into word<TAG> (toWordTag) or <TAG>word.
bool ConvertCocoaTags(QString& text, QChar divider, bool toWordTag);
// "<TAG>word " into " TAG<word>".
int BracketTagNotWord(QString& text);
// Swaps each unit's tag and word; the tags listed stay where they are.
int SwapTagsAndWords(QString& text, const QStringList& tagsNotToSwap);
// Removes the named attributes ("id=") inside every span from start to end.
int SimplifyXml(QString& text, const QString& start, const QString& end, const QStringList& removals);
// Tab-separated columns into tagged running text (U+0001 marks the column in a
// template; columns counted from 1), broken before an output that crosses a
// multiple of `wrap` characters.
struct ColumnTemplate {
    QString templ;
    int column = 1;
};
int ColumnsToTaggedText(
    QString& text, QChar separator, const std::vector<ColumnTemplate>& templates, int wrap);
// Chunks from begin through end that have every item of `contains` somewhere
// after their begin, each wrapped in numbered marker tags; false when none.
bool ExtractChunks(
    QString& text, const QString& begin, const QString& end, const QString& contains, const QString& marker);
// "<name>" with the number n: "<name n>" ; the closing form "</name>".
QString TagOnNumbered(const QString& marker, int n);
QString SameTagButSwitchedOff(const QString& marker);

// ---- structured files ----------------------------------------------------------

// The segments of a translation memory per language, in order of first
// appearance of each language.
struct TmxLanguage {
    QString language;
    QStringList segments;
};
std::vector<TmxLanguage> CollectTmxSegments(const QString& text);
// Subtitle cues into "<start=N>" lines; answers the number of time lines.
int SrtToStartTags(QString& text, int secondsToAdd);
// The seconds of a "<start=N>" line, or -1.
int StartTagSeconds(const QString& line);
// The subtitle output's name: ".srt" becomes "_srt" (a "-XX" region before it
// dropped). isMaster tells whether its language is the speech language.
QString SrtOutputName(const QString& name, const QString& speechLanguage, bool& isMaster);
// Inserts "<***>" + master line before the translation's next later start line
// for every master start line the translation lacks; answers how many.
int MarkMissingMasterTimes(const QStringList& master, QStringList& translation);

} // namespace kv::recast
