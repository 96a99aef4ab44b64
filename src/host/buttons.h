// Mouse buttons from a front-end into the virtual driver. A press and its
// release that arrive together (a quick click, a touchpad tap, both events
// in one poll) would come and go before the program looks at the button:
// the release waits until the button has been down for kMinHoldNs of
// virtual time, so the click counts.
#pragma once
#include <array>
#include <cstdint>

namespace host {

class ButtonFeeder {
 public:
  static constexpr int64_t kMinHoldNs = 50'000'000;

  // A button (0 left, 1 right, 2 middle) went down or up at virtual time now.
  void Set(int button, bool down, int64_t now_ns);
  // Delivers the releases that have waited long enough; at every retrace.
  void Tick(int64_t now_ns);

 private:
  void Release(int button);
  std::array<int64_t, 3> down_at_{-1, -1, -1};
  std::array<bool, 3> release_waiting_{};
};

}  // namespace host
