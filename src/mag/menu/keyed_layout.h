// The key stream of keyed articles: every byte after the first screen row is
// XOR-ed with the low byte of a 16-bit register driven by a CRC-16 table
// (polynomial 1021h) and the key's length byte and characters in turn.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace mag {

inline constexpr int kKeyedClearBytes = 160;  // the title row stays unmasked

// T[k]: the register k * 256 after 8 shift steps with polynomial 1021h.
uint16_t KeyStreamTable(uint8_t k);
// One register step: (c << 8) ^ T[c >> 8] ^ s, kept to 16 bits. The byte is
// mixed in after the table look-up.
uint16_t KeyStreamStep(uint16_t c, uint8_t s);
// Masks or unmasks (the same operation) bytes 160 on of `item` with the key
// (code page 437 bytes, at most 255) and the start value.
void ApplyKeyStream(std::span<uint8_t> item, std::string_view key, uint16_t start);

}  // namespace mag
