/*
 * Passes the host's mouse buttons to the virtual PC and stretches short presses: Set holds back a
 * release that comes before kMinHoldNs, and a later Tick delivers it.
 */
#include "host/buttons.h"

#include <cstddef>

#include "vpc/mouse.h"

namespace host {

void ButtonFeeder::Set(int button, bool down, int64_t now_ns) {
  if (button < 0 || button > 2) return;
  const auto b = static_cast<std::size_t>(button);
  if (down) {
    if (release_waiting_[b]) Release(button);  // a second click: the first one ends first
    vpc::MouseButton(button, true);
    down_at_[b] = now_ns;
    return;
  }
  if (down_at_[b] >= 0 && now_ns - down_at_[b] < kMinHoldNs) {
    release_waiting_[b] = true;
    return;
  }
  Release(button);
}

void ButtonFeeder::Tick(int64_t now_ns) {
  for (int button = 0; button < 3; ++button) {
    const auto b = static_cast<std::size_t>(button);
    if (release_waiting_[b] && now_ns - down_at_[b] >= kMinHoldNs) Release(button);
  }
}

void ButtonFeeder::Release(int button) {
  const auto b = static_cast<std::size_t>(button);
  release_waiting_[b] = false;
  // -1 means not pressed, so a release without a press goes through at once.
  down_at_[b] = -1;
  vpc::MouseButton(button, false);
}

}  // namespace host
