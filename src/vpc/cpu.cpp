#include "vpc/cpu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vpc/clock.h"
#include "vpc/keyboard.h"
#include "vpc/machine_state.h"
#include "vpc/ports.h"

namespace vpc {
namespace {

CpuState& Cpu() { return CurrentMachine().cpu; }
X86Regs& R() { return CurrentMachine().cpu.regs; }
InterruptState& Interrupts() { return CurrentMachine().interrupts; }

constexpr uint32_t kNativeBase = 0xF8000;  // segment F800h, where PlaceCode puts native code
constexpr uint32_t kAddressMask = kMemorySize - 1;

bool IsNative(uint32_t linear) {
  const size_t count = CurrentMachine().interrupts.code.size();
  return linear >= kNativeBase && linear < kNativeBase + count * 16 && (linear & 15) == 0;
}
bool IsNative(FarPtr p) { return IsNative(Linear(p)); }

// Hands the instructions' time to the clock, which runs the device events
// due meanwhile. Interrupts stay pending: the processor takes them between
// instructions.
// What the clock's events throw (the end of the run, a front-end's
// deadline) is kept, the program stops after the instruction, and CpuRun
// throws it again.
void GiveTime() {
  CpuState& c = Cpu();
  if (c.pending_ns > 0) {
    const int64_t dt = c.pending_ns;
    c.pending_ns = 0;
    try {
      Advance(dt);
    } catch (...) {
      if (!c.failure) c.failure = std::current_exception();
      c.stop = true;
    }
  }
  c.next_event = NextEventTime();
}

uint32_t Read(uint32_t a, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(Memory()[(a + i) & kAddressMask]) << (8 * i);
  return v;
}

void Write(uint32_t a, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) Memory()[(a + i) & kAddressMask] = static_cast<uint8_t>(v >> (8 * i));
}

// Ports go to the port bus, a byte at a time, after the clock has caught
// up.
uint32_t PortIn(void*, uint16_t port, int bytes) {
  GiveTime();
  uint32_t v = 0;
  try {
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(inp(static_cast<uint16_t>(port + i))) << (8 * i);
  } catch (...) {
    if (!Cpu().failure) Cpu().failure = std::current_exception();
    Cpu().stop = true;
  }
  Cpu().next_event = NextEventTime();
  return v;
}

void PortOut(void*, uint16_t port, uint32_t value, int bytes) {
  GiveTime();
  try {
    for (int i = 0; i < bytes; ++i) outp(static_cast<uint16_t>(port + i), static_cast<uint8_t>(value >> (8 * i)));
  } catch (...) {
    if (!Cpu().failure) Cpu().failure = std::current_exception();
    Cpu().stop = true;
  }
  Cpu().next_event = NextEventTime();
}

constexpr X86Ports kPorts{PortIn, PortOut, nullptr};

void Stop(CpuStop kind, std::string reason) {
  CpuState& c = Cpu();
  if (c.stop) return;
  c.stop = true;
  c.stop_kind = static_cast<int>(kind);
  c.stop_reason = std::move(reason);
}

std::string Where() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04X:%04X", R().sel[kSegCS], R().ip());
  return buf;
}

Regs RegsOf(const X86Regs& x) {
  Regs r;
  r.ax = x.Get16(kEAX);
  r.bx = x.Get16(kEBX);
  r.cx = x.Get16(kECX);
  r.dx = x.Get16(kEDX);
  r.si = x.Get16(kESI);
  r.di = x.Get16(kEDI);
  r.bp = x.Get16(kEBP);
  r.ds = x.sel[kSegDS];
  r.es = x.sel[kSegES];
  r.cf = x.eflags & kFlagCF;
  r.zf = x.eflags & kFlagZF;
  return r;
}

void SetRegs(X86Regs& x, const Regs& r) {
  x.Set16(kEAX, r.ax);
  x.Set16(kEBX, r.bx);
  x.Set16(kECX, r.cx);
  x.Set16(kEDX, r.dx);
  x.Set16(kESI, r.si);
  x.Set16(kEDI, r.di);
  x.Set16(kEBP, r.bp);
  x.SetSegment(kSegDS, r.ds);
  x.SetSegment(kSegES, r.es);
}

void SetFlag(X86Regs& x, uint32_t flag, bool on) {
  if (on) {
    x.eflags |= flag;
  } else {
    x.eflags &= ~flag;
  }
}

// Runs native code for the program with its registers; the interrupt flag
// is the native code's own while it runs, as in any handler.
void RunNative(FarPtr where) {
  GiveTime();
  Regs r = RegsOf(R());
  Interrupts().enabled = false;
  try {
    CallFar(where, r);
  } catch (...) {
    if (!Cpu().failure) Cpu().failure = std::current_exception();
    Stop(CpuStop::kStopped, {});
  }
  Interrupts().enabled = false;
  SetRegs(R(), r);
  SetFlag(R(), kFlagCF, r.cf);
  SetFlag(R(), kFlagZF, r.zf);
  Cpu().next_event = NextEventTime();
}

