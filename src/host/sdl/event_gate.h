// When a retrace needs SDL's event pump, and the wait for the retrace's
// due time. On X11 the pump flushes and reads the connection and walks
// SDL's own bookkeeping at every call; a waiting reader sends nothing for
// seconds on end. So the retrace waits on the connection itself until its
// due time, and the pump runs when input arrives, when Xlib or SDL already
// hold events, and at least every kMaxGapNs for what SDL does on its own
// time. Input is thus handled as it comes during the wait, at the same
// virtual time as before (the virtual PC stands still until the retrace
// returns).
#pragma once
#include <SDL2/SDL_video.h>

#include <cstdint>

#include "host/pacing.h"

namespace host::sdl {

class EventGate {
 public:
  static constexpr int64_t kMaxGapNs = 250'000'000;
  // Wakes by input within one wait before the rest of it is slept
  // through: a connection that stays readable cannot keep it spinning.
  static constexpr int kMaxWakes = 16;
  // Watches the window's X connection; on other video drivers the wait
  // is a plain sleep and every retrace pumps.
  void Watch(SDL_Window* window);
  // Waits until the monotonic clock reads due_ns, calling pump for events
  // already queued and for input as it arrives (on other drivers: once,
  // after the sleep). pump returns whether it handled any event; with
  // cut_short the first that does ends the wait, and WaitUntil returns
  // true.
  template <class Pump>
  bool WaitUntil(int64_t due_ns, Pump&& pump, bool cut_short = false);
  // Input wakes a wait as it comes (else it is seen after the sleep).
  bool WakesOnInput() const { return fd_ >= 0; }
  // The connection was used outside the pump (a frame presented): Xlib
  // may hold events it read on the way, which the socket no longer shows.
  void Used() { used_ = true; }

 private:
  // Events already read (by Xlib or SDL), or the pump is overdue.
  bool Queued(int64_t wall_ns);
  // Waits on the connection up to due_ns (at least looks at it once);
  // true when input arrived.
  bool Input(int64_t due_ns);
  void* display_ = nullptr;  // Display*
  int fd_ = -1;
  int64_t last_ = 0;
  // Events can wait in Xlib's or SDL's queue only after a call that
  // touched the connection: the pump and the handling of its events, or
  // what Used reports.
  bool used_ = true;
};

template <class Pump>
bool EventGate::WaitUntil(int64_t due_ns, Pump&& pump, bool cut_short) {
  if (fd_ < 0) {
    SleepUntilWall(due_ns);
    pump();
    return false;
  }
  const int64_t wall = WallNs();
  if (Queued(wall)) {
    last_ = wall;
    const bool handled = pump();
    used_ = true;
    if (handled && cut_short) return true;
  }
  for (int wakes = 0; Input(due_ns); ++wakes) {
    last_ = WallNs();
    const bool handled = pump();
    used_ = true;
    if (handled && cut_short) return true;
    if (wakes + 1 == kMaxWakes) {
      SleepUntilWall(due_ns);
      return false;
    }
  }
  return false;
}

}  // namespace host::sdl
