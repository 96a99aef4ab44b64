// The processor for a build without libx86emu (the web page): no DOS
// program runs. Each one ends at once as a fault, so the caller takes the
// path of a program that failed: the reason on the console, return code
// FFh, the program's memory and files released.
#include "vpc/cpu.h"
#include "vpc/machine_state.h"

void vpc::CpuDeleter::operator()(x86emu_s*) const {}  // nothing is ever made

namespace vpc {

CpuStop CpuRun(const CpuStart&) { return CpuStop::kFault; }
bool CpuActive() { return false; }
void CpuRequestStop() {}
std::string CpuStopReason() { return "Program not run: this build has no processor for DOS programs"; }
uint64_t CpuInstructions() { return 0; }
void CpuSetFastStep(bool) {}  // no processor, no step to choose
// With no program running there is no foreign code to call.
void CpuCallForeign(FarPtr, Regs&, bool) {}

}  // namespace vpc
