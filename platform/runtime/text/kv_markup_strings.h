#pragma once
// String routines for texts with angle-bracket mark-up ("<p>", "</p>", "<w c5=\"NN1\">"): the
// tags of a text, their closing forms, spans from one string to another, and contexts.
// Positions are 0-based indexes into the QString. Their rules are written down in
// docs/formats.md ("Mark-up string routines").
#include <QString>

#include <functional>

namespace kv {

// Walks the tags of the text from position `from`: each run from a "<" to the next ">" is
// handed over as the places of its "<" and ">"; a "<" without a later ">" ends the walk, and
// so does `each` answering false.
void ForEachTag(
    const QString& text, qsizetype from, const std::function<bool(qsizetype open, qsizetype close)>& each);

// Walks the tags of the text from position `from` as a mark-up greyer sees them: a tag runs
// from a `start` character to the next `end` character and is at most `span` characters long
// (`span` <= 0: no limit). A start character whose end lies beyond the span, or with another
// start character before its end, is left as text and the walk goes on after it. `each` gets
// the places of the tag's first and last characters and stops the walk by answering false.
void ForEachTagWithin(const QString& text, qsizetype from, QChar start, QChar end, qsizetype span,
    const std::function<bool(qsizetype open, qsizetype close)>& each);

// The text's tags in order, joined without anything between them: every run from a "<" to
// the next ">" (a "<" without a later ">" ends the tags).
QString MarkupWithoutText(const QString& text);

// Called for each span: the context (up to `contextWidth` characters of the text around
// the span's start, line ends as blanks), the span itself, the span's start as a share of
// the text (0-100) and the span's start. Answers true to go on, false to stop the search.
using TStudySpan
    = std::function<bool(const QString& context, const QString& span, int hitPercent, qsizetype position)>;

// Finds every occurrence of `start` (case counts) and, from the character after it, the
// next `end`; hands over the span from `start` up to and including `end`. The search goes on
// from the character after each start, so spans may overlap. A start without a later end
// ends the search. Returns the number of spans handed over. Empty `start` or `end`: none.
int FindAndStudyStringInText(
    const QString& text, const QString& start, const QString& end, int contextWidth, const TStudySpan& study);

// True when the text holds at least one letter and no lower-case letter.
bool IsAllUppercase(const QString& text);
bool ContainsAPercent(const QString& text);
// True for a closing tag: it begins with "</".
bool IsAnOffTag(const QString& tag);
// The closing form of an opening tag: "<P>" and "<P ID=3>" give "</P>"; "<!--" gives "-->";
// a closing tag gives itself; text that is not a tag gives an empty string.
QString SameTagButSwitchedOff(const QString& tag);
// How many tags (a "<" with a ">" after it) the text holds.
int NumberOfTagsWithinChunk(const QString& text);
// Looks, from the 1-based position `fromPosition` of `inner` (the text between `openTag` and
// `closeTag`), for an opening tag whose closing form does not follow it in `inner`. Tags
// equal to the two outer tags, closing tags, tags ending in "/>" and tags at a place that
// `isComment` (given the inner text up to that tag) says lies inside a comment are passed
// over. Returns the first such tag and up to `contextWidth` characters of the inner text
// that follow it, or an empty string. `maxFinds` above 1 returns that many, joined by " | ".
QString OpenWithoutCloseTagInText(const QString& openTag, const QString& closeTag, const QString& inner,
    const std::function<bool(const QString&)>& isComment, int contextWidth, int fromPosition, int maxFinds);
// Up to `width` characters of the text before `position`, line ends as blanks.
QString PrecedingContext(const QString& text, qsizetype position, int width);
// The text with "<" in front when it does not begin with "<" and ">" at the end when it does
// not end with ">"; an empty text stays empty.
QString Angle_Bracketed(const QString& text);

} // namespace kv
