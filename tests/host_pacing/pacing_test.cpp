// Real-time pacing: when the front-end sleeps, and the sound queue's feedback.
#include <gtest/gtest.h>

#include <cstdint>

#include "host/pacing.h"
#include "vpc/clock.h"

namespace {

TEST(Pacer, SleepsToVirtualTimeAndStartsAfreshWhenFarBehind) {
  host::Pacer p(15 * vpc::kNsPerMs);
  const int64_t w0 = 5'000'000'000;
  EXPECT_EQ(p.Due(0, w0), w0);
  // Virtual time ahead of the wall clock: due later, by exactly the lead.
  EXPECT_EQ(p.Due(14 * vpc::kNsPerMs, w0 + 2 * vpc::kNsPerMs), w0 + 14 * vpc::kNsPerMs);
  // A little behind: due in the past, no restart (the next sleeps catch up).
  EXPECT_EQ(p.Due(28 * vpc::kNsPerMs, w0 + 40 * vpc::kNsPerMs), w0 + 28 * vpc::kNsPerMs);
  EXPECT_EQ(p.restarts(), 0);
  // Stopped for a second: no burst of catching up afterwards.
  const int64_t later = w0 + 1040 * vpc::kNsPerMs;
  EXPECT_EQ(p.Due(42 * vpc::kNsPerMs, later), later);
  EXPECT_EQ(p.Due(56 * vpc::kNsPerMs, later + vpc::kNsPerMs), later + 14 * vpc::kNsPerMs);
  EXPECT_EQ(p.restarts(), 1);
  p.Nudge(vpc::kNsPerMs);
  EXPECT_EQ(p.Due(70 * vpc::kNsPerMs, later), later + 29 * vpc::kNsPerMs);
}

TEST(Pacer, AudioQueueFeedbackStaysBetweenTheMarks) {
  const host::AudioMarks marks{960, 1920, 500000};
  EXPECT_LT(host::AudioNudge(100, marks), 0);
  EXPECT_EQ(host::AudioNudge(960, marks), 0);
  EXPECT_EQ(host::AudioNudge(1920, marks), 0);
  EXPECT_GT(host::AudioNudge(4000, marks), 0);
}

TEST(Pacer, SleepUntilWallWaitsForTheTime) {
  const int64_t t = host::WallNs() + 3 * vpc::kNsPerMs;
  host::SleepUntilWall(t);
  EXPECT_GE(host::WallNs(), t);
}

}  // namespace
