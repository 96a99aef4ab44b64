/*
 * Renders the screen once, then tries numbered names until one is unused and writes the PNG there.
 */
#include "host/screenshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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
  for (int n = 1; n <= 9999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "-%04d.png", n);
    const std::string path = folder + "/" + stem + name;
    // lstat does not follow links, so even a dangling symlink counts as taken and is not written
    // through.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) continue;  // taken: the next number
    if (!WritePng(frame, path, &why)) return {};
    return path;
  }
  why = "no free name in " + folder;
  return {};
}

}  // namespace host
