/*
 * Keeps one parsed list per pair of tool and kind in a single process-wide map. Loading decodes
 * the file, erases any previous list, then parses the text into lemma pairs or words. Each word is
 * also indexed twice: once by its word part as written and once by that part case-folded. A list
 * is stored only when it has at least one item. The traversals copy the items out before calling
 * back, and FoundInTheList and HeadOfVariant pick the exact or the folded index by case rule.
 */
#include "kv_lemmatiser.h"

#include "ansi_text.h"
#include "codepages.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <map>
#include <utility>
#include <vector>

namespace {

// One variant form and its head, each kept as written on the line, TAB data included.
struct LemmaPair {
    QString variant;
    QString head;
};

// In a lemma list both forms and heads are indexed to the head's word part, so a head finds
// itself; in match and stop lists each word is indexed to its own word part.
struct LoadedList {
    bool caseSensitive = false;
    std::vector<LemmaPair> pairs; // lemma lists
    QStringList words; // match and stop lists
    QHash<QString, QString> exact; // word -> head (or the word itself)
    QHash<QString, QString> folded; // folded word -> head (or the word itself)
    bool anySplit = false;
};

// A function-local static, so the map is built on first use; the key is (tool, kind).
std::map<std::pair<int, int>, LoadedList>& lists()
{
    static std::map<std::pair<int, int>, LoadedList> loaded;
    return loaded;
}

// The pointer points into the map and stays valid only until that entry is erased or replaced by a
// load or unload.
const LoadedList* find(int tool, int kind)
{
    const auto it = lists().find({ tool, kind });
    return it == lists().end() ? nullptr : &it->second;
}

bool isComment(const QString& trimmed)
{
    return trimmed.startsWith(u'\\');
}

bool isSplit(const QString& item)
{
    return item.contains(u'\t');
}

// Keys are the word part only, so "cat<TAB>NN1" and "cat" share a key.
QString lookupKey(const QString& item)
{
    return PalavraFromString(item);
}

// The first insertion wins in each index separately. For example, after "Run" and then "run", each
// has its own exact entry, but both share the folded entry made by "Run".
void remember(LoadedList& list, const QString& word, const QString& head)
{
    const QString key = lookupKey(word);
    if (!list.exact.contains(key))
        list.exact.insert(key, head);
    const QString folded = key.toCaseFolded();
    if (!list.folded.contains(folded))
        list.folded.insert(folded, head);
}

bool sameUnderRule(const QString& a, const QString& b, bool caseSensitive)
{
    const QString wa = lookupKey(a);
    const QString wb = lookupKey(b);
    return caseSensitive ? wa == wb : wa.toCaseFolded() == wb.toCaseFolded();
}

// Example, ignoring case: "GO -> went, Goes, go" gives the pairs (went, GO) and (Goes, GO), and
// "go" is dropped as equal to its head. A head is indexed only once one of its forms survives.
LoadedList parse(const QString& text, int kind, bool caseSensitive)
{
    LoadedList list;
    list.caseSensitive = caseSensitive;
    // Keyed by the case-ruled word part, so under ignore-case "Dog" after "dog" is dropped.
    QHash<QString, bool> seen;
    // Accepts CRLF, lone CR and lone LF line ends alike.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || isComment(line))
            continue;
        if (kind == llLemma) {
            const qsizetype arrow = line.indexOf(QStringLiteral("->"));
            if (arrow < 0)
                continue;
            const QString head = line.left(arrow).trimmed();
            if (PalavraFromString(head).isEmpty())
                continue;
            const QStringList forms = line.mid(arrow + 2).split(u',');
            for (const QString& f : forms) {
                const QString form = f.trimmed();
                if (PalavraFromString(form).isEmpty() || sameUnderRule(form, head, caseSensitive))
                    continue;
                list.pairs.push_back({ form, head });
                list.anySplit = list.anySplit || isSplit(form) || isSplit(head);
                // The head is remembered on every pair, but only its first insertion takes effect.
                remember(list, form, PalavraFromString(head));
                remember(list, head, PalavraFromString(head));
            }
        } else {
            const QString key = caseSensitive ? lookupKey(line) : lookupKey(line).toCaseFolded();
            if (key.isEmpty() || seen.contains(key))
                continue;
            seen.insert(key, true);
            // The whole line is kept, TAB data included; only the key used to drop repeats is the
            // word part.
            list.words.append(line);
            list.anySplit = list.anySplit || isSplit(line);
            remember(list, line, lookupKey(line));
        }
    }
    return list;
}

int32_t itemCount(const LoadedList& list, int kind)
{
    return kind == llLemma ? int32_t(list.pairs.size()) : int32_t(list.words.size());
}

