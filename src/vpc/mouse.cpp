/*
 * Turns host mouse input into driver state and serves that state to the program through interrupt
 * 33h. Host calls only queue an event and raise IRQ 12; the interrupt handler drains the queue,
 * moves the pointer, counts button changes and calls the program's handler. A host movement
 * therefore shows in the position only once the interrupt has run. The position is kept in full
 * and rounded to character cells only where it is reported.
 */
#include "vpc/mouse.h"

#include <algorithm>

#include "vpc/machine.h"
#include "vpc/machine_state.h"
#include "vpc/memory.h"
#include "vpc/ports.h"

namespace vpc {
namespace {

MouseDriver& Driver() { return CurrentMachine().mouse.driver; }
std::deque<MouseEvent>& Events() { return CurrentMachine().mouse.events; }

constexpr int kIrq = 12;
constexpr uint8_t kVector = 0x74;

bool TextMode() { return PeekB(0x40, 0x49) <= 3 || PeekB(0x40, 0x49) == 7; }
// Rounds down to a cell of eight units in text modes: 13 gives 8.
int Snap(int v) { return TextMode() ? v & ~7 : v; }

void Clamp() {
  Driver().x = std::clamp(Driver().x, Driver().min_x, Driver().max_x);
  Driver().y = std::clamp(Driver().y, Driver().min_y, Driver().max_y);
}

void Post(const MouseEvent& e) {
  // Queued before the interrupt is raised, so the handler finds the event however soon it runs.
  Events().push_back(e);
  RaiseIrq(kIrq);
}

// The driver's interrupt handler: applies the events and calls the
// program's event handler for those it asked for.
void MouseInterrupt(Regs&) {
  // One interrupt may take several events; a later one that finds the queue empty only
  // acknowledges itself. Each event is removed before the program's handler is called.
  while (!Events().empty()) {
    const MouseEvent e = Events().front();
    Events().pop_front();
    uint16_t cond = 0;
    if (e.absolute || e.dx || e.dy) {
      if (e.absolute) {
        const int dx = e.x - Driver().x, dy = e.y - Driver().y;
        Driver().mickey_x = static_cast<int16_t>(Driver().mickey_x + dx);
        // A vertical unit is worth two mickeys, so a jump of 5 units down counts as 10.
        Driver().mickey_y = static_cast<int16_t>(Driver().mickey_y + dy * 2);
        Driver().x = e.x;
        Driver().y = e.y;
      } else {
        Driver().mickey_x = static_cast<int16_t>(Driver().mickey_x + e.dx);
        Driver().mickey_y = static_cast<int16_t>(Driver().mickey_y + e.dy);
        Driver().x += e.dx;
        // Two mickeys make one vertical unit, and the odd one is carried in frac_y: 3 mickeys move
        // 1 and leave 1, then 1 more moves another unit. Division truncates toward zero, so the
        // carry keeps its sign when moving up.
        const int half = Driver().frac_y + e.dy;
        Driver().y += half / 2;
        Driver().frac_y = half % 2;
      }
      Clamp();
      cond |= 1;
    }
    if (e.button >= 0 && e.button < 3) {
      const int b = e.button;
      const bool was = (Driver().buttons >> b) & 1;
      // Only a change of state counts; a repeated press or release sets no condition bit.
      if (e.down && !was) {
        Driver().buttons |= 1 << b;
        ++Driver().press_count[b];
        Driver().press_x[b] = Snap(Driver().x);
        Driver().press_y[b] = Snap(Driver().y);
        cond |= static_cast<uint16_t>(b == 0 ? 0x02 : b == 1 ? 0x08 : 0x20);
      } else if (!e.down && was) {
        Driver().buttons &= ~(1 << b);
        ++Driver().release_count[b];
        Driver().release_x[b] = Snap(Driver().x);
        Driver().release_y[b] = Snap(Driver().y);
        cond |= static_cast<uint16_t>(b == 0 ? 0x04 : b == 1 ? 0x10 : 0x40);
      }
    }
    // The mask decides whether to call, but the handler gets all condition bits of the event in
    // AX, also those it did not ask for.
    if ((cond & Driver().mask) && !(Driver().handler == FarPtr{})) {
      Regs r;
      r.ax = cond;
      r.bx = static_cast<uint16_t>(Driver().buttons);
      r.cx = static_cast<uint16_t>(Snap(Driver().x));
      r.dx = static_cast<uint16_t>(Snap(Driver().y));
      r.si = static_cast<uint16_t>(Driver().mickey_x);
      r.di = static_cast<uint16_t>(Driver().mickey_y);
      CallFar(Driver().handler, r);
    }
  }
  // IRQ 12 comes through the second interrupt controller, so both need an end of interrupt: the
  // second at A0h, the first at 20h.
  outp(0xA0, 0x20);
  outp(0x20, 0x20);
}

void ResetDriverState() {
  // Supplies the default position and ranges. The button state is left alone, so a button held
  // across a reset still reports its release.
  const MouseDriver fresh;
  Driver().x = fresh.x;
  Driver().y = fresh.y;
  Driver().frac_y = 0;
  Driver().mickey_x = Driver().mickey_y = 0;
  Driver().read_x = Driver().read_y = 0;
  Driver().show = -1;
  Driver().mask = 0;
  Driver().handler = {};
  Driver().min_x = fresh.min_x, Driver().max_x = fresh.max_x;
  Driver().min_y = fresh.min_y, Driver().max_y = fresh.max_y;
  for (int b = 0; b < 3; ++b) Driver().press_count[b] = Driver().release_count[b] = 0;
}

void MouseServices(Regs& r) {
  switch (r.ax) {
    case 0x00:  // reset
    case 0x21:  // software reset
      ResetDriverState();
      r.ax = 0xFFFF;
      r.bx = 2;
      break;
    // A counter, not a flag: after two hides from 0 it is -2 and takes two shows to bring the
    // pointer back. It never rises above 0, so extra shows are not saved up.
    case 0x01: if (Driver().show < 0) ++Driver().show; break;
    case 0x02: --Driver().show; break;
    case 0x03:
      r.bx = static_cast<uint16_t>(Driver().buttons);
      r.cx = static_cast<uint16_t>(Snap(Driver().x));
      r.dx = static_cast<uint16_t>(Snap(Driver().y));
      break;
    case 0x04:
      Driver().x = static_cast<int16_t>(r.cx);
      Driver().y = static_cast<int16_t>(r.dx);
      Clamp();
      break;
    case 0x05:
    case 0x06: {
      const int b = std::min<int>(r.bx, 2);
      // AX and BX carry both the request and the answer, so the choice and the button are taken
      // before they are overwritten.
      const bool press = r.ax == 0x05;
      r.ax = static_cast<uint16_t>(Driver().buttons);
      r.bx = press ? Driver().press_count[b] : Driver().release_count[b];
      r.cx = static_cast<uint16_t>(press ? Driver().press_x[b] : Driver().release_x[b]);
      r.dx = static_cast<uint16_t>(press ? Driver().press_y[b] : Driver().release_y[b]);
      (press ? Driver().press_count[b] : Driver().release_count[b]) = 0;
      break;
    }
    case 0x07:
      // The limits are signed and may come in either order; sorting them keeps min <= max, which
      // std::clamp requires.
      Driver().min_x = std::min<int16_t>(r.cx, r.dx);
      Driver().max_x = std::max<int16_t>(r.cx, r.dx);
      Clamp();
      break;
    case 0x08:
      Driver().min_y = std::min<int16_t>(r.cx, r.dx);
      Driver().max_y = std::max<int16_t>(r.cx, r.dx);
      Clamp();
      break;
    case 0x0B:
      // Movement since the previous call. The cast works modulo 65,536, so a counter that wraps
      // from 32767 to -32768 still gives 1.
      r.cx = static_cast<uint16_t>(Driver().mickey_x - Driver().read_x);
      r.dx = static_cast<uint16_t>(Driver().mickey_y - Driver().read_y);
      Driver().read_x = Driver().mickey_x;
      Driver().read_y = Driver().mickey_y;
      break;
    case 0x0C:
      Driver().mask = r.cx;
      Driver().handler = {r.es, r.dx};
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

bool MousePointerShown() { return CurrentProfile().mouse && Driver().show >= 0; }
int MouseX() { return Snap(Driver().x); }
int MouseY() { return Snap(Driver().y); }

void Int33(Regs& r) { Intr(0x33, r); }

void PowerOnMouse() {
  // Without a driver the vector keeps the BIOS's bare return: a reset
  // answers 0.
  if (CurrentProfile().mouse) SetIntVec(0x33, PlaceCode(MouseServices));
  SetIntVec(kVector, PlaceCode(MouseInterrupt));
}

}  // namespace vpc
