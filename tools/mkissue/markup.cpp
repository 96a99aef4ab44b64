/*
 * Turns marked-up UTF-8 text into rows of 80 character and attribute cells in code page 437, with
 * a list of labelled sections and their rows. RenderMarkup feeds the text line by line to a
 * Layout, which gathers plain lines into a paragraph and places it, wrapped, when something else
 * begins. Whatever adds rows must therefore call Flush first, or the waiting text would land below
 * it. Finish places the last paragraph and hands over the cells, so it must come last. Errors go
 * through Fail with the file and line.
 */
#include "markup.h"

#include <optional>

#include "error.h"
#include "mag/shell/archive_layout.h"
#include "vpc/cp437.h"

namespace mkissue {
namespace {

// In an attribute byte the low hex digit is the text colour and the high digit the background, so
// 0x0F is bright white on black.
constexpr uint8_t kPlain = 0x07;
constexpr uint8_t kHeading = 0x0F;
constexpr uint8_t kSubheading = 0x0E;
constexpr uint8_t kRule = 0x08;
constexpr uint8_t kFrame = 0x07;
constexpr int kMaxSections = mag::kMaxSections;
constexpr size_t kMaxLabel = mag::kSectionLabelMax;

struct Cell {
  uint8_t ch;
  uint8_t attr;
};
using Run = std::vector<Cell>;

// Masks to the low four bits, so a shifted value can be passed as it is.
char Hex(int v) { return "0123456789ABCDEF"[v & 15]; }

std::optional<int> HexByte(std::string_view s) {
  if (s.size() != 2) return std::nullopt;
  int v = 0;
  for (char c : s) {
    v <<= 4;
    if (c >= '0' && c <= '9') v |= c - '0';
    else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
    else return std::nullopt;
  }
  return v;
}

// Decodes one UTF-8 character at s[i], advancing i; nullopt when malformed.
std::optional<char32_t> NextUtf8(std::string_view s, size_t& i) {
  // The caller must make sure that i is inside s.
  const uint8_t b = uint8_t(s[i]);
  // n is the number of continuation bytes the lead byte asks for, or -1 for a byte that cannot
  // start a character.
  const int n = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
  if (n < 0 || i + size_t(n) >= s.size() + (n == 0 ? 1 : 0)) return std::nullopt;
  // The mask keeps the lead byte's payload. For C3 A9, n is 1 and the mask 0x1F, leaving 3; then 3
  // << 6 | 0x29 gives U+00E9.
  char32_t c = n == 0 ? b : char32_t(b & (0x3F >> n));
  for (int k = 1; k <= n; ++k) {
    const uint8_t t = uint8_t(s[i + size_t(k)]);
    if ((t >> 6) != 2) return std::nullopt;
    c = (c << 6) | (t & 0x3F);
  }
  i += size_t(n) + 1;
  return c;
}

uint8_t Cp437Of(char32_t c, const std::string& file, int line) {
  const int v = vpc::UnicodeToCp437(c);
  // Control characters are refused even if the table has a form for them. Tab is excepted for
  // ToCp437; Parse handles tabs before it gets here.
  if (v < 0 || (c < 0x20 && c != 0x09) || c == 0x7F) {
    std::string hex;
    for (int sh = 16; sh >= 0; sh -= 4)
      if ((c >> sh) || sh < 16) hex += Hex(int(c >> sh));
    while (hex.size() > 4 && hex[0] == '0') hex.erase(0, 1);
    Fail(file, line, "character U+" + hex + " has no code page 437 form");
  }
  return uint8_t(v);
}

class Layout {
 public:
  // The screen starts with one blank row, so text begins on the second.
  Layout(const std::string& file) : file_(file) { NewRow(); }

