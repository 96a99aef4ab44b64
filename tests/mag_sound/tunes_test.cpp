// Each of the thirteen tunes played by the timer service on the machine:
// it sounds (the chip's output is not silent for long) and it keeps its
// tempo (ticks at the service's rate, a line every `speed` ticks).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mag/mag_fixture.h"
#include "mag/shell/run.h"
#include "mag/sound/timer.h"
#include "mag/sound/tracker.h"
#include "mag/sound/tunes.h"
#include "vpc/audio.h"
#include "vpc/clock.h"
#include "vpc/interrupts.h"

namespace {

struct Count {
  int interrupts = 0, ticks = 0, lines = 0;
};
Count g_count;
vpc::FarPtr g_service;

// In front of the service: did this interrupt step the player, and did a
// new line start?
void Observe(vpc::Regs& r) {
  const auto& t = mag::Run().tracker;
  const int before_line = t.line, before_order = t.orderPosition, before_count = t.countdown;
  vpc::CallFar(g_service, r);
  ++g_count.interrupts;
  const bool new_line = t.line != before_line || t.orderPosition != before_order;
  if (new_line || t.countdown != before_count) ++g_count.ticks;
  if (new_line) ++g_count.lines;
}

class TunesTest : public testing_support::MagTest {};

TEST_F(TunesTest, EveryTuneSoundsAtItsTempo) {
  for (int n = 0; n < mag::kTuneCount; ++n) {
    SCOPED_TRACE(n);
    PowerOnWith(testing_support::TestProfile());
    mag::InstallMusicTimer();
    g_service = vpc::GetIntVec(0x08);
    vpc::SetIntVec(0x08, vpc::PlaceCode(Observe));
    const auto& m = mag::TuneTable[n];
    ASSERT_EQ(mag::PlayTune(m), mag::kTuneStarted);
    const bool slow = (m[0] & 0x40) != 0;
    const int speed = m[0] & 0x1F;
    g_count = {};

    const vpc::AudioSource* fm = nullptr;
    for (const auto& [id, s] : vpc::AudioSources())
      if (s.name == "fm") fm = &s;
    ASSERT_NE(fm, nullptr);
    std::vector<int16_t> pcm;
    std::vector<int16_t> block(4096);
    const double seconds = 12;
    for (int step = 0; step < seconds * 50; ++step) {
      RunFor(0.02);
      for (size_t got; (got = fm->pull(block.data(), block.size(), vpc::Now())) > 0;)
        pcm.insert(pcm.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
    }
    // Sound: the output's level in tenths of a second, none of them silent.
    const size_t window = static_cast<size_t>(fm->rate / 10);
    ASSERT_GT(pcm.size(), window * 100);
    int silent = 0;
    for (size_t at = window * 5; at + window <= pcm.size(); at += window) {
      double sum = 0;
      for (size_t i = at; i < at + window; ++i) sum += double(pcm[i]) * pcm[i];
      if (std::sqrt(sum / window) < 100) ++silent;
    }
    EXPECT_EQ(silent, 0) << "tenths of a second of silence";

    // Tempo: 50 ticks a second, or the BIOS clock's 18.2 for a slow tune;
    // a line every `speed` ticks (a line that ends the pattern early lasts
    // one tick more).
    const double rate = slow ? 1193182.0 / 65536 : 1193182.0 / 23861;
    EXPECT_NEAR(g_count.ticks, rate * seconds, 2);
    const double per_line = double(g_count.ticks) / g_count.lines;
    EXPECT_GE(per_line, speed - 0.05);
    EXPECT_LE(per_line, speed * 1.1);
  }
}

}  // namespace
