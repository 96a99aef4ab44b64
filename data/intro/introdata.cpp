// ztg_introdata: compiles the caption letters (letters.txt) and the lens
// profile (lens.txt) into the C++ source of intro_data.h's tables.
//
// The lens map: entry (a, b) takes the profile at its distance r from the
// centre (40, 40), the upper half's (rows above 40) or the lower half's,
// linearly between whole distances and rounded, halves away from zero;
// beyond the profile's rim it is 0. The middle column lies at whole
// distances and so is the profile itself. Every entry is then checked to
// keep the lens's reads on the screen for every lens position (d - b <= 13,
// a + d <= 99) and to lie in 0..20; a map that fails is not written.
//
// Usage: ztg_introdata OUT.cpp letters.txt lens.txt
#include <cmath>
#include <iostream>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "io/read_file.h"
#include "io/safe_write.h"

namespace {

constexpr int kHeight = 39;
constexpr int kWidths[16] = {28, 32, 40, 30, 34, 27, 44, 40, 28, 32, 26, 30, 26, 32, 32, 31};

[[noreturn]] void Fail(const std::string& why) {
  std::cerr << "ztg_introdata: " << why << "\n";
  std::exit(1);
}

std::istringstream ReadText(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (const io::ReadResult r = io::ReadFile(path, 1 << 20, bytes); !r.ok) Fail(path + ": " + r.cause);
  return std::istringstream(std::string(bytes.begin(), bytes.end()));
}

std::vector<uint8_t> ReadLetters(const std::string& path) {
  std::istringstream in = ReadText(path);
  std::map<char, int> key;
  std::vector<uint8_t> out;
  std::string line;
  int letter = -1, rows = 0, width = 0, number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string at = path + ":" + std::to_string(number) + ": ";
    if (line.empty() || line[0] == ';') continue;
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "key") {
      std::string name;
      int colour;
      if (!(words >> name >> colour) || name.size() != 1 || colour < 0 || colour > 255) Fail(at + "bad key");
      key[name[0]] = colour;
    } else if (word == "letter") {
      if (letter >= 0 && rows != kHeight) Fail(at + "the letter before has " + std::to_string(rows) + " rows");
      std::string name;
      if (!(words >> name >> width)) Fail(at + "bad letter line");
      if (++letter >= 16) Fail(at + "more than 16 letters");
      if (width != kWidths[letter]) Fail(at + "letter " + std::to_string(letter + 1) + " must be " +
                                         std::to_string(kWidths[letter]) + " wide");
      out.push_back(static_cast<uint8_t>(width));
      out.push_back(static_cast<uint8_t>(width >> 8));
      out.push_back(kHeight);
      out.push_back(0);
      rows = 0;
    } else {
      if (letter < 0 || rows >= kHeight) Fail(at + "a row outside a letter");
      if (static_cast<int>(line.size()) != width) Fail(at + "row is not " + std::to_string(width) + " wide");
      for (char c : line) {
        const auto k = key.find(c);
        if (k == key.end() && c != '.') Fail(at + "colour '" + std::string(1, c) + "' has no key");
        out.push_back(static_cast<uint8_t>(c == '.' ? 0 : k->second));
      }
      ++rows;
    }
  }
  if (letter != 15 || rows != kHeight) Fail(path + ": needs 16 letters of 39 rows");
  return out;
}

std::vector<int> ReadProfile(const std::string& path) {
  std::istringstream in = ReadText(path);
  std::vector<int> column;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == ';') continue;
    std::istringstream words(line);
    int d;
    while (words >> d) column.push_back(d);
  }
  if (column.size() != 80) Fail(path + ": needs 80 values");
  return column;
}

std::vector<int> LensMap(const std::vector<int>& column) {
  // Each half as a function of the distance from the centre.
  const auto profile = [&](double r, bool upper) {
    const int whole = static_cast<int>(r);
    const auto at = [&](int k) {
      const int row = upper ? 40 - k : 40 + k;
      return row < 0 || row > 79 ? 0 : column[row];
    };
    const int far = upper ? 40 : 39;  // rows reachable from the centre
    if (whole >= far) return 0.0;
    const double lo = at(whole), hi = at(whole + 1);
    // Past the last row of glass the rim keeps its value up to the half
    // pixel, then the lens ends.
    if (hi == 0 && lo > 0) return r - whole <= 0.5 ? lo : 0.0;
    return lo + (hi - lo) * (r - whole);
  };
  std::vector<int> map(6400);
  for (int a = 0; a < 80; ++a) {
    for (int b = 0; b < 80; ++b) {
      const double r = std::hypot(a - 40.0, b - 40.0);
      const int d = static_cast<int>(std::round(profile(r, b < 40)));
      if (d < 0 || d > 20) Fail("lens value out of 0..20");
      // Reads stay on the screen at the lens's extremes (top row 13,
      // left column up to 217).
      if (d - b > 13 || a + d > 99) Fail("lens entry reads off the screen");
      map[80 * a + b] = d;
    }
  }
  for (int b = 0; b < 80; ++b)
    if (map[80 * 40 + b] != column[b]) Fail("the middle column is not the profile");
  return map;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) Fail("usage: ztg_introdata OUT.cpp letters.txt lens.txt");
  const std::vector<uint8_t> letters = ReadLetters(argv[2]);
  if (letters.size() != 20032) Fail("the letters take " + std::to_string(letters.size()) + " bytes, not 20032");
  const std::vector<int> lens = LensMap(ReadProfile(argv[3]));
  std::ostringstream o;
  o << "// Generated by ztg_introdata from letters.txt and lens.txt.\n#include \"intro_data.h\"\n\n"
       "namespace introdata {\n\nconst uint8_t kLetters[kLettersSize] = {";
  for (size_t i = 0; i < letters.size(); ++i) o << (i % 24 ? " " : "\n ") << int(letters[i]) << ",";
  o << "\n};\n\nconst int8_t kLensMap[kLensSize] = {";
  for (size_t i = 0; i < lens.size(); ++i) o << (i % 40 ? " " : "\n ") << lens[i] << ",";
  o << "\n};\n\n}  // namespace introdata\n";
  const std::string text = o.str();
  std::string error;
  if (!io::WriteFileAtomic(argv[1], text, &error)) Fail(error);
  return 0;
}
