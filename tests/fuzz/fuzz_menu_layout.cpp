// Menu records: decoding, and encoding back to the same bytes (the reserved
// area aside).
#include <array>

#include "fuzz_input.h"
#include "mag/menu/menu_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto r = mag::DecodeMenuRecord({data, size});
  if (!r) {
    if (size >= size_t(mag::kMenuRecordSize)) std::abort();
    return 0;
  }
  std::array<uint8_t, mag::kMenuRecordSize> out;
  mag::EncodeMenuRecord(*r, out);
  for (int i = 0; i < mag::kMenuRecordSize; ++i) {
    const bool reserved = i >= mag::kMenuReservedField && i < mag::kMenuLengthField;
    if (out[size_t(i)] != (reserved ? 0 : data[i])) std::abort();
  }
  (void)mag::EntryKindName(r->Kind[1]);
  return 0;
}
