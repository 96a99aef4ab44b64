#include "vpc/cpu.h"

#include <x86emu.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vpc/clock.h"
#include "vpc/cpu_fast.h"
#include "vpc/keyboard.h"
#include "vpc/machine_state.h"
#include "vpc/ports.h"

void vpc::CpuDeleter::operator()(x86emu_s* emu) const { x86emu_done(emu); }

namespace vpc {
namespace {

CpuState& Cpu() { return CurrentMachine().cpu; }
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
// deadline) cannot cross the library: it is kept, the program stops, and
// CpuRun throws it again.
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

// Memory is the machine's megabyte, wrapping at its top as on the 8086;
// the VGA's windows at A000h and B800h are part of it. Ports go to the
// port bus, a byte at a time, after the clock has caught up.
unsigned MemIo(x86emu_t*, u32 addr, u32* val, unsigned type) {
  const unsigned kind = type & ~0xFFu;
  const unsigned size = type & 0xFF;
  const int bytes = size == X86EMU_MEMIO_16 ? 2 : size == X86EMU_MEMIO_32 ? 4 : 1;
  switch (kind) {
    case X86EMU_MEMIO_R:
    case X86EMU_MEMIO_X: {
      const uint32_t a = addr & kAddressMask;
      if (a + 4 <= kMemorySize) {
        uint32_t v = 0;
        std::memcpy(&v, Memory() + a, 4);
        *val = bytes == 4 ? v : v & ((1u << (8 * bytes)) - 1);
      } else {
        *val = Read(a, bytes);
      }
      return 0;
    }
    case X86EMU_MEMIO_W: {
      const uint32_t a = addr & kAddressMask;
      if (a + 4 <= kMemorySize) {
        std::memcpy(Memory() + a, val, bytes);
      } else {
        Write(a, *val, bytes);
      }
      return 0;
    }
    case X86EMU_MEMIO_I: {
      GiveTime();
      uint32_t v = 0;
      try {
        for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(inp(static_cast<uint16_t>(addr + i))) << (8 * i);
      } catch (...) {
        if (!Cpu().failure) Cpu().failure = std::current_exception();
        Cpu().stop = true;
      }
      *val = v;
      Cpu().next_event = NextEventTime();
      return 0;
    }
    case X86EMU_MEMIO_O: {
      GiveTime();
      try {
        for (int i = 0; i < bytes; ++i) outp(static_cast<uint16_t>(addr + i), static_cast<uint8_t>(*val >> (8 * i)));
      } catch (...) {
        if (!Cpu().failure) Cpu().failure = std::current_exception();
        Cpu().stop = true;
      }
      Cpu().next_event = NextEventTime();
      return 0;
    }
    default: return 0;
  }
}

void Stop(CpuStop kind, std::string reason) {
  CpuState& c = Cpu();
  if (c.stop) return;
  c.stop = true;
  c.stop_kind = static_cast<int>(kind);
  c.stop_reason = std::move(reason);
}

std::string Where(x86emu_t* emu) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04X:%04X", emu->x86.R_CS, emu->x86.R_IP);
  return buf;
}

Regs RegsOf(x86emu_t* emu) {
  Regs r;
  r.ax = emu->x86.R_AX;
  r.bx = emu->x86.R_BX;
  r.cx = emu->x86.R_CX;
  r.dx = emu->x86.R_DX;
  r.si = emu->x86.R_SI;
  r.di = emu->x86.R_DI;
  r.bp = emu->x86.R_BP;
  r.ds = emu->x86.R_DS;
  r.es = emu->x86.R_ES;
  r.cf = emu->x86.R_FLG & F_CF;
  r.zf = emu->x86.R_FLG & F_ZF;
  return r;
}

void SetRegs(x86emu_t* emu, const Regs& r) {
  emu->x86.R_AX = r.ax;
  emu->x86.R_BX = r.bx;
  emu->x86.R_CX = r.cx;
  emu->x86.R_DX = r.dx;
  emu->x86.R_SI = r.si;
  emu->x86.R_DI = r.di;
  emu->x86.R_BP = r.bp;
  if (emu->x86.R_DS != r.ds) x86emu_set_seg_register(emu, emu->x86.R_DS_SEL, r.ds);
  if (emu->x86.R_ES != r.es) x86emu_set_seg_register(emu, emu->x86.R_ES_SEL, r.es);
}

void SetFlag(x86emu_t* emu, uint32_t flag, bool on) {
  if (on) {
    emu->x86.R_FLG |= flag;
  } else {
    emu->x86.R_FLG &= ~flag;
  }
}

// Runs native code for the program with its registers; the interrupt flag
// is the native code's own while it runs, as in any handler.
void RunNative(x86emu_t* emu, FarPtr where) {
  GiveTime();
  Regs r = RegsOf(emu);
  Interrupts().enabled = false;
  try {
    CallFar(where, r);
  } catch (...) {
    if (!Cpu().failure) Cpu().failure = std::current_exception();
    Stop(CpuStop::kStopped, {});
  }
  Interrupts().enabled = false;
  SetRegs(emu, r);
  SetFlag(emu, F_CF, r.cf);
  SetFlag(emu, F_ZF, r.zf);
  Cpu().next_event = NextEventTime();
}

uint16_t Pop(x86emu_t* emu) {
  const uint16_t v = static_cast<uint16_t>(Read((emu->x86.R_SS_BASE + emu->x86.R_SP) & kAddressMask, 2));
  emu->x86.R_SP = static_cast<uint16_t>(emu->x86.R_SP + 2);
  return v;
}

void Push(x86emu_t* emu, uint16_t v) {
  emu->x86.R_SP = static_cast<uint16_t>(emu->x86.R_SP - 2);
  Write((emu->x86.R_SS_BASE + emu->x86.R_SP) & kAddressMask, v, 2);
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
  kLibrary,      // native code or a halt was served: the library runs the
                 // instruction now at CS:IP, as the one after them
  kInstruction,  // the instruction at CS:IP runs
};

// The work between two instructions: the end of a nested call, native code
// reached by a jump, the instruction's time, a halt, pending interrupts.
Next Between(x86emu_t* emu) {
  CpuState& c = Cpu();
  if (c.stop) return Next::kStop;
  const uint32_t linear = (emu->x86.R_CS_BASE + emu->x86.R_EIP) & kAddressMask;
  if (c.depth > 1 && linear == c.trap) return Next::kStop;
  if (IsNative(linear)) {
    // Native code reached by a jump or a call (a chained vector): it runs
    // and returns from the interrupt.
    RunNative(emu, {static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 15)});
    const bool cf = emu->x86.R_FLG & F_CF, zf = emu->x86.R_FLG & F_ZF;
    const uint16_t ip = Pop(emu), cs = Pop(emu), flags = Pop(emu);
    x86emu_set_seg_register(emu, emu->x86.R_CS_SEL, cs);
    emu->x86.R_EIP = ip;
    emu->x86.R_FLG = (flags & ~(F_CF | F_ZF)) | (cf ? F_CF : 0) | (zf ? F_ZF : 0) | 0x2;
    return c.stop ? Next::kStop : Next::kLibrary;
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
  const bool interrupts = emu->x86.R_FLG & F_IF;
  if (Memory()[linear] == 0xF4) {  // HLT: wait for the next interrupt
    if (!interrupts) {
      Stop(CpuStop::kFault, "Program halted with interrupts disabled at " + Where(emu));
      return Next::kStop;
    }
    emu->x86.R_EIP = static_cast<uint16_t>(emu->x86.R_IP + 1);
    GiveTime();
    WithInterruptsTaken([] { Hlt(); });
    if (AbortKeysHeld()) Stop(CpuStop::kAborted, "Program ended with Ctrl+Alt+End");
    return c.stop ? Next::kStop : Next::kLibrary;
  }
  if (interrupts) DeliverPending();
  return c.stop ? Next::kStop : Next::kInstruction;
}

// How many instructions can follow with nothing to do between them: no
// interrupt waiting to be taken, and their time all before the next event.
// Native code and the end of a nested call sit at kNativeBase and up, and
// a halt or a port access ends the run, so Between would only count them.
int64_t QuietInstructions(const x86emu_t* emu) {
  const CpuState& c = Cpu();
  if (c.stop) return 0;
  if (emu->x86.R_FLG & F_IF) {
    const InterruptState& s = Interrupts();
    if ((s.pic[0].irr & ~s.pic[0].imr) | (s.pic[1].irr & ~s.pic[1].imr)) return 0;
  }
  const int64_t slack = c.next_event - Now() - c.pending_ns;  // the next event is due at slack
  if (slack <= kCpuInstructionNs) return 0;
  return std::min<int64_t>((slack - 1) / kCpuInstructionNs, 1 << 20);
}

// The library's hook before each of its instructions. The common
// instructions then run here, each after the same work between
// instructions, until one comes that only the library runs; a stretch of
// them with nothing to do in between runs in one go.
int BeforeInstruction(x86emu_t* emu) {
  if (!Cpu().fast_step) {
    const Next next = Between(emu);
    return next == Next::kStop ? 1 : 0;
  }
  uint8_t* const mem = Memory();
  for (;;) {
    switch (Between(emu)) {
      case Next::kStop: return 1;
      case Next::kLibrary: return 0;
      case Next::kInstruction:
        if (!FastStep(emu, mem)) return 0;
        break;
    }
    if (const int64_t quiet = QuietInstructions(emu); quiet > 0) {
      const int64_t n = FastRun(emu, mem, quiet, kNativeBase);
      CpuState& c = Cpu();
      c.instructions += static_cast<uint64_t>(n);
      c.pending_ns += n * kCpuInstructionNs;
    }
  }
}

int OnInterrupt(x86emu_t* emu, u8 num, unsigned type) {
  const FarPtr vector = GetIntVec(num);
  if ((type & 0xFF) == INTR_TYPE_FAULT) {
    // An exception the program did not hook would restart the failing
    // instruction for ever: it ends the program instead.
    if (!IsNative(vector)) return 0;
    const char* what = num == 0 ? "Divide error" : num == 6 ? "Invalid instruction" : "Processor exception";
    char buf[16];
    std::snprintf(buf, sizeof buf, " %02Xh", num);
    Stop(CpuStop::kFault, std::string(what) + (num == 0 || num == 6 ? "" : buf) + " at " + Where(emu));
    return 1;
  }
  if (!IsNative(vector)) return 0;  // the processor goes through the vector
  RunNative(emu, vector);
  return 1;
}

x86emu_t* Emu() {
  CpuState& c = Cpu();
  if (!c.emu) {
    c.emu.reset(x86emu_new(X86EMU_PERM_RWX, 0));
    x86emu_set_memio_handler(c.emu.get(), MemIo);
    x86emu_set_intr_handler(c.emu.get(), OnInterrupt);
    x86emu_set_code_handler(c.emu.get(), BeforeInstruction);
  }
  return c.emu.get();
}

void ReturnTrap(Regs&) {}

}  // namespace

