/*
 * Keeps key and mouse state up to date from interrupts, for the main loops to read in Run().input.
 * The keyboard handler notes held keys and the Pause key, then passes every code on to the saved
 * vector, so SaveKeyboardVector has to run before InstallKeyboardHandler. MouseStart looks for a
 * driver and hooks the event handler, which records buttons and adds up motion until
 * ClearMouseEvents.
 */
#include "mag/screen/input.h"

#include "mag/shell/exitpath.h"
#include "mag/shell/run.h"
#include "vpc/interrupts.h"
#include "vpc/mouse.h"
#include "vpc/ports.h"

namespace mag {
namespace {

InputState& Input() { return Run().input; }

void KeyboardHandler(vpc::Regs& r) {
  const uint8_t code = vpc::inp(0x60);
  // Bit 7 marks a release: C8 is key 48 let go and clears the flag for Up.
  const uint8_t key = code & 0x7F;
  for (int i = 0; i < kHeldKeyCount; ++i) {
    if (kHeldKeyScans[i] == key) Input().held_keys[i] = (code & 0x80) ? 0 : 1;
  }
  // The Pause key sends E1 1D 45 E1 9D C5 in one go and no release later, so the flags follow that
  // sequence and C5 completes it.
  uint8_t* s = Input().pause_sequence;
  switch (code) {
    case 0xE1:
      if (!s[0]) s[0] = 1; else s[3] = 1;
      break;
    case 0x1D: if (s[0]) s[1] = 1; break;
    case 0x45: if (s[1]) s[2] = 1; break;
    case 0x9D: if (s[3]) s[4] = 1; break;
    case 0xC5:
      if (s[4]) {
        for (int i = 0; i < 5; ++i) s[i] = 0;
        Input().paused = true;
      }
      break;
    default: break;
  }
  if (!(code & 0x80)) {
    // A key press ends the pause, except for shift and lock keys; 1D and 45 also occur within the
    // Pause key's own codes.
    switch (code) {
      case 0x1D: case 0x2A: case 0x36: case 0x38: case 0x3A: case 0x45: case 0x46: break;
      default: Input().paused = false;
    }
  }
  vpc::CallFar(Input().saved_keyboard, r);
}

void MouseEventHandler(vpc::Regs& r) {
  const uint16_t events = r.ax;
  if (events & 0x02) {
    Input().MouseState.leftDown = true;
    vpc::Regs q;
    q.ax = 5;
    q.bx = 0;
    vpc::Int33(q);
    Input().MouseState.pressX = static_cast<int16_t>(q.cx);
    Input().MouseState.pressY = static_cast<int16_t>(q.dx);
  }
  if (events & 0x04) Input().MouseState.leftDown = false;
  if (events & 0x08) {
    Input().MouseState.rightDown = true;
    vpc::Regs q;
    q.ax = 5;
    q.bx = 1;
    vpc::Int33(q);
  }
  if (events & 0x10) Input().MouseState.rightDown = false;
  if (events & 0x01) {
    Input().MouseState.showRequest = true;
    const auto x = static_cast<int16_t>(r.si), y = static_cast<int16_t>(r.di);
    InputState& in = Input();
    // The driver reports running counters, so the difference is added: from 100 to 90 adds -10.
    // The 16-bit cast keeps this right when a counter wraps from 32767 to -32768, which adds 1.
    in.MouseState.motionX = static_cast<int16_t>(in.MouseState.motionX + (x - in.last_counter_x));
    in.MouseState.motionY = static_cast<int16_t>(in.MouseState.motionY + (y - in.last_counter_y));
    in.last_counter_x = x;
    in.last_counter_y = y;
  }
}

void MouseExit() {
  if (!Input().MouseState.present) return;
  vpc::Regs r;
  r.ax = 0x21;
  vpc::Int33(r);
}

void MouseCall(uint16_t function, uint16_t cx = 0, uint16_t dx = 0) {
  vpc::Regs r;
  r.ax = function;
  r.cx = cx;
  r.dx = dx;
  vpc::Int33(r);
}

}  // namespace

void SaveKeyboardVector() { Input().saved_keyboard = vpc::GetIntVec(0x09); }

void RestoreKeyboardVector() { vpc::SetIntVec(0x09, Input().saved_keyboard); }

void InstallKeyboardHandler() {
  for (uint8_t& f : Input().held_keys) f = 0;
  vpc::SetIntVec(0x09, vpc::PlaceCode(KeyboardHandler));
}

void MouseStart() {
  vpc::Regs r;
  r.ax = 0;
  vpc::Int33(r);
  Input().MouseState.present = r.ax == 0xFFFF;
  if (!Input().MouseState.present) return;
  Input().last_counter_x = Input().last_counter_y = 0;  // the reset zeroed the driver's counters
  AddExitRoutine(MouseExit);
  // Old events are cleared before the handler is hooked, so none that it records is lost.
  ClearMouseEvents();
  const vpc::FarPtr handler = vpc::PlaceCode(MouseEventHandler);
  vpc::Regs e;
  e.ax = 0x0C;
  e.cx = 0x7F;
  e.es = handler.seg;
  e.dx = handler.off;
  vpc::Int33(e);
  Input().MouseState.showRequest = true;
}

void ClearMouseEvents() {
  Input().MouseState.motionX = Input().MouseState.motionY = 0;
  Input().MouseState.leftDown = Input().MouseState.rightDown = false;
}

void ShowPointer() {
  if (!Input().MouseState.present) return;
  MouseCall(1);
  Input().MouseState.pointerVisible = true;
}

void HidePointer() {
  // The driver counts hide calls, so a second one would need two shows to undo.
  if (!Input().MouseState.present || !Input().MouseState.pointerVisible) return;
  MouseCall(2);
  Input().MouseState.pointerVisible = false;
}

void CentrePointer() { MouseCall(4, 320, 100); }

}  // namespace mag
