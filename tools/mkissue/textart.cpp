/*
 * Turns art files into rows of 80 character and attribute pairs, 160 bytes a row, guided by the
 * SAUCE record that may close them. ReadSauce parses that record and finds where the content ends;
 * both importers start from it. A .bin file is then copied as it stands, while ANSI art is played
 * byte by byte through a console holding a cursor, the current colours and a cell buffer that
 * grows downwards. The console notes sequences it cannot show and reads on, so one failure at the
 * end can name several places, but passing the row limit fails at once.
 */
#include "textart.h"

#include <algorithm>

#include "error.h"
#include "io/read_file.h"

namespace mkissue {
namespace {

// Bounds the cell buffer at 4096 * 160 = 655,360 bytes, since a few bytes such as ESC[9999H could
// ask for thousands of rows. Run also ignores a SAUCE row count above it.
constexpr int kMaxAnsiRows = 4096;
constexpr int kScreenRows = 25;
// ANSI colour numbers (red = 1, blue = 4) to text attribute colours (blue = 1, red = 4).
constexpr int kAnsiToVga[8] = {0, 4, 2, 6, 1, 5, 3, 7};

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

}  // namespace

std::vector<uint8_t> ReadFileBytes(const std::string& path, const std::string& shownAs, uint64_t limit,
                                   const std::function<std::string(uint64_t)>& tooBig) {
  std::vector<uint8_t> out;
  const io::ReadResult r = io::ReadFile(path, limit, out);
  if (r.ok) return out;
  // An empty tooBig tests false, and the reader's own cause is used instead. Both failures rely on
  // Fail not returning, as no value follows them.
  if (r.too_big) Fail(shownAs, 0, tooBig ? tooBig(r.size) : r.cause);
  Fail(shownAs, 0, "cannot be read (" + r.cause + ")");
}

// Without a record, present is false and content_size is the whole file, so callers can use
// content_size either way.
Sauce ReadSauce(const std::vector<uint8_t>& b) {
  Sauce s;
  s.content_size = b.size();
  if (b.size() < 128) return s;
  const uint8_t* r = b.data() + b.size() - 128;
  // The mark and the version 00 are compared together, so a record of another version counts as
  // none.
  if (std::string(reinterpret_cast<const char*>(r), 7) != "SAUCE00") return s;
  s.present = true;
  s.data_type = r[94];
  s.file_type = r[95];
  s.tinfo1 = Le16(r + 96);
  s.tinfo2 = Le16(r + 98);
  s.flags = r[105];
  size_t end = b.size() - 128;
  const size_t comments = r[104];
  // The comment block lies right before the record: a five-byte mark and 64 bytes a line, so two
  // lines take 5 + 128 = 133 bytes. It is cut off only if the mark stands where the count puts it.
  // Testing end >= block first keeps the read from starting before the buffer.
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
    // For data type 5 the file type holds half the width, so 40 means 80 columns.
    if (s.data_type == 5 && s.file_type * 2 != 80)
      Fail(file, 0, "SAUCE width " + std::to_string(s.file_type * 2) + ": a .bin screen must be 80 columns wide");
    // Dropped only when it is the one byte over: 4001 bytes ending in 1Ah become 4000, which is 25
    // rows. A 1Ah within whole rows stays a cell byte.
    if (n % kRowBytes == 1 && bytes[n - 1] == 0x1A) --n;  // end-of-file mark before SAUCE
  }
  if (n % kRowBytes != 0)
    Fail(file, 0, std::to_string(n) + " bytes is not a whole number of 160-byte rows");
  Screen sc;
  sc.cells.assign(bytes.begin(), bytes.begin() + long(n));
  return sc;
}

namespace {

// The console the art is written to: a cursor over rows of 80 cells that
// grow downwards, with the PC's wrap at the right edge. Writing the last
// column leaves the wrap pending: a character, a cursor move, a tab, save or
// erase then act from column 1 of the next row, while CR and LF end the row
// where it stands (so a full row followed by CR LF is one row).
class AnsiConsole {
 public:
  AnsiConsole(const std::vector<uint8_t>& bytes, size_t end, int width, const std::string& file)
      : b_(bytes), n_(end), width_(width), file_(file) {}

  Screen Run(const Sauce& s, std::vector<std::string>* warnings);

 private:
  static constexpr size_t kMaxPlaces = 10;

