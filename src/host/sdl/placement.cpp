/*
 * Computes where the picture sits in the window, by arithmetic on sizes alone, with the settings
 * read from the environment. Place tries whole factors when asked to and otherwise leaves the
 * scaling to Fit. InitialWindowSize applies the same shapes to a 720 x 400 picture within nine
 * tenths of the desktop.
 */
#include "host/sdl/placement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace host::sdl {
namespace {

// Unset or empty keeps the fallback; the four words for off are matched in lower case only.
bool EnvFlag(const char* name, bool fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  const std::string s = v;
  return !(s == "0" || s == "no" || s == "off" || s == "false");
}

// The shown size of a frame: with aspect correction the height is three
// quarters of the width.
void Shown(int src_w, int src_h, bool aspect, double* w, double* h) {
  *w = src_w;
  *h = aspect ? src_w * 3.0 / 4.0 : src_h;
}

Rect Centre(int w, int h, int out_w, int out_h) { return {(out_w - w) / 2, (out_h - h) / 2, w, h}; }

Rect Fit(int src_w, int src_h, int out_w, int out_h, bool aspect) {
  double sw, sh;
  Shown(src_w, src_h, aspect, &sw, &sh);
  // The smaller ratio keeps both sides inside: 720 x 400 shown as 720 x 540 in 1920 x 1080 gets 2,
  // giving 1440 x 1080 at x = 240.
  const double s = std::min(out_w / sw, out_h / sh);
  return Centre(std::max(1, static_cast<int>(std::lround(sw * s))), std::max(1, static_cast<int>(std::lround(sh * s))),
                out_w, out_h);
}

}  // namespace

ViewSettings ViewSettingsFromEnvironment() {
  ViewSettings v;
  v.aspect = EnvFlag("ZTG_ASPECT", true);
  v.integer = EnvFlag("ZTG_INTEGER_SCALE", false);
  const char* s = std::getenv("ZTG_SCALE");
  if (s && std::string(s) == "nearest") v.scaler = Scaler::kNearest;
  return v;
}

Rect Place(int src_w, int src_h, int out_w, int out_h, const ViewSettings& view) {
  if (src_w <= 0 || src_h <= 0 || out_w <= 0 || out_h <= 0) return {};
  if (!view.integer) return Fit(src_w, src_h, out_w, out_h, view.aspect);
  // Whole factors across and down; with aspect correction the factor down
  // is the one closest to the 4:3 shape.
  const double down_per_across = view.aspect ? (src_w * 3.0) / (src_h * 4.0) : 1.0;
  // For 320 x 200 at 4:3 in 1920 x 1200, down_per_across is 1.2: kx = 6 gives ky = 7, too tall at
  // 1400; kx = 5 gives ky = 6, which fits as 1600 x 1200.
  for (int kx = out_w / src_w; kx >= 1; --kx) {
    const int ky = std::max(1, static_cast<int>(std::lround(kx * down_per_across)));
    if (ky * src_h <= out_h) return Centre(kx * src_w, ky * src_h, out_w, out_h);
  }
  return Fit(src_w, src_h, out_w, out_h, view.aspect);
}

void InitialWindowSize(const ViewSettings& view, int desk_w, int desk_h, int* w, int* h) {
  const int room_w = desk_w * 9 / 10, room_h = desk_h * 9 / 10;
  double sw, sh;
  Shown(720, 400, view.aspect, &sw, &sh);
  if (view.integer) {
    const Rect r = Place(720, 400, room_w, room_h, view);
    *w = r.w, *h = r.h;
    return;
  }
  // The cast drops the fraction: a 1920 x 1080 desktop leaves 1728 x 972, the ratio 1.8 becomes 1,
  // and the window opens at 720 x 540.
  const int k = static_cast<int>(std::min(room_w / sw, room_h / sh));
  if (k >= 1) {
    *w = static_cast<int>(sw * k), *h = static_cast<int>(sh * k);
    return;
  }
  const Rect r = Fit(720, 400, room_w, room_h, view.aspect);
  *w = r.w, *h = r.h;
}

}  // namespace host::sdl
