#pragma once
// Unit: unicode_name_ranges (code-point names and the Unicode block list)
// Names of code points and the list of Unicode blocks, from the Unicode
// character database that ICU carries.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The code point's name: its character name, else its name alias, else the
// extended label ICU gives controls and unassigned codes ("<control-0009>").
QString UnicodeNameOf(uint32_t code);

struct TUnicodeBlock {
    uint32_t StartCode = 0;
    uint32_t StopCode = 0;
    QString BlockName;
};

// The blocks in code order, as the character database lists them.
const std::vector<TUnicodeBlock>& UnicodeBlocks();

// One text per block: the name, a space, the start and stop codes as at least
// 4 hexadecimal digits joined by "-" ("Latin-1 Supplement 0080-00FF"); the first
// entry has a space in front. Sorted by the start codes.
QStringList BuildUnicodeBlockList();