uint16_t Pop(X86Regs& x) {
  const uint16_t v = static_cast<uint16_t>(Read((x.base[kSegSS] + x.Get16(kESP)) & kAddressMask, 2));
  x.Set16(kESP, static_cast<uint16_t>(x.Get16(kESP) + 2));
  return v;
}

void Push(X86Regs& x, uint16_t v) {
  x.Set16(kESP, static_cast<uint16_t>(x.Get16(kESP) - 2));
  Write((x.base[kSegSS] + x.Get16(kESP)) & kAddressMask, v, 2);
}

bool Held(const std::set<uint16_t>& held, uint16_t key) {
  return held.count(key) || held.count(static_cast<uint16_t>(kExtended | key));
}

// Ctrl+Alt+End, the task switcher's key for ending a program that does not
// end: seen on the physical keys, whatever the program did to the
// keyboard vector.
bool AbortKeysHeld() {
  const auto& held = CurrentMachine().keyboard.held;
  return held.size() >= 3 && Held(held, 0x1D) && Held(held, 0x38) && Held(held, 0x4F);
}

// Runs a service that takes interrupts (their delivery, a halt's wait)
// with the controller open; an exception from a handler ends the run.
template <typename Serve>
void WithInterruptsTaken(Serve serve) {
  Interrupts().enabled = true;
  try {
    serve();
  } catch (...) {
    if (!Cpu().failure) Cpu().failure = std::current_exception();
    Stop(CpuStop::kStopped, {});
  }
  Interrupts().enabled = false;
  Cpu().next_event = NextEventTime();
}

void DeliverPending() {
  const InterruptState& s = Interrupts();
  if (!((s.pic[0].irr & ~s.pic[0].imr) | (s.pic[1].irr & ~s.pic[1].imr))) return;
  WithInterruptsTaken([] { DeliverInterrupt(); });
}

// What comes after the work between two instructions.
enum class Next {
  kStop,         // the run ends
  kServed,       // native code or a halt was served: the instruction now at
                 // CS:IP runs as the one after them, without this work
  kInstruction,  // the instruction at CS:IP runs
};

// HLT: waits for the next interrupt, IP past it.
void Halt() {
  if (!(R().eflags & kFlagIF)) {
    Stop(CpuStop::kFault, "Program halted with interrupts disabled at " + Where());
    return;
  }
  GiveTime();
  WithInterruptsTaken([] { vpc::Hlt(); });
  if (AbortKeysHeld()) Stop(CpuStop::kAborted, "Program ended with Ctrl+Alt+End");
}

// The work between two instructions: the end of a nested call, native code
// reached by a jump, the instruction's time, a halt, pending interrupts.
Next Between() {
  CpuState& c = Cpu();
  X86Regs& x = c.regs;
  if (c.stop) return Next::kStop;
  const uint32_t linear = (x.base[kSegCS] + x.eip) & kAddressMask;
  if (c.depth > 1 && linear == c.trap) return Next::kStop;
  if (IsNative(linear)) {
    // Native code reached by a jump or a call (a chained vector): it runs
    // and returns from the interrupt.
    RunNative({static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 15)});
    const bool cf = x.eflags & kFlagCF, zf = x.eflags & kFlagZF;
    const uint16_t ip = Pop(x), cs = Pop(x), flags = Pop(x);
    x.SetSegment(kSegCS, cs);
    x.eip = ip;
    x.eflags = (flags & ~(kFlagCF | kFlagZF)) | (cf ? kFlagCF : 0) | (zf ? kFlagZF : 0) | 0x2;
    return c.stop ? Next::kStop : Next::kServed;
  }
  ++c.instructions;
  c.pending_ns += kCpuInstructionNs;
  if (Now() + c.pending_ns >= c.next_event) {
    GiveTime();
    if (AbortKeysHeld()) {
      Stop(CpuStop::kAborted, "Program ended with Ctrl+Alt+End");
      return Next::kStop;
    }
  }
  const bool interrupts = x.eflags & kFlagIF;
  if (Memory()[linear] == 0xF4) {  // HLT
    if (interrupts) x.eip = static_cast<uint16_t>(x.ip() + 1);
    Halt();
    return c.stop ? Next::kStop : Next::kServed;
  }
  if (interrupts) DeliverPending();
  return c.stop ? Next::kStop : Next::kInstruction;
}

// How many instructions can follow with nothing to do between them: no
// interrupt waiting to be taken, and their time all before the next event.
// Native code and the end of a nested call sit at kNativeBase and up, and
// a halt, a port access or an interrupt ends the stretch, so Between would
// only count them.
int64_t QuietInstructions() {
  const CpuState& c = Cpu();
  if (c.stop) return 0;
  if (c.regs.eflags & kFlagIF) {
    const InterruptState& s = Interrupts();
    if ((s.pic[0].irr & ~s.pic[0].imr) | (s.pic[1].irr & ~s.pic[1].imr)) return 0;
  }
  const int64_t slack = c.next_event - Now() - c.pending_ns;  // the next event is due at slack
  if (slack <= kCpuInstructionNs) return 0;
  return std::min<int64_t>((slack - 1) / kCpuInstructionNs, 1 << 20);
}

