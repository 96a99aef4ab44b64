/*
 * Packs effects one after another, each behind a 4-byte length disguised with a mask and its own
 * position, and finds their places again.
 */
#include "mag/sound/bank_layout.h"

namespace mag {
namespace {
uint32_t Doubled(uint16_t mask) { return (uint32_t(mask) << 16) | mask; }
}  // namespace

// Swapping the halves twice restores the value, so encoding and decoding share this function.
uint32_t R16(uint32_t v) { return (v >> 16) | (v << 16); }

uint32_t EncodeBankLength(int32_t length, uint32_t p, uint16_t mask) {
  // With mask 0, length 5 at position 16 becomes 0x00050000 after the swap and 0x00050010 once the
  // position is mixed in.
  return R16(uint32_t(length) ^ Doubled(mask)) ^ p;
}

int32_t DecodeBankLength(uint32_t stored, uint32_t p, uint16_t mask) {
  return int32_t(R16(stored ^ p) ^ Doubled(mask));
}

std::vector<uint8_t> EncodeEffectsBank(std::span<const std::vector<uint8_t>> effects,
                                       uint16_t mask) {
  std::vector<uint8_t> out;
  for (const auto& e : effects) {
    // The size is taken before the length bytes are added, so it is the position of the length
    // field, the same one the decoder uses.
    const uint32_t s = EncodeBankLength(int32_t(e.size()), uint32_t(out.size()), mask);
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(s >> (8 * i)));
    out.insert(out.end(), e.begin(), e.end());
  }
  return out;
}

std::optional<std::vector<BankEntry>> DecodeEffectsBank(std::span<const uint8_t> bank,
                                                        uint16_t mask) {
  std::vector<BankEntry> out;
  size_t p = 0;
  for (int n = 0; n < kEffectCount; ++n) {
    if (bank.size() - p < 4) return std::nullopt;
    const uint32_t s = uint32_t(bank[p]) | (uint32_t(bank[p + 1]) << 8) |
                       (uint32_t(bank[p + 2]) << 16) | (uint32_t(bank[p + 3]) << 24);
    const int32_t len = DecodeBankLength(s, uint32_t(p), mask);
    // Refusing lengths beyond the remaining bytes keeps p within the bank, so the subtraction at
    // the top of the loop cannot wrap.
    if (len <= 0 || uint64_t(len) > bank.size() - p - 4) return std::nullopt;
    out.push_back({uint32_t(p + 4), len});
    p += 4 + size_t(len);
  }
  return out;
}

}  // namespace mag
