// WAV effects through the effect loader (libsndfile, then resampling).
#include "error.h"
#include "fuzz_input.h"
#include "sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    if (mkissue::LoadEffect(fuzz::AsFile(data, size, ".wav"), "fuzz.wav").empty()) std::abort();
  } catch (const mkissue::BuildError&) {
  }
  return 0;
}
