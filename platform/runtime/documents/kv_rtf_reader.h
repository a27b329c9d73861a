#pragma once
// The suite's one reader of rich-text (RTF) files, in two forms:
//  - plain text, as a document converter wants it: paragraphs (\par, \sect,
//    \page), \line and table rows (\row) end with CR LF, \tab and \cell give a
//    TAB (the TAB before a row's end is dropped);
//  - a rich QTextDocument, as a read-only viewer shows it: bold, italic,
//    underline, font size, text colour, paragraph alignment and hyperlink
//    fields (as anchors whose href is the link's target).
//
// What is read: the text of the body in the document's code page (\ansicpg,
// \ansi, \mac, \pc, \pca) or the current font's (\fcharset or \cpg in the font
// table) for literal bytes and \'hh escapes, DBCS pairs included; \uN with
// \ucN replacement characters skipped; \bin data skipped; the usual symbol
// words (\emdash, \lquote, \~ ...). Destinations that hold no body text (font,
// colour and style tables, information, pictures, objects, headers, footers,
// footnotes, field instructions, the ANSI copy in \upr whose \ud copy is read,
// and every \* destination we do not know) are skipped; a field's result
// (\fldrslt) is kept.
//
// Guarantees against damaged or hostile files: the work is one pass over the
// bytes with no recursion; groups nest at most kRtfMaxGroupDepth deep; a file
// that does not start with "{\rtf", nests deeper, or ends before its outer
// group closes is refused with a reason and gives no text.
#include <QByteArray>
#include <QString>

class QTextDocument;

namespace kv {

inline constexpr int kRtfMaxGroupDepth = 1000;

// The plain text of an RTF document. False, with text emptied and *reason set
// (when given), when the bytes are not a readable RTF document.
bool rtfToPlainText(const QByteArray& rtf, QString& text, QString* reason = nullptr);

// Fills doc (cleared first) with the rich form. False as for rtfToPlainText;
// the document is then left empty.
bool rtfToDocument(const QByteArray& rtf, QTextDocument& doc, QString* reason = nullptr);

} // namespace kv
