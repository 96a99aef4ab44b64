// Build step: turns the game's text pixel grids into the arrays declared in
// game_art.h.
//   ztg_gameart OUT.cpp palette.txt background.txt player.txt button.txt turtles.txt logo.txt
// A grid file holds "legend C N" lines (character C is colour N) and
// "sprite NAME W H" blocks of H rows of W characters; ';' starts a comment.
#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "io/read_file.h"
#include "io/safe_write.h"

namespace {

// Pixels are colour numbers row by row from the top left. While a grid is being read, a pixels
// size below w * h means that rows are still missing.
struct Sprite {
  std::string name;
  int w = 0, h = 0;
  std::vector<uint8_t> pixels;
};

bool Fail(const std::string& where, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", where.c_str(), why.c_str());
  return false;
}

bool ReadText(const std::string& path, std::string& text) {
  std::vector<uint8_t> bytes;
  const io::ReadResult r = io::ReadFile(path, 1 << 20, bytes);
  if (!r.ok) return Fail(path, r.cause.empty() ? "cannot be read" : r.cause);
  text.assign(bytes.begin(), bytes.end());
  return true;
}

// The pixel count of the newest sprite decides how a line is read: as a row until that sprite is
// full, otherwise as a legend, sprite, comment or blank line. Rows are translated as they come, so
// a legend line affects only the rows after it, and a repeated character takes its latest colour.
bool ReadGrids(const std::string& path, std::vector<Sprite>& out) {
  std::string text;
  if (!ReadText(path, text)) return false;
  std::istringstream in(text);
  std::map<char, int> legend;
  std::string line;
  int n = 0;
  Sprite* cur = nullptr;
  while (std::getline(in, line)) {
    ++n;
    const std::string at = path + ":" + std::to_string(n);
    // This test comes before the one for blank lines and comments, because inside a block every
    // line is a row, even one that starts with ';'. A 22 x 21 sprite keeps taking rows until it
    // has 462 pixels.
    if (cur && int(cur->pixels.size()) < cur->w * cur->h) {
      // Demanding the exact width makes the pixel count grow by w a row, so it lands on w * h
      // after row h and never passes it.
      if (int(line.size()) != cur->w) return Fail(at, "a row of " + std::to_string(line.size()) + " pixels, not " + std::to_string(cur->w));
      for (char c : line) {
        auto it = legend.find(c);
        if (it == legend.end()) return Fail(at, std::string("'") + c + "' is not in the legend");
        cur->pixels.push_back(uint8_t(it->second));
      }
      continue;
    }
    if (line.empty() || line[0] == ';') continue;
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "legend") {
      std::string c;
      int colour = -1;
      // Reading the character as a word lets its length be checked, but it also means that a space
      // cannot be a legend character. The upper bound keeps the later cast to a byte lossless.
      if (!(words >> c >> colour) || c.size() != 1 || colour < 0 || colour > 255) return Fail(at, "legend C N with N 0-255");
      legend[c[0]] = colour;
    } else if (word == "sprite") {
      Sprite s;
      // The limits keep w * h at 64000 or less, so the products above cannot overflow an int.
      if (!(words >> s.name >> s.w >> s.h) || s.w < 1 || s.h < 1 || s.w > 320 || s.h > 200) return Fail(at, "sprite NAME W H");
      out.push_back(s);
      // Growing the vector may move its sprites, so the pointer is taken afresh after each
      // push_back and the old one is not used again.
      cur = &out.back();
    } else {
      return Fail(at, "neither a legend nor a sprite");
    }
  }
  // A block cut off by the end of the file has no next line to fail on, so it is caught here.
  if (cur && int(cur->pixels.size()) < cur->w * cur->h) return Fail(path, "the last sprite is cut short");
  return true;
}

// The counts and sizes asked for have to agree with the array bounds in game_art.h: 16 player
// sprites of 22 x 21 give 16 * (4 + 462) = 7456 bytes.
bool Expect(const std::string& path, const std::vector<Sprite>& s, size_t count, int w, int h) {
  if (s.size() != count) return Fail(path, "holds " + std::to_string(s.size()) + " sprites, not " + std::to_string(count));
  for (const Sprite& p : s)
    if (p.w != w || p.h != h) return Fail(path, p.name + " is not " + std::to_string(w) + " x " + std::to_string(h));
  return true;
}

