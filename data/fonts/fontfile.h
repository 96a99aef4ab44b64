// Text form of an 8x16 character set: one block per glyph, a header line
// "glyph HH name" followed by 16 rows of 8 columns, '#' lit and '.' dark.
// Lines starting with ';' and blank lines are comments.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace fontfile {

// One scan-line byte per row, the top row first; bit 7 is the left column.
using Glyph = std::array<uint8_t, 16>;
using Font = std::array<Glyph, 256>;

// Parses a whole file. On failure returns false and sets `error` to
// "line N: reason".
bool Parse(const std::string& text, Font& font, std::string& error);

// The text form of a font, after the given comment lines (each written
// with a leading "; ").
std::string Format(const Font& font, const std::string& comment);

// Reads or writes a file; false on any I/O or parse failure.
bool ReadFile(const std::string& path, Font& font, std::string& error);
// Through the safe writer; false with "<file>: <cause>" in *error.
bool WriteFile(const std::string& path, const std::string& text, std::string* error = nullptr);

}  // namespace fontfile
