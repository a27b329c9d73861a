#pragma once
// Routines the exports of result lists share: the colours a style gives to
// words, tags and headings, title-cased headings, and a text cut into coloured
// segments at its tags. They need no widgets; callers pass the style they
// follow (the hub's GetCurrentTMSStyle).
#include "kv_xlsx_writer.h"

#include <QString>

#include <cstdint>
#include <vector>

// The colours (0x00RRGGBB) a style gives to exported lists: headings (text and
// background), ordinary text, the search word of a zudoverance line and tags.
// Every style keeps dark text on a light page, since exports are read on paper
// and in spreadsheets whatever the window's look.
struct TWordHandlingColours {
    int32_t headerText = 0x1F3864;
    int32_t headerBack = 0xDDEBF7;
    int32_t baseText = 0x000000;
    int32_t searchWord = 0x0000FF;
    int32_t tags = 0x808080;
};

// The word-handling colours of a style number (0 light, 1 blue, 2 dark,
// 3 silver); any other number gets those of style 0.
TWordHandlingColours GetWordHandling4Colour(int32_t style);

// Each word's first letter in capitals and its other letters in small ones. A
// word is a run of letters, digits, combining marks and apostrophes (' and
// U+2019), so "dog's 2nd" becomes "Dog's 2nd".
QString TitleCasedString(const QString& text);

// The text split at its tags ("<" to the next ">"): the tags in tagColour, the
// rest in textColour (-1: the cell's own); from a "<" without a later ">" on,
// the rest is one text segment. No empty segment is made.
std::vector<kv::XlsxRichSegment> DataStringSegments(
    const QString& text, int32_t textColour, int32_t tagColour);
