/*
 * Feeds a KeyFeeder made-up key events with explicit nanosecond times and checks which keys it
 * reports down and up, and in what order. No real clock runs: a test moves time on by the times it
 * passes to Apply and Expire. Struck keys must be let go by the feeder itself, while reported
 * presses stay down until their release or a loss of focus.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/term/keys.h"
#include "vpc/keyboard.h"

namespace {

using host::term::InputEvent;
using host::term::KeyFeeder;

constexpr int64_t kMs = 1'000'000;
// This is 0xE050, decimal 57424, the number the logs below show.
constexpr uint16_t kDown = vpc::kExtended | 0x50;

// The callback holds this Log's address, so a Log must stay where it was built; copying one would
// leave the copy's feeder writing to the first.
struct Log {
  std::vector<std::string> seen;
  KeyFeeder feeder{[this](uint16_t key, bool down) { seen.push_back((down ? "+" : "-") + std::to_string(key)); }};
};

InputEvent Key(uint16_t key, InputEvent::Action a, uint8_t mods = 0) {
  InputEvent e;
  e.kind = InputEvent::kKey;
  e.key = key;
  e.action = a;
  e.mods = mods;
  return e;
}

TEST(KeyFeeder, AStruckKeyIsHeldBrieflyThenLetGo) {
  Log log;
  log.feeder.Apply(Key(kDown, InputEvent::kTap), 0);
  // One nanosecond short of the hold the key must still be down; at exactly kTapHoldNs it goes up.
  log.feeder.Expire(KeyFeeder::kTapHoldNs - 1);
  EXPECT_EQ(log.seen, (std::vector<std::string>{"+57424"}));
  log.feeder.Expire(KeyFeeder::kTapHoldNs);
  EXPECT_EQ(log.seen, (std::vector<std::string>{"+57424", "-57424"}));
}

TEST(KeyFeeder, TheTerminalsRepeatKeepsTheKeyDownUntilItStops) {
  // Struck at 0, the terminal's repeat from 500 ms every 33 ms to 1490 ms.
  std::vector<int64_t> taps = {0};
  for (int64_t t = 500; t <= 1490; t += 33) taps.push_back(t);
  std::vector<std::pair<int64_t, bool>> changes;
  int64_t now = 0;
  KeyFeeder feeder([&](uint16_t, bool down) { changes.emplace_back(now / kMs, down); });
  size_t next = 0;
  // Taps are applied before Expire at each millisecond, and the callback reads now by reference,
  // so every change carries the simulated time it happened at.
  for (now = 0; now <= 2000 * kMs; now += kMs) {
    while (next < taps.size() && taps[next] * kMs == now) feeder.Apply(Key(kDown, InputEvent::kTap), now), ++next;
    feeder.Expire(now);
  }
  // Down for the stroke, down again with the repeat and up only once the
  // repeat has stopped.
  const int64_t last = taps.back();
  const std::vector<std::pair<int64_t, bool>> want = {
      {0, true}, {KeyFeeder::kTapHoldNs / kMs, false}, {500, true}, {last + KeyFeeder::kRepeatHoldNs / kMs, false}};
  EXPECT_EQ(changes, want);
}

TEST(KeyFeeder, TheSameKeySentTwiceAtOnceIsTypedTwice) {
  Log log;
  log.feeder.Apply(Key(0x18, InputEvent::kTap), 0);
  // Without an up between the two strokes the second down would be no change, and one "o" would be
  // lost.
  log.feeder.Apply(Key(0x18, InputEvent::kTap), 0);  // "oo" pasted
  log.feeder.Expire(100 * kMs);
  EXPECT_EQ(log.seen, (std::vector<std::string>{"+24", "-24", "+24", "-24"}));
}

TEST(KeyFeeder, ModifiersOfAStrokeAreHeldAroundIt) {
  Log log;
  log.feeder.Apply(Key(0x1E, InputEvent::kTap, host::term::kShift | host::term::kCtrl), 0);  // Ctrl+Shift+A
  log.feeder.Apply(Key(0x30, InputEvent::kTap, host::term::kShift), 10 * kMs);             // Shift+B meanwhile
  log.feeder.Expire(65 * kMs);  // A's time is up; Shift stays for B
  log.feeder.Expire(200 * kMs);
  // In decimal, 42 is Shift, 29 Ctrl, 30 A and 48 B. Shift goes down once though both strokes ask
  // for it, and comes up only after B.
  EXPECT_EQ(log.seen, (std::vector<std::string>{"+42", "+29", "+30", "+48", "-30", "-29", "-48", "-42"}));
}

TEST(KeyFeeder, ReportedPressesAndReleasesPassStraightThrough) {
  Log log;
  log.feeder.Apply(Key(0x2A, InputEvent::kPress), 0);
  log.feeder.Apply(Key(kDown, InputEvent::kPress), 0);
  log.feeder.Apply(Key(kDown, InputEvent::kRepeat), 600 * kMs);  // the virtual keyboard repeats by itself
  log.feeder.Expire(5000 * kMs);                                   // never let go by time
  log.feeder.Apply(Key(kDown, InputEvent::kRelease), 5000 * kMs);
  log.feeder.Apply(Key(0x2A, InputEvent::kRelease), 5000 * kMs);
  log.feeder.Apply(Key(0x2A, InputEvent::kRelease), 5000 * kMs);  // a stray release: nothing
  EXPECT_EQ(log.seen, (std::vector<std::string>{"+42", "+57424", "-57424", "-42"}));
}

TEST(KeyFeeder, LosingTheFocusLetsGoOfEverything) {
  Log log;
  log.feeder.Apply(Key(0x2A, InputEvent::kPress), 0);
  log.feeder.Apply(Key(0x1E, InputEvent::kTap, host::term::kCtrl), 0);
  log.feeder.ReleaseAll();
  EXPECT_FALSE(log.feeder.AnyHeld());
  log.feeder.Expire(kMs * 1000);
  // Shift, Ctrl and A each go down and up once; the late Expire must not release the tapped keys a
  // second time.
  EXPECT_EQ(log.seen.size(), 6u);  // three down, three up
}

}  // namespace
