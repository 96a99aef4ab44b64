#include "vpc/interrupts.h"

#include "vpc/cpu.h"
#include "vpc/machine_state.h"
#include "vpc/ports.h"

namespace vpc {
namespace {

InterruptState& Interrupts() { return CurrentMachine().interrupts; }

// Native code lives in segment F800h, 16 bytes apart.
constexpr uint16_t kCodeSegment = 0xF800;

// Highest priority first: the slave's lines sit at master line 2.
constexpr int kPriority[15] = {0, 1, 8, 9, 10, 11, 12, 13, 14, 15, 3, 4, 5, 6, 7};

bool InService(int irq) { return (Interrupts().pic[irq >> 3].isr >> (irq & 7)) & 1; }

// A request may interrupt unless a line of the same or higher priority is
// being served.
bool Blocked(int irq) {
  for (int p : kPriority) {
    if (InService(p)) return true;
    if (p == irq) return false;
  }
  return false;
}

void NonSpecificEoi(Pic& pic) {
  for (int i = 0; i < 8; ++i) {
    if ((pic.isr >> i) & 1) {
      pic.isr &= static_cast<uint8_t>(~(1 << i));
      return;
    }
  }
}

void PicOut(int n, uint16_t port, uint8_t v) {
  Pic& pic = Interrupts().pic[n];
  if ((port & 1) == 0) {
    if ((v & 0x18) == 0x00 && (v & 0x20)) {  // OCW2 with EOI
      if (v & 0x40) {
        pic.isr &= static_cast<uint8_t>(~(1 << (v & 7)));
      } else {
        NonSpecificEoi(pic);
      }
    }
    // Initialisation words (ICW1) are accepted and ignored: the machine
    // keeps the BIOS's vector bases.
  } else {
    pic.imr = v;
  }
}

uint8_t PicIn(int n, uint16_t port) { return (port & 1) ? Interrupts().pic[n].imr : Interrupts().pic[n].irr; }

void DefaultIret(Regs&) {}

// What the BIOS leaves on the hardware vectors nobody hooked: acknowledge.
void DefaultMasterIrq(Regs&) { outp(0x20, 0x20); }
void DefaultSlaveIrq(Regs&) {
  outp(0xA0, 0x20);
  outp(0x20, 0x20);
}
// Line 9 is the bus's IRQ 2 on an AT: the BIOS acknowledges the slave and
// hands the interrupt to vector 0Ah, where IRQ 2 was on the PC.
void Irq2Redirect(Regs& r) {
  outp(0xA0, 0x20);
  Intr(0x0A, r);
}

}  // namespace

FarPtr PlaceCode(NativeCode code) {
  auto it = Interrupts().code_index.find(code);
  if (it != Interrupts().code_index.end()) return {kCodeSegment, static_cast<uint16_t>(it->second * 16)};
  const auto index = static_cast<uint16_t>(Interrupts().code.size());
  Interrupts().code.push_back(code);
  Interrupts().code_index.emplace(code, index);
  return {kCodeSegment, static_cast<uint16_t>(index * 16)};
}

// Runs native code at where; false when no native code is placed there.
static bool CallNative(FarPtr where, Regs& regs) {
  if (where.seg != kCodeSegment || where.off % 16 != 0) return false;
  const size_t index = where.off / 16;
  if (index >= Interrupts().code.size()) return false;
  Interrupts().code[index](regs);
  return true;
}

// Code of a running DOS program: the processor runs it (nothing runs when
// no program does).
void CallFar(FarPtr where, Regs& regs) {
  if (!CallNative(where, regs)) CpuCallForeign(where, regs, true);
}

FarPtr GetIntVec(uint8_t vector) {
  const uint16_t off = static_cast<uint16_t>(vector * 4);
  return {PeekW(0, static_cast<uint16_t>(off + 2)), PeekW(0, off)};
}

void SetIntVec(uint8_t vector, FarPtr where) {
  const uint16_t off = static_cast<uint16_t>(vector * 4);
  PokeW(0, off, where.off);
  PokeW(0, static_cast<uint16_t>(off + 2), where.seg);
}

void Intr(uint8_t vector, Regs& regs) {
  const bool saved = Interrupts().enabled;
  Interrupts().enabled = false;
  const FarPtr where = GetIntVec(vector);
  if (!CallNative(where, regs)) CpuCallForeign(where, regs, false);
  Interrupts().enabled = saved;
}

void Cli() { Interrupts().enabled = false; }
void Sti() { Interrupts().enabled = true; }
bool InterruptsEnabled() { return Interrupts().enabled; }

void RaiseIrq(int irq) { Interrupts().pic[irq >> 3].irr |= static_cast<uint8_t>(1 << (irq & 7)); }
void LowerIrq(int irq) { Interrupts().pic[irq >> 3].irr &= static_cast<uint8_t>(~(1 << (irq & 7))); }

bool DeliverInterrupt() {
  InterruptState& state = Interrupts();
  // Asked at every port access: most of the time nothing is pending that
  // the masks let through, and the priority walk is not needed.
  if (!state.enabled || ((state.pic[0].irr & ~state.pic[0].imr) | (state.pic[1].irr & ~state.pic[1].imr)) == 0)
    return false;
  for (int irq : kPriority) {
    Pic& pic = state.pic[irq >> 3];
    const uint8_t bit = static_cast<uint8_t>(1 << (irq & 7));
    if (!(pic.irr & bit) || (pic.imr & bit)) continue;
    if (irq >= 8 && (state.pic[0].imr & 0x04)) continue;
    if (Blocked(irq)) return false;
    pic.irr &= static_cast<uint8_t>(~bit);
    pic.isr |= bit;
    if (irq >= 8) state.pic[0].isr |= 0x04;
    Regs regs;
    Intr(static_cast<uint8_t>(pic.vector_base + (irq & 7)), regs);
    return true;
  }
  return false;
}

void PowerOnInterrupts() {
  const FarPtr iret = PlaceCode(DefaultIret);
  for (int v = 0; v < 256; ++v) SetIntVec(static_cast<uint8_t>(v), iret);
  for (int v = 0; v < 8; ++v) {
    SetIntVec(static_cast<uint8_t>(0x08 + v), PlaceCode(DefaultMasterIrq));
    SetIntVec(static_cast<uint8_t>(0x70 + v), PlaceCode(DefaultSlaveIrq));
  }
  SetIntVec(0x71, PlaceCode(Irq2Redirect));
  MapPorts(0x20, 0x21, {[](uint16_t p) { return PicIn(0, p); }, [](uint16_t p, uint8_t v) { PicOut(0, p, v); }});
  MapPorts(0xA0, 0xA1, {[](uint16_t p) { return PicIn(1, p); }, [](uint16_t p, uint8_t v) { PicOut(1, p, v); }});
}

}  // namespace vpc
