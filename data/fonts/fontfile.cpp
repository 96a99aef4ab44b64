/*
 * Turns a font of 256 glyphs, 16 row bytes each, into editable text and back. ReadFile loads a
 * size-limited file and hands its text to Parse, which accepts only a complete set. Format builds
 * text that Parse reads back to the same bytes, and WriteFile stores text as given, without
 * checking it.
 */
#include "fontfile.h"

#include <cctype>
#include <cstdio>
#include <sstream>
#include <vector>

#include "io/read_file.h"
#include "io/safe_write.h"
#include "vpc/cp437.h"

namespace fontfile {
namespace {

// A set of 256 glyphs as text is about 60 KB.
constexpr uint64_t kMaxFontFileBytes = 4u << 20;

// Codes 0, 0x20 and 0xFF get words because their characters would not show in the heading; 0x41
// gives "A U+0041". The name is for people only, since Parse ignores it.
std::string GlyphName(int code) {
  char32_t u = vpc::Cp437ToUnicode(static_cast<uint8_t>(code));
  if (code == 0) return "null";
  if (code == 0x20) return "space";
  if (code == 0xFF) return "no-break space";
  std::string s;
  vpc::AppendUtf8(s, u);
  char buf[16];
  std::snprintf(buf, sizeof buf, " U+%04X", static_cast<unsigned>(u));
  return s + buf;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

// The font is cleared first and filled as lines are read, so after a failure it holds a partial
// set. Glyphs may come in any order, but each exactly once.
bool Parse(const std::string& text, Font& font, std::string& error) {
  std::array<bool, 256> seen{};
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  int current = -1;  // glyph being read
  int row = 0;
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  font = {};
  while (std::getline(in, line)) {
    ++lineNo;
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t.rfind("glyph ", 0) == 0) {
      if (current >= 0) return fail("glyph " + std::to_string(current) + " has only " + std::to_string(row) + " rows");
      // Only the two digits count; the rest of the heading is dropped.
      std::string hex = Trim(t.substr(6)).substr(0, 2);
      if (hex.size() != 2 || !std::isxdigit(static_cast<unsigned char>(hex[0])) ||
          !std::isxdigit(static_cast<unsigned char>(hex[1])))
        return fail("expected two hex digits after 'glyph'");
      current = std::stoi(hex, nullptr, 16);
      if (seen[current]) return fail("glyph " + hex + " given twice");
      seen[current] = true;
      row = 0;
      continue;
    }
    if (current < 0) return fail("row outside a glyph");
    if (t.size() != 8) return fail("a row has 8 columns");
    uint8_t bits = 0;
    for (int c = 0; c < 8; ++c) {
      // The leftmost column is bit 7, so "#......#" becomes 0x81.
      if (t[c] == '#') bits |= static_cast<uint8_t>(0x80 >> c);
      else if (t[c] != '.') return fail("a row holds only '#' and '.'");
    }
    font[current][row++] = bits;
    // Closing the glyph here keeps row below 16; a seventeenth row fails as outside a glyph.
    if (row == 16) current = -1;
  }
  if (current >= 0) return fail("last glyph is cut short");
  for (int i = 0; i < 256; ++i)
    if (!seen[i]) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%02X", i);
      return fail(std::string("glyph ") + buf + " is missing");
    }
  return true;
}

// Each comment line gets a leading ';', even an empty one, so that Parse skips it.
std::string Format(const Font& font, const std::string& comment) {
  std::string out;
  std::istringstream in(comment);
  std::string line;
  while (std::getline(in, line)) out += line.empty() ? ";\n" : "; " + line + "\n";
  for (int code = 0; code < 256; ++code) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X", code);
    out += "\nglyph " + std::string(buf) + " " + GlyphName(code) + "\n";
    for (int r = 0; r < 16; ++r) {
      for (int c = 0; c < 8; ++c) out += (font[code][r] & (0x80 >> c)) ? '#' : '.';
      out += '\n';
    }
  }
  return out;
}

bool ReadFile(const std::string& path, Font& font, std::string& error) {
  std::vector<uint8_t> bytes;
  if (const io::ReadResult r = io::ReadFile(path, kMaxFontFileBytes, bytes); !r.ok) {
    error = "cannot be read (" + r.cause + ")";
    return false;
  }
  return Parse(std::string(bytes.begin(), bytes.end()), font, error);
}

bool WriteFile(const std::string& path, const std::string& text, std::string* error) {
  return io::WriteFileAtomic(path, text, error);
}

}  // namespace fontfile
