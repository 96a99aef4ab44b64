/*
 * Turns key events into down and up calls on the sink, with held_ recording which keys are down. A
 * pressed key stays until its release arrives, while a struck key carries a deadline, so Expire
 * has to be called regularly to let it go. Modifiers are counted across overlapping struck keys.
 */
#include "host/term/keys.h"

#include <vector>

namespace host::term {
namespace {

constexpr struct {
  uint8_t bit;
  uint16_t key;
} kModKeys[] = {{kShift, 0x2A}, {kCtrl, 0x1D}, {kAlt, 0x38}};

}  // namespace

void KeyFeeder::Down(uint16_t key) { sink_(key, true); }
void KeyFeeder::Up(uint16_t key) { sink_(key, false); }

void KeyFeeder::ModsDown(uint8_t mods) {
  for (const auto& m : kModKeys) {
    // Two struck keys may share Shift: it goes down with the first and comes up in ModsUp when the
    // count is back to 0.
    if ((mods & m.bit) && mod_count_[m.key]++ == 0) Down(m.key);
  }
}

void KeyFeeder::ModsUp(uint8_t mods) {
  for (const auto& m : kModKeys) {
    if ((mods & m.bit) && --mod_count_[m.key] == 0) Up(m.key);
  }
}

void KeyFeeder::Apply(const InputEvent& e, int64_t now) {
  if (e.kind != InputEvent::kKey || e.key == 0) return;
  auto it = held_.find(e.key);
  switch (e.action) {
    case InputEvent::kPress:
    case InputEvent::kRepeat:  // the virtual keyboard repeats by itself
      if (it == held_.end()) {
        held_[e.key] = Held{};
        Down(e.key);
      }
      break;
    case InputEvent::kRelease:
      if (it != held_.end()) {
        if (it->second.struck) ModsUp(it->second.mods);
        held_.erase(it);
        Up(e.key);
      }
      break;
    case InputEvent::kTap:
      // Struck at 0 and seen again at 30 ms, the key stays down until 130 ms; seen again at 2 ms,
      // it goes up and down once more.
      if (it != held_.end() && it->second.struck && now - it->second.last >= kSameBatchNs) {
        it->second.until = now + kRepeatHoldNs;  // the terminal's repeat
        it->second.last = now;
        break;
      }
      if (it != held_.end()) {  // typed again at once: let go first
        if (it->second.struck) ModsUp(it->second.mods);
        held_.erase(it);
        Up(e.key);
      }
      ModsDown(e.mods);
      held_[e.key] = Held{true, now + kTapHoldNs, now, e.mods};
      Down(e.key);
      break;
  }
}

void KeyFeeder::Expire(int64_t now) {
  // Collected first, since erasing inside the loop would invalidate its iterator.
  std::vector<uint16_t> done;
  for (const auto& [key, h] : held_) {
    if (h.struck && now >= h.until) done.push_back(key);
  }
  for (uint16_t key : done) {
    const uint8_t mods = held_[key].mods;
    held_.erase(key);
    Up(key);
    ModsUp(mods);
  }
}

void KeyFeeder::ReleaseAll() {
  std::vector<std::pair<uint16_t, Held>> all(held_.begin(), held_.end());
  held_.clear();
  for (const auto& [key, h] : all) {
    Up(key);
    if (h.struck) ModsUp(h.mods);
  }
}

}  // namespace host::term
