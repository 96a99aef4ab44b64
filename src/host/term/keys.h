// Keys from the terminal into the virtual keyboard. With the kitty
// protocol presses and releases pass straight through. Other terminals
// only send a key again while it is held (their own repeat), so a struck
// key is held briefly and let go unless a repeat keeps it down: holding a
// key holds it here, and letting go lets go shortly after.
#pragma once
#include <cstdint>
#include <functional>
#include <map>

#include "host/term/input.h"

namespace host::term {

class KeyFeeder {
 public:
  // How long a struck key stays down, and how long a repeat keeps it down.
  static constexpr int64_t kTapHoldNs = 60'000'000;
  static constexpr int64_t kRepeatHoldNs = 100'000'000;
  // The same key struck again sooner than this is typed again (pasted or
  // sent together), not a repeat.
  static constexpr int64_t kSameBatchNs = 5'000'000;

  using Sink = std::function<void(uint16_t key, bool down)>;
  explicit KeyFeeder(Sink sink) : sink_(std::move(sink)) {}

  void Apply(const InputEvent& e, int64_t wall_ns);
  // Lets go of the struck keys whose time is up.
  void Expire(int64_t wall_ns);
  void ReleaseAll();
  bool AnyHeld() const { return !held_.empty(); }

 private:
  struct Held {
    bool struck = false;   // held for a keystroke, let go by time
    int64_t until = 0;
    int64_t last = 0;      // last keystroke seen
    uint8_t mods = 0;
  };
  void Down(uint16_t key);
  void Up(uint16_t key);
  void ModsDown(uint8_t mods);
  void ModsUp(uint8_t mods);

  Sink sink_;
  std::map<uint16_t, Held> held_;
  std::map<uint16_t, int> mod_count_;  // struck keys holding each modifier
};

}  // namespace host::term
