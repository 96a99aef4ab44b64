// The key stream of keyed articles: the first byte sets the key's length,
// the key follows, the rest is the item; applying it twice restores it.
#include <algorithm>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "mag/menu/keyed_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint16_t start = uint16_t(data[0] | (data[1] << 8));
  const size_t keyLen = std::min<size_t>(data[2], size - 3);
  const std::string_view key(reinterpret_cast<const char*>(data + 3), keyLen);
  std::vector<uint8_t> item(data + 3 + keyLen, data + size);
  const std::vector<uint8_t> plain = item;
  mag::ApplyKeyStream(item, key, start);
  mag::ApplyKeyStream(item, key, start);
  if (item != plain) std::abort();
  return 0;
}
