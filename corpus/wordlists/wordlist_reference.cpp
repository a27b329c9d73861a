#include "wordlist_reference.h"

#include "Kvdef.h"
#include "stats_unit.h"
#include "wordlist_base.h"

#include <QHash>

#include <memory>

TWordlistReference ReferenceFromStoredWordlist(const QString& fileName, bool caseSensitive, bool fullLemmaProcessing)
{
    TWordlistReference ref;
    T_WholeWordlistHolder h(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {},
        uint8_t(kv::lkWordList), false, false);
    if (!h.ReadWholeFromFile(fileName, kWordlistOwnerTool).b1 || !h.fWLWords) {
        ref.problem = QStringLiteral("%1 is not a readable word list").arg(fileName);
        return ref;
    }
    auto table = std::make_shared<QHash<QString, int64_t>>();
    const TKVWordList& words = *h.fWLWords;
    int64_t sum = 0;
    for (int32_t i = 0; i < words.Count(); ++i) {
        const TWordlistEntry* e = words.Entry(i);
        if (!e || e->GetDeleted() || e->data.freq <= 0)
            continue;
        (*table)[caseSensitive ? e->data.w : e->data.w.toLower()] += words.CorrectFreq(i, fullLemmaProcessing);
        sum += e->data.freq;
    }
    ref.types = int32_t(table->size());
    int64_t size = 0;
    if (h.fStats) {
        size = h.fStats->Overall_stats.tokens_used;
        if (size <= 0)
            size = h.fStats->Overall_stats.running_words;
    }
    ref.corpusSize = size > 0 ? size : sum;
    if (ref.corpusSize <= 0) {
        ref.problem = QStringLiteral("%1 holds no words").arg(fileName);
        return ref;
    }
    ref.frequency = [table, caseSensitive](const QString& word) -> int64_t {
        if (word.contains(QLatin1Char(' ')))
            return 0;
        return table->value(caseSensitive ? word : word.toLower(), 0);
    };
    return ref;
}
