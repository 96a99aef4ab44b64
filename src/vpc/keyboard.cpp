/*
 * Host key presses become set-1 scan code bytes, which cross to port 60h one at a time, with IRQ 1
 * raised for each. The interrupt 09h handler reads them, keeps the shift flags in the BIOS data
 * area and puts key words into the ring buffer there. Interrupt 16h takes words out of that
 * buffer, and the DOS-style reads sit on top of it. PowerOnKeyboard has to run after
 * PowerOnInterrupts, which points all 256 vectors at defaults and would overwrite the two set
 * here.
 */
#include "vpc/keyboard.h"

#include "vpc/clock.h"
#include "vpc/interrupts.h"
#include "vpc/machine_state.h"
#include "vpc/memory.h"
#include "vpc/ports.h"

namespace vpc {
namespace {

KeyboardState& Keyboard() { return CurrentMachine().keyboard; }

// One byte crosses the keyboard's serial line in about a millisecond.
constexpr int64_t kByteNs = kNsPerMs;
constexpr int64_t kTypematicDelayNs = 500 * kNsPerMs;
// Multiplying before dividing keeps the fraction in integer arithmetic: about 91.7 ms between
// repeats.
constexpr int64_t kTypematicPeriodNs = kNsPerSecond * 10 / 109;  // 10.9 a second

// Hands over one byte and schedules itself again. The run that finds the queue empty ends the
// chain, so a byte sent just after the last one still waits out its millisecond.
void Pump() {
  if (Keyboard().bytes.empty()) {
    Keyboard().pumping = false;
    return;
  }
  Keyboard().port60 = Keyboard().bytes.front();
  Keyboard().bytes.pop_front();
  Keyboard().output_full = true;
  RaiseIrq(1);
  ScheduleEvent(Now() + kByteNs, Pump);
}

// Starts Pump only when no chain is running; a second chain would deliver bytes at twice the rate.
void Send(uint8_t b) {
  Keyboard().bytes.push_back(b);
  if (!Keyboard().pumping) {
    Keyboard().pumping = true;
    ScheduleEvent(Now(), Pump);
  }
}

// The mask drops the kExtended bits, so key E048h goes out as E0 48.
void SendMake(uint16_t key) {
  if (key & kExtended) Send(0xE0);
  Send(key & 0x7F);
}

// Keeps the new event's id so that KeyUp or the next KeyDown can cancel it.
void Repeat() {
  if (Keyboard().repeat_key == 0) return;
  SendMake(Keyboard().repeat_key);
  Keyboard().repeat_event = ScheduleEvent(Now() + kTypematicPeriodNs, Repeat);
}

// --- BIOS ------------------------------------------------------------

constexpr uint16_t kBufferStart = 0x1E, kBufferEnd = 0x3E;

// Appends at the tail of the ring, whose bounds are read from 0040:0080 and 0040:0082. From tail
// 3Ch the next offset 3Eh reaches the end and wraps to 1Eh. One slot always stays free, because
// head equal to tail means empty; the 16 slots therefore hold 15 keys.
bool PushKey(uint16_t word) {
  const uint16_t tail = PeekW(0x40, 0x1C);
  uint16_t next = static_cast<uint16_t>(tail + 2);
  if (next >= PeekW(0x40, 0x82)) next = PeekW(0x40, 0x80);
  if (next == PeekW(0x40, 0x1A)) return false;  // full: the BIOS beeps and drops it
  PokeW(0x40, tail, word);
  PokeW(0x40, 0x1C, next);
  return true;
}

bool BufferEmpty() { return PeekW(0x40, 0x1A) == PeekW(0x40, 0x1C); }

// Call only when BufferEmpty is false: on an empty buffer this would return a stale word and move
// the head past the tail.
uint16_t PopKey() {
  const uint16_t head = PeekW(0x40, 0x1A);
  const uint16_t word = PeekW(0x40, head);
  uint16_t next = static_cast<uint16_t>(head + 2);
  if (next >= PeekW(0x40, 0x82)) next = PeekW(0x40, 0x80);
  PokeW(0x40, 0x1A, next);
  return word;
}

// US layout, scan codes 00h-39h: plain and shifted characters.
constexpr char kPlain[] =
    "\0\x1b" "1234567890-=\x08\t" "qwertyuiop[]\r\0" "asdfghjkl;'`\0\\" "zxcvbnm,./\0*\0 ";
// Indexed by make code like kPlain, so the two must stay aligned; 0 marks a key without a
// character. In kPlain the literal is split after \x1b because the digits that follow would
// otherwise join the hex escape.
constexpr char kShifted[] =
    "\0\x1b" "!@#$%^&*()_+\x08\0" "QWERTYUIOP{}\r\0" "ASDFGHJKL:\"~\0|" "ZXCVBNM<>?\0*\0 ";

// The bits of the flag byte at 0040:0017. The low four follow keys being held, the high four flip
// on a press.
enum Shift : uint8_t { kRightShift = 1, kLeftShift = 2, kCtrl = 4, kAlt = 8, kScroll = 16, kNum = 32, kCaps = 64, kInsert = 128 };

uint8_t Flags() { return PeekB(0x40, 0x17); }
void SetFlag(uint8_t bit, bool on) { PokeB(0x40, 0x17, on ? (Flags() | bit) : (Flags() & ~bit)); }
void ToggleFlag(uint8_t bit) { PokeB(0x40, 0x17, Flags() ^ bit); }

// The key word for a make code, or 0 when the key gives none.
uint16_t Translate(uint8_t code, bool extended) {
  const uint8_t f = Flags();
  const bool shift = f & (kLeftShift | kRightShift);
  const bool ctrl = f & kCtrl;
  const bool alt = f & kAlt;
  auto word = [&](uint8_t scan, uint8_t ch) { return static_cast<uint16_t>((scan << 8) | ch); };

  if (extended) {
    if (code == 0x1C) return word(0x1C, ctrl ? 0x0A : 0x0D);  // keypad Enter
    if (code == 0x35) return word(0x35, '/');
    if (code >= 0x47 && code <= 0x53) return word(code, 0);  // grey cursor keys
    return 0;
  }
  if (code >= 0x3B && code <= 0x44) {  // F1-F10
    // Each modifier has its own run of ten scan codes, and Alt wins over Ctrl, Ctrl over Shift. F3
    // (3Dh) gives n = 2: 6Ah with Alt, 60h with Ctrl, 56h with Shift.
    const uint8_t n = code - 0x3B;
    if (alt) return word(0x68 + n, 0);
    if (ctrl) return word(0x5E + n, 0);
    if (shift) return word(0x54 + n, 0);
    return word(code, 0);
  }
  if (code == 0x57 || code == 0x58) {  // F11, F12
    const uint8_t n = code - 0x57;
    if (alt) return word(0x8B + n, 0);
    if (ctrl) return word(0x89 + n, 0);
    if (shift) return word(0x87 + n, 0);
    return word(0x85 + n, 0);
  }
  if (code >= 0x47 && code <= 0x53) {  // keypad
    if (code == 0x4A) return word(code, '-');
    if (code == 0x4E) return word(code, '+');
    // Shift reverses Num Lock. With Num Lock on, code 47h gives '7', and with Shift held as well
    // it gives the cursor word 4700h.
    const bool digits = ((f & kNum) != 0) != shift;
    if (!digits || alt || ctrl) return word(code, 0);
    static constexpr char kPad[] = "789-456+1230.";
    return word(code, static_cast<uint8_t>(kPad[code - 0x47]));
  }
  if (code == 0x56) return word(code, shift ? '|' : '\\');  // the key beside left Shift
  if (code > 0x39) return 0;
  const char plain = kPlain[code];
  if (plain == 0) return code == 0x0F && shift ? word(0x0F, 0) : 0;
  const bool letter = plain >= 'a' && plain <= 'z';
  if (alt) {
    if (letter) return word(code, 0);
    if (code >= 0x02 && code <= 0x0D) return word(0x76 + code, 0);  // Alt+1 = 78h
    return 0;
  }
  if (ctrl) {
    // Ctrl+C: code 2Eh holds 'c', so the word is 2E03h.
    if (letter) return word(code, static_cast<uint8_t>(plain - 'a' + 1));
    switch (code) {
      case 0x0E: return word(code, 0x7F);
      case 0x1C: return word(code, 0x0A);
      case 0x1A: return word(code, 0x1B);
      case 0x1B: return word(code, 0x1D);
      case 0x2B: return word(code, 0x1C);
      case 0x0C: return word(code, 0x1F);
      case 0x07: return word(code, 0x1E);
      case 0x39: return word(code, ' ');
      case 0x01: return word(code, 0x1B);
      default: return 0;
    }
  }
  bool up = shift;
  // Caps Lock reverses Shift for letters only. With it on, key 1Eh gives 'A', or 'a' with Shift,
  // while the '1' key still gives '1'.
  if (letter && (f & kCaps)) up = !up;
  // Shift+Tab picks up the 0 in kShifted and so becomes 0F00h.
  return word(code, static_cast<uint8_t>(up ? kShifted[code] : plain));
}

// The BIOS keyboard handler behind interrupt 09h.
void BiosKeyboard(Regs&) {
  const uint8_t code = inp(0x60);
  auto done = [] { outp(0x20, 0x20); };
  if (code == 0xE0) {
    Keyboard().e0 = true;
    return done();
  }
  if (code == 0xE1) {
    Keyboard().e1_left = 2;
    return done();
  }
  // Pause arrives as E1 1D 45 E1 9D C5, and each E1 skips the two bytes after it. Otherwise 1D
  // would set Ctrl and 45 would toggle Num Lock.
  if (Keyboard().e1_left > 0) {  // the rest of the Pause sequence
    --Keyboard().e1_left;
    return done();
  }
  const bool extended = Keyboard().e0;
  // The prefix applies to one following byte, so it is cleared before that byte is acted on.
  Keyboard().e0 = false;
  const bool release = code & 0x80;
  const uint8_t make = code & 0x7F;
  switch (make) {
    case 0x2A:
    case 0x36:
      if (!extended) SetFlag(make == 0x2A ? kLeftShift : kRightShift, !release);
      return done();  // E0 2A / E0 36 are the fake shifts of the grey keys
    case 0x1D: SetFlag(kCtrl, !release); return done();
    case 0x38: SetFlag(kAlt, !release); return done();
    case 0x3A: if (!release) ToggleFlag(kCaps); return done();
    case 0x45: if (!release && !extended) ToggleFlag(kNum); return done();
    case 0x46: if (!release && !extended) ToggleFlag(kScroll); return done();
    default: break;
  }
  if (!release) {
    if (make == 0x52 && (extended || !(Flags() & kNum))) ToggleFlag(kInsert);
    if (const uint16_t word = Translate(make, extended)) PushKey(word);
  }
  done();
}

void KeyboardServices(Regs& r) {
  switch (r.ah()) {
    case 0x00:
    case 0x10:
      // Intr clears the interrupt flag before it runs this service, and with the flag clear no IRQ
      // 1 could reach BiosKeyboard to fill the buffer. Intr restores the caller's flag afterwards.
      Sti();  // the BIOS waits with interrupts enabled
      while (BufferEmpty()) Hlt();
      r.ax = PopKey();
      break;
    case 0x01:
    case 0x11:
      Advance(kPortAccessNs);  // the check costs a little time
      r.zf = BufferEmpty();
      // Looks at the head word without removing it; AX keeps its value when the buffer is empty.
      if (!r.zf) r.ax = PeekW(0x40, PeekW(0x40, 0x1A));
      break;
    case 0x02: r.set_al(Flags()); break;
    default: break;
  }
}

}  // namespace

// Pause is sent whole on the press and never enters the held set, so it neither repeats nor sends
// anything on release. For other keys the latest press takes over the repeat.
void KeyDown(uint16_t key) {
  if (key == kPauseKey) {
    for (uint8_t b : {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}) Send(b);
    return;
  }
  if (!Keyboard().held.insert(key).second) return;  // already held: the typematic repeats it
  SendMake(key);
  CancelEvent(Keyboard().repeat_event);
  Keyboard().repeat_key = key;
  Keyboard().repeat_event = ScheduleEvent(Now() + kTypematicDelayNs, Repeat);
}

// A release without a recorded press is ignored. Key E048h sends E0 C8. Letting go of an older key
// leaves the newer one repeating.
void KeyUp(uint16_t key) {
  if (key == kPauseKey || Keyboard().held.erase(key) == 0) return;
  if (key & kExtended) Send(0xE0);
  Send(static_cast<uint8_t>((key & 0x7F) | 0x80));
  if (Keyboard().repeat_key == key) {
    CancelEvent(Keyboard().repeat_event);
    Keyboard().repeat_key = 0;
  }
}

// The word has scan code 0, and it is lost if the buffer is full.
void TypeCharacter(uint8_t cp437) { PushKey(cp437); }

bool KeyForCharacter(char c, uint16_t* key, bool* shift) {
  // The tables use 0 for keys without a character, so 0 would match one of those.
  if (c == 0) return false;
  for (uint16_t code = 1; code <= 0x39; ++code) {
    if (code == 0x37) continue;  // keypad '*': prefer Shift+8
    if (kPlain[code] == c || kShifted[code] == c) {
      *key = code;
      *shift = kPlain[code] != c;
      return true;
    }
  }
  return false;
}

// Pumping ends a millisecond after the last byte, so this turns true only then. Keys still in the
// BIOS buffer do not count.
bool KeyboardIdle() { return Keyboard().bytes.empty() && Keyboard().held.empty() && !Keyboard().pumping; }

uint16_t BiosReadKey() {
  Regs r;
  r.ax = 0x0000;
  // Going through the vector lets a program's own interrupt 16h handler take part.
  Intr(0x16, r);
  return r.ax;
}

bool BiosKeyAvailable() {
  Regs r;
  r.ax = 0x0100;
  Intr(0x16, r);
  return !r.zf;
}

uint8_t BiosShiftFlags() {
  Regs r;
  r.ax = 0x0200;
  Intr(0x16, r);
  return r.al();
}

uint8_t ReadKey() {
  if (Keyboard().owed_scan >= 0) {
    const auto scan = static_cast<uint8_t>(Keyboard().owed_scan);
    Keyboard().owed_scan = -1;
    return scan;
  }
  const uint16_t word = BiosReadKey();
  const auto ch = static_cast<uint8_t>(word & 0xFF);
  // F1 reads as word 3B00h: this call returns 0 and the next one 3Bh. Since a scan code may itself
  // be 0, -1 stands for nothing owed.
  if (ch == 0) Keyboard().owed_scan = word >> 8;
  return ch;
}

bool KeyPressed() { return Keyboard().owed_scan >= 0 || BiosKeyAvailable(); }

void PowerOnKeyboard() {
  PokeW(0x40, 0x80, kBufferStart);
  PokeW(0x40, 0x82, kBufferEnd);
  PokeW(0x40, 0x1A, kBufferStart);
  PokeW(0x40, 0x1C, kBufferStart);
  PokeB(0x40, 0x17, kNum);
  PokeB(0x40, 0x18, 0);
  // Reading takes the byte and clears the full flag, but the value stays, so another read before
  // the next byte returns it again.
  MapPorts(0x60, 0x60, {[](uint16_t) {
                          Keyboard().output_full = false;
                          return Keyboard().port60;
                        },
                        nullptr});
  // Bit 0 tells whether a byte is waiting at port 60h.
  MapPorts(0x64, 0x64, {[](uint16_t) { return static_cast<uint8_t>(Keyboard().output_full ? 0x1D : 0x1C); }, nullptr});
  SetIntVec(0x09, PlaceCode(BiosKeyboard));
  SetIntVec(0x16, PlaceCode(KeyboardServices));
}

}  // namespace vpc
