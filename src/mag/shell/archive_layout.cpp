/*
 * Packs section labels and offsets into fixed 15-byte archive entries and back, whole tables going
 * through the single-entry functions, and finds the section that covers a text offset.
 */
#include "mag/shell/archive_layout.h"

namespace mag {

void XorScramble(std::span<uint8_t> bytes, uint8_t key) {
  for (auto& b : bytes) b ^= key;
}

void EncodeSectionEntry(const SectionEntry& e, std::span<uint8_t, kSectionEntrySize> out) {
  const size_t n = e.label.size() < size_t(kSectionLabelMax) ? e.label.size() : kSectionLabelMax;
  out[0] = uint8_t(n);
  // Zeroing the bytes after the label keeps whatever the output buffer held before out of the
  // entry.
  for (int i = 0; i < kSectionLabelMax; ++i) out[1 + i] = i < int(n) ? uint8_t(e.label[i]) : 0;
  out[13] = uint8_t(e.offset & 0xFF);
  out[14] = uint8_t(e.offset >> 8);
}

std::optional<SectionEntry> DecodeSectionEntry(std::span<const uint8_t> in) {
  // The length byte is checked before the copy, as a larger one would make the label run on into
  // the offset bytes.
  if (in.size() < size_t(kSectionEntrySize) || in[0] > kSectionLabelMax) return std::nullopt;
  SectionEntry e;
  e.label.assign(reinterpret_cast<const char*>(in.data() + 1), in[0]);
  e.offset = uint16_t(in[13] | (in[14] << 8));
  return e;
}

void EncodeSectionTable(const SectionTable& t,
                        std::span<uint8_t, kSectionEntries * kSectionEntrySize> out) {
  for (int i = 0; i < kSectionEntries; ++i)
    EncodeSectionEntry(t[i], out.subspan(size_t(i) * kSectionEntrySize).first<kSectionEntrySize>());
}

std::optional<SectionTable> DecodeSectionTable(std::span<const uint8_t> in) {
  if (in.size() < size_t(kSectionEntries * kSectionEntrySize)) return std::nullopt;
  SectionTable t;
  for (int i = 0; i < kSectionEntries; ++i) {
    auto e = DecodeSectionEntry(in.subspan(size_t(i) * kSectionEntrySize, kSectionEntrySize));
    if (!e) return std::nullopt;
    t[i] = *e;
  }
  return t;
}

std::string SectionLabelAt(const SectionTable& t, uint32_t pos) {
  // The loop stops before the last entry, which only ends the section before it. With offsets 0,
  // 500 and 900, position 500 belongs to the second entry.
  for (int j = 0; j < kSectionEntries - 1; ++j)
    if (t[j].offset <= pos && pos < t[j + 1].offset) return t[j].label;
  return {};
}

}  // namespace mag
