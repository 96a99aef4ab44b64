#include "host/sdl/event_gate.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <poll.h>

namespace host::sdl {

void EventGate::Watch(SDL_Window* window) {
  display_ = nullptr;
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

bool EventGate::ShouldPump(int64_t wall_ns) {
  bool pump = fd_ < 0 || wall_ns - last_ >= kMaxGapNs || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
#if defined(SDL_VIDEO_DRIVER_X11) && defined(ZTG_HAVE_X11)
  if (!pump) pump = XEventsQueued(static_cast<Display*>(display_), QueuedAlready) > 0;
#endif
  if (!pump) {
    pollfd p{fd_, POLLIN, 0};
    pump = poll(&p, 1, 0) != 0;
  }
  if (pump) last_ = wall_ns;
  return pump;
}

}  // namespace host::sdl