  void Line(std::string_view raw, int line) {
    line_ = line;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    // A comment line leaves the waiting paragraph open, so the lines around it still join.
    if (!raw.empty() && raw[0] == '%') return;
    if (raw.empty()) {
      Flush();
      EmptyRow();
      return;
    }
    if (raw[0] == ' ' || raw[0] == '\t') {
      Flush();
      Preformatted(raw);
      return;
    }
    // Command returns false when no lower-case word follows the dot, so a line such as "...and so
    // on" continues below as paragraph text.
    if (raw[0] == '.' && Command(raw)) return;
    if (raw == "---") {
      Flush();
      const int row = NewContentRow();
      for (int c = 0; c < Width(); ++c) Put(row, Left() + c, 0xC4, kRule);
      return;
    }
    if (raw.rfind("## ", 0) == 0) {
      Flush();
      for (const Run& r : Wrap(Parse(raw.substr(3), kSubheading), Width())) Place(r, Left());
      return;
    }
    if (raw.rfind("# ", 0) == 0) {
      Flush();
      Centred(Parse(raw.substr(2), kHeading));
      return;
    }
    if (raw.rfind("> ", 0) == 0 || raw == ">") {
      Flush();
      Centred(Parse(raw.size() > 2 ? raw.substr(2) : std::string_view(), attr_));
      return;
    }
    // Each line is parsed from attr_ afresh, so a {XX} colour ends with its source line even
    // inside a paragraph.
    Run words = Parse(raw, attr_);
    if (!para_.empty()) para_.push_back({' ', attr_});
    para_.insert(para_.end(), words.begin(), words.end());
  }

  MarkupResult Finish() {
    Flush();
    // Reports the line of the .box, since the end of the text would say little about which box was
    // left open.
    if (inBox_) Fail(file_, boxLine_, ".box is not closed by .endbox");
    MarkupResult r;
    r.screen.cells = std::move(cells_);
    r.sections = std::move(sections_);
    // The first section also covers everything above it, including the blank row from the
    // constructor.
    if (!r.sections.empty()) r.sections[0].row = 0;
    return r;
  }

 private:
  // Columns count from 1. Plain text fills 2 to 79; in a box the frame takes 2 and 79, a blank
  // lies inside each side, and text fills 4 to 77.
  int Left() const { return inBox_ ? 4 : 2; }
  int Width() const { return inBox_ ? 74 : 78; }

  int NewRow() {
    for (int c = 0; c < 80; ++c) {
      cells_.push_back(' ');
      cells_.push_back(kPlain);
    }
    return int(cells_.size() / kRowBytes) - 1;
  }
  // A row of the text flow: inside a box it carries the frame's sides.
  int NewContentRow() {
    const int row = NewRow();
    if (inBox_) {
      Put(row, 2, 0xB3, kFrame);
      Put(row, 79, 0xB3, kFrame);
    }
    return row;
  }
  void EmptyRow() { NewContentRow(); }
  // Rows count from 0 and columns from 1: row 1, column 2 is byte 162. Nothing is checked here, so
  // callers must keep to existing rows and columns 1 to 80.
  void Put(int row, int col, uint8_t ch, uint8_t attr) {
    cells_[size_t(row) * kRowBytes + 2 * size_t(col - 1)] = ch;
    cells_[size_t(row) * kRowBytes + 2 * size_t(col - 1) + 1] = attr;
  }
  void Place(const Run& r, int col) {
    const int row = NewContentRow();
    for (size_t i = 0; i < r.size(); ++i) Put(row, col + int(i), r[i].ch, r[i].attr);
  }
  void Centred(const Run& text) {
    const int areaLeft = inBox_ ? 4 : 1, areaWidth = inBox_ ? 74 : 80;
    // Ten characters start at column 36 both outside a box, 1 + 70 / 2, and inside one, 4 + 64 /
    // 2. An odd spare column goes to the right.
    for (const Run& r : Wrap(text, Width())) Place(r, areaLeft + (areaWidth - int(r.size())) / 2);
  }

