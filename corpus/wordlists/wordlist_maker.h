#pragma once
// The text reader's word-list processor: each chunk of a text, after the
// reader's pre-processing, goes to the word-list counting structure
// (word_counting.h). T_WholeWordlistHolder::MakeWordlist drives it, one
// processor per text.
#include "text_reader.h"
#include "word_counting.h"

class T_WholeWordlistHolder;

class TWordlistBufferProcessor : public TBufferProcessor {
public:
    // ATree counts the words; afile_bytes_done is the corpus byte position of
    // the text's first byte (for the dispersion divisions).
    TWordlistBufferProcessor(T_WholeWordlistHolder* AWHL, bool aIsFirstFile,
        bool ARequiringPrecomposedCharacters, int aListType, const TChosenFileDetailsFullRec& d,
        TWordlistTree* ATree, TTextTagHandler* ATextTagHandler, int64_t afile_bytes_done, bool caseSensitive,
        bool cutLowCase);

    bool ProcessAChunkOfFile(int filenum, int chunknum, int chunksToDo) override;

private:
    TWordlistTree* tree_;
    int64_t file_bytes_done_;
    bool caseSensitive_;
    bool cutLowCase_;
};

// The display text of each kept tag of tags, by tag number (from 1): the tag's
// "<description>" when replaceWithDescriptions and it has one, else the tag as
// the list shows it; empty for a tag given by wildcards. Null when no tag has
// one. Safe to call from several threads at once.
std::function<QString(int)> KeptTagDisplay(const TTextTagHandler& tags, bool replaceWithDescriptions);
