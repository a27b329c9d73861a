/*
 * Turns a word list into a lookup from word to frequency plus a corpus size. The list is read from
 * a file or taken from memory. Every live word with a positive frequency is added into a hash
 * table, and the returned function keeps that table alive. A problem text is set instead when
 * nothing usable is found.
 */
#include "wordlist_reference.h"

#include "list_kinds.h"
#include "text_statistics.h"
#include "wordlist.h"

#include <QHash>

#include <memory>

TWordlistReference ReferenceFromWordlist(
    const TKVWordList& words, const TKVStatsList* stats, bool caseSensitive, bool fullLemmaProcessing)
{
    TWordlistReference ref;
    auto table = std::make_shared<QHash<QString, int64_t>>();
    int64_t sum = 0;
    for (int32_t i = 0; i < words.Count(); ++i) {
        const TWordlistEntry* e = words.Entry(i);
        // Entries that are missing, deleted, or have zero or negative frequency add nothing to the
        // table or to the sum.
        if (!e || e->GetDeleted() || e->data.freq <= 0)
            continue;
        (*table)[caseSensitive ? e->data.w : e->data.w.toLower()] += words.CorrectFreq(i, fullLemmaProcessing);
        sum += e->data.freq;
    }
    ref.types = int32_t(table->size());
    int64_t size = 0;
    if (stats) {
        size = stats->Overall_stats.tokens_used;
        if (size <= 0)
            size = stats->Overall_stats.running_words;
    }
    // The corpus size comes from tokens used, then from running words, then from the sum of raw
    // frequencies. It only falls back to the sum when no stats were given or neither count is
    // positive.
    ref.corpusSize = size > 0 ? size : sum;
    if (ref.corpusSize <= 0) {
        ref.problem = QStringLiteral("the word list holds no words");
        return ref;
    }
    // The lambda holds its own shared_ptr to the table, so lookups keep working after this
    // function returns.
    ref.frequency = [table, caseSensitive](const QString& word) -> int64_t {
        if (word.contains(QLatin1Char(' ')))
            return 0;
        return table->value(caseSensitive ? word : word.toLower(), 0);
    };
    return ref;
}

TWordlistReference ReferenceFromStoredWordlist(const QString& fileName, bool caseSensitive, bool fullLemmaProcessing)
{
    T_WholeWordlistHolder h(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {},
        uint8_t(kv::lkWordList), false, false);
    if (!h.ReadWholeFromFile(fileName, kWordlistOwnerTool).b1 || !h.fWLWords) {
        TWordlistReference ref;
        ref.problem = QStringLiteral("%1 is not a readable word list").arg(fileName);
        return ref;
    }
    TWordlistReference ref = ReferenceFromWordlist(*h.fWLWords, h.fStats.get(), caseSensitive, fullLemmaProcessing);
    // A list that reads but yields no corpus size gets this message, naming the file, in place of
    // the generic one.
    if (!ref.problem.isEmpty())
        ref.problem = QStringLiteral("%1 holds no words").arg(fileName);
    return ref;
}
