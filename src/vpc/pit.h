// Programmable interval timer, channel 0 (ports 40h and 43h), on IRQ0 at
// 1,193,182 / divisor Hz, and the BIOS timer handler that counts the time
// of day at 0040:006Ch.
#pragma once
#include <cstdint>

namespace vpc {

inline constexpr int64_t kPitHz = 1193182;

// The divisor channel 0 runs with (65,536 when programmed as 0).
uint32_t PitDivisor();
// Interrupts of channel 0 since power-on.
uint64_t PitInterrupts();

// Power-on, on fresh state: ports, the BIOS timer handler, the first count.
void PowerOnPit();

}  // namespace vpc
