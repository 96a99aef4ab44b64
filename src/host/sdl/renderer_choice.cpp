/*
 * Gathers facts about the video driver, SDL's render drivers and the GPU's device nodes, then
 * reduces them to a yes or no. FactsFor does the probing, and HardwareRendererLikely judges the
 * resulting struct without touching the system. The window serves only to reach the X server's
 * list of extensions.
 */
#include "host/sdl/renderer_choice.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace host::sdl {
namespace {

// Really opens the node, so a device that exists but is closed to this user does not count.
bool CanOpen(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// A DRM render node or NVIDIA's control device.
bool GpuDevice() {
  if (DIR* d = opendir("/dev/dri")) {
    bool found = false;
    while (dirent* e = readdir(d)) {
      if (std::strncmp(e->d_name, "renderD", 7) == 0 && CanOpen(std::string("/dev/dri/") + e->d_name)) {
        found = true;
        break;
      }
    }
    closedir(d);
    if (found) return true;
  }
  return CanOpen("/dev/nvidiactl");
}

bool XDirectRendering(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(ZTG_HAVE_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  int op, ev, err;
  // One of these extensions is enough; the codes XQueryExtension fills in are not used.
  for (const char* ext : {"DRI3", "DRI2", "NV-GLX"}) {
    if (XQueryExtension(info.info.x11.display, ext, &op, &ev, &err)) return true;
  }
#else
  (void)window;
#endif
  return false;
}

}  // namespace

bool HardwareRendererLikely(const DisplayFacts& f) {
  if (!f.accelerated_driver || !f.gpu_device) return false;
  if (f.video_driver == "x11") return f.x_direct;
  return true;
}

DisplayFacts FactsFor(SDL_Window* window) {
  DisplayFacts f;
  const char* driver = SDL_GetCurrentVideoDriver();
  f.video_driver = driver ? driver : "";
  for (int i = 0, n = SDL_GetNumRenderDrivers(); i < n; ++i) {
    SDL_RendererInfo info{};
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && (info.flags & SDL_RENDERER_ACCELERATED)) f.accelerated_driver = true;
  }
  f.gpu_device = GpuDevice();
  // Asked only where the answer matters: without a GPU the verdict is already no, and other video
  // drivers do not consult x_direct.
  if (f.video_driver == "x11" && f.gpu_device) f.x_direct = XDirectRendering(window);
  return f;
}

}  // namespace host::sdl
