// The virtual PC's processor core: the 386's real-mode instruction set
// (8086 through 386, with the 66h/67h operand- and address-size prefixes,
// no floating point) over a megabyte that wraps at its top. It runs one
// instruction at a time, or a stretch of them that need nothing from
// outside; interrupts, faults and halts are handed to its driver
// (vpc/cpu.cpp), which decides where they go.
#pragma once
#include <cstdint>

namespace vpc {

enum X86Segment : uint8_t { kSegES, kSegCS, kSegSS, kSegDS, kSegFS, kSegGS };
enum X86Register : uint8_t { kEAX, kECX, kEDX, kEBX, kESP, kEBP, kESI, kEDI };

// Flags of EFLAGS the core keeps.
inline constexpr uint32_t kFlagCF = 0x0001, kFlagPF = 0x0004, kFlagAF = 0x0010, kFlagZF = 0x0040,
                          kFlagSF = 0x0080, kFlagTF = 0x0100, kFlagIF = 0x0200, kFlagDF = 0x0400,
                          kFlagOF = 0x0800;

// The processor's registers.
struct X86Regs {
  uint32_t r[8] = {};  // EAX ECX EDX EBX ESP EBP ESI EDI
  uint32_t eip = 0;
  uint32_t eflags = 0x0002;
  uint16_t sel[6] = {};   // ES CS SS DS FS GS
  uint32_t base[6] = {};  // each selector times 16
  uint32_t cr0 = 0x10;    // machine status word: real mode, no FPU emulation

  void SetSegment(int s, uint16_t v) {
    sel[s] = v;
    base[s] = static_cast<uint32_t>(v) << 4;
  }
  uint16_t ip() const { return static_cast<uint16_t>(eip); }
  uint16_t Get16(int i) const { return static_cast<uint16_t>(r[i]); }
  void Set16(int i, uint16_t v) { r[i] = (r[i] & 0xFFFF0000u) | v; }
};

// Port accesses of IN, OUT, INS and OUTS: bytes is 1, 2 or 4.
struct X86Ports {
  uint32_t (*in)(void* context, uint16_t port, int bytes) = nullptr;
  void (*out)(void* context, uint16_t port, uint32_t value, int bytes) = nullptr;
  void* context = nullptr;
};

// How an instruction ended.
enum class X86Exit : uint8_t {
  kDone,       // it ran
  kInterrupt,  // INT n, INT3 or INTO asks for vector: EIP is after the instruction
  kFault,      // an exception, vector 0 (divide error), 5 (bound), 6 (invalid
               // instruction), 12 (stack limit), 13 (segment limit): EIP is
               // back at the instruction, which changed nothing (a repeated
               // string instruction keeps the elements it has done)
  kHalt,       // HLT: EIP is after it
};
struct X86Outcome {
  X86Exit exit = X86Exit::kDone;
  uint8_t vector = 0;
};

// Runs the instruction at CS:IP. mem is the megabyte.
X86Outcome X86Step(X86Regs& regs, uint8_t* mem, const X86Ports& ports);

// Runs instructions one after another as X86Step would, up to max of them,
// while they are everyday ones that need nothing from outside (moves, the
// arithmetic rows, shifts, short jumps and loops, single string steps,
// 16-bit): it stops before any other (a port access, an interrupt, a
// segment load, a fault...), and never starts in a code segment that
// reaches the linear address stop_from. Returns how many ran.
int64_t X86Run(X86Regs& regs, uint8_t* mem, int64_t max, uint32_t stop_from);

// Enters an interrupt handler through the real-mode vector table: pushes
// FLAGS, CS and IP, clears IF and TF, and jumps to the vector.
void X86Enter(X86Regs& regs, uint8_t* mem, uint8_t vector);

}  // namespace vpc
