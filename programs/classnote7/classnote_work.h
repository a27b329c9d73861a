#pragma once
// What Classnote7 does without its window: finds the instructions file, reads
// it into a rich document whose e-mail addresses and web addresses are links,
// and decides which links may be opened.
//
// Only three kinds of link are ever handed to the desktop: "mailto:", "http:"
// and "https:" addresses. A link text with an at sign and no scheme is an
// e-mail address and gets "mailto:" in front; every other link text from the
// file (a local file, a program, another scheme) is refused.
#include <QString>

class QTextDocument;

namespace kv {

// The name of the instructions file.
inline constexpr char kInstructionsFileName[] = "classnote.rtf";

// The instructions file in a folder (folder + "/classnote.rtf").
QString instructionsFileIn(const QString& folder);

// The instructions file to show: the one in the hub's instructions folder when
// it is there; otherwise the suite's own instructions, installed beside the
// program; otherwise the name in the hub's folder (which does not exist, so
// the window stays empty).
QString instructionsFileName();

// Reads the file into doc (cleared first): an RTF document in its rich form,
// any other file as plain text (a text without a mark that is not UTF-8 in the
// main language's code page, CP_ACP); then e-mail and web addresses become links
// (FindAndSelectMailtos). False, with doc empty and *reason set (when given),
// when the file cannot be read, is larger than 64 MB, or is a damaged RTF document.
bool loadInstructions(const QString& fileName, QTextDocument& doc, QString* reason = nullptr);

// Appends a paragraph naming, in full, the folder where an instructor's
// instructions file goes ("folder/classnote.rtf").
void appendInstructionsFolderNote(QTextDocument& doc, const QString& folder);

// The address to open for a clicked link's text; empty when the link is refused.
QString classnoteLinkTarget(const QString& linkText);

// Opens an accepted link with the desktop (mail program or browser). False
// when the link is refused or nothing could be started.
bool openClassnoteLink(const QString& linkText);

} // namespace kv

// Marks every e-mail address ("name@host.domain") and web address ("http://",
// "https://", "www.") of the document's text that is not yet a link as a link
// (underlined, in the link colour). Returns how many links it made.
int FindAndSelectMailtos(QTextDocument& doc);