// The stream the game unpacks: 3 r copies an earlier row; 1 c n and
// 2 c lo hi are runs; any other byte stands for itself (so colours 1, 2
// and 3 always go as runs).
std::vector<uint8_t> PackBackground(const std::vector<uint8_t>& px) {
  std::vector<uint8_t> out;
  for (int y = 0; y < 200; ++y) {
    const uint8_t* row = &px[size_t(y) * 320];
    int same = -1;
    // The first equal row wins, so a row repeated many times refers each time to its earliest
    // copy. A row number is at most 198 here and fits the single byte.
    for (int r = 0; r < y && r < 256 && same < 0; ++r)
      if (std::equal(row, row + 320, &px[size_t(r) * 320])) same = r;
    if (same >= 0) {
      out.push_back(3);
      out.push_back(uint8_t(same));
      continue;
    }
    for (int x = 0; x < 320;) {
      int n = 1;
      while (x + n < 320 && row[x + n] == row[x]) ++n;
      const uint8_t c = row[x];
      // A run takes three bytes, so it gains only from four equal pixels on. Colours 1 to 3 pay
      // that price even for a single pixel, since a bare one would be read as a code.
      if (n >= 4 || (c >= 1 && c <= 3)) {
        out.push_back(1);
        out.push_back(c);
        out.push_back(uint8_t(n));  // a row is 320 bytes: split at 255
        // The length byte just pushed has wrapped for such a run and is replaced. A full row of
        // 320 becomes 1 c 255 followed by 1 c 65.
        if (n > 255) {
          out.back() = 255;
          out.push_back(1);
          out.push_back(c);
          out.push_back(uint8_t(n - 255));
        }
      } else {
        for (int k = 0; k < n; ++k) out.push_back(c);
      }
      x += n;
    }
  }
  return out;
}

// The array bound is written from the data, so a table whose size differs from a bound declared in
// game_art.h stops the build of the generated file.
void EmitBytes(std::string& out, const char* name, const std::vector<uint8_t>& b) {
  out += "alignas(16) const uint8_t " + std::string(name) + "[" + std::to_string(b.size()) + "] = {";
  for (size_t i = 0; i < b.size(); ++i) {
    if (i % 24 == 0) out += "\n   ";
    out += " " + std::to_string(b[i]) + ",";
  }
  out += "\n};\n";
}

// Sizes go low byte first: the 202 x 21 logo starts with 202 0 21 0.
std::vector<uint8_t> Images(const std::vector<Sprite>& s) {
  std::vector<uint8_t> b;
  for (const Sprite& p : s) {
    b.push_back(uint8_t(p.w & 0xFF));
    b.push_back(uint8_t(p.w >> 8));
    b.push_back(uint8_t(p.h & 0xFF));
    b.push_back(uint8_t(p.h >> 8));
    b.insert(b.end(), p.pixels.begin(), p.pixels.end());
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: %s OUT.cpp palette.txt background.txt player.txt button.txt turtles.txt logo.txt\n", argv[0]);
    return 2;
  }
  std::string text;
  if (!ReadText(argv[2], text)) return 1;
  std::vector<uint8_t> palette(768, 0);
  // Tells an entry that was left out from one that is black, as both are zeros in the palette.
  std::vector<bool> seen(256, false);
  {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == ';') continue;
      std::istringstream w(line);
      int i, r, g, b;
      // The comma after Fail turns its false into exit status 1; a plain return of false would
      // report success.
      if (!(w >> i >> r >> g >> b) || i < 0 || i > 255 || r < 0 || r > 63 || g < 0 || g > 63 || b < 0 || b > 63)
        return Fail(argv[2], "\"" + line + "\" is not INDEX R G B with 6-bit values"), 1;
      palette[size_t(i) * 3] = uint8_t(r), palette[size_t(i) * 3 + 1] = uint8_t(g), palette[size_t(i) * 3 + 2] = uint8_t(b);
      seen[size_t(i)] = true;
    }
    for (int i = 0; i < 256; ++i)
      if (!seen[size_t(i)]) return Fail(argv[2], "no entry " + std::to_string(i)), 1;
  }
  std::vector<Sprite> bg, player, button, turtles, logo;
  if (!ReadGrids(argv[3], bg) || !Expect(argv[3], bg, 1, 320, 200)) return 1;
  if (!ReadGrids(argv[4], player) || !Expect(argv[4], player, 16, 22, 21)) return 1;
  if (!ReadGrids(argv[5], button) || !Expect(argv[5], button, 3, 32, 16)) return 1;
  if (!ReadGrids(argv[6], turtles) || !Expect(argv[6], turtles, 30, 24, 15)) return 1;
  if (!ReadGrids(argv[7], logo) || !Expect(argv[7], logo, 1, 202, 21)) return 1;
  // The generated source includes the header because a const array is local to its file unless an
  // extern declaration comes first.
  std::string out =
      "// Generated by ztg_gameart from data/game; edit those files instead.\n"
      "#include \"game/game_art.h\"\n\nnamespace gameart {\n\n";
  EmitBytes(out, "kPalette", palette);
  const std::vector<uint8_t> packed = PackBackground(bg[0].pixels);
  EmitBytes(out, "kBackground", packed);
  out += "const size_t kBackgroundSize = " + std::to_string(packed.size()) + ";\n";
  EmitBytes(out, "kPlayerSprites", Images(player));
  EmitBytes(out, "kButtonSprites", Images(button));
  EmitBytes(out, "kTurtleSprites", Images(turtles));
  EmitBytes(out, "kLogo", Images(logo));
  out += "\n}  // namespace gameart\n";
  std::string error;
  // The output path is first used here, after all the inputs have passed their checks, so a faulty
  // grid leaves an earlier output as it was.
  if (!io::WriteFileAtomic(argv[1], out, &error)) return Fail(argv[1], error), 1;
  return 0;
}
