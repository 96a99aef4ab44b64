// The player on any module: it starts it or not, and plays it for a while
// without reading outside it (the module is exactly the input's size).
#include <vector>

#include "fuzz_input.h"
#include "mag/shell/run.h"
#include "mag/sound/timer.h"
#include "mag/sound/tracker.h"
#include "vpc/interrupts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    vpc::Profile p;
    mag::PowerOn(p, nullptr);
    mag::InstallMusicTimer();
    vpc::Cli();  // the target steps the player itself
    return true;
  }();
  (void)ready;
  if (size > 0xFFFF) return 0;
  const std::vector<uint8_t> module = fuzz::Bytes(data, size);
  // Instruments of earlier inputs are not this module's.
  mag::Run().tracker.instrument = {};
  mag::PlayTune(module);
  for (int t = 0; t < 400 && mag::IsMusicPlaying(); ++t) mag::MusicTick();
  mag::StopMusic();
  return 0;
}
