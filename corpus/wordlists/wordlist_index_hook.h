#pragma once
// What making a word list of kind 23 (a corpus index) asks of the index it
// builds. The corpus index lives in a library of its own that builds on the
// word lists; it hands the holder an object of this interface
// (T_WholeWordlistHolder::SetIndexHandler), and MakeWordlist then sends it
// every running word instead of making a list.
//
// Order of calls in one run: ReadyToStartComputing; per text read
// StartOfText, the running words (TRunningWordSink, from the counting
// structure), EndOfText; then ProcessAfterWordHandling, which saves the index.
// A text that cannot be read gets no EndOfText. Abandon drops everything
// written by the run and leaves the index as it was.
#include "TagHandlingGeneral.h"
#include "WordList_TreeU.h"

#include <QString>
#include <QStringList>

class TKVStatsList;

class TWordlistIndexHook : public TRunningWordSink {
public:
    // True when the index is open and can take words.
    virtual bool ReadyToStartComputing() = 0;
    // A text starts: tree counts its words (for the words of its records), and
    // runningWords are the running words it has counted before the text.
    // False refuses the text (the index cannot hold it; LastError says why).
    virtual bool StartOfText(const TWordlistTree& tree, int64_t runningWords, int64_t textBytes) = 0;
    // The text's words are all told; sections are its section starts (moved
    // into the index). False when the index failed (LastError says why).
    virtual bool EndOfText(TSectionStartsList& sections) = 0;
    // Saves the index with the statistics rows of the texts of this run and
    // the notes; false when it could not be saved.
    virtual bool ProcessAfterWordHandling(const QStringList& notes, const TKVStatsList& newTexts) = 0;
    virtual void Abandon() = 0;
    virtual QString LastError() const = 0;
};
