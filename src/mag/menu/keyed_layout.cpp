/*
 * XORs an item with a stream made from a key and start value; item bytes never enter the register,
 * so a second identical pass restores them.
 */
#include "mag/menu/keyed_layout.h"

#include <array>

namespace mag {
namespace {

constexpr std::array<uint16_t, 256> MakeTable() {
  std::array<uint16_t, 256> t{};
  for (int k = 0; k < 256; ++k) {
    uint16_t c = uint16_t(k << 8);
    for (int i = 0; i < 8; ++i) c = (c & 0x8000) ? uint16_t((c << 1) ^ 0x1021) : uint16_t(c << 1);
    t[k] = c;
  }
  return t;
}
constexpr auto kTable = MakeTable();

}  // namespace

uint16_t KeyStreamTable(uint8_t k) { return kTable[k]; }

uint16_t KeyStreamStep(uint16_t c, uint8_t s) {
  return uint16_t((c << 8) ^ kTable[c >> 8] ^ s);
}

void ApplyKeyStream(std::span<uint8_t> item, std::string_view key, uint16_t start) {
  const size_t n = key.size() > 255 ? 255 : key.size();
  auto sym = [&](size_t j) { return j == 0 ? uint8_t(n) : uint8_t(key[j - 1]); };
  uint16_t c = start;
  // Runs the whole symbol cycle once first: for key AB that is 2, A, B, and byte 160 then starts
  // again at 2.
  for (size_t j = 0; j <= n; ++j) c = KeyStreamStep(c, sym(j));
  for (size_t p = kKeyedClearBytes; p < item.size(); ++p) {
    c = KeyStreamStep(c, sym((p - kKeyedClearBytes) % (n + 1)));
    item[p] ^= uint8_t(c & 0xFF);
  }
}

}  // namespace mag
