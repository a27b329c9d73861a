#pragma once
// What comparing two stored word lists into key words asks of the key words.
// The word-list holder offers the comparison (T_WholeWordlistHolder::
// ComparedWordlists) but the key words compute it in a library of their own
// that builds on the word lists. Whoever links the key words registers the
// comparer once at start-up (SetWordlistComparer); without one a comparison
// answers a failed result and changes nothing.
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class T_WholeWordlistHolder;
class TKeyWordList;

// What a computation answers.
struct TKVComputeResultRec {
    bool OK = false;
    bool found_none = false;
    bool zip_failure = false;
    bool suspended = false;
    bool insufficient_texts = false;
};

// Computes the key words of the stored word list studyFile against
// referenceFile for asker (whose callbacks and stop and lemma switches it
// uses). keyWords takes the key-word list only when the computation went
// through unstopped and found at least one key word.
using TWordlistComparer = std::function<TKVComputeResultRec(T_WholeWordlistHolder& asker,
    const QString& studyFile, const QString& referenceFile, uint8_t handleAmount,
    std::unique_ptr<TKeyWordList>& keyWords)>;

// Sets the comparer every word-list holder uses (an empty one removes it).
void SetWordlistComparer(TWordlistComparer comparer);
const TWordlistComparer& WordlistComparer();
