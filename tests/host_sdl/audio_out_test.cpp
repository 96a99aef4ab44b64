// The window's sound device through a silence: closed once every source has
// been silent a while, open again at the retrace that mixes the first
// sound. Runs on SDL's dummy audio driver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "host/pacing.h"
#include "host/sdl/audio_out.h"
#include "vpc/audio.h"
#include "vpc/clock.h"
#include "vpc/vga.h"

namespace {

// A source at the FM chip's rate: zeros, then a steady level from `on`
// seconds of virtual time.
struct Step {
  double rate = 3579545.0 / 72.0;
  double on = 0;
  int64_t produced = 0;
  size_t Pull(int16_t* out, size_t max, int64_t now_ns) {
    const auto due = static_cast<int64_t>(std::ceil(static_cast<double>(now_ns) * rate / 1e9));
    size_t n = 0;
    for (; produced < due && n < max; ++produced, ++n) out[n] = static_cast<double>(produced) / rate >= on ? 4000 : 0;
    return n;
  }
};

TEST(SdlAudioOut, ClosesInSilenceAndOpensAgainWithinAFrameOfSound) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  vpc::ResetAudio();
  Step step{.on = 2.0};
  vpc::AddAudioSource({"step", step.rate, 1, [&step](int16_t* o, size_t m, int64_t now) { return step.Pull(o, m, now); }});
  host::sdl::AudioOut out;
  ASSERT_TRUE(out.Open()) << "no dummy audio driver";
  host::Pacer pacer;
  int64_t now = 0;
  int64_t closed_at = -1, opened_at = -1;
  while (now < 3 * vpc::kNsPerSecond && opened_at < 0) {
    now += vpc::kFrameNs;
    out.Feed(now, pacer);
    ASSERT_TRUE(out.is_open());
    if (out.idle() && closed_at < 0) closed_at = now;
    if (!out.idle() && closed_at >= 0) opened_at = now;
  }
  // Closed after the idle stretch of silence, well before the sound.
  const int64_t idle_ns = host::sdl::AudioOut::kIdleFrames * vpc::kNsPerSecond / host::kAudioRate;
  ASSERT_GE(closed_at, 0);
  EXPECT_GE(closed_at, idle_ns);
  EXPECT_LT(closed_at, idle_ns + host::AudioMixer::kLagNs + 2 * vpc::kFrameNs);
  // Open at the first retrace whose mix holds the sound.
  const auto sound_at = static_cast<int64_t>(step.on * 1e9) + host::AudioMixer::kLagNs;
  ASSERT_GE(opened_at, 0);
  EXPECT_GE(opened_at, sound_at);
  EXPECT_LT(opened_at, sound_at + vpc::kFrameNs + 1'000'000);  // the resampler's reach
  // The sound keeps it open.
  for (int i = 0; i < 100; ++i) {
    now += vpc::kFrameNs;
    out.Feed(now, pacer);
  }
  EXPECT_FALSE(out.idle());
  out.Close();
  EXPECT_FALSE(out.is_open());
  vpc::ResetAudio();
}

}  // namespace
