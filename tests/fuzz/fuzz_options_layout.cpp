// The options record and its scrambled default copy.
#include <array>

#include "fuzz_input.h"
#include "mag/sound/options_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto r = mag::DecodeOptionsRecord({data, size});
  if (!r) return 0;
  std::array<uint8_t, mag::kOptionsRecordSize> plain;
  mag::EncodeOptionsRecord(*r, plain);
  // The byte after the record, if there is one, serves as the mask; otherwise it is 0.
  // Unscrambling with the same mask must give back the encoded record.
  const uint8_t mask = size > size_t(mag::kOptionsRecordSize) ? data[mag::kOptionsRecordSize] : 0;
  auto copy = mag::ScrambleDefaultCopy(plain, mask);
  mag::UnscrambleDefaultCopy(copy, mask);
  if (copy != plain) std::abort();
  return 0;
}
