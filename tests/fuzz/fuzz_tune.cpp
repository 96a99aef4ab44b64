// The tune compiler on any source: it refuses it with a message naming the
// place, or its module plays without the player finding it damaged.
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "mag/shell/run.h"
#include "mag/sound/timer.h"
#include "mag/sound/tracker.h"
#include "tune_compiler.h"
#include "vpc/interrupts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    vpc::Profile p;
    mag::PowerOn(p, nullptr);
    mag::InstallMusicTimer();
    vpc::Cli();
    return true;
  }();
  (void)ready;
  std::string error;
  const auto t = tunec::CompileTune(std::string_view(reinterpret_cast<const char*>(data), size), "f.tune", &error);
  if (!t) {
    if (error.rfind("f.tune:", 0) != 0) std::abort();
    return 0;
  }
  if (t->module.size() >= 65536) std::abort();
  mag::Run().tracker.instrument = {};
  mag::PlayTune(t->module);
  if (!mag::IsMusicPlaying()) std::abort();
  for (int i = 0; i < 400; ++i) mag::MusicTick();
  if (!mag::IsMusicPlaying()) std::abort();
  mag::StopMusic();
  return 0;
}
