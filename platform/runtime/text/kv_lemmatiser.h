#pragma once
// The lemmatiser library: the user's lemma, match and stop lists, loaded from
// plain text files once per tool and consulted by the corpus lists.
//
// File format (read by the suite's one text-file rule: a byte-order mark, else
// UTF-8 when the bytes are UTF-8 with non-ASCII characters, else the language's
// code page):
//   - one item per line; blank lines are skipped; a line whose first non-blank
//     character is a backslash "\" is a comment;
//   - lemma list: "HEAD -> FORM1,FORM2, FORM3": the head word, "->", then the
//     variant forms separated by commas (blanks around them are dropped); a
//     line without "->", an empty head and a form equal to its head (under the
//     list's case rule) give no pair;
//   - match and stop lists: one word (or phrase) per line; repeated words
//     (under the list's case rule) are kept once.
// An item may carry extra data after a TAB ("WORD<TAB>anything"); such items
// are handed out with the split flag set, and PalavraFromString() gives the
// word part.
//
// Case rule: a list is loaded case-insensitive (the default) or
// case-sensitive; the callbacks receive its case rule value, 1 for "ignore
// case", 0 for "case matters", which the lists pass on to their look-ups.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// The kinds of list the lemmatiser keeps for each tool.
enum TLemmaListKind : int { llLemma = 0, llMatch = 1, llStop = 2 };

// Case rule values handed to callbacks and taken by FoundInTheList.
inline constexpr int kLemmaCaseSensitive = 0;
inline constexpr int kLemmaIgnoreCase = 1;

// Told the number of items once a list is loaded (and a short message).
using TLemmasLoadedProc = std::function<void(int32_t count, const QString& message)>;

// One call per (variant form, head word) pair of a lemma list, in file order.
// current counts from 1 to total. The words are always UTF-16 (isUnicode true).
using TLemmaPairProc = std::function<void(const QString& variant, const QString& head, int caseRule,
    int32_t total, int32_t current, bool split, bool isUnicode)>;

// One call per word of a match or stop list, in file order.
using TListWordProc = std::function<void(
    const QString& word, int caseRule, int32_t total, int32_t current, bool split, bool isUnicode)>;

// Loads fileName as the tool's list of the given kind, replacing any list of
// that kind the tool had. The answer is the number of items (pairs for a lemma
// list, words otherwise): 0 when the file cannot be read, is empty or the kind
// is unknown; the tool then has no list of that kind. lcid chooses the code
// page of files without a mark and the case folding of look-ups.
int32_t LoadedOne(int tool, const QString& fileName, int kind, const TLemmasLoadedProc& onLoaded = {},
    bool caseSensitive = false, uint32_t lcid = 1033);

// The same from text already in memory (the file's decoded contents).
int32_t LoadedFromText(
    int tool, const QString& text, int kind, bool caseSensitive = false, uint32_t lcid = 1033);

// Forgets the tool's list of that kind; UnloadAllLists forgets every list.
void UnloadOne(int tool, int kind);
void UnloadAllLists();

// Whether the tool has a list of the kind loaded, and how many items it holds.
bool ListLoaded(int tool, int kind);
int32_t LoadedItemCount(int tool, int kind);

// Walks the tool's loaded list of that kind; nothing is called when none is
// loaded. The callback may not load or unload lists while it runs.
void TraverseLemmasDoing(int tool, const TLemmaPairProc& callback);
void TraverseMatchesDoing(int tool, const TListWordProc& callback);
void TraverseStopsDoing(int tool, const TListWordProc& callback);

// True when word is an item of the tool's list of that kind (for a lemma list:
// a head or a variant form). caseRule 1 ignores case, 0 compares exactly; the
// list's own rule holds when it is case-sensitive and the caller ignores case
// (a case-sensitive list is looked up exactly).
bool FoundInTheList(int tool, const QString& word, int caseRule, int kind);

// The head word of a variant form in the tool's lemma list ("" when none).
QString HeadOfVariant(int tool, const QString& form, int caseRule);

// The word part of an item: the text before its first TAB, trimmed.
QString PalavraFromString(const QString& item);
