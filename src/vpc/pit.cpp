#include "vpc/pit.h"

#include "vpc/clock.h"
#include "vpc/interrupts.h"
#include "vpc/ports.h"

namespace vpc {
namespace {

uint32_t g_divisor = 65536;
int64_t g_base = 0;        // time the current count started
uint64_t g_period_index = 0;
uint64_t g_event = 0;
uint64_t g_interrupts = 0;
// Command and data byte order of channel 0.
uint8_t g_access = 3;      // 1 low only, 2 high only, 3 low then high
bool g_expect_high = false;
uint16_t g_pending = 0;
bool g_latched = false;
uint16_t g_latch = 0;
bool g_read_high = false;

int64_t PeriodEnd(uint64_t k) {
  return g_base + static_cast<int64_t>((static_cast<__int128>(k) * g_divisor * kNsPerSecond) / kPitHz);
}

void ScheduleNext();

void Fire() {
  ++g_interrupts;
  RaiseIrq(0);
  ++g_period_index;
  ScheduleNext();
}

void ScheduleNext() { g_event = ScheduleEvent(PeriodEnd(g_period_index + 1), Fire); }

void Load(uint16_t count) {
  g_divisor = count == 0 ? 65536 : count;
  CancelEvent(g_event);
  g_base = Now();
  g_period_index = 0;
  ScheduleNext();
}

uint16_t CurrentCount() {
  const int64_t elapsed = Now() - PeriodEnd(g_period_index);
  const int64_t ticks = static_cast<int64_t>((static_cast<__int128>(elapsed) * kPitHz) / kNsPerSecond);
  const int64_t left = static_cast<int64_t>(g_divisor) - ticks % g_divisor;
  return static_cast<uint16_t>(left);
}

void Out(uint16_t port, uint8_t v) {
  if (port == 0x43) {
    if ((v >> 6) != 0) return;  // only channel 0 is connected to anything here
    const uint8_t access = (v >> 4) & 3;
    if (access == 0) {
      g_latched = true;
      g_latch = CurrentCount();
      g_read_high = false;
      return;
    }
    g_access = access;
    g_expect_high = false;
    return;
  }
  if (port != 0x40) return;
  switch (g_access) {
    case 1: Load(v); break;
    case 2: Load(static_cast<uint16_t>(v << 8)); break;
    default:
      if (!g_expect_high) {
        g_pending = v;
        g_expect_high = true;
      } else {
        g_expect_high = false;
        Load(static_cast<uint16_t>(g_pending | (v << 8)));
      }
  }
}

uint8_t In(uint16_t port) {
  if (port != 0x40) return 0xFF;
  const uint16_t count = g_latched ? g_latch : CurrentCount();
  if (!g_read_high) {
    g_read_high = true;
    return count & 0xFF;
  }
  g_read_high = false;
  g_latched = false;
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

uint32_t PitDivisor() { return g_divisor; }
uint64_t PitInterrupts() { return g_interrupts; }

void ResetPit() {
  g_interrupts = 0;
  g_access = 3;
  g_expect_high = false;
  g_latched = false;
  g_read_high = false;
  MapPorts(0x40, 0x43, {In, Out});
  SetIntVec(0x08, PlaceCode(BiosTimer));
  Load(0);
}

}  // namespace vpc
