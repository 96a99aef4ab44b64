#include "vpc/mouse.h"

#include <algorithm>
#include <deque>

#include "vpc/machine.h"
#include "vpc/memory.h"
#include "vpc/ports.h"

namespace vpc {
namespace {

constexpr int kIrq = 12;
constexpr uint8_t kVector = 0x74;

struct Event {
  int dx, dy;          // mickeys
  bool absolute;
  int x, y;            // driver position for an absolute move
  int button;          // -1: no button change
  bool down;
};

struct Driver {
  int x = 320, y = 100;        // driver position (unsnapped)
  int frac_y = 0;              // half-units left over from vertical mickeys
  int16_t mickey_x = 0, mickey_y = 0;   // motion counters
  int16_t read_x = 0, read_y = 0;       // counters at the last function 0Bh
  int buttons = 0;             // bit 0 left, 1 right, 2 middle
  int show = -1;               // pointer shown when 0
  uint16_t press_count[3] = {}, release_count[3] = {};
  int press_x[3] = {}, press_y[3] = {}, release_x[3] = {}, release_y[3] = {};
  uint16_t mask = 0;
  FarPtr handler{};
  int min_x = 0, max_x = 639, min_y = 0, max_y = 199;
};

Driver g_mouse;
std::deque<Event> g_events;

bool TextMode() { return PeekB(0x40, 0x49) <= 3 || PeekB(0x40, 0x49) == 7; }
int Snap(int v) { return TextMode() ? v & ~7 : v; }

void Clamp() {
  g_mouse.x = std::clamp(g_mouse.x, g_mouse.min_x, g_mouse.max_x);
  g_mouse.y = std::clamp(g_mouse.y, g_mouse.min_y, g_mouse.max_y);
}

void Post(const Event& e) {
  g_events.push_back(e);
  RaiseIrq(kIrq);
}

// The driver's interrupt handler: applies the events and calls the
// program's event handler for those it asked for.
void MouseInterrupt(Regs&) {
  while (!g_events.empty()) {
    const Event e = g_events.front();
    g_events.pop_front();
    uint16_t cond = 0;
    if (e.absolute || e.dx || e.dy) {
      if (e.absolute) {
        const int dx = e.x - g_mouse.x, dy = e.y - g_mouse.y;
        g_mouse.mickey_x = static_cast<int16_t>(g_mouse.mickey_x + dx);
        g_mouse.mickey_y = static_cast<int16_t>(g_mouse.mickey_y + dy * 2);
        g_mouse.x = e.x;
        g_mouse.y = e.y;
      } else {
        g_mouse.mickey_x = static_cast<int16_t>(g_mouse.mickey_x + e.dx);
        g_mouse.mickey_y = static_cast<int16_t>(g_mouse.mickey_y + e.dy);
        g_mouse.x += e.dx;
        const int half = g_mouse.frac_y + e.dy;
        g_mouse.y += half / 2;
        g_mouse.frac_y = half % 2;
      }
      Clamp();
      cond |= 1;
    }
    if (e.button >= 0 && e.button < 3) {
      const int b = e.button;
      const bool was = (g_mouse.buttons >> b) & 1;
      if (e.down && !was) {
        g_mouse.buttons |= 1 << b;
        ++g_mouse.press_count[b];
        g_mouse.press_x[b] = Snap(g_mouse.x);
        g_mouse.press_y[b] = Snap(g_mouse.y);
        cond |= static_cast<uint16_t>(b == 0 ? 0x02 : b == 1 ? 0x08 : 0x20);
      } else if (!e.down && was) {
        g_mouse.buttons &= ~(1 << b);
        ++g_mouse.release_count[b];
        g_mouse.release_x[b] = Snap(g_mouse.x);
        g_mouse.release_y[b] = Snap(g_mouse.y);
        cond |= static_cast<uint16_t>(b == 0 ? 0x04 : b == 1 ? 0x10 : 0x40);
      }
    }
    if ((cond & g_mouse.mask) && !(g_mouse.handler == FarPtr{})) {
      Regs r;
      r.ax = cond;
      r.bx = static_cast<uint16_t>(g_mouse.buttons);
      r.cx = static_cast<uint16_t>(Snap(g_mouse.x));
      r.dx = static_cast<uint16_t>(Snap(g_mouse.y));
      r.si = static_cast<uint16_t>(g_mouse.mickey_x);
      r.di = static_cast<uint16_t>(g_mouse.mickey_y);
      CallFar(g_mouse.handler, r);
    }
  }
  outp(0xA0, 0x20);
  outp(0x20, 0x20);
}

void ResetDriverState() {
  const Driver fresh;
  g_mouse.x = fresh.x;
  g_mouse.y = fresh.y;
  g_mouse.frac_y = 0;
  g_mouse.mickey_x = g_mouse.mickey_y = 0;
  g_mouse.read_x = g_mouse.read_y = 0;
  g_mouse.show = -1;
  g_mouse.mask = 0;
  g_mouse.handler = {};
  g_mouse.min_x = fresh.min_x, g_mouse.max_x = fresh.max_x;
  g_mouse.min_y = fresh.min_y, g_mouse.max_y = fresh.max_y;
  for (int b = 0; b < 3; ++b) g_mouse.press_count[b] = g_mouse.release_count[b] = 0;
}

void MouseServices(Regs& r) {
  switch (r.ax) {
    case 0x00:  // reset
    case 0x21:  // software reset
      ResetDriverState();
      r.ax = 0xFFFF;
      r.bx = 2;
      break;
    case 0x01: if (g_mouse.show < 0) ++g_mouse.show; break;
    case 0x02: --g_mouse.show; break;
    case 0x03:
      r.bx = static_cast<uint16_t>(g_mouse.buttons);
      r.cx = static_cast<uint16_t>(Snap(g_mouse.x));
      r.dx = static_cast<uint16_t>(Snap(g_mouse.y));
      break;
    case 0x04:
      g_mouse.x = static_cast<int16_t>(r.cx);
      g_mouse.y = static_cast<int16_t>(r.dx);
      Clamp();
      break;
    case 0x05:
    case 0x06: {
      const int b = std::min<int>(r.bx, 2);
      const bool press = r.ax == 0x05;
      r.ax = static_cast<uint16_t>(g_mouse.buttons);
      r.bx = press ? g_mouse.press_count[b] : g_mouse.release_count[b];
      r.cx = static_cast<uint16_t>(press ? g_mouse.press_x[b] : g_mouse.release_x[b]);
      r.dx = static_cast<uint16_t>(press ? g_mouse.press_y[b] : g_mouse.release_y[b]);
      (press ? g_mouse.press_count[b] : g_mouse.release_count[b]) = 0;
      break;
    }
    case 0x07:
      g_mouse.min_x = std::min<int16_t>(r.cx, r.dx);
      g_mouse.max_x = std::max<int16_t>(r.cx, r.dx);
      Clamp();
      break;
    case 0x08:
      g_mouse.min_y = std::min<int16_t>(r.cx, r.dx);
      g_mouse.max_y = std::max<int16_t>(r.cx, r.dx);
      Clamp();
      break;
    case 0x0B:
      r.cx = static_cast<uint16_t>(g_mouse.mickey_x - g_mouse.read_x);
      r.dx = static_cast<uint16_t>(g_mouse.mickey_y - g_mouse.read_y);
      g_mouse.read_x = g_mouse.mickey_x;
      g_mouse.read_y = g_mouse.mickey_y;
      break;
    case 0x0C:
      g_mouse.mask = r.cx;
      g_mouse.handler = {r.es, r.dx};
      break;
    default: break;
  }
}

}  // namespace

void MouseMotion(int dx, int dy) {
  if (CurrentProfile().mouse && (dx || dy)) Post({dx, dy, false, 0, 0, -1, false});
}
void MouseMoveTo(int x, int y) {
  if (CurrentProfile().mouse) Post({0, 0, true, x, y, -1, false});
}
void MouseButton(int button, bool down) {
  if (CurrentProfile().mouse) Post({0, 0, false, 0, 0, button, down});
}

bool MousePointerShown() { return CurrentProfile().mouse && g_mouse.show >= 0; }
int MouseX() { return Snap(g_mouse.x); }
int MouseY() { return Snap(g_mouse.y); }

void Int33(Regs& r) { Intr(0x33, r); }

void ResetMouse() {
  g_mouse = Driver{};
  g_events.clear();
  // Without a driver the vector keeps the BIOS's bare return: a reset
  // answers 0.
  if (CurrentProfile().mouse) SetIntVec(0x33, PlaceCode(MouseServices));
  SetIntVec(kVector, PlaceCode(MouseInterrupt));
}

}  // namespace vpc
