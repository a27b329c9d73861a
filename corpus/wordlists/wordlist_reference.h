#pragma once
// A stored word list (.lst) as a reference corpus: the frequency of a word and
// the corpus size, for the association scores of collocates and relationships.
//
//   TWordlistReference ref = ReferenceFromStoredWordlist("bnc.lst");
//   if (ref.ok()) ComputeCollocateAssociationScores(list, ref.frequency, ref.corpusSize, 5, 5);
//
// Words are looked up without regard to case unless asked (the frequencies of
// the forms that differ only in case, prefix or suffix are added together). A phrase
// (a word with a blank) is not in a word list: frequency 0. The corpus size is
// the list's running words that reached it, else its running words, else the
// sum of its frequencies.
#include <QString>

#include <cstdint>
#include <functional>

class TKVStatsList;
class TKVWordList;

struct TWordlistReference {
    std::function<int64_t(const QString& word)> frequency;
    int64_t corpusSize = 0;
    int32_t types = 0;
    QString problem; // why the list could not be used
    bool ok() const { return problem.isEmpty() && frequency && corpusSize > 0; }
};

// caseSensitive: words are looked up exactly (forms that differ in case are
// kept apart); fullLemmaProcessing: a head word counts the frequencies of the
// forms joined under it.
TWordlistReference ReferenceFromStoredWordlist(
    const QString& fileName, bool caseSensitive = false, bool fullLemmaProcessing = false);
// The same from a word list in memory; stats, when given, gives the corpus size.
TWordlistReference ReferenceFromWordlist(
    const TKVWordList& words, const TKVStatsList* stats, bool caseSensitive = false, bool fullLemmaProcessing = false);
