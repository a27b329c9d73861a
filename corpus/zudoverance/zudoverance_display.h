#pragma once
// A zudoverance line as the grid shows it (LineForDisplay): the cleaned line
// centred on the middle of its hit, with paint segments for the tags, the
// context words, highlighted collocates, the search word and the words at the
// sort positions; tags hidden or shown by their descriptions; optionally only
// the sentence, or only the stretch between the list's two tag strings; and
// the quiz form that blanks every hit to the width of the widest one.
//
//   TShownLine s = LineForDisplay(holder, *list.Entry(row), 80);
//   s.text                     // what the cell shows, 80 characters and a blank
//   s.segments                 // 0-based starts in s.text, in order
//
// Settings used: the holder's zudoverance settings (quiz 1733, display options
// 1744, tag-hide bits 1766, farthest tag distance 1772, line width 1740), its
// saved tags (descriptions) and text settings (sentence ends, 1276/1477), and
// the list's highlight, sort levels and tag strings.
#include "zudoverance_entry.h"

#include <QString>

#include <cstdint>
#include <vector>

class T_WholeLinewiseHolder;

enum TPaintSegmentKind : uint8_t {
    psTag = 0,
    psContextWord = 1,
    psCollocate = 2,
    psSearchWord = 3,
    psSortLevel1 = 4,
    psSortLevel2 = 5,
    psSortLevel3 = 6,
};

// Display options (setting byte 1744).
inline constexpr uint8_t kShowHideOtherTags = 0x01;
inline constexpr uint8_t kShowSentenceOnly = 0x08;
inline constexpr uint8_t kShowBetweenTags = 0x10;

struct TPaintSegment {
    int32_t start = 0; // 0-based in the shown text
    int32_t length = 0;
    int span_position = 0;
    uint8_t barrier = 0;
    int32_t tag_number = 0;
    TPaintSegmentKind kind = psTag;
    // Tags only:
    int32_t tag_run = 0;
    int32_t tag_index = -1;
    bool hidden = false;
    bool own_tag = false; // the tag that opens the search word
};

struct TShownLine {
    QString text;
    std::vector<TPaintSegment> segments;
    int32_t midpoint = 0; // where the hit starts in text
    int32_t hit_length = 0; // characters of the hit (in quiz mode, of the widest hit)
    int32_t sentence_start = -1; // 1-based start of the shown sentence; -1: none found on the left
    bool found_both_ends_of_sentence = false;
};

// Whether a tag of this number is hidden, by the hide bits and display options.
bool TagIsHidden(int32_t tagNumber, uint8_t hideOptions, uint8_t displayOptions);

// The line as shown at `width` characters (0: the settings' line width).
// Sentence-only sets the entry's found_both_ends_of_sentence.
TShownLine LineForDisplay(const T_WholeLinewiseHolder& holder, TZudoveranceEntry& line, int width = 0);

// Re-cuts a stored line from its source text at a wider width (its width +
// 2000 characters while it is below 5000), the hit at the same byte position.
// A missing text marks its entry missing (status 2) and keeps the stored line.
// Answers whether the line was re-cut.
bool LinewiseDataReRead(T_WholeLinewiseHolder& holder, int32_t row);
