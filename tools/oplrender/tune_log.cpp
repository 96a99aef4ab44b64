/*
 * Plays a module on the virtual PC with port tracing on, then pairs the traced index and data
 * writes into log entries. Order matters: power-on and the music timer come before the tune, and
 * tracing stops before Halt, so port writes made there stay out of the log.
 */
#include "tune_log.h"

#include <cmath>

#include "mag/shell/exitpath.h"
#include "mag/shell/run.h"
#include "mag/sound/timer.h"
#include "mag/sound/tracker.h"
#include "vpc/clock.h"
#include "vpc/dos.h"
#include "vpc/fm_chip.h"
#include "vpc/ports.h"

namespace oplrender {

bool TuneLog(const std::vector<uint8_t>& module, double seconds, OplLog& log, std::string& error) {
  vpc::Profile profile;
  profile.host = "headless";
  mag::PowerOn(profile, nullptr);
  std::vector<vpc::PortAccess> trace;
  mag::InstallMusicTimer();
  const int64_t start = vpc::Now();
  vpc::SetPortTrace(&trace);
  const int result = mag::PlayTune(module);
  if (result != mag::kTuneStarted || !mag::IsMusicPlaying()) {
    vpc::SetPortTrace(nullptr);
    error = result == mag::kNoFmChip ? "no FM chip" : "the player does not start this module";
    return false;
  }
  vpc::Advance(static_cast<int64_t>(std::llround(seconds * vpc::kNsPerSecond)));
  vpc::SetPortTrace(nullptr);
  // A ProgramExit thrown by Halt is swallowed so that the caller can go on to render.
  try {
    mag::Halt(0);
  } catch (const vpc::ProgramExit&) {
  }
  // The index holds until the next index write; data written before the first one is dropped.
  int index = -1;
  for (const vpc::PortAccess& a : trace) {
    if (!a.write) continue;
    if (a.port == mag::kFmIndexPort) {
      index = a.value;
    } else if (a.port == mag::kFmDataPort && index >= 0) {
      const double t = static_cast<double>(a.time_ns - start) / vpc::kNsPerSecond;
      // Rounded up, so a write at 10.2 samples takes effect before sample 11.
      log.writes.push_back({static_cast<uint64_t>(std::ceil(t * vpc::FmChip::kSampleRate)),
                            static_cast<uint8_t>(index), a.value});
    }
  }
  return true;
}

}  // namespace oplrender