  // Must run before cells_ is indexed, because line feeds and cursor restores move row_ without
  // growing the buffer. Rows are 80 cells wide even when width_ is smaller.
  void Ensure(int row) {
    if (row >= kMaxAnsiRows)
      Fail(file_, 0, "row " + std::to_string(row + 1) + " lies beyond the " + std::to_string(kMaxAnsiRows) + "-row limit");
    while (int(cells_.size() / kRowBytes) <= row)
      for (int c = 0; c < 80; ++c) {
        cells_.push_back(' ');
        cells_.push_back(fill_);
      }
  }
  void Set(int row, int col, uint8_t ch, uint8_t at) {
    Ensure(row);
    cells_[size_t(row) * kRowBytes + 2 * size_t(col)] = ch;
    cells_[size_t(row) * kRowBytes + 2 * size_t(col) + 1] = at;
    // A blank in 07h does not count as content, so erasing in the default colours leaves used_
    // alone and Run can drop such rows at the bottom.
    if (ch != ' ' || at != 0x07) used_ = std::max(used_, row + 1);
  }
  // A pending wrap taken before anything but CR and LF.
  void Settle() {
    if (col_ >= width_) {
      col_ = 0;
      ++row_;
    }
  }
  void Put(uint8_t ch) {
    // Must come before Set: with col_ at 80 the cell index would fall into the next row, while
    // row_ and Ensure still meant this one.
    Settle();
    Set(row_, col_, ch, Attr());
    // A typed character counts even when it is a plain space, unlike an erased cell.
    used_ = std::max(used_, row_ + 1);
    ++col_;
  }
  uint8_t Attr() const {
    const int f = reverse_ ? bg_ : fg_, b = reverse_ ? fg_ : bg_;
    // Reverse swaps the two colours, but bold stays with the foreground and blink with the top
    // bit. ESC[1;31;44m gives 4 | 8 | 1 << 4 = 1Ch; with 7 added it is 1 | 8 | 4 << 4 = 49h.
    return uint8_t(f | (bold_ ? 8 : 0) | (b << 4) | (blink_ ? 0x80 : 0));
  }
  // Where the next character goes.
  std::string Where() const {
    // Counted from 1. After a full first row (row_ 0, col_ 80) the wrap is pending and the place
    // is row 2, column 1.
    const bool wrap = col_ >= width_;
    return "row " + std::to_string(row_ + (wrap ? 2 : 1)) + ", column " + std::to_string(wrap ? 1 : col_ + 1);
  }
  // The sequence from i to j (inclusive) as the author would write it.
  std::string Shown(size_t i, size_t j) const {
    std::string t = "ESC";
    const size_t last = std::min(j, i + 24);
    for (size_t k = i + 1; k <= last && k < n_; ++k) {
      const uint8_t c = b_[k];
      if (c >= 0x20 && c < 0x7F) {
        t += char(c);
      } else {
        static const char* hex = "0123456789ABCDEF";
        t += std::string("<") + hex[c >> 4] + hex[c & 15] + "h>";
      }
    }
    if (last < j) t += "...";
    return t;
  }
  void Refuse(const std::string& what) {
    // Only the first ten places keep their text, while refused_ goes on counting so that Run can
    // say how many more there were.
    if (refusals_.size() < kMaxPlaces) refusals_.push_back(Where() + ": " + what);
    ++refused_;
  }
  void Skipped(const std::string& kind, const std::string& seq, const std::string& why) {
    // One entry a kind, with its first sequence and place. Later ones only raise the count, even
    // if their sequence differs.
    auto it = std::find_if(skipped_.begin(), skipped_.end(), [&](const Skip& k) { return k.kind == kind; });
    if (it == skipped_.end()) skipped_.push_back({kind, seq, Where(), why, 1});
    else ++it->count;
  }
  void Csi(size_t i, size_t j, const std::string& params, const std::string& inter, char fin);
  void Sgr(const std::string& seq, const std::vector<int>& p, bool subparams);
  // The end column is exclusive, so callers that erase through the cursor pass col_ + 1. Erased
  // cells take the current colours.
  void Erase(int row, int from, int to) {
    Ensure(row);
    for (int x = from; x < to; ++x) Set(row, x, ' ', Attr());
  }

  struct Skip {
    std::string kind, first, where, why;
    int count = 0;
  };

