// Interrupt vectors, the processor's interrupt flag and the interrupt
// controllers. Handlers are native procedures placed at far addresses of
// their own, so a vector can be saved, replaced, chained and restored as on
// the real machine.
#pragma once
#include <cstdint>

#include "vpc/memory.h"

namespace vpc {

// The registers a handler or service sees.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
  bool cf = false;  // carry flag: set on error by DOS-style services
  bool zf = false;  // zero flag
  uint8_t al() const { return ax & 0xFF; }
  uint8_t ah() const { return ax >> 8; }
  uint8_t bl() const { return bx & 0xFF; }
  uint8_t bh() const { return bx >> 8; }
  uint8_t dl() const { return dx & 0xFF; }
  uint8_t dh() const { return dx >> 8; }
  void set_al(uint8_t v) { ax = (ax & 0xFF00) | v; }
  void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_bl(uint8_t v) { bx = (bx & 0xFF00) | v; }
};

using NativeCode = void (*)(Regs&);

// Places a procedure at a far address of its own (the same procedure always
// gets the same address).
FarPtr PlaceCode(NativeCode code);
// Runs the code at a far address (a far call, or a jump into a handler
// that returns from the interrupt itself). Unplaced addresses do nothing.
void CallFar(FarPtr where, Regs& regs);

FarPtr GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, FarPtr where);
// A software interrupt through the vector table.
void Intr(uint8_t vector, Regs& regs);

void Cli();
void Sti();
bool InterruptsEnabled();

// Device side: a device raises or drops its interrupt request line.
void RaiseIrq(int irq);
void LowerIrq(int irq);
// Delivers the highest-priority pending request if the processor and the
// controllers allow it; returns true when a handler ran.
bool DeliverInterrupt();

// Power-on, on fresh state: the vector table points at the BIOS defaults
// (the devices install theirs after), the controllers on their ports.
void PowerOnInterrupts();

}  // namespace vpc
