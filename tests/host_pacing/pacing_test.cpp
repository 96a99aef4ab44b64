// Real-time pacing: when the front-end sleeps, and the sound queue's feedback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "host/pacing.h"
#include "vpc/clock.h"
#include "vpc/vga.h"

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

// A host that waits whenever the pacing says so, and takes no time itself.
struct Host {
  host::Pacer p;
  int64_t wall = 5'000'000'000;
  int64_t now = 0;
  int waits = 0;
  // One retrace; true when it went by without a wait.
  bool Retrace(bool still) {
    now += vpc::kFrameNs;
    if (p.RunsAhead(now, wall, still)) return true;
    wall = std::max(wall, p.Due(now, wall));
    ++waits;
    return false;
  }
};

TEST(Pacer, ALongStillnessRunsAheadUpToTheLeadAndAChangeWaitsForItsTime) {
  Host h;
  h.p.Due(0, h.wall);
  const int64_t w0 = h.wall;
  // The first half second of stillness waits at every retrace.
  while (h.now < host::Pacer::kStillNs) EXPECT_FALSE(h.Retrace(true));  // from the first, at kFrameNs
  // Then the retraces within the lead go by at once, and the next waits
  // for its own due time.
  int ahead = 0;
  while (h.Retrace(true)) ++ahead;
  EXPECT_EQ(ahead, static_cast<int>(host::Pacer::kMaxLeadNs / vpc::kFrameNs));
  EXPECT_EQ(h.wall, w0 + h.now);
  // Still on: one wait for every burst of that many retraces.
  h.waits = 0;
  for (int i = 0; i < 70; ++i) h.Retrace(true);
  EXPECT_LE(h.waits, 70 / ahead + 1);
  // A retrace that changes something never runs ahead, and is due on time.
  for (int i = 0; i < 10; ++i) {
    EXPECT_FALSE(h.Retrace(false));
    EXPECT_EQ(h.wall, w0 + h.now);
  }
  // Nor does a short stillness between changes.
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(h.Retrace(true));
    EXPECT_FALSE(h.Retrace(false));
  }
}

TEST(Pacer, InputDuringALeadIsDueAtOnceAndTheLeadIsGivenBackInTheNextStillness) {
  Host h;
  h.p.Due(0, h.wall);
  const int64_t w0 = h.wall;
  while (!h.Retrace(true)) {
  }
  while (h.Retrace(true)) {
  }
  // Waiting for a retrace far ahead: input may cut it short; a wait for
  // the next retrace only, not.
  const int64_t due = h.p.Due(h.now + 7 * vpc::kFrameNs, h.wall);
  EXPECT_TRUE(host::Pacer::Leading(due, h.wall));
  EXPECT_FALSE(host::Pacer::Leading(h.wall + vpc::kFrameNs, h.wall));
  h.now += 7 * vpc::kFrameNs;
  const int64_t input = h.wall + 2 * vpc::kNsPerMs;
  h.p.TakeLead(h.now, input);
  EXPECT_EQ(h.p.Due(h.now, input), input);
  EXPECT_EQ(h.p.owed(), due - input);
  h.wall = input;
  // The input's answer is paced from there.
  EXPECT_FALSE(h.Retrace(false));
  EXPECT_EQ(h.wall, input + vpc::kFrameNs);
  // Busy again and again: the debt stays, no more is taken.
  const int64_t owed = h.p.owed();
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(h.Retrace(true));
    EXPECT_FALSE(h.Retrace(false));
  }
  EXPECT_EQ(h.p.owed(), owed);
  // A stillness of half a second waits it through before running ahead.
  while (!h.Retrace(true)) {
  }
  EXPECT_EQ(h.p.owed(), 0);
  EXPECT_EQ(h.p.Due(h.now, h.wall), w0 + h.now);  // back on the first tie
  EXPECT_EQ(h.p.restarts(), 0);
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
