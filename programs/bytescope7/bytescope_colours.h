#pragma once
// Bytescope7's colour tables: a foreground and a background colour for every
// code 0..65535, and the colours file that keeps them between runs.
//
// A colour is a 32-bit value 0x00BBGGRR (blue in the third byte). The colours
// file (docs/formats.md) holds no header: the foreground table, then the
// background table, 65,536 little-endian values each, 524,288 bytes in all. A
// shorter file fills what it holds; bytes past the two tables are kept when
// the file is saved again. Saving replaces the file atomically.
#include <QColor>
#include <QString>

#include <array>
#include <cstdint>

using TCharacterColours = std::array<uint32_t, 65536>;

namespace kv {
constexpr int64_t kColourTableBytes = 65536 * 4;
constexpr int64_t kColoursFileBytes = 2 * kColourTableBytes;

// 0x00BBGGRR <-> QColor. A value with a non-zero top byte (a system colour
// from elsewhere) is drawn by its low 24 bits.
QColor colourFromBGR(uint32_t value);
uint32_t bgrFromColour(const QColor& colour);

// The colours file: the user's read/write folder + "Bytescope7.colours".
QString coloursFileName();
} // namespace kv

// The defaults: background white, code 0 silver, 9..13 yellow; foreground
// black, digits blue, 9, 10 and 13 red, 11 and 12 blue, other codes below 32
// olive.
void SetDefaultColourTables(TCharacterColours& foreground, TCharacterColours& background);

// Reads the file over the tables (a missing file changes nothing, a short one
// what it holds). False when the file exists but cannot be read.
bool LoadColourTables(TCharacterColours& foreground, TCharacterColours& background, const QString& file);

// Writes both tables at the head of the file, keeping any bytes after them,
// by an atomic replacement. False, with the reason, when it failed (the old
// file is then unchanged).
bool SaveColourTables(const TCharacterColours& foreground, const TCharacterColours& background,
    const QString& file, QString* error = nullptr);
