/*
 * Compiles the text source of a tune into the bytes of a module. Parse reads it line by line into
 * instruments, an order list and patterns of nine channels; Assemble then writes these out with a
 * table of pattern positions, leaving out empty cells. The first fault throws a Failure with its
 * line, which CompileTune turns into an error text and an empty result. Instruments must stand
 * before the patterns that use them, as cells are checked while they are read, but the order list
 * is checked after the last line and may name patterns defined further down.
 */
#include "tune_compiler.h"

#include <array>
#include <map>
#include <sstream>

#include "io/read_file.h"

namespace tunec {
namespace {

constexpr int kChannels = 9;
constexpr int kMaxRows = 64;
constexpr int kMaxPatterns = 32;
constexpr int kMaxInstruments = 31;
// Added to a pattern's position in the module before it goes into the table: a pattern at byte 200
// is entered as 217, stored as D9h 00h.
constexpr int kPatternOrigin = 17;
constexpr size_t kModuleLimit = 65536;
constexpr size_t kMaxName = 30;
// A source larger than this could not fit a module of 64 KB anyway.
constexpr uint64_t kMaxSourceBytes = 16u << 20;

struct Failure {
  int line;
  std::string what;
};

// Taking '\r' as blank lets files with CR LF line ends through, since getline removes only the LF.
std::string Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return std::string(s.substr(a, b - a));
}

std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> out;
  std::istringstream in{std::string(s)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Takes digits only, without a sign. The three-digit limit keeps v below 1000, so it cannot
// overflow, and out is written only on success.
bool Decimal(const std::string& s, int lo, int hi, int& out) {
  if (s.empty() || s.size() > 3) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Hex2(std::string_view s, int& out) {
  if (s.size() != 2 || HexDigit(s[0]) < 0 || HexDigit(s[1]) < 0) return false;
  out = HexDigit(s[0]) * 16 + HexDigit(s[1]);
  return true;
}

// Matches fields left blank with dots or dashes, such as ... or ---. The key-off mark === does not
// match, so it still reaches Note.
bool Empty(const std::string& s) { return s.find_first_not_of(".-") == std::string::npos; }

// An empty string passes, which is why the name is tested for emptiness separately.
bool PrintableAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

struct Cell {
  bool present = false;
  // Bits 4..6 hold the octave, bits 0..3 the note 1..12 or 0Fh for key off, and bit 7 is set for
  // instruments from 16 up. 0 is free to mean no note, as a real note is at least 1.
  uint8_t noteByte = 0;
  int instrument = 0;
  int effect = 0;
  int parameter = 0;
};

struct Pattern {
  int line = 0;  // where it was defined
  std::vector<std::array<Cell, kChannels>> rows;
};

class Compiler {
 public:
  explicit Compiler(std::string_view source) : source_(source) {}

  CompiledTune Run() {
    Parse();
    return Assemble();
  }

 private:
  [[noreturn]] void Fail(int line, const std::string& what) { throw Failure{line, what}; }

  // Note names: C-4, C#4 ... B-4; "===" key off.
  uint8_t Note(const std::string& w, int line) {
    if (w == "===") return 0x0F;
    static const std::map<std::string, int> kSemitone = {{"C-", 0},  {"C#", 1}, {"D-", 2}, {"D#", 3},
                                                         {"E-", 4},  {"F-", 5}, {"F#", 6}, {"G-", 7},
                                                         {"G#", 8},  {"A-", 9}, {"A#", 10}, {"B-", 11}};
    std::string head = w.substr(0, 2);
    if (!head.empty() && head[0] >= 'a' && head[0] <= 'z') head[0] = static_cast<char>(head[0] - 32);
    // A word of any other length gives end(), so w[2] is read only when it exists.
    const auto it = w.size() == 3 ? kSemitone.find(head) : kSemitone.end();
    if (it == kSemitone.end() || w[2] < '0' || w[2] > '9')
      Fail(line, "unknown note '" + w + "' (notes are C-4, C#4 ... B-4, or === for key off)");
    int octave = w[2] - '0';
    int note = it->second;
    // The chip's notes run from C sharp up to C: a C is the top note of the
    // octave below.
    if (note == 0) {
      // C-4 becomes note 12 of octave 3, stored as 3Ch. C-8 becomes 7Ch, the highest note, while
      // C-0 drops to octave -1 and is refused below.
      note = 12;
      --octave;
    }
    if (octave < 0 || octave > 7) Fail(line, "unknown note '" + w + "': the chip's range is C#0 to C-8");
    return static_cast<uint8_t>(octave << 4 | note);
  }

  Cell ParseCell(const std::string& text, int line) {
    const auto w = Words(text);
    Cell c;
    if (w.size() > 3) Fail(line, "a channel cell holds at most a note, an instrument and an effect");
    const std::string note = w.size() > 0 ? w[0] : ".";
    const std::string ins = w.size() > 1 ? w[1] : ".";
    const std::string fx = w.size() > 2 ? w[2] : ".";
    if (!Empty(note)) c.noteByte = Note(note, line);
    if (!Empty(ins)) {
      if (!Decimal(ins, 1, kMaxInstruments, c.instrument) || !instruments_.count(c.instrument))
        Fail(line, "instrument '" + ins + "' is not defined");
      if (c.noteByte == 0) Fail(line, "an instrument without a note does nothing; give a note or key off");
      // StoreLines has four bits for the instrument, so the note byte carries the fifth: 20 is
      // stored as this bit plus a 4.
      if (c.instrument >= 16) c.noteByte |= 0x80;
    }
    if (!Empty(fx)) {
      const int e = fx.size() == 3 ? HexDigit(fx[0]) : -1;
      if (e < 0 || !Hex2(std::string_view(fx).substr(1), c.parameter))
        Fail(line, "effect '" + fx + "' is not an effect digit and a two-digit hex parameter");
      switch (e) {
        case 1: case 2: case 5: case 0xA: case 0xF: break;
        case 3:
          // Masked because an instrument of 16 or more has already set bit 7, making key off 8Fh.
          if ((c.noteByte & 0x0F) == 0x0F) Fail(line, "tone portamento to a key off does nothing");
          if (c.instrument != 0) Fail(line, "tone portamento keeps the playing instrument; leave the instrument out");
          break;
        case 0xC:
          if (c.parameter > 63) Fail(line, "volume " + std::to_string(c.parameter) + " is above 3F");
          break;
        case 0xD:
          if (c.parameter > 63) Fail(line, "line jump to line " + std::to_string(c.parameter) + ": lines are 00..3F");
          break;
        // Effect 0 ends here too, so 0 in a finished cell can only mean no effect. StoreLines
        // relies on that when it leaves out the parameter byte.
        default: Fail(line, "effect " + fx.substr(0, 1) + " does nothing in this player (use 1, 2, 3, 5, A, C, D, F)");
      }
      c.effect = e;
    }
    // The instrument needs no test of its own, since one without a note was refused above.
    c.present = c.noteByte != 0 || c.effect != 0;
    return c;
  }

  void ParseRow(const std::string& text, int line, Pattern& p) {
    std::vector<std::string> fields;
    std::string cur;
    for (char ch : text) {
      if (ch == '|') {
        fields.push_back(cur);
        cur.clear();
      } else {
        cur += ch;
      }
    }
    // Adds the text after the last '|', so there is at least one field. A row that begins with '|'
    // has an empty first channel.
    fields.push_back(cur);
    // An optional row number comes first.
    const std::string first = Trim(fields[0]);
    // A first field of digits alone is a row number, as a cell starts with a note. It must equal
    // the number of rows read so far, counted from 0, which catches a lost or doubled line.
    if (!first.empty() && first.find_first_not_of("0123456789") == std::string::npos) {
      int n = -1;
      if (!Decimal(first, 0, 99, n) || n != static_cast<int>(p.rows.size()))
        Fail(line, "row number " + first + " out of sequence (expected " + std::to_string(p.rows.size()) + ")");
      fields.erase(fields.begin());
    }
    if (p.rows.size() >= kMaxRows) Fail(line, "pattern of more than 64 lines");
    if (fields.size() > kChannels) Fail(line, "more than nine channels on a row");
    // Channels the row does not reach stay empty, so short rows are allowed.
    std::array<Cell, kChannels> row{};
    for (size_t i = 0; i < fields.size(); ++i) row[i] = ParseCell(fields[i], line);
    p.rows.push_back(row);
  }

  void Parse() {
    std::istringstream in{std::string(source_)};
    std::string raw;
    int line = 0;
    // While set, lines go to ParseRow until 'end'. It points into patterns_, which is sound
    // because std::map does not move its elements.
    Pattern* open = nullptr;
    int open_number = -1;
    while (std::getline(in, raw)) {
      ++line;
      // A ';' starts a comment in any line, so names and descriptions cannot hold one. Lines left
      // blank by this add no row to an open pattern.
      const size_t semi = raw.find(';');
      const std::string text = Trim(semi == std::string::npos ? raw : raw.substr(0, semi));
      if (text.empty()) continue;
      if (open) {
        if (text == "end") {
          open = nullptr;
          continue;
        }
        ParseRow(text, line, *open);
        continue;
      }
      const auto w = Words(text);
      const size_t colon = text.find(':');
      const std::string key = colon == std::string::npos ? w[0] : Trim(text.substr(0, colon));
      const std::string value = colon == std::string::npos ? "" : Trim(text.substr(colon + 1));
      if (w[0] == "pattern") {
        int n;
        if (w.size() != 2 || !Decimal(w[1], 0, kMaxPatterns - 1, n)) Fail(line, "pattern numbers are 0..31");
        if (patterns_.count(n)) Fail(line, "pattern " + w[1] + " is defined twice");
        open = &patterns_[n];
        open->line = line;
        open_number = n;
      } else if (w[0] == "instrument") {
        // instrument N NAME: eleven hex bytes
        const auto head = Words(key);
        int n;
        // Without a colon, key is just the first word, so the line fails here. The instrument's
        // name must be a single word and is not kept.
        if (head.size() != 3 || !Decimal(head[1], 1, kMaxInstruments, n))
          Fail(line, "an instrument is 'instrument N NAME: eleven bytes', N 1..31");
        if (instruments_.count(n)) Fail(line, "instrument " + head[1] + " is defined twice");
        const auto bytes = Words(value);
        if (bytes.size() != 11) Fail(line, "an instrument has eleven register bytes");
        std::array<uint8_t, 11> b{};
        for (size_t i = 0; i < 11; ++i) {
          int v;
          if (!Hex2(bytes[i], v)) Fail(line, "register byte '" + bytes[i] + "' is not two hex digits");
          b[i] = static_cast<uint8_t>(v);
        }
        instruments_[n] = b;
      } else if (key == "name") {
        if (value.empty() || value.size() > kMaxName || !PrintableAscii(value))
          Fail(line, "the name is 1 to 30 printable ASCII characters");
        // A second name line replaces the first, whereas description lines add up.
        name_ = value;
      } else if (key == "description") {
        // This also keeps the bytes 0 and 1 out of the text, which Assemble uses to end and to
        // separate the description lines.
        if (!PrintableAscii(value)) Fail(line, "the description is printable ASCII");
        description_.push_back(value);
      } else if (key == "speed") {
        if (!Decimal(value, 0, 31, speed_)) Fail(line, "speed is 0..31 ticks a line");
      } else if (key == "slow") {
        if (value != "yes" && value != "no") Fail(line, "slow is yes or no");
        slow_ = value == "yes";
      } else if (key == "order") {
        if (!orders_.empty()) Fail(line, "the order list is given twice");
        order_line_ = line;
        for (const auto& e : Words(value)) {
          int v;
          if (e[0] == '>') {
            if (!Decimal(e.substr(1), 0, 127, v)) Fail(line, "jump marker '" + e + "': positions are 0..127");
            // Bit 7 marks a jump, so >2 is stored as 82h. Positions count from 0 and include the
            // jump markers themselves.
            orders_.push_back(0x80 | v);
          } else {
            if (!Decimal(e, 0, kMaxPatterns - 1, v)) Fail(line, "order entry '" + e + "': patterns are 0..31");
            orders_.push_back(v);
          }
        }
      } else {
        Fail(line, "unknown line '" + text + "'");
      }
    }
    if (open) Fail(open->line, "pattern " + std::to_string(open_number) + " has no 'end'");
    if (name_.empty()) Fail(1, "the tune has no name");
    if (orders_.empty()) Fail(order_line_ ? order_line_ : 1, "the tune has no order list");
    // Assemble writes the count as a single byte.
    if (orders_.size() > 255) Fail(order_line_, "more than 255 order entries");
    if (orders_[0] & 0x80) Fail(order_line_, "the first order entry must be a pattern");
    for (size_t i = 0; i < orders_.size(); ++i) {
      const int e = orders_[i];
      if (e & 0x80) {
        // The target must lie within the list and be a pattern, so a jump cannot lead to another
        // jump.
        const size_t to = e & 0x7F;
        if (to >= orders_.size() || (orders_[to] & 0x80))
          Fail(order_line_, "jump marker to position " + std::to_string(to) + ", which is not a pattern");
      } else if (!patterns_.count(e)) {
        Fail(order_line_, "pattern " + std::to_string(e) + " is not defined");
      }
    }
  }

  // Appends one record for each row that has something in it. If row 3 is the only such row and
  // holds C-4 with instrument 2 and effect C20 in channel 1, the bytes are 83h 81h 3Ch 2Ch 20h:
  // row, channel, note, instrument and effect, parameter.
  static void StoreLines(const Pattern& p, std::vector<uint8_t>& out) {
    std::vector<size_t> line_starts;
    for (size_t r = 0; r < p.rows.size(); ++r) {
      int last = -1;
      for (int c = 0; c < kChannels; ++c)
        if (p.rows[r][c].present) last = c;
      // Empty rows take no bytes; the row number at the head of each stored line shows the gap.
      if (last < 0) continue;
      line_starts.push_back(out.size());
      out.push_back(static_cast<uint8_t>(r));
      for (int c = 0; c <= last; ++c) {
        const Cell& cell = p.rows[r][c];
        if (!cell.present) continue;
        // Bit 7 marks the last cell of the line, as no count of cells is stored.
        out.push_back(static_cast<uint8_t>(c | (c == last ? 0x80 : 0)));
        out.push_back(cell.noteByte);
        out.push_back(static_cast<uint8_t>((cell.instrument & 0x0F) << 4 | cell.effect));
        if (cell.effect) out.push_back(static_cast<uint8_t>(cell.parameter));
      }
    }
    if (line_starts.empty()) {
      // A pattern that plays nothing still needs one stored line.
      line_starts.push_back(out.size());
      // Row 0 with channel 0 as its last cell, without note or effect.
      out.insert(out.end(), {0, 0x80, 0, 0});
    }
    // Marks the pattern's last stored line, known only once the rows are done. Row numbers stop at
    // 63, so bit 7 is free for it.
    out[line_starts.back()] |= 0x80;
  }

  CompiledTune Assemble() {
    std::vector<uint8_t> m;
    // The speed fits in bits 0..4, which leaves the upper bits for flags: speed 6 with a
    // description gives 86h, and slow adds 40h.
    m.push_back(static_cast<uint8_t>(speed_ | (slow_ ? 0x40 : 0) | (description_.empty() ? 0 : 0x80)));
    if (!description_.empty()) {
      for (size_t i = 0; i < description_.size(); ++i) {
        if (i) m.push_back(1);
        m.insert(m.end(), description_[i].begin(), description_[i].end());
      }
      m.push_back(0);
    }
    for (const auto& [n, b] : instruments_) {
      m.push_back(static_cast<uint8_t>(n));
      m.insert(m.end(), b.begin(), b.end());
    }
    // Instrument numbers start at 1, so a 0 in the place of a number ends the list.
    m.push_back(0);
    m.push_back(static_cast<uint8_t>(orders_.size()));
    m.insert(m.end(), orders_.begin(), orders_.end());
    // Kept as an index because m may move in memory as the patterns are appended.
    const size_t table = m.size();
    // Reserves 32 entries of two bytes, filled in as each pattern is placed. Numbers without a
    // pattern keep 0.
    m.resize(m.size() + 2 * kMaxPatterns, 0);
    for (const auto& [n, p] : patterns_) {
      const size_t start = m.size();
      // The entry has 16 bits: a start of 65519 would give 65536 and lose its top bit.
      if (start + kPatternOrigin > 0xFFFF) Fail(p.line, "module of 64 KB or more");
      m[table + 2 * n] = static_cast<uint8_t>((start + kPatternOrigin) & 0xFF);
      m[table + 2 * n + 1] = static_cast<uint8_t>((start + kPatternOrigin) >> 8);
      StoreLines(p, m);
      // Tested after the lines are in, because the last pattern has no later start that would show
      // the overflow.
      if (m.size() >= kModuleLimit) Fail(p.line, "module of 64 KB or more");
    }
    CompiledTune t;
    t.name = name_;
    t.module = std::move(m);
    t.speed = speed_;
    t.slow = slow_;
    return t;
  }

  // Only a view, so the text must outlive the compiler.
  std::string_view source_;
  std::string name_;
  std::vector<std::string> description_;
  int speed_ = 6;
  bool slow_ = false;
  std::map<int, std::array<uint8_t, 11>> instruments_;
  std::vector<int> orders_;
  int order_line_ = 0;
  std::map<int, Pattern> patterns_;
};

}  // namespace

// A null error drops the message but not the failure. On success error is left as it was.
std::optional<CompiledTune> CompileTune(std::string_view source, const std::string& file, std::string* error) {
  try {
    return Compiler(source).Run();
  } catch (const Failure& f) {
    if (error) *error = file + ":" + std::to_string(f.line) + ": " + f.what;
    return std::nullopt;
  }
}

std::optional<CompiledTune> CompileTuneFile(const std::string& path, std::string* error) {
  std::vector<uint8_t> bytes;
  // The message has no line number, as nothing has been parsed yet.
  if (const io::ReadResult r = io::ReadFile(path, kMaxSourceBytes, bytes); !r.ok) {
    if (error) *error = path + ": cannot be read (" + r.cause + ")";
    return std::nullopt;
  }
  return CompileTune(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path, error);
}

}  // namespace tunec