  // {XX}, {/}, {{ and code page 437 conversion.
  Run Parse(std::string_view s, uint8_t base, bool keepTabs = false) {
    Run out;
    uint8_t a = base;
    size_t i = 0;
    while (i < s.size()) {
      if (s[i] == '{') {
        if (i + 1 < s.size() && s[i + 1] == '{') {
          out.push_back({'{', a});
          i += 2;
          continue;
        }
        const size_t close = s.find('}', i);
        // A '{' without its '}' gives an empty inner text, which ends in Fail just as "{}" does.
        const std::string_view inner = close == std::string_view::npos ? std::string_view() : s.substr(i + 1, close - i - 1);
        if (inner == "/") {
          // {/} returns to the colour the line started with, not to the one before the last {XX}.
          a = base;
        } else if (auto v = HexByte(inner)) {
          a = uint8_t(*v);
        } else {
          Fail(file_, line_, "'{' must start {XX} (two hex digits), {/} or {{");
        }
        i = close + 1;
        continue;
      }
      auto c = NextUtf8(s, i);
      if (!c) Fail(file_, line_, "the line is not valid UTF-8");
      if (*c == '\t') out.push_back({uint8_t(keepTabs ? '\t' : ' '), a});
      else out.push_back({Cp437Of(*c, file_, line_), a});
    }
    return out;
  }

  static std::vector<Run> Wrap(const Run& text, int width) {
    std::vector<Run> lines;
    Run cur;
    size_t i = 0;
    while (i < text.size()) {
      // The space between two words keeps the attribute it was written
      // in: "and {1F}white" leaves it the colour of "and".
      uint8_t gap = i < text.size() ? text[i].attr : 0;
      while (i < text.size() && text[i].ch == ' ') ++i;
      if (i >= text.size()) break;
      Run word;
      while (i < text.size() && text[i].ch != ' ') word.push_back(text[i++]);
      while (!word.empty()) {
        // One column is kept for the joining space: with 70 cells on a line of 78, a word of up to
        // 7 fits.
        const int room = cur.empty() ? width : width - int(cur.size()) - 1;
        if (int(word.size()) <= room) {
          if (!cur.empty()) cur.push_back({' ', gap});
          cur.insert(cur.end(), word.begin(), word.end());
          word.clear();
        } else if (cur.empty()) {  // longer than a line: cut
          // A word of 100 cells at width 78 gives a line of 78 and leaves 22 to start the next.
          cur.assign(word.begin(), word.begin() + width);
          word.erase(word.begin(), word.begin() + width);
          lines.push_back(cur);
          cur.clear();
        } else {
          // The word stays whole and is tried again on an empty line.
          lines.push_back(cur);
          cur.clear();
        }
      }
    }
    if (!cur.empty()) lines.push_back(cur);
    // Empty text still gives one line, so a lone ">" produces a blank row.
    if (lines.empty()) lines.push_back({});
    return lines;
  }

  void Flush() {
    if (para_.empty()) return;
    for (const Run& r : Wrap(para_, Width())) Place(r, Left());
    para_.clear();
  }

  void Preformatted(std::string_view raw) {
    const Run out = ExpandTabs(raw);
    const int limit = inBox_ ? 74 : 80;
    // In a box the text starts at column 4, so 75 cells would end at column 78, one past the
    // limit.
    if (int(out.size()) > limit)
      Fail(file_, line_, "preformatted line reaches column " + std::to_string(out.size() + (inBox_ ? 3 : 0)) +
                             ", past column " + std::to_string(inBox_ ? 77 : 80));
    Place(out, inBox_ ? 4 : 1);
  }

  // Tabs advance to the next stop of 8 columns; markup is zero width.
  Run ExpandTabs(std::string_view raw) {
    Run out;
    for (const Cell& c : Parse(raw, attr_, true)) {
      if (c.ch != '\t') {
        out.push_back(c);
        continue;
      }
      // Stops are counted from the line's first cell. After 3 cells a tab adds 5; after 8 it adds
      // 8, since at least one space is always written.
      do out.push_back({' ', c.attr});
      while (out.size() % 8 != 0);
    }
    return out;
  }

