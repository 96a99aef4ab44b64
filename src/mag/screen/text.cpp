/*
 * Drives the text page, the console and the display hardware. Text goes through the DOS console in
 * the current attribute, while ClrScr and the attribute routines write cells straight into the
 * page, a character byte followed by its attribute. Timing comes from polling the input status
 * port.
 */
#include "mag/screen/text.h"

#include <string>

#include "mag/shell/run.h"
#include "vpc/dos.h"
#include "vpc/interrupts.h"
#include "vpc/memory.h"
#include "vpc/ports.h"
#include "vpc/vga.h"

namespace mag {

namespace {
constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint16_t kCrtcIndex = 0x3D4;
}  // namespace

uint8_t* TextPage() { return vpc::MemAt(kTextSegment, 0); }

void Write(std::string_view text) { vpc::DosConsoleWrite(text, Run().text.attr); }

void WriteLn(std::string_view text) {
  Write(text);
  Write("\r\n");
}

void ClrScr() {
  uint8_t* page = TextPage();
  for (int i = 0; i < kScreenBytes; i += 2) {
    page[i] = ' ';
    page[i + 1] = Run().text.attr;
  }
  GotoXY(1, 1);
}

// Callers count from 1, the BIOS from 0.
void GotoXY(int x, int y) { vpc::BiosSetCursorPos(static_cast<uint8_t>(y - 1), static_cast<uint8_t>(x - 1)); }

bool DetectVga() {
  vpc::Regs r;
  r.ax = 0x1A00;
  vpc::Int10(r);
  return r.al() == 0x1A && (r.bl() == 7 || r.bl() == 8);
}

void SetTextMode() { vpc::BiosSetMode(0x03); }
void SetGraphicsMode() { vpc::BiosSetMode(0x13); }
void ShowCursor() { vpc::BiosSetCursorShape(13, 14); }
// Bit 5 of the start line (20h) turns the cursor off.
void HideCursor() { vpc::BiosSetCursorShape(0x20, 0); }

void WaitVerticalRetrace() {
  // Waiting for the bit to clear first means a call made during a retrace returns at the start of
  // the next one.
  vpc::PollPort(kInputStatus, 0x08, 0x00);
  vpc::PollPort(kInputStatus, 0x08, 0x08);
}

void WaitDisplayEnable() {
  vpc::PollPort(kInputStatus, 0x01, 0x00);
  vpc::PollPort(kInputStatus, 0x01, 0x01);
}

void WaitHorizontalRetraces(int count) { vpc::PollPortCycles(kInputStatus, 0x01, count); }

void SetAttr(int x, int y, int n, uint8_t attr) {
  uint8_t* cell = TextPage() + (y - 1) * kRowBytes + (x - 1) * 2;
  for (int i = 0; i < n; ++i) cell[i * 2 + 1] = attr;
}

void SetAttrUntilFF(int x, int y, int n, uint8_t attr) {
  uint8_t* cell = TextPage() + (y - 1) * kRowBytes + (x - 1) * 2;
  for (int i = 0; i < n && cell[i * 2] != 0xFF; ++i) cell[i * 2 + 1] = attr;
}

void SetDisplayStart(uint16_t cell_offset, uint8_t row_scan) {
  WaitHorizontalRetraces(32);
  // Each word carries the register index low and its value high: cell 7,920 is 1EF0h, sent as
  // F00Dh and 1E0Ch.
  vpc::outpw(kCrtcIndex, static_cast<uint16_t>(0x0D | (cell_offset & 0xFF) << 8));
  vpc::outpw(kCrtcIndex, static_cast<uint16_t>(0x0C | (cell_offset & 0xFF00)));
  vpc::outpw(kCrtcIndex, static_cast<uint16_t>(0x08 | row_scan << 8));
}

}  // namespace mag
