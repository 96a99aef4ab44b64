// .BIN screens: whole rows, an optional SAUCE record.
#include "error.h"
#include "fuzz_input.h"
#include "textart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const mkissue::Screen s = mkissue::ImportBin(fuzz::Bytes(data, size), "fuzz.bin");
    if (s.cells.size() % mkissue::kRowBytes != 0) std::abort();
  } catch (const mkissue::BuildError&) {
  }
  return 0;
}
