#pragma once
// The text of Word 97-2003 documents (.doc).
//
// The compound-file container is opened through libgsf; the text is ours: the
// file-information block of the "WordDocument" stream, the piece table (the
// CLX) in the "0Table" or "1Table" stream, and each piece's characters, one
// byte each in code page 1252 ("compressed") or UTF-16. Only the main
// document is read (not headers, footnotes or comments).
//
// What the text becomes: a paragraph mark, a line break, a page or column
// break end a line (CR LF); a cell mark gives a TAB and a row's end mark (a
// paragraph the paragraph properties mark as a table row's end) ends the line
// instead of the row's last TAB; a field's result is kept and its
// instruction dropped; pictures, objects and note marks give nothing.
//
// Refused with a reason: anything not a compound file with a Word 97-2003
// document stream, encrypted or obfuscated documents, Word 6/95 and older
// documents, and any count, offset or length the stream bytes do not hold.
#include "document_limits.h"

#include <QByteArray>

namespace kv {

DocumentText wordDocumentText(const QByteArray& file, const DocumentLimits& limits = {});

} // namespace kv
