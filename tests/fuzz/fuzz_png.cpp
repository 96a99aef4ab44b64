// PNG pictures through the picture loader (libpng, then the quantizer for
// colour images).
#include "error.h"
#include "fuzz_input.h"
#include "picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const auto img = mkissue::LoadPicture(fuzz::AsFile(data, size, ".png"), "fuzz.png");
    if (img.pixels.size() != size_t(img.width) * size_t(img.height) || img.palette.empty() ||
        img.palette.size() > 256)
      std::abort();
    for (uint8_t p : img.pixels)
      if (p >= img.palette.size()) std::abort();
  } catch (const mkissue::BuildError&) {
  }
  return 0;
}
