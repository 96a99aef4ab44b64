// Where the virtual display's picture goes in the window: 4:3 aspect
// correction, integer scaling, and the size the window opens at.
#pragma once

namespace host::sdl {

enum class Scaler { kSharp, kNearest };

struct ViewSettings {
  bool aspect = true;     // show every mode at 4:3, as a monitor does
  bool integer = false;   // whole multiples of the source pixels only
  Scaler scaler = Scaler::kSharp;
};

// ZTG_ASPECT=0 turns aspect correction off, ZTG_INTEGER_SCALE=1 turns
// integer scaling on, ZTG_SCALE=nearest|sharp picks the scaler.
ViewSettings ViewSettingsFromEnvironment();

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

// The picture of a src_w x src_h frame in an out_w x out_h drawable,
// centred.
Rect Place(int src_w, int src_h, int out_w, int out_h, const ViewSettings& view);

// The window's first size: the 720 x 400 text picture as shown, at the
// largest whole multiple that fits the usable desktop area (with room
// for the window's frame), smaller than one only on a tiny desktop.
void InitialWindowSize(const ViewSettings& view, int desk_w, int desk_h, int* w, int* h);

}  // namespace host::sdl
