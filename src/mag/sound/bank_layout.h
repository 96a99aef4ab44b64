// Byte layout of the effects bank: ten entries of a scrambled 32-bit length
// followed by that many signed 8-bit samples, stored plain.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mag {

inline constexpr int kEffectCount = 10;
// Extended memory the program takes for the effects, in KB, and the most
// sample bytes that fit it (one byte stays free: samples are moved in even
// pieces).
inline constexpr int kEffectsMemoryKB = 158;
inline constexpr int32_t kMaxEffectsBytes = kEffectsMemoryKB * 1024 - 1;

// Swaps the two 16-bit halves.
uint32_t R16(uint32_t v);
// Stored form of length L for an entry whose length bytes lie at offset p from
// the start of the bank: R16(L ^ KK) ^ p, KK = the mask in both halves.
uint32_t EncodeBankLength(int32_t length, uint32_t p, uint16_t mask);
// L = R16(stored ^ p) ^ KK.
int32_t DecodeBankLength(uint32_t stored, uint32_t p, uint16_t mask);

// The whole bank from ten sample runs.
std::vector<uint8_t> EncodeEffectsBank(std::span<const std::vector<uint8_t>> effects,
                                       uint16_t mask);
// One decoded entry: where its samples start in the bank and how many.
struct BankEntry {
  uint32_t start = 0;
  int32_t length = 0;
};
// Refuses a bank that ends early or a decoded length of 0 or less.
std::optional<std::vector<BankEntry>> DecodeEffectsBank(std::span<const uint8_t> bank,
                                                        uint16_t mask);

}  // namespace mag
