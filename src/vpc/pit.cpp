/*
 * Models timer channel 0 on the virtual clock without stepping a counter. Loading a divisor sets a
 * time base, and from then on one scheduled event per period raises IRQ 0 and schedules the next.
 * Counts read by the program are worked out from the time passed in the current period.
 */
#include "vpc/pit.h"

#include "vpc/clock.h"
#include "vpc/interrupts.h"
#include "vpc/machine_state.h"
#include "vpc/ports.h"

namespace vpc {
namespace {

PitState& Pit() { return CurrentMachine().pit; }

// Worked out from the base each time, so rounding does not add up over the periods. At divisor
// 65,536 the product would overflow 64 bits after some 140,000 periods, about two hours.
int64_t PeriodEnd(uint64_t k) {
  return Pit().base + static_cast<int64_t>((static_cast<__int128>(k) * Pit().divisor * kNsPerSecond) / kPitHz);
}

void ScheduleNext();

void Fire() {
  ++Pit().interrupts;
  RaiseIrq(0);
  ++Pit().period_index;
  ScheduleNext();
}

void ScheduleNext() { Pit().event = ScheduleEvent(PeriodEnd(Pit().period_index + 1), Fire); }

void Load(uint16_t count) {
  Pit().divisor = count == 0 ? 65536 : count;
  // Without this the old chain of events would go on beside the new one.
  CancelEvent(Pit().event);
  Pit().base = Now();
  Pit().period_index = 0;
  ScheduleNext();
}

uint16_t CurrentCount() {
  const int64_t elapsed = Now() - PeriodEnd(Pit().period_index);
  const int64_t ticks = static_cast<int64_t>((static_cast<__int128>(elapsed) * kPitHz) / kNsPerSecond);
  // Counts down from the divisor to 1: 250 ticks into a period of 1000 leaves 750. A full 65,536
  // reads as 0 in 16 bits.
  const int64_t left = static_cast<int64_t>(Pit().divisor) - ticks % Pit().divisor;
  return static_cast<uint16_t>(left);
}

void Out(uint16_t port, uint8_t v) {
  if (port == 0x43) {
    if ((v >> 6) != 0) return;  // only channel 0 is connected to anything here
    const uint8_t access = (v >> 4) & 3;
    if (access == 0) {
      Pit().latched = true;
      Pit().latch = CurrentCount();
      Pit().read_high = false;
      return;
    }
    Pit().access = access;
    Pit().expect_high = false;
    return;
  }
  if (port != 0x40) return;
  switch (Pit().access) {
    case 1: Load(v); break;
    case 2: Load(static_cast<uint16_t>(v << 8)); break;
    default:
      // Low byte first; the running count is replaced only when the high byte arrives.
      if (!Pit().expect_high) {
        Pit().pending = v;
        Pit().expect_high = true;
      } else {
        Pit().expect_high = false;
        Load(static_cast<uint16_t>(Pit().pending | (v << 8)));
      }
  }
}

uint8_t In(uint16_t port) {
  if (port != 0x40) return 0xFF;
  const uint16_t count = Pit().latched ? Pit().latch : CurrentCount();
  if (!Pit().read_high) {
    Pit().read_high = true;
    return count & 0xFF;
  }
  // The latch is let go after the high byte, so both halves come from one count.
  Pit().read_high = false;
  Pit().latched = false;
  return count >> 8;
}

// The BIOS timer handler: time of day at 0040:006C, midnight at 1800B0h
// ticks, the user hook 1Ch, then the end of the interrupt.
void BiosTimer(Regs& r) {
  uint32_t ticks = PeekD(0x40, 0x6C) + 1;
  if (ticks >= 0x1800B0) {
    ticks = 0;
    PokeB(0x40, 0x70, 1);
  }
  PokeD(0x40, 0x6C, ticks);
  Regs user;
  Intr(0x1C, user);
  outp(0x20, 0x20);
}

}  // namespace

uint32_t PitDivisor() { return Pit().divisor; }
uint64_t PitInterrupts() { return Pit().interrupts; }

void PowerOnPit() {
  MapPorts(0x40, 0x43, {In, Out});
  SetIntVec(0x08, PlaceCode(BiosTimer));
  Load(0);
}

}  // namespace vpc
