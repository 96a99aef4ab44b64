#include <unistd.h>

#include <cstdlib>

#include "host/host.h"

namespace host {

std::string ChooseHost(const vpc::Profile& profile) {
  if (!profile.host.empty()) return profile.host;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display && *display) || (wayland && *wayland)) return "sdl";
  if (isatty(STDOUT_FILENO) && isatty(STDIN_FILENO)) return "term";
  return "headless";
}

}  // namespace host
