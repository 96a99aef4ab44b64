// Section entries and tables of the archive, and the label look-up.
#include <array>

#include "fuzz_input.h"
#include "mag/shell/archive_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kTable = size_t(mag::kSectionEntries) * mag::kSectionEntrySize;
  if (auto e = mag::DecodeSectionEntry({data, size})) {
    if (e->label.size() > size_t(mag::kSectionLabelMax)) std::abort();
  }
  const auto t = mag::DecodeSectionTable({data, size});
  if (!t) return 0;
  // A table that decodes must have had all its bytes present.
  if (size < kTable) std::abort();
  std::array<uint8_t, kTable> out;
  mag::EncodeSectionTable(*t, out);
  // Looks up each entry's own offset, whatever value the input gave it.
  for (const auto& e : *t) (void)mag::SectionLabelAt(*t, e.offset);
  // Four bytes after the table, low byte first, give a free position to look up; the top byte is
  // widened before the shift to stay unsigned.
  if (size >= kTable + 4) {
    const uint32_t pos = data[kTable] | (data[kTable + 1] << 8) | (data[kTable + 2] << 16) | (uint32_t(data[kTable + 3]) << 24);
    (void)mag::SectionLabelAt(*t, pos);
  }
  return 0;
}