void traverseWords(int tool, int kind, const TListWordProc& callback)
{
    const LoadedList* list = find(tool, kind);
    if (!list || !callback)
        return;
    // A copy, so that a callback that reloads lists cannot pull the words away.
    const QStringList words = list->words;
    // The list's own case flag becomes the rule value handed to every callback, as 0 or 1.
    const int rule = list->caseSensitive ? kLemmaCaseSensitive : kLemmaIgnoreCase;
    const auto total = int32_t(words.size());
    for (int32_t i = 0; i < total; ++i)
        callback(words[i], rule, total, i + 1, isSplit(words[i]), true);
}

} // namespace

// Example: "word<TAB>extra " gives "word", and an item without a TAB is just trimmed.
QString PalavraFromString(const QString& item)
{
    const qsizetype tab = item.indexOf(u'\t');
    return (tab < 0 ? item : item.left(tab)).trimmed();
}

// Unloading first means an unknown kind, or text with no items, leaves the tool with no list of
// that kind. lcid plays no part here; the code page is chosen before this call.
int32_t LoadedFromText(int tool, const QString& text, int kind, bool caseSensitive, uint32_t lcid)
{
    Q_UNUSED(lcid);
    UnloadOne(tool, kind);
    if (kind != llLemma && kind != llMatch && kind != llStop)
        return 0;
    LoadedList list = parse(text, kind, caseSensitive);
    const int32_t n = itemCount(list, kind);
    if (n > 0)
        lists()[{ tool, kind }] = std::move(list);
    return n;
}

// An unreadable file also unloads the old list. onLoaded is called in both cases, with the count
// (0 on failure) and the file name.
int32_t LoadedOne(int tool, const QString& fileName, int kind, const TLemmasLoadedProc& onLoaded,
    bool caseSensitive, uint32_t lcid)
{
    QFile file(fileName);
    int32_t n = 0;
    if (file.open(QIODevice::ReadOnly)) {
        const QString text = kv::decodeTextFile(file.readAll(), kv::ansiCodePageForLcid(lcid));
        n = LoadedFromText(tool, text, kind, caseSensitive, lcid);
    } else {
        UnloadOne(tool, kind);
    }
    if (onLoaded)
        onLoaded(n, fileName);
    return n;
}

void UnloadOne(int tool, int kind)
{
    lists().erase({ tool, kind });
}

void UnloadAllLists()
{
    lists().clear();
}

bool ListLoaded(int tool, int kind)
{
    return find(tool, kind) != nullptr;
}

int32_t LoadedItemCount(int tool, int kind)
{
    const LoadedList* list = find(tool, kind);
    return list ? itemCount(*list, kind) : 0;
}

void TraverseLemmasDoing(int tool, const TLemmaPairProc& callback)
{
    const LoadedList* list = find(tool, llLemma);
    if (!list || !callback)
        return;
    // A copy of the pairs, so a callback that reloads lists cannot pull them away.
    const std::vector<LemmaPair> pairs = list->pairs;
    const int rule = list->caseSensitive ? kLemmaCaseSensitive : kLemmaIgnoreCase;
    const auto total = int32_t(pairs.size());
    for (int32_t i = 0; i < total; ++i) {
        const LemmaPair& p = pairs[size_t(i)];
        callback(p.variant, p.head, rule, total, i + 1, isSplit(p.variant) || isSplit(p.head), true);
    }
}

void TraverseMatchesDoing(int tool, const TListWordProc& callback)
{
    traverseWords(tool, llMatch, callback);
}

void TraverseStopsDoing(int tool, const TListWordProc& callback)
{
    traverseWords(tool, llStop, callback);
}

namespace {
// A case-sensitive list always uses the exact index, even when the caller ignores case. Otherwise
// caseRule 0 picks the exact index and any other value picks the folded one.
const QString* lookUp(const LoadedList& list, const QString& word, int caseRule)
{
    const QString key = PalavraFromString(word);
    if (list.caseSensitive || caseRule == kLemmaCaseSensitive) {
        const auto it = list.exact.constFind(key);
        return it == list.exact.cend() ? nullptr : &it.value();
    }
    const auto it = list.folded.constFind(key.toCaseFolded());
    return it == list.folded.cend() ? nullptr : &it.value();
}
} // namespace

bool FoundInTheList(int tool, const QString& word, int caseRule, int kind)
{
    const LoadedList* list = find(tool, kind);
    return list && lookUp(*list, word, caseRule) != nullptr;
}

// A head given as the form returns itself, since heads are indexed too.
QString HeadOfVariant(int tool, const QString& form, int caseRule)
{
    const LoadedList* list = find(tool, llLemma);
    if (!list)
        return {};
    const QString* head = lookUp(*list, form, caseRule);
    return head ? *head : QString();
}