  bool Command(std::string_view raw) {
    size_t n = 1;
    while (n < raw.size() && raw[n] >= 'a' && raw[n] <= 'z') ++n;
    if (n == 1 || (n < raw.size() && raw[n] != ' ')) return false;
    const std::string_view name = raw.substr(1, n - 1);
    std::string_view arg = n < raw.size() ? raw.substr(n + 1) : std::string_view();
    while (!arg.empty() && (arg.back() == ' ' || arg.back() == '\t')) arg.remove_suffix(1);
    Flush();
    if (name == "box") {
      if (inBox_) Fail(file_, line_, ".box inside a box");
      inBox_ = true;
      boxLine_ = line_;
      // NewRow rather than NewContentRow, as the border row has corners where the content rows
      // have sides.
      const int row = NewRow();
      Put(row, 2, 0xDA, kFrame);
      for (int c = 3; c <= 78; ++c) Put(row, c, 0xC4, kFrame);
      Put(row, 79, 0xBF, kFrame);
    } else if (name == "endbox") {
      if (!inBox_) Fail(file_, line_, ".endbox without .box");
      inBox_ = false;
      const int row = NewRow();
      Put(row, 2, 0xC0, kFrame);
      for (int c = 3; c <= 78; ++c) Put(row, c, 0xC4, kFrame);
      Put(row, 79, 0xD9, kFrame);
    } else if (name == "attr") {
      auto v = HexByte(arg);
      if (!v) Fail(file_, line_, ".attr needs two hex digits");
      // Holds for all later text until the next .attr; headings keep their own colours.
      attr_ = uint8_t(*v);
    } else if (name == "section") {
      if (arg.empty()) Fail(file_, line_, ".section needs a label");
      const std::string label = ToCp437(arg, file_, line_);
      if (label.size() > kMaxLabel)
        Fail(file_, line_, "section label '" + std::string(arg) + "' has more than " + std::to_string(kMaxLabel) + " characters");
      if (int(sections_.size()) == kMaxSections) Fail(file_, line_, "more than " + std::to_string(kMaxSections) + " sections");
      // The index of the next row to be added; correct only because Flush has already placed the
      // waiting paragraph.
      const int row = int(cells_.size() / kRowBytes);
      // The second section may share the first one's row: Finish moves the first to 0, and the
      // constructor's blank row keeps this row at 1 or more.
      if (!sections_.empty() && sections_.back().row >= row && sections_.size() > 1)
        Fail(file_, line_, "section '" + std::string(arg) + "' starts at the same row as the one before");
      sections_.push_back({label, row, line_});
    } else if (name == "page") {
      // Blank rows are added up to the next multiple of 25: 30 rows become 50, and exactly 25 stay
      // as they are.
      if (inBox_) Fail(file_, line_, ".page inside a box");
      while (cells_.size() / kRowBytes % 25 != 0) NewRow();
    } else {
      Fail(file_, line_, "unknown command '." + std::string(name) + "'");
    }
    return true;
  }

  std::string file_;
  int line_ = 0;
  std::vector<uint8_t> cells_;
  std::vector<MarkupSection> sections_;
  Run para_;
  uint8_t attr_ = kPlain;
  bool inBox_ = false;
  int boxLine_ = 0;
};

}  // namespace

// Converts without reading markup, so a '{' in a section label stays a plain character.
std::string ToCp437(std::string_view s, const std::string& file, int line) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    auto c = NextUtf8(s, i);
    if (!c) Fail(file, line, "not valid UTF-8");
    out.push_back(char(Cp437Of(*c, file, line)));
  }
  return out;
}

MarkupResult RenderMarkup(std::string_view text, const std::string& file) {
  Layout l(file);
  int line = 0;
  size_t start = 0;
  // A final newline does not start another line: "a\n" is one line, "a\n\n" two.
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    l.Line(text.substr(start, nl - start), ++line);
    start = nl + 1;
  }
  return l.Finish();
}

}  // namespace mkissue
