/*
 * Decides when SDL's events need pumping, and sleeps on the X connection's descriptor until input
 * or a deadline.
 */
#include "host/sdl/event_gate.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

namespace host::sdl {

void EventGate::Watch(SDL_Window* window) {
  display_ = nullptr;
  // Stays -1 on other drivers, where WaitUntil sleeps and then pumps instead of polling.
  fd_ = -1;
#if defined(SDL_VIDEO_DRIVER_X11) && defined(ZTG_HAVE_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  display_ = info.info.x11.display;
  fd_ = ConnectionNumber(info.info.x11.display);
#else
  (void)window;
#endif
}

bool EventGate::Queued(int64_t wall_ns) {
  if (wall_ns - last_ >= kMaxGapNs) return true;
  if (!used_) return false;
  // WaitUntil sets this again after each pump, so an untouched connection is not examined twice.
  used_ = false;
  if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return true;
#if defined(SDL_VIDEO_DRIVER_X11) && defined(ZTG_HAVE_X11)
  return XEventsQueued(static_cast<Display*>(display_), QueuedAlready) > 0;
#else
  return false;
#endif
}

bool EventGate::Input(int64_t due_ns) {
  pollfd p{fd_, POLLIN, 0};
  for (;;) {
    // Worked out anew after an interrupting signal, so signals do not lengthen the wait. A due
    // time already past gives zero, which still polls once.
    const int64_t left = std::max<int64_t>(0, due_ns - WallNs());
    const timespec wait{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
    const int r = ppoll(&p, 1, &wait, nullptr);
    if (r >= 0) return r > 0;
    if (errno != EINTR) {  // no waiting on the connection: sleep instead
      SleepUntilWall(due_ns);
      return false;
    }
  }
}

}  // namespace host::sdl
