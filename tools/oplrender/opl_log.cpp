/*
 * Turns the bytes of a register log into a list of timed chip writes. ParseLog picks the parser by
 * the first eight bytes; both parsers start from an empty log, append writes in time order and
 * stop at the first fault with a message. A failed parse can leave earlier writes in the log, so
 * callers must go by the returned bool. Text logs give sample numbers directly, while DRO delays
 * are summed in milliseconds and then converted.
 */
#include "opl_log.h"

#include <charconv>
#include <cstring>

#include "vpc/fm_chip.h"

namespace oplrender {
namespace {

// Decimal or 0x-hex, nothing else on the word.
bool ParseNumber(std::string_view w, uint64_t& out) {
  int base = 10;
  // 0x1F loses its prefix and reads as 31. A bare 0x is too short for this test, stays decimal and
  // fails at the x.
  if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
    w.remove_prefix(2);
    base = 16;
  }
  if (w.empty()) return false;
  // For an unsigned type from_chars takes no sign, and it reports a value past 64 bits in ec. The
  // pointer test refuses trailing characters, as in 12a.
  auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), out, base);
  return ec == std::errc() && p == w.data() + w.size();
}

// The words are views into line, valid only while its text lives. A carriage return counts as a
// blank, so CRLF files parse too.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// The top byte is widened before the shift, because as an int a value of 0x80 or more would run
// into the sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool ParseTextLog(std::string_view text, OplLog& log, std::string& error) {
  log = OplLog{};
  uint64_t last = 0;
  size_t line_no = 0;
  while (!text.empty()) {
    ++line_no;
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    auto w = Words(line);
    if (w.empty()) continue;
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(line_no) + ": " + why;
      return false;
    };
    if (w.size() != 3) return fail("expected `sample register value`");
    uint64_t sample, reg, value;
    if (!ParseNumber(w[0], sample)) return fail("sample is not a number: " + std::string(w[0]));
    if (!ParseNumber(w[1], reg) || reg > 0xFF) return fail("register is not 0..255: " + std::string(w[1]));
    if (!ParseNumber(w[2], value) || value > 0xFF) return fail("value is not 0..255: " + std::string(w[2]));
    // Equal samples pass and keep their file order; a step back is refused because Render walks
    // the list once, forwards.
    if (sample < last) return fail("sample " + std::to_string(sample) + " is before the previous line's");
    last = sample;
    log.writes.push_back({sample, static_cast<uint8_t>(reg), static_cast<uint8_t>(value)});
  }
  return true;
}

bool ParseDro(const std::vector<uint8_t>& b, OplLog& log, std::string& error) {
  log = OplLog{};
  constexpr size_t kHeader = 26;
  if (b.size() < 12 || std::memcmp(b.data(), "DBRAWOPL", 8) != 0) {
    error = "not a DRO file";
    return false;
  }
  uint16_t major = Le16(&b[8]);
  if (major != 2) {
    error = "DRO version " + std::to_string(major) + "." + std::to_string(Le16(&b[10])) +
            " is not supported (only version 2)";
    return false;
  }
  if (b.size() < kHeader) {
    error = "DRO header cut short";
    return false;
  }
  uint32_t pairs = Le32(&b[12]);
  uint8_t hardware = b[20], format = b[21], compression = b[22];
  uint8_t short_delay = b[23], long_delay = b[24], map_len = b[25];
  if (format != 0 || compression != 0) {
    error = "DRO format " + std::to_string(format) + " / compression " + std::to_string(compression) +
            " is not supported (only interleaved, uncompressed)";
    return false;
  }
  // Bit 7 of a code selects the bank, which leaves 7 bits, or 128 entries, for the map. Passing
  // this test also keeps b.size() - pos below from wrapping.
  if (map_len > 128 || b.size() < kHeader + map_len) {
    error = "DRO codemap of " + std::to_string(map_len) + " entries does not fit";
    return false;
  }
  const uint8_t* map = &b[kHeader];
  size_t pos = kHeader + map_len;
  // Multiplied in 64 bits so that a huge pair count cannot wrap and pass. Bytes after the last
  // pair are ignored.
  if (b.size() - pos < uint64_t{pairs} * 2) {
    error = "DRO data cut short: header says " + std::to_string(pairs) + " pairs, file holds " +
            std::to_string((b.size() - pos) / 2);
    return false;
  }
  if (hardware == 2) log.warnings.push_back("OPL3 capture: rendered as an OPL2, OPL3-only features left out");
  uint64_t ms = 0;
  bool second_chip = false;
  for (uint32_t i = 0; i < pairs; ++i, pos += 2) {
    uint8_t code = b[pos], value = b[pos + 1];
    // Delay codes are matched before the codemap. A short delay of value 9 adds 10 ms, a long one
    // of value 1 adds 512 ms.
    if (code == short_delay) {
      ms += value + 1u;
    } else if (code == long_delay) {
      ms += (value + 1u) * 256u;
    } else {
      if ((code & 0x7F) >= map_len) {
        error = "DRO pair " + std::to_string(i) + ": code " + std::to_string(code) + " is outside the codemap";
        return false;
      }
      if (code & 0x80) {  // the second register bank or chip
        second_chip = true;
        continue;
      }
      // Converted from the running total, not delay by delay, so rounding to samples does not
      // build up.
      uint64_t sample = vpc::FmChip::SampleAtOrAfter(static_cast<int64_t>(ms) * 1'000'000);
      log.writes.push_back({sample, map[code & 0x7F], value});
    }
  }
  if (second_chip) log.warnings.push_back("writes to the second register bank left out");
  return true;
}

// Empty input has no signature, so it goes to the text parser and succeeds with no writes.
bool ParseLog(const std::vector<uint8_t>& bytes, OplLog& log, std::string& error) {
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), "DBRAWOPL", 8) == 0) return ParseDro(bytes, log, error);
  return ParseTextLog(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), log, error);
}

}  // namespace oplrender