// An exception: through the program's own handler, or, with the vector
// still the machine's, the end of the program (its handler would return
// to the failing instruction for ever).
void Fault(uint8_t vector) {
  if (!IsNative(GetIntVec(vector))) {
    X86Enter(R(), Memory(), vector);
    return;
  }
  const char* what = vector == 0 ? "Divide error" : vector == 6 ? "Invalid instruction" : "Processor exception";
  char buf[16];
  std::snprintf(buf, sizeof buf, " %02Xh", vector);
  Stop(CpuStop::kFault, std::string(what) + (vector == 0 || vector == 6 ? "" : buf) + " at " + Where());
}

// Runs the instruction at CS:IP and what it asks for: a software
// interrupt's handler, native or the program's; an exception.
void Execute() {
  const X86Outcome out = X86Step(R(), Memory(), kPorts);
  switch (out.exit) {
    case X86Exit::kDone: return;
    case X86Exit::kInterrupt: {
      const FarPtr vector = GetIntVec(out.vector);
      if (IsNative(vector)) {
        RunNative(vector);
      } else {
        X86Enter(R(), Memory(), out.vector);
      }
      return;
    }
    case X86Exit::kFault: Fault(out.vector); return;
    case X86Exit::kHalt: Halt(); return;  // behind prefixes, where Between does not see it
  }
}

// Runs instructions, each after the work between instructions, until the
// run stops; a stretch of them with nothing to do in between runs in one
// go.
void RunUntilStopped() {
  CpuState& c = Cpu();
  uint8_t* const mem = Memory();
  for (;;) {
    const Next next = Between();
    if (next == Next::kStop) return;
    Execute();
    if (next != Next::kInstruction || !c.fast_step) continue;
    if (const int64_t quiet = QuietInstructions(); quiet > 0) {
      const int64_t n = X86Run(c.regs, mem, quiet, kNativeBase);
      c.instructions += static_cast<uint64_t>(n);
      c.pending_ns += n * kCpuInstructionNs;
    }
  }
}

void ReturnTrap(Regs&) {}

}  // namespace

CpuStop CpuRun(const CpuStart& start) {
  CpuState& c = Cpu();
  c.regs = X86Regs{};
  X86Regs& x = c.regs;
  c.trap = Linear(PlaceCode(ReturnTrap));
  x.SetSegment(kSegCS, start.code.seg);
  x.SetSegment(kSegSS, start.stack.seg);
  x.SetSegment(kSegDS, start.ds);
  x.SetSegment(kSegES, start.es);
  x.eip = start.code.off;
  x.r[kESP] = start.stack.off;
  x.r[kEAX] = start.ax;
  x.r[kEBX] = start.bx;
  x.r[kECX] = start.cx;
  x.r[kEDX] = start.dx;
  x.r[kESI] = start.si;
  x.r[kEDI] = start.di;
  x.r[kEBP] = start.bp;
  x.eflags = 0x0202;
  c.stop = false;
  c.stop_kind = static_cast<int>(CpuStop::kStopped);
  c.stop_reason.clear();
  c.failure = nullptr;
  const bool enabled = Interrupts().enabled;
  Interrupts().enabled = false;
  c.next_event = NextEventTime();
  c.depth = 1;
  RunUntilStopped();
  c.depth = 0;
  GiveTime();
  Interrupts().enabled = enabled;
  if (c.failure) {
    std::exception_ptr f = c.failure;
    c.failure = nullptr;
    std::rethrow_exception(f);
  }
  return static_cast<CpuStop>(c.stop_kind);
}

bool CpuActive() { return Cpu().depth > 0; }

void CpuRequestStop() { Stop(CpuStop::kStopped, {}); }

std::string CpuStopReason() { return Cpu().stop_reason; }

uint64_t CpuInstructions() { return Cpu().instructions; }

void CpuSetFastStep(bool on) { Cpu().fast_step = on; }

void CpuCallForeign(FarPtr where, Regs& regs, bool far_call) {
  CpuState& c = Cpu();
  if (c.depth == 0 || c.stop) return;
  X86Regs& x = c.regs;
  GiveTime();
  const X86Regs saved = x;
  SetRegs(x, regs);
  SetFlag(x, kFlagCF, regs.cf);
  SetFlag(x, kFlagZF, regs.zf);
  const auto trap_seg = static_cast<uint16_t>(c.trap >> 4);
  const auto trap_off = static_cast<uint16_t>(c.trap & 15);
  if (!far_call) Push(x, static_cast<uint16_t>(x.eflags));
  Push(x, trap_seg);
  Push(x, trap_off);
  if (!far_call) x.eflags &= ~(kFlagIF | kFlagTF);
  x.SetSegment(kSegCS, where.seg);
  x.eip = where.off;
  ++c.depth;
  RunUntilStopped();
  --c.depth;
  if (!c.stop && ((x.base[kSegCS] + x.eip) & kAddressMask) != c.trap) {
    Stop(CpuStop::kFault, "Program stopped at " + Where());
  }
  regs = RegsOf(x);
  x = saved;
  Interrupts().enabled = false;
  c.next_event = NextEventTime();
}

}  // namespace vpc
