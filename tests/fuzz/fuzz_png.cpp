// PNG pictures through the picture loader (libpng, then the quantizer for
// colour images). Chunk CRCs are recomputed first so that mutations reach
// the chunk contents instead of failing libpng's checksum test.
#include <zlib.h>

#include "error.h"
#include "fuzz_input.h"
#include "picture.h"

namespace {

void FixCrcs(std::vector<uint8_t>& b) {
  size_t p = 8;  // after the signature
  while (p + 12 <= b.size()) {
    const size_t len = size_t(b[p]) << 24 | size_t(b[p + 1]) << 16 | size_t(b[p + 2]) << 8 | b[p + 3];
    if (len > b.size() - p - 12) break;
    const uLong crc = crc32(0, b.data() + p + 4, uInt(len + 4));
    for (int i = 0; i < 4; ++i) b[p + 8 + len + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    p += len + 12;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> b = fuzz::Bytes(data, size);
  FixCrcs(b);
  try {
    const auto img = mkissue::LoadPicture(fuzz::AsFile(b.data(), b.size(), ".png"), "fuzz.png");
    if (img.pixels.size() != size_t(img.width) * size_t(img.height) || img.palette.empty() ||
        img.palette.size() > 256)
      std::abort();
    for (uint8_t p : img.pixels)
      if (p >= img.palette.size()) std::abort();
  } catch (const mkissue::BuildError&) {
  }
  return 0;
}
