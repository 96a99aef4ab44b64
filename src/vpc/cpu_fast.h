// The processor's common case in our own code: the everyday 16-bit
// real-mode instructions (moves, arithmetic, shifts, short jumps and loops,
// single string steps, port reads and writes) run straight on the
// megabyte and the emulator's register file, with the same results,
// flags, memory and port accesses as the library's step. Anything else
// (segment loads, software interrupts, multiplication, repeated string
// instructions, 32-bit prefixes, protected mode) is left to the library.
#pragma once
#include <cstdint>

struct x86emu_s;

namespace vpc {

// Runs the one instruction at CS:IP when it is a common one and returns
// true; returns false, having changed nothing, when the library must run
// it. Memory is mem (wrapping at 1 MiB); ports go through the emulator's
// memory/port handler.
bool FastStep(x86emu_s* emu, uint8_t* mem);

// Runs common instructions one after another, as FastStep would, up to max
// of them; stops before one that touches a port, one FastStep declines, and
// one at a linear address at or above stop_from. Returns how many ran.
int64_t FastRun(x86emu_s* emu, uint8_t* mem, int64_t max, uint32_t stop_from);

}  // namespace vpc
