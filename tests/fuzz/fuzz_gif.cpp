// The general GIF reader (sources and read-back).
#include "error.h"
#include "fuzz_input.h"
#include "picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const auto img = mkissue::DecodeGifFile(fuzz::Bytes(data, size), "fuzz.gif");
    // Both sides are widened before multiplying, so a large picture cannot overflow int. Each
    // pixel must index an existing palette entry; a BuildError is an accepted refusal.
    if (img.pixels.size() != size_t(img.width) * size_t(img.height)) std::abort();
    for (uint8_t p : img.pixels)
      if (p >= img.palette.size()) std::abort();
  } catch (const mkissue::BuildError&) {
  }
  return 0;
}
