// Whether a window's picture should go through a hardware renderer, decided
// from what the machine and the display offer, before any renderer (and
// with it a GL library) is loaded.
#pragma once
#include <SDL2/SDL_video.h>

#include <string>

namespace host::sdl {

// The facts the choice rests on.
struct DisplayFacts {
  std::string video_driver;  // SDL's: x11, wayland, kmsdrm, ...
  bool gpu_device = false;   // a GPU device node this process can open
  bool x_direct = false;     // the X server offers direct rendering (DRI2/DRI3, NVIDIA's GLX)
  bool accelerated_driver = false;  // SDL lists a render driver that is not software
};

// True when a hardware renderer would run on a GPU: the window system
// reaches one (an X server without direct rendering, as a virtual one, has
// Mesa rasterise on the processor).
bool HardwareRendererLikely(const DisplayFacts& facts);

// The facts for this window.
DisplayFacts FactsFor(SDL_Window* window);
inline bool HardwareRendererLikely(SDL_Window* window) { return HardwareRendererLikely(FactsFor(window)); }

}  // namespace host::sdl
