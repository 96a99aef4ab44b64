// Byte layouts of the content archive: the XOR scrambling of text items and
// the section tables of the indexed articles and search blocks.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "mag/shell/issue.h"

namespace mag {

// XORs every byte with the key. Position-independent, so an item may be
// (de)scrambled in pieces of any size; applying it twice restores the bytes.
void XorScramble(std::span<uint8_t> bytes, uint8_t key);

// Item sizes. One read fills at most 64,000 bytes of the shared buffer: a
// screen, a keyed article, an indexed article with its table byte, an
// embedded program. A longer article is read into the article store; a
// plain article is shown from half the buffer.
inline constexpr int32_t kMaxItemSize = 64000;
inline constexpr int32_t kMaxArticleSize = 160768;
inline constexpr int32_t kMaxPlainArticleSize = 32768;

inline constexpr int kSectionLabelMax = 12;
// The last entry of a table holds the text's length, not a section.
inline constexpr int kMaxSections = kSectionEntries - 1;

// One section: label (code page 437 bytes, at most 12) and the byte offset of
// its first row within the text.
struct SectionEntry {
  std::string label;
  uint16_t offset = 0;
};
using SectionTable = std::array<SectionEntry, kSectionEntries>;

// 15 bytes: length byte, 12 label bytes (unused ones zero), offset LE.
// A label longer than 12 is cut; callers check first.
void EncodeSectionEntry(const SectionEntry& e, std::span<uint8_t, kSectionEntrySize> out);
// Refuses a short input or a length byte above 12.
std::optional<SectionEntry> DecodeSectionEntry(std::span<const uint8_t> in);

void EncodeSectionTable(const SectionTable& t,
                        std::span<uint8_t, kSectionEntries * kSectionEntrySize> out);
std::optional<SectionTable> DecodeSectionTable(std::span<const uint8_t> in);

// Label of the section holding byte offset `pos`: entry j of 1..7 with
// offset(j) <= pos < offset(j + 1). Empty when none holds it.
std::string SectionLabelAt(const SectionTable& t, uint32_t pos);

}  // namespace mag
