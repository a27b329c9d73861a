#pragma once
// Stored word lists as the key-words computation reads them
// (corpus/keywords/keywords_compute.h): a file or a zip member read by the
// whole-word-list holder, handed over with its statistics and settings.
#include "keywords_compute.h"
#include "wordlist_keywords_hook.h"

// Readers of stored word lists for a key-words holder, made with the given stop
// and lemma switches.
TKeywordsWordlistReader StoredWordlistReader(bool usingStoplist = false, bool usingLemmaList = false);
TKeywordsWordlistBytesReader StoredWordlistBytesReader(bool usingStoplist = false, bool usingLemmaList = false);
// Reads a stored word list's file and rows on any thread, leaving the rest
// (statistics; any other form of list) to the finishing step.
TKeywordsWordlistPrereader StoredWordlistPrereader(bool usingStoplist = false, bool usingLemmaList = false);

class T_WholeKeywordsHolder;
// Gives a key-words holder the readers above.
void UseStoredWordlists(T_WholeKeywordsHolder& holder);

class T_WholeWordlistHolder;
// Computes the key words of the stored word list Wordlist1Filename against
// WordList2Filename with asker's callbacks and switches (the word-list
// holder's comparer; see wordlist_keywords_hook.h).
TKVComputeResultRec CompareStoredWordlists(T_WholeWordlistHolder& asker, const QString& Wordlist1Filename,
    const QString& WordList2Filename, uint8_t Ahandle_amount, std::unique_ptr<TKeyWordList>& keyWords);
// Registers CompareStoredWordlists as every word-list holder's comparer: call
// once at start-up in a program that compares word lists.
void UseKeywordsForWordlistComparison();
