// Hand-made tracker modules for the player's tests.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// Bytes writes an entry as three bytes, plus the parameter when the effect is not 0, so a
// parameter given with effect 0 is dropped.
struct Entry {
  int channel;
  uint8_t note;  // note byte as stored (octave << 4 | note; bit 7 = instrument bit 4)
  // Five bits, 0..31: Bytes splits it over the note byte and the effect byte.
  int instrument = 0;
  // Must stay within 0..15, as it shares its byte with the low four bits of the instrument.
  int effect = 0;
  int parameter = 0;
};
struct Line {
  int number;
  std::vector<Entry> entries;
};

inline constexpr std::array<uint8_t, 11> kTestInstrument = {0x21, 0x31, 0x05, 0x10, 0xF2, 0xF3,
                                                            0x24, 0x25, 0x01, 0x02, 0x03};

// Lays a module out in the order flags, description, instruments, orders, pattern table, patterns.
// Nothing is range-checked, so tests can also store values the player should refuse.
struct ModuleBuilder {
  uint8_t flags = 0x02;
  std::string description;  // with flag bit 7
  std::map<int, std::array<uint8_t, 11>> instruments = {{1, kTestInstrument}};
  std::vector<uint8_t> orders = {0};
  std::map<int, std::vector<Line>> patterns;

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> m{flags};
    if (flags & 0x80) {
      for (char c : description) m.push_back(static_cast<uint8_t>(c));
      m.push_back(0);
    }
    for (const auto& [n, b] : instruments) {
      m.push_back(static_cast<uint8_t>(n));
      m.insert(m.end(), b.begin(), b.end());
    }
    m.push_back(0);
    m.push_back(static_cast<uint8_t>(orders.size()));
    m.insert(m.end(), orders.begin(), orders.end());
    // The table is zeroed first and filled in as each pattern's place becomes known. Its 64 bytes
    // hold 32 two-byte offsets, so pattern keys must be 0..31.
    const size_t table = m.size();
    m.resize(m.size() + 64, 0);
    for (const auto& [p, lines] : patterns) {
      // Stored offsets are 17 higher than the index in the vector. With one instrument and one
      // order the table starts at 16 and the first pattern at 80, so 97 is stored, low byte first.
      const size_t at = m.size() + 17;
      m[table + 2 * p] = static_cast<uint8_t>(at & 0xFF);
      m[table + 2 * p + 1] = static_cast<uint8_t>(at >> 8);
      for (size_t l = 0; l < lines.size(); ++l) {
        // Bit 7 marks the last line, and likewise the last entry of a line below; no counts are
        // stored.
        m.push_back(static_cast<uint8_t>(lines[l].number | (l + 1 == lines.size() ? 0x80 : 0)));
        for (size_t e = 0; e < lines[l].entries.size(); ++e) {
          const Entry& x = lines[l].entries[e];
          m.push_back(static_cast<uint8_t>(x.channel | (e + 1 == lines[l].entries.size() ? 0x80 : 0)));
          // Instrument 0x12 with note 0x41 and effect 3 gives the bytes 0xC1 and 0x23.
          m.push_back(static_cast<uint8_t>(x.note | (x.instrument & 0x10 ? 0x80 : 0)));
          m.push_back(static_cast<uint8_t>((x.instrument & 0x0F) << 4 | x.effect));
          if (x.effect) m.push_back(static_cast<uint8_t>(x.parameter));
        }
      }
    }
    return m;
  }
};

// Note byte of a note 1..12 in an octave block.
constexpr uint8_t NoteByte(int octave, int note) { return static_cast<uint8_t>(octave << 4 | note); }

}  // namespace testing_support
