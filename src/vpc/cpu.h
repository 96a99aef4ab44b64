// The processor that runs DOS programs inside the virtual PC: real mode
// with the 386's instructions and operand/address-size prefixes, over the
// machine's memory, port bus and interrupt vectors. A vector that points
// at a native handler runs that handler; hardware interrupts are taken
// between instructions while the program's interrupt flag allows.
#pragma once
#include <cstdint>
#include <string>

#include "vpc/interrupts.h"
#include "vpc/memory.h"

namespace vpc {

// Virtual time one instruction costs: a processor of 10 million
// instructions a second.
inline constexpr int64_t kCpuInstructionNs = 100;

// Where a program starts and the registers it starts with.
struct CpuStart {
  FarPtr code;
  FarPtr stack;
  uint16_t ds = 0, es = 0;
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0;
};

// How a run ended.
enum class CpuStop {
  kStopped,  // CpuRequestStop: the program terminated through DOS
  kFault,    // an exception with no handler of the program's own
  kAborted,  // the reader ended it (Ctrl+Alt+End)
};

// Runs a program until it stops. Only one program runs at a time.
CpuStop CpuRun(const CpuStart& start);
// True while a program runs.
bool CpuActive();
// From a native service: the current run ends after this instruction.
void CpuRequestStop();
// The line that explains a fault or an abort, for the console.
std::string CpuStopReason();
// Instructions run since power-on.
uint64_t CpuInstructions();
// Whether stretches of instructions with nothing to do between them run in
// one go (on at power-on); off, the work between instructions comes before
// every one. The two give the same run; off is for comparing them.
void CpuSetFastStep(bool on);

// Runs the program's code at where as an interrupt handler (or, with
// far_call, as a far procedure) until it returns; regs in and out.
// Used for vectors and far pointers that lead into the program.
void CpuCallForeign(FarPtr where, Regs& regs, bool far_call);

}  // namespace vpc
