// The effects bank: the first two bytes are the length mask, the rest the
// bank. Every decoded entry lies inside the bank.
#include <span>

#include "fuzz_input.h"
#include "mag/sound/bank_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint16_t mask = uint16_t(data[0] | (data[1] << 8));
  const std::span<const uint8_t> bank(data + 2, size - 2);
  const auto entries = mag::DecodeEffectsBank(bank, mask);
  if (!entries) return 0;
  if (entries->size() != size_t(mag::kEffectCount)) std::abort();
  for (const auto& e : *entries)
    if (e.length <= 0 || e.start + uint64_t(e.length) > bank.size()) std::abort();
  return 0;
}