  // The bytes and the name are held by reference, so the console must not outlive them.
  const std::vector<uint8_t>& b_;
  size_t n_;
  int width_;
  const std::string& file_;
  std::vector<uint8_t> cells_;
  int used_ = 0;  // rows holding something
  uint8_t fill_ = 0x07;  // attribute of rows not yet written
  // The saved position starts at the top left, which is where ESC[u goes if nothing was saved.
  int row_ = 0, col_ = 0, saved_row_ = 0, saved_col_ = 0;
  int fg_ = 7, bg_ = 0;
  bool bold_ = false, blink_ = false, reverse_ = false;
  std::vector<std::string> refusals_;
  size_t refused_ = 0;
  std::vector<Skip> skipped_;
};

void AnsiConsole::Sgr(const std::string& seq, const std::vector<int>& p, bool subparams) {
  if (subparams) {
    Refuse("unsupported colour code in " + seq + " (':' sub-parameters)");
    return;
  }
  for (size_t k = 0; k < p.size(); ++k) {
    // A missing parameter arrives as -1 and means 0, so ESC[;31m resets first and then sets red.
    const int v = p[k] < 0 ? 0 : p[k];
    // Bright colours have no state of their own: 91 sets colour 4 and bold_, giving 0Ch on black,
    // and the brightness lasts until 22 or 0.
    if (v == 0) { fg_ = 7; bg_ = 0; bold_ = blink_ = reverse_ = false; }
    else if (v == 1) bold_ = true;
    else if (v == 22) bold_ = false;
    else if (v == 5) blink_ = true;
    else if (v == 25) blink_ = false;
    else if (v == 7) reverse_ = true;
    else if (v == 27) reverse_ = false;
    else if (v >= 30 && v <= 37) fg_ = kAnsiToVga[v - 30];
    else if (v == 39) fg_ = 7;
    else if (v >= 40 && v <= 47) bg_ = kAnsiToVga[v - 40];
    else if (v == 49) bg_ = 0;
    else if (v >= 90 && v <= 97) { fg_ = kAnsiToVga[v - 90]; bold_ = true; }
    else if (v >= 100 && v <= 107) { bg_ = kAnsiToVga[v - 100]; blink_ = true; }
    else if (v == 38 || v == 48) {
      // The 16 colours are all a text attribute holds; the author picks
      // which of them stands for a finer colour.
      const int form = k + 1 < p.size() ? p[k + 1] : -1;
      const std::string what = form == 2 ? "a 24-bit colour" : form == 5 ? "a 256-colour" : "an extended colour";
      Refuse(what + " code (" + std::to_string(v) + ";" + (form < 0 ? std::string("") : std::to_string(form)) + ";...) in " + seq +
             "; the text screen has only the 16 colours of 30..37, 90..97 and 40..47, 100..107");
      // The remaining codes are dropped because the colour's arguments would be taken for codes:
      // in 38;5;1 the 5 would set blink and the 1 bold.
      return;
    } else if (v == 58) {
      Skipped("underline colour", seq, "a VGA text screen shows no underline");
      const int form = k + 1 < p.size() ? p[k + 1] : -1;
      // 5;n is two parameters and 2;r;g;b is four; the loop's own step then reaches the next code.
      k += form == 5 ? 2 : form == 2 ? 4 : 0;  // its colour's arguments
    } else if (v == 2) Skipped("faint", seq, "a VGA text screen has no faint text");
    else if (v == 3 || v == 23) Skipped("italic", seq, "a VGA text screen has no italic text");
    else if (v == 4 || v == 21 || v == 24 || v == 59) Skipped("underline", seq, "a VGA text screen in colour shows no underline");
    else if (v == 6) Skipped("rapid blink", seq, "the PC has one blink, set by 5; 6 leaves the text steady");
    else if (v == 9 || v == 29) Skipped("strike-through", seq, "a VGA text screen has no struck-through text");
    else if (v == 53 || v == 55) Skipped("overline", seq, "a VGA text screen has no overline");
    else Refuse("unsupported colour code " + std::to_string(v) + " in " + seq);
  }
}

void AnsiConsole::Csi(size_t i, size_t j, const std::string& params, const std::string& inter, char fin) {
  const std::string seq = Shown(i, j);
  const bool priv = !params.empty() && (params[0] == '?' || params[0] == '=' || params[0] == '>' || params[0] == '<');
  // Tested before private marks are refused, so ESC[?7h ends as a warning and not as a refusal.
  if ((fin == 'h' || fin == 'l') && inter.empty()) {
    Skipped("mode", seq, "modes (wrap, cursor, iCE colours) set no cells; the SAUCE record gives iCE colours");
    return;
  }
  // Past this point params holds only digits, ';' and ':', which the parser needs because it takes
  // whatever is not a separator for a digit.
  if (priv || !inter.empty() || params.find_first_of("?=<>") != std::string::npos) {
    Refuse("unsupported escape sequence " + seq);
    return;
  }
  std::vector<int> p;
  bool subparams = false;
  {
    int cur = -1;
    // The added ';' closes the last number: 1;;31 gives {1, -1, 31} and an empty string gives
    // {-1}. The cap at 9999 keeps long runs of digits from overflowing.
    for (char ch : params + ";") {
      if (ch == ';' || ch == ':') {
        p.push_back(cur);
        cur = -1;
        subparams = subparams || ch == ':';
      } else {
        cur = std::min(9999, (cur < 0 ? 0 : cur) * 10 + (ch - '0'));
      }
    }
  }
  // arg hands on an explicit 0, which J and K need; count lifts it to 1, so a cursor move goes at
  // least one step.
  auto arg = [&](size_t k, int def) { return k < p.size() && p[k] >= 0 ? p[k] : def; };
  auto count = [&] { return std::max(1, arg(0, 1)); };
  if (subparams && fin != 'm') {
    Refuse("unsupported escape sequence " + seq);
    return;
  }
  switch (fin) {
    case 'm': Sgr(seq, p, subparams); return;
    case 'H':
    case 'f':
      // Absolute moves are handled before Settle because they replace a pending wrap instead of
      // taking it. The column is held within width_, but a row past the limit fails in Ensure.
      row_ = std::max(1, arg(0, 1)) - 1;
      col_ = std::min(width_, std::max(1, arg(1, 1))) - 1;
      Ensure(row_);
      return;
    default: break;
  }
  Settle();
  switch (fin) {
    case 'A': row_ = std::max(0, row_ - count()); break;
    case 'B': row_ += count(); Ensure(row_); break;
    case 'C': col_ = std::min(width_ - 1, col_ + count()); break;
    case 'D': col_ = std::max(0, col_ - count()); break;
    case 's': saved_row_ = row_; saved_col_ = col_; break;
    case 'u': row_ = saved_row_; col_ = saved_col_; break;
    case 'J':
      switch (arg(0, 0)) {
        case 0:
          Erase(row_, col_, 80);
          for (int r = row_ + 1; r < int(cells_.size() / kRowBytes); ++r) Erase(r, 0, 80);
          break;
        case 1:
          for (int r = 0; r < row_; ++r) Erase(r, 0, 80);
          Erase(row_, 0, col_ + 1);
          break;
        case 2:
          // A new screen in the current colours, the cursor at its top.
          cells_.clear();
          used_ = 0;
          // Rows added later take this fill as well. When it is 07h no rows are stored, so a clear
          // at the start adds nothing; otherwise 25 rows are filled and counted as used, which
          // keeps the coloured background.
          fill_ = Attr();
          if (fill_ != 0x07) {
            Ensure(kScreenRows - 1);
            used_ = kScreenRows;
          }
          row_ = col_ = 0;
          break;
        default: Refuse("unsupported escape sequence " + seq);
      }
      break;
    case 'K':
      switch (arg(0, 0)) {
        case 0: Erase(row_, col_, 80); break;
        case 1: Erase(row_, 0, col_ + 1); break;
        case 2: Erase(row_, 0, 80); break;
        default: Refuse("unsupported escape sequence " + seq);
      }
      break;
    default: Refuse("unsupported escape sequence " + seq);
  }
}

Screen AnsiConsole::Run(const Sauce& s, std::vector<std::string>* warnings) {
  for (size_t i = 0; i < n_; ++i) {
    const uint8_t c = b_[i];
    if (c == '\r') {
      col_ = 0;
    } else if (c == '\n') {
      // The buffer does not grow here, so line feeds at the end of the art add no rows.
      ++row_;
      col_ = 0;
    } else if (c == '\t') {
      // DOS writes spaces up to the next stop of 8.
      do Put(' '); while (col_ % 8 != 0 && col_ < width_);
    } else if (c == 0) {
      Put(' ');
    } else if (c != 0x1B) {
      Put(c);
    } else if (i + 1 >= n_) {
      Refuse("escape cut off by the end of the file");
    } else if (b_[i + 1] == '[') {
      // Parameters 30h..3Fh, intermediates 20h..2Fh, a final byte 40h..7Eh.
      size_t j = i + 2;
      std::string params, inter;
      while (j < n_ && b_[j] >= 0x30 && b_[j] <= 0x3F) params += char(b_[j++]);
      while (j < n_ && b_[j] >= 0x20 && b_[j] <= 0x2F) inter += char(b_[j++]);
      if (j >= n_) {
        Refuse("escape sequence " + Shown(i, j - 1) + " cut off by the end of the file");
        break;
      }
      if (b_[j] < 0x40 || b_[j] > 0x7E) {
        Refuse("escape sequence " + Shown(i, j) + " broken by a byte that cannot end it");
        // j is at least i + 2, so reading still moves forward.
        i = j - 1;  // the byte is read again as text
        continue;
      }
      Csi(i, j, params, inter, char(b_[j]));
      i = j;
    } else if (b_[i + 1] == ']') {
      // An operating-system command (a title, a link) up to BEL or ESC \.
      size_t j = i + 2;
      while (j < n_ && b_[j] != 0x07 && !(b_[j] == 0x1B && j + 1 < n_ && b_[j + 1] == '\\')) ++j;
      if (j >= n_) {
        Refuse("operating-system command " + Shown(i, std::min(j - 1, i + 8)) + " not ended by BEL or ESC \\ before the end of the file");
        break;
      }
      Skipped("OSC", Shown(i, std::min(j - 1, i + 8)), "operating-system commands (titles, links) set no cells");
      i = b_[j] == 0x07 ? j : j + 1;
    } else {
      Refuse("unsupported escape sequence " + Shown(i, i + 1));
      ++i;
    }
  }
  // Comes before the warnings are added, so a refused file leaves the caller's list as it was.
  if (refused_ > 0) {
    std::string m;
    if (refused_ == 1) {
      m = refusals_[0];
    } else {
      m = std::to_string(refused_) + " places cannot be shown: ";
      for (size_t k = 0; k < refusals_.size(); ++k) m += (k ? "; " : "") + refusals_[k];
      if (refused_ > refusals_.size()) m += "; and " + std::to_string(refused_ - refusals_.size()) + " more";
    }
    Fail(file_, 0, m);
  }
  if (warnings)
    for (const Skip& k : skipped_)
      warnings->push_back(file_ + ": " + k.where + ": " + k.first + " skipped (" + k.why + ")" +
                          (k.count > 1 ? "; " + std::to_string(k.count - 1) + " more " + k.kind + " sequences skipped" : ""));
  // The record's row count can add blank rows below the art but does not cut any.
  if (s.present && s.data_type == 1 && s.tinfo2 > used_ && s.tinfo2 <= kMaxAnsiRows) used_ = s.tinfo2;
  Ensure(used_ > 0 ? used_ - 1 : 0);
  Screen sc;
  // Drops rows that cursor moves or erases made below the last used one. If nothing was shown,
  // used_ is 0 and the screen has no rows.
  cells_.resize(size_t(used_) * kRowBytes);
  sc.cells = std::move(cells_);
  return sc;
}

}  // namespace

Screen ImportAnsi(const std::vector<uint8_t>& bytes, const std::string& file, std::vector<std::string>* warnings) {
  const Sauce s = ReadSauce(bytes);
  int width = 80;
  // A width of 0, another data type or a file type above 2 leaves the 80 columns in force.
  if (s.present && s.data_type == 1 && s.file_type <= 2 && s.tinfo1 != 0) {
    if (s.tinfo1 > 80)
      Fail(file, 0, "SAUCE width " + std::to_string(s.tinfo1) + " is wider than the 80-column screen");
    width = s.tinfo1;
  }
  size_t n = s.content_size;
  // The first 1Ah ends the art even when there is no SAUCE record.
  for (size_t i = 0; i < n; ++i)
    if (bytes[i] == 0x1A) {
      n = i;
      break;
    }
  return AnsiConsole(bytes, n, width, file).Run(s, warnings);
}

}  // namespace mkissue
