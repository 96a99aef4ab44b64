#include "host/screenshot.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/render.h"

namespace host {

std::string ScreenshotFolder() {
  const char* pictures = std::getenv("XDG_PICTURES_DIR");
  if (pictures && *pictures && access(pictures, W_OK) == 0) return pictures;
  return ".";
}

std::string SaveScreenshot(const std::string& folder, const std::string& stem, std::string& why) {
  Frame frame;
  RenderFrame(frame);
  // Written under a name of its own, then linked to the first free name:
  // link never replaces a file that is there.
  const std::string tmp = folder + "/." + stem + "-" + std::to_string(getpid()) + ".png.tmp";
  unlink(tmp.c_str());
  if (!WritePng(frame, tmp)) {
    unlink(tmp.c_str());
    why = std::string("cannot write in ") + folder;
    return {};
  }
  for (int n = 1; n <= 9999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "-%04d.png", n);
    const std::string path = folder + "/" + stem + name;
    if (link(tmp.c_str(), path.c_str()) == 0) {
      unlink(tmp.c_str());
      return path;
    }
    if (errno != EEXIST) {
      why = path + ": " + std::strerror(errno);
      break;
    }
  }
  if (why.empty()) why = "no free name in " + folder;
  unlink(tmp.c_str());
  return {};
}

}  // namespace host
