#include "textart.h"


#include "error.h"
#include "io/read_file.h"

namespace mkissue {
namespace {

constexpr int kMaxAnsiRows = 4096;
// ANSI colour numbers (red = 1, blue = 4) to text attribute colours (blue = 1, red = 4).
constexpr int kAnsiToVga[8] = {0, 4, 2, 6, 1, 5, 3, 7};

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

}  // namespace

std::vector<uint8_t> ReadFileBytes(const std::string& path, const std::string& shownAs, uint64_t limit,
                                   const std::function<std::string(uint64_t)>& tooBig) {
  std::vector<uint8_t> out;
  const io::ReadResult r = io::ReadFile(path, limit, out);
  if (r.ok) return out;
  if (r.too_big) Fail(shownAs, 0, tooBig ? tooBig(r.size) : r.cause);
  Fail(shownAs, 0, "cannot be read (" + r.cause + ")");
}

Sauce ReadSauce(const std::vector<uint8_t>& b) {
  Sauce s;
  s.content_size = b.size();
  if (b.size() < 128) return s;
  const uint8_t* r = b.data() + b.size() - 128;
  if (std::string(reinterpret_cast<const char*>(r), 7) != "SAUCE00") return s;
  s.present = true;
  s.data_type = r[94];
  s.file_type = r[95];
  s.tinfo1 = Le16(r + 96);
  s.tinfo2 = Le16(r + 98);
  s.flags = r[105];
  size_t end = b.size() - 128;
  const size_t comments = r[104];
  const size_t block = 5 + 64 * comments;
  if (comments > 0 && end >= block &&
      std::string(reinterpret_cast<const char*>(b.data() + end - block), 5) == "COMNT")
    end -= block;
  s.content_size = end;
  return s;
}

Screen ImportBin(const std::vector<uint8_t>& bytes, const std::string& file) {
  const Sauce s = ReadSauce(bytes);
  size_t n = s.content_size;
  if (s.present) {
    if (s.data_type == 5 && s.file_type * 2 != 80)
      Fail(file, 0, "SAUCE width " + std::to_string(s.file_type * 2) + ": a .bin screen must be 80 columns wide");
    if (n % kRowBytes == 1 && bytes[n - 1] == 0x1A) --n;  // end-of-file mark before SAUCE
  }
  if (n % kRowBytes != 0)
    Fail(file, 0, std::to_string(n) + " bytes is not a whole number of 160-byte rows");
  Screen sc;
  sc.cells.assign(bytes.begin(), bytes.begin() + long(n));
  return sc;
}

Screen ImportAnsi(const std::vector<uint8_t>& bytes, const std::string& file) {
  const Sauce s = ReadSauce(bytes);
  int width = 80;
  if (s.present && s.data_type == 1 && s.file_type <= 2 && s.tinfo1 != 0) {
    if (s.tinfo1 > 80)
      Fail(file, 0, "SAUCE width " + std::to_string(s.tinfo1) + " is wider than the 80-column screen");
    width = s.tinfo1;
  }
  size_t n = s.content_size;
  for (size_t i = 0; i < n; ++i)
    if (bytes[i] == 0x1A) {
      n = i;
      break;
    }

  std::vector<uint8_t> cells;
  int used = 0;  // rows holding something
  auto ensure = [&](int row) {
    if (row >= kMaxAnsiRows) Fail(file, 0, "row " + std::to_string(row + 1) + " lies beyond the " + std::to_string(kMaxAnsiRows) + "-row limit");
    while (int(cells.size() / kRowBytes) <= row)
      for (int c = 0; c < 80; ++c) {
        cells.push_back(' ');
        cells.push_back(0x07);
      }
  };
  int row = 0, col = 0, savedRow = 0, savedCol = 0;
  int fg = 7, bg = 0;
  bool bold = false, blink = false, reverse = false;
  auto attr = [&] {
    const int f = reverse ? bg : fg, b = reverse ? fg : bg;
    return uint8_t(f | (bold ? 8 : 0) | (b << 4) | (blink ? 0x80 : 0));
  };
  auto where = [&] { return "row " + std::to_string(row + 1) + ", column " + std::to_string(col + 1); };

  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = bytes[i];
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      ++row;
      col = 0;
    } else if (c == '\t') {
      col = std::min((col / 8 + 1) * 8, width - 1);
    } else if (c == 0x1B && i + 1 < n && bytes[i + 1] == '[') {
      size_t j = i + 2;
      std::string params;
      while (j < n && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';' || bytes[j] == '?'))
        params += char(bytes[j++]);
      if (j >= n) Fail(file, 0, where() + ": escape sequence cut off by the end of the file");
      const char fin = char(bytes[j]);
      i = j;
      const bool priv = !params.empty() && params[0] == '?';
      if (priv) {
        if (fin != 'h' && fin != 'l')
          Fail(file, 0, where() + ": unsupported escape sequence ESC[" + params + fin);
        continue;  // private modes (line wrap, iCE colours) change nothing here
      }
      if (params.find('?') != std::string::npos)
        Fail(file, 0, where() + ": unsupported escape sequence ESC[" + params + fin);
      std::vector<int> p;
      {
        std::string cur;
        bool any = false;
        for (char ch : params + ";") {
          if (ch == ';') {
            p.push_back(any ? std::stoi(cur) : -1);
            cur.clear();
            any = false;
          } else {
            cur += ch;
            any = true;
            if (cur.size() > 4) Fail(file, 0, where() + ": escape sequence parameter too large");
          }
        }
      }
      auto arg = [&](size_t k, int def) { return k < p.size() && p[k] >= 0 ? p[k] : def; };
      switch (fin) {
        case 'm':
          for (size_t k = 0; k < p.size(); ++k) {
            const int v = p[k] < 0 ? 0 : p[k];
            if (v == 0) { fg = 7; bg = 0; bold = blink = reverse = false; }
            else if (v == 1) bold = true;
            else if (v == 22) bold = false;
            else if (v == 5 || v == 6) blink = true;
            else if (v == 25) blink = false;
            else if (v == 7) reverse = true;
            else if (v == 27) reverse = false;
            else if (v >= 30 && v <= 37) fg = kAnsiToVga[v - 30];
            else if (v == 39) fg = 7;
            else if (v >= 40 && v <= 47) bg = kAnsiToVga[v - 40];
            else if (v == 49) bg = 0;
            else if (v >= 90 && v <= 97) { fg = kAnsiToVga[v - 90]; bold = true; }
            else if (v >= 100 && v <= 107) { bg = kAnsiToVga[v - 100]; blink = true; }
            else Fail(file, 0, where() + ": unsupported colour code " + std::to_string(v) + " in ESC[" + params + "m");
          }
          break;
        case 'A': row = std::max(0, row - std::max(1, arg(0, 1))); break;
        case 'B': row += std::max(1, arg(0, 1)); ensure(row); break;
        case 'C': col = std::min(width - 1, col + std::max(1, arg(0, 1))); break;
        case 'D': col = std::max(0, std::min(col, width - 1) - std::max(1, arg(0, 1))); break;
        case 'H':
        case 'f':
          row = std::max(1, arg(0, 1)) - 1;
          col = std::min(width, std::max(1, arg(1, 1))) - 1;
          ensure(row);
          break;
        case 's': savedRow = row; savedCol = col; break;
        case 'u': row = savedRow; col = savedCol; break;
        case 'J':
          if (arg(0, 0) != 2) Fail(file, 0, where() + ": only ESC[2J (clear the screen) is supported");
          cells.clear();
          used = 0;
          row = col = 0;
          break;
        case 'K':
          ensure(row);
          for (int x = std::min(col, width); x < 80; ++x) {
            cells[size_t(row) * kRowBytes + 2 * x] = ' ';
            cells[size_t(row) * kRowBytes + 2 * x + 1] = 0x07;
          }
          break;
        default:
          Fail(file, 0, where() + ": unsupported escape sequence ESC[" + params + fin);
      }
    } else {
      if (col >= width) {
        col = 0;
        ++row;
      }
      ensure(row);
      cells[size_t(row) * kRowBytes + 2 * col] = c;
      cells[size_t(row) * kRowBytes + 2 * col + 1] = attr();
      used = std::max(used, row + 1);
      ++col;
    }
  }
  if (s.present && s.data_type == 1 && s.tinfo2 > used && s.tinfo2 <= kMaxAnsiRows) used = s.tinfo2;
  ensure(used > 0 ? used - 1 : 0);
  Screen sc;
  cells.resize(size_t(used) * kRowBytes);
  sc.cells = std::move(cells);
  return sc;
}

}  // namespace mkissue
