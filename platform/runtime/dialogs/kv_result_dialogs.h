#pragma once
// The runtime's dialogs about stored results that cannot be used, and about a
// key-words computation whose reference corpus suits the study list poorly.
#include <QString>

// The texts of these dialogs (resource strings of the suite, resource_strings.cpp).
extern const QString _KVKeyWordsNotFullLemmaProcessing;
extern const QString _KVKeyWordsFoundLessThanNPercentMatches; // percentage
extern const QString _KVNotAValidKelvaneFileX; // file
extern const QString _KVWrongToolForFileX; // file

// The stored result could not be read (it exists and is a file of the suite).
void FailedToRead(const QString& fileName);
// The file exists but is not a stored result of the suite.
void NotAValidKVFile(const QString& fileName);
// The file does not exist.
void FailedToFind(const QString& fileName);
// The file is a stored result of another tool, or damaged.
void WrongToolForFile(const QString& fileName);
// Key words cannot be computed when the study and reference languages differ.
void CantComputeKWSIfDifferentLanguages();
// Forms joined under a head word were skipped without full lemma processing.
void KeyWordsNotFullLemmaProcessing();
// Fewer than half of the tested study words were found in the reference list.
void KeyWordsFoundLessThanNPercentMatches(int percent);