CpuStop CpuRun(const CpuStart& start) {
  CpuState& c = Cpu();
  x86emu_t* emu = Emu();
  x86emu_reset(emu);
  c.trap = Linear(PlaceCode(ReturnTrap));
  x86emu_set_seg_register(emu, emu->x86.R_CS_SEL, start.code.seg);
  x86emu_set_seg_register(emu, emu->x86.R_SS_SEL, start.stack.seg);
  x86emu_set_seg_register(emu, emu->x86.R_DS_SEL, start.ds);
  x86emu_set_seg_register(emu, emu->x86.R_ES_SEL, start.es);
  x86emu_set_seg_register(emu, emu->x86.R_FS_SEL, 0);
  x86emu_set_seg_register(emu, emu->x86.R_GS_SEL, 0);
  emu->x86.R_EIP = start.code.off;
  emu->x86.R_ESP = start.stack.off;
  emu->x86.R_EAX = start.ax;
  emu->x86.R_EBX = start.bx;
  emu->x86.R_ECX = start.cx;
  emu->x86.R_EDX = start.dx;
  emu->x86.R_ESI = start.si;
  emu->x86.R_EDI = start.di;
  emu->x86.R_EBP = start.bp;
  emu->x86.R_EFLG = 0x0202;
  c.stop = false;
  c.stop_kind = static_cast<int>(CpuStop::kStopped);
  c.stop_reason.clear();
  c.failure = nullptr;
  const bool enabled = Interrupts().enabled;
  Interrupts().enabled = false;
  c.next_event = NextEventTime();
  c.depth = 1;
  x86emu_run(emu, 0);
  c.depth = 0;
  if (!c.stop) Stop(CpuStop::kFault, "Program stopped at " + Where(emu));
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
  x86emu_t* emu = Emu();
  GiveTime();
  const x86emu_regs_t saved = emu->x86;
  // Called from a service of the program's own interrupt: that interrupt
  // is still the processor's pending one until the service returns.
  emu->x86.intr_type = 0;
  emu->x86.intr_nr = 0;
  SetRegs(emu, regs);
  SetFlag(emu, F_CF, regs.cf);
  SetFlag(emu, F_ZF, regs.zf);
  const auto trap_seg = static_cast<uint16_t>(c.trap >> 4);
  const auto trap_off = static_cast<uint16_t>(c.trap & 15);
  if (!far_call) Push(emu, static_cast<uint16_t>(emu->x86.R_FLG));
  Push(emu, trap_seg);
  Push(emu, trap_off);
  if (!far_call) emu->x86.R_FLG &= ~(F_IF | F_TF);
  x86emu_set_seg_register(emu, emu->x86.R_CS_SEL, where.seg);
  emu->x86.R_EIP = where.off;
  ++c.depth;
  x86emu_run(emu, 0);
  --c.depth;
  if (!c.stop && ((emu->x86.R_CS_BASE + emu->x86.R_EIP) & kAddressMask) != c.trap) {
    Stop(CpuStop::kFault, "Program stopped at " + Where(emu));
  }
  regs = RegsOf(emu);
  emu->x86 = saved;
  Interrupts().enabled = false;
  c.next_event = NextEventTime();
}

}  // namespace vpc
