// Whether a retrace needs SDL's event pump. On X11 the pump flushes and
// reads the connection and walks SDL's own bookkeeping at every call; a
// waiting reader sends nothing for seconds on end. The gate looks at the
// connection itself (events Xlib has read, bytes on the socket) and SDL's
// queue, and lets the pump run when anything is there, and at least every
// kMaxGapNs for what SDL does on its own time.
#pragma once
#include <SDL2/SDL_video.h>

#include <cstdint>

namespace host::sdl {

class EventGate {
 public:
  static constexpr int64_t kMaxGapNs = 250'000'000;
  // Watches the window's X connection; on other video drivers every
  // retrace pumps.
  void Watch(SDL_Window* window);
  bool ShouldPump(int64_t wall_ns);

 private:
  void* display_ = nullptr;  // Display*
  int fd_ = -1;
  int64_t last_ = 0;
};

}  // namespace host::sdl
