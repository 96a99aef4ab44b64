// Our processor core against libx86emu as the oracle: random instructions
// (every opcode of both pages, with prefixes, random operands, registers,
// flags and memory) run once by each from the same state must leave the
// same registers, flags (those the instruction defines), memory and port
// accesses, and raise the same interrupts and faults. Where the library
// departs from the 386 (shift counts taken whole, protected-mode leftovers)
// the case is named and left out.
#include <gtest/gtest.h>
#include <x86emu.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "vpc/x86.h"

namespace {

constexpr uint32_t kSize = 1u << 20;
constexpr uint32_t kArith = F_CF | F_PF | F_AF | F_ZF | F_SF | F_OF;

using PortLog = std::vector<std::tuple<bool, uint32_t, uint32_t, int>>;  // out, port, value, bytes

struct Rig {
  std::vector<uint8_t> mem = std::vector<uint8_t>(kSize);
  PortLog ports;
  int code_calls = 0;
  std::vector<std::pair<int, unsigned>> interrupts;  // vector, type
};

Rig* g_rig = nullptr;

uint32_t PortValue(uint32_t port, int bytes) {
  const uint32_t v = port * 40503u + static_cast<uint32_t>(g_rig->ports.size()) * 977u + 0x5A5A1234u;
  return bytes == 4 ? v : v & ((1u << (8 * bytes)) - 1);
}

unsigned LibMemIo(x86emu_t*, u32 addr, u32* val, unsigned type) {
  Rig& r = *g_rig;
  const unsigned size = type & 0xFF;
  const int bytes = size == X86EMU_MEMIO_16 ? 2 : size == X86EMU_MEMIO_32 ? 4 : 1;
  switch (type & ~0xFFu) {
    case X86EMU_MEMIO_R:
    case X86EMU_MEMIO_X: {
      uint32_t v = 0;
      for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(r.mem[(addr + i) & (kSize - 1)]) << (8 * i);
      *val = v;
      return 0;
    }
    case X86EMU_MEMIO_W:
      for (int i = 0; i < bytes; ++i) r.mem[(addr + i) & (kSize - 1)] = static_cast<uint8_t>(*val >> (8 * i));
      return 0;
    case X86EMU_MEMIO_I: {
      const uint32_t v = PortValue(addr, bytes);
      *val = v;
      r.ports.emplace_back(false, addr & 0xFFFF, v, bytes);
      return 0;
    }
    case X86EMU_MEMIO_O: r.ports.emplace_back(true, addr & 0xFFFF, *val, bytes); return 0;
    default: return 0;
  }
}

uint32_t OwnIn(void*, uint16_t port, int bytes) {
  const uint32_t v = PortValue(port, bytes);
  g_rig->ports.emplace_back(false, port, v, bytes);
  return v;
}
void OwnOut(void*, uint16_t port, uint32_t value, int bytes) { g_rig->ports.emplace_back(true, port, value, bytes); }

// The library runs exactly one instruction: the code handler lets the
// first through and stops before the second.
int OneInstruction(x86emu_t*) { return g_rig->code_calls++ < 1 ? 0 : 1; }
int AnyInterrupt(x86emu_t*, u8 num, unsigned type) {
  g_rig->interrupts.emplace_back(num, type);
  return 1;
}

struct State {
  uint32_t r[8], eip, flags;
  uint16_t sel[6];
  bool operator==(const State&) const = default;
};

State FromLibrary(const x86emu_t* e) {
  const x86emu_regs_t& x = e->x86;
  State s{};
  s.r[0] = x.R_EAX, s.r[1] = x.R_ECX, s.r[2] = x.R_EDX, s.r[3] = x.R_EBX;
  s.r[4] = x.R_ESP, s.r[5] = x.R_EBP, s.r[6] = x.R_ESI, s.r[7] = x.R_EDI;
  s.eip = x.R_EIP, s.flags = x.R_EFLG;
  const int order[6] = {R_ES_INDEX, R_CS_INDEX, R_SS_INDEX, R_DS_INDEX, R_FS_INDEX, R_GS_INDEX};
  for (int i = 0; i < 6; ++i) s.sel[i] = x.seg[order[i]].sel;
  return s;
}

State FromOwn(const vpc::X86Regs& x) {
  State s{};
  for (int i = 0; i < 8; ++i) s.r[i] = x.r[i];
  s.eip = x.eip, s.flags = x.eflags;
  for (int i = 0; i < 6; ++i) s.sel[i] = x.sel[i];
  return s;
}

vpc::X86Regs ToOwn(const State& s) {
  vpc::X86Regs x;
  for (int i = 0; i < 8; ++i) x.r[i] = s.r[i];
  x.eip = s.eip, x.eflags = s.flags;
  for (int i = 0; i < 6; ++i) x.SetSegment(i, s.sel[i]);
  return x;
}

std::string Describe(const PortLog& log) {
  std::string s;
  for (const auto& [out, port, value, bytes] : log) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " %s %04X=%X/%d", out ? "out" : "in", port, value, bytes);
    s += buf;
  }
  return s;
}

std::string Describe(const State& s) {
  char buf[320];
  std::snprintf(buf, sizeof buf,
                "eax=%08X ecx=%08X edx=%08X ebx=%08X esp=%08X ebp=%08X esi=%08X edi=%08X eip=%08X fl=%04X "
                "es=%04X cs=%04X ss=%04X ds=%04X fs=%04X gs=%04X",
                s.r[0], s.r[1], s.r[2], s.r[3], s.r[4], s.r[5], s.r[6], s.r[7], s.eip, s.flags, s.sel[0],
                s.sel[1], s.sel[2], s.sel[3], s.sel[4], s.sel[5]);
  return buf;
}

// An instruction decoded as far as the comparison needs: its prefixes,
// opcode (0F00h + second byte for the 0Fh page) and ModR/M.
struct Decoded {
  bool o32 = false, a32 = false;
  int rep = 0;
  bool seg = false;  // a segment override
  bool twice = false;  // a size or repeat prefix repeated
  int op = 0;
  uint8_t modrm = 0;
  size_t at = 0;  // of the opcode
  int sub() const { return (modrm >> 3) & 7; }
};

Decoded Decode(const std::vector<uint8_t>& code) {
  Decoded d;
  size_t i = 0;
  for (;; ++i) {
    const uint8_t b = code[i];
    if (b == 0x66) {
      d.twice = d.twice || d.o32;
      d.o32 = true;
    } else if (b == 0x67) {
      d.twice = d.twice || d.a32;
      d.a32 = true;
    } else if (b == 0xF2 || b == 0xF3) {
      d.twice = d.twice || d.rep;
      d.rep = b;
    } else if (b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 || b == 0x65) {
      d.seg = true;
    } else if (b != 0xF0) {
      break;
    }
  }
  d.at = i;
  d.op = code[i];
  if (d.op == 0x0F) d.op = 0x0F00 | code[++i];
  d.modrm = code[i + 1];
  return d;
}

// The count of a shift or rotation as the instruction gives it: by 1, CL
// or an immediate after the ModR/M operand.
int ShiftCount(const Decoded& d, const std::vector<uint8_t>& code, const State& before) {
  if (d.op == 0xD0 || d.op == 0xD1) return 1;
  if (d.op == 0xD2 || d.op == 0xD3 || d.op == 0x0FA5 || d.op == 0x0FAD) return before.r[1] & 0xFF;
  // The immediate follows the ModR/M and its displacement (16-bit forms;
  // the 32-bit ones are left out by the caller).
  const uint8_t m = d.modrm;
  size_t disp = 0;
  if (m < 0xC0) {
    const int mod = m >> 6, rm = m & 7;
    disp = mod == 1 ? 1 : mod == 2 ? 2 : (mod == 0 && rm == 6) ? 2 : 0;
  }
  const size_t opcode_bytes = d.op >= 0x0F00 ? 2 : 1;
  return code[d.at + opcode_bytes + 1 + disp];
}

// The flags the manuals leave undefined after the instruction, and whether
// the case is one where the library departs from the 386 and is left out.
struct Exclusion {
  uint32_t flags = 0;
  bool skip = false;
  const char* why = "";
};

Exclusion Undefined(const Decoded& d, const std::vector<uint8_t>& code, const State& before) {
  Exclusion e;
  const int op = d.op;
  const int bits = (op & 1) || op >= 0x0F00 ? (d.o32 ? 32 : 16) : 8;
  const bool logic_row = op < 0x40 && (op & 7) < 6 && ((op >> 3) == 1 || (op >> 3) == 4 || (op >> 3) == 6);
  if (logic_row || op == 0x84 || op == 0x85 || op == 0xA8 || op == 0xA9) e.flags = F_AF;
  if ((op >= 0x80 && op <= 0x83) && (d.sub() == 1 || d.sub() == 4 || d.sub() == 6)) e.flags = F_AF;
  if ((op == 0xF6 || op == 0xF7) && d.sub() <= 1) e.flags = F_AF;
  if ((op == 0xF6 || op == 0xF7) && (d.sub() == 4 || d.sub() == 5)) e.flags = F_SF | F_ZF | F_AF | F_PF;
  if ((op == 0xF6 || op == 0xF7) && d.sub() >= 6) e.flags = kArith;
  if (op == 0x69 || op == 0x6B || op == 0x0FAF) e.flags = F_SF | F_ZF | F_AF | F_PF;
  if (op == 0x27 || op == 0x2F) e.flags = F_OF;
  if (op == 0x9D || op == 0x9E || op == 0xCF) e.flags = 0x8028;  // reserved: the 386 keeps them clear, the library takes them
  if (op == 0x37 || op == 0x3F) e.flags = F_OF | F_SF | F_ZF | F_PF;
  if (op == 0xD4 || op == 0xD5) e.flags = F_OF | F_AF | F_CF;
  // The library's SF, ZF and PF after aam are not those of AL.
  if (op == 0xD4) e.flags = kArith;
  if (op == 0x0FA3 || op == 0x0FAB || op == 0x0FB3 || op == 0x0FBB || op == 0x0FBA) e.flags = F_OF | F_SF | F_AF | F_PF;
  if (op == 0x0FBC || op == 0x0FBD) e.flags = F_CF | F_OF | F_SF | F_AF | F_PF;
  if ((op == 0x0FA3 || op == 0x0FAB || op == 0x0FB3 || op == 0x0FBB) && d.modrm < 0xC0) {
    const uint32_t offset = before.r[d.sub()] & (d.o32 ? 0xFFFFFFFFu : 0xFFFF);
    if (offset >= static_cast<uint32_t>(bits)) {
      e.skip = true, e.why = "a bit beyond the memory operand: the library stays in the operand";
      return e;
    }
  }
  if (op == 0x0FBA) {
    if (d.a32 || (ShiftCount(d, code, before) & 0xFF) >= bits) {
      e.skip = true, e.why = "bt of an immediate past the width: the library does not wrap it";
      return e;
    }
  }
  const bool shift = op == 0xC0 || op == 0xC1 || (op >= 0xD0 && op <= 0xD3);
  const bool double_shift = op == 0x0FA4 || op == 0x0FA5 || op == 0x0FAC || op == 0x0FAD;
  if (shift || double_shift) {
    if (d.a32 && op != 0xD0 && op != 0xD1 && op != 0xD2 && op != 0xD3 && op != 0x0FA5 && op != 0x0FAD) {
      e.skip = true, e.why = "immediate after a 32-bit address";
      return e;
    }
    const int raw = ShiftCount(d, code, before);
    const int count = raw & 31;
    if (raw != count) {
      e.skip = true, e.why = "the library takes the count unmasked";
      return e;
    }
    if (count == 0) {
      e.flags = F_OF;  // unchanged on the 386; the library may clear it
      return e;
    }
    if (double_shift) {
      if (count >= bits) e.skip = true, e.why = "a double shift by the width or more: the library clears";
      e.flags = F_AF | (count != 1 ? F_OF : 0);
      return e;
    }
    if (d.sub() >= 4) {
      e.flags = F_AF | (count != 1 ? F_OF : 0);
      if (count >= bits) e.skip = true, e.why = "a shift by the width or more: the library wraps the count";
      // sar by one clears OF; the library leaves it.
      if (d.sub() == 7 && count == 1) e.flags |= F_OF;
    } else {
      e.flags = count != 1 ? F_OF : 0;
      // rcl/rcr of 8/16 bits by more than the width wrap through CF; the
      // library's wrap differs: left out.
      if (d.sub() >= 2 && count > bits) e.skip = true, e.why = "a rotation through carry past its width";
      if (d.sub() < 2 && count % bits == 0) e.skip = true, e.why = "a rotation by a multiple of the width";
    }
  }
  return e;
}

// The 0Fh page of the 386 in real mode.
bool Is386(int op) {
  return op == 0x0F00 || op == 0x0F01 || op == 0x0F02 || op == 0x0F03 || op == 0x0F06 ||
         (op >= 0x0F20 && op <= 0x0F27) || (op >= 0x0F80 && op <= 0x0FA1) || op == 0x0FA3 || op == 0x0FA4 ||
         op == 0x0FA5 || (op >= 0x0FA8 && op <= 0x0FA9) || (op >= 0x0FAB && op <= 0x0FAD) || op == 0x0FAF ||
         (op >= 0x0FB2 && op <= 0x0FB7) || (op >= 0x0FBA && op <= 0x0FBF);
}

// A 32-bit memory form based on EBP or ESP, whose segment is SS.
bool StackBased32(const Decoded& d, const std::vector<uint8_t>& code) {
  if (!d.a32 || d.modrm >= 0xC0 || d.seg) return false;
  const int mod = d.modrm >> 6, rm = d.modrm & 7;
  if (rm == 5) return mod != 0;
  if (rm != 4) return false;
  const uint8_t sib = code[d.at + (d.op >= 0x0F00 ? 2 : 1) + 1];
  const int base = sib & 7;
  return base == 4 || (base == 5 && mod != 0);
}

// Instructions whose run the library gives differently from the 386 in
// real mode, or that only protected mode has.
const char* LibraryDeparts(const Decoded& d) {
  const int op = d.op;
  if (d.twice) return "a size or repeat prefix repeated: the library takes the first";
  if (op == 0x8E && d.sub() == 1) return "mov cs: the library loads CS";
  if (op == 0x8C || op == 0x8E) {
    if (d.sub() > 5) return "segment registers 6 and 7";
  }
  if (op == 0xD6) return "salc";
  if (op == 0x2F) return "das: the library tests the high digit after adjusting the low one";
  if (op == 0x6D || op == 0x6F) return "ins and outs of words: the library steps by a byte";
  if (op == 0x6E) return "outs: the library's source is not DS:SI";
  if (op == 0x0F00 || op == 0x0F01 || op == 0x0F02 || op == 0x0F03 || (op >= 0x0F20 && op <= 0x0F27))
    return "protected-mode instructions";
  if ((op == 0x9C || op == 0x9D || op == 0xCF) && d.o32) return "32-bit flags images";
  if (op >= 0xE0 && op <= 0xE3 && d.o32 != d.a32) return "loop and jcxz: the library counts by the operand size";
  if (op == 0xD7 && d.o32 != d.a32) return "xlat: the library takes EBX by the operand size";
  if (op == 0xFF && d.modrm == 0xD4) return "call sp: the library takes SP after the push";
  if (op == 0xC9 && d.o32) return "leave with a 32-bit operand: the library pops a word";
  if (op == 0x62 || op == 0xC8) return "bound and enter: nesting and limits";
  if (op == 0x63) return "arpl";
  if (op >= 0xD8 && op <= 0xDF) return "floating point";
  return nullptr;
}

class X86Test : public testing::Test {
 protected:
  void SetUp() override {
    g_rig = &rig_;
    emu_ = x86emu_new(X86EMU_PERM_RWX, 0);
    x86emu_set_memio_handler(emu_, LibMemIo);
    x86emu_set_code_handler(emu_, OneInstruction);
    x86emu_set_intr_handler(emu_, AnyInterrupt);
    ports_.in = OwnIn;
    ports_.out = OwnOut;
  }
  void TearDown() override {
    x86emu_done(emu_);
    g_rig = nullptr;
  }

  // A register value, often one at an edge.
  static uint32_t Value(std::mt19937& rng) {
    static const uint32_t kEdges[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, 0xFFFE, 0x0F, 0x10};
    const uint32_t hi = (rng() % 4 == 0) ? (rng() << 16) : 0;
    if (rng() % 3 == 0) return hi | kEdges[rng() % std::size(kEdges)];
    return hi | (rng() & 0xFFFF);
  }

  // A random machine state with the instruction bytes at CS:IP, in the
  // library; it is copied to ours.
  State Prepare(std::mt19937& rng, const std::vector<uint8_t>& code) {
    const bool repeated = Decode(code).rep != 0;
    x86emu_reset(emu_);
    x86emu_t* e = emu_;
    auto seg = [&] { return static_cast<uint16_t>(rng() % 4 == 0 ? 0xFFFF - rng() % 16 : rng() & 0xFFFF); };
    // Now and then a code segment that runs past 1 MiB, its bytes wrapping
    // to the bottom.
    const auto cs = static_cast<uint16_t>(rng() % 16 == 0 ? 0xF001 + rng() % 0xFFE : rng() % 0xE000);
    x86emu_set_seg_register(e, e->x86.R_CS_SEL, cs);
    x86emu_set_seg_register(e, e->x86.R_DS_SEL, seg());
    x86emu_set_seg_register(e, e->x86.R_ES_SEL, seg());
    x86emu_set_seg_register(e, e->x86.R_SS_SEL, seg());
    x86emu_set_seg_register(e, e->x86.R_FS_SEL, seg());
    x86emu_set_seg_register(e, e->x86.R_GS_SEL, seg());
    e->x86.R_EIP = rng() % 8 == 0 ? 0xFFF0 - rng() % 4 : rng() % 0xFFF0;
    e->x86.R_EAX = Value(rng), e->x86.R_EBX = Value(rng), e->x86.R_ECX = Value(rng), e->x86.R_EDX = Value(rng);
    e->x86.R_ESP = Value(rng), e->x86.R_EBP = Value(rng), e->x86.R_ESI = Value(rng), e->x86.R_EDI = Value(rng);
    // Real mode's 16-bit stack: SP's upper half is clear.
    e->x86.R_ESP &= 0xFFFF;
    if (rng() % 3 == 0) e->x86.R_ECX = rng() % 40;  // shift counts and loop ends
    if (repeated) e->x86.R_ECX &= 0x3FF;           // repeated string instructions end soon
    if (rng() % 4 == 0) e->x86.R_ESI &= 0xFFFF, e->x86.R_EDI &= 0xFFFF, e->x86.R_EBX &= 0xFFFF;
    e->x86.R_EFLG = 0x0202 | (rng() & (F_CF | F_PF | F_AF | F_ZF | F_SF | F_OF | F_DF));
    for (size_t i = 0; i < code.size(); ++i) {
      rig_.mem[(e->x86.R_CS_BASE + ((e->x86.R_EIP + i) & 0xFFFF)) & (kSize - 1)] = code[i];
    }
    rig_.ports.clear();
    rig_.code_calls = 0;
    rig_.interrupts.clear();
    return FromLibrary(e);
  }

  Rig rig_;
  x86emu_t* emu_ = nullptr;
  vpc::X86Ports ports_;
};

// A random instruction: up to two prefixes, the opcode (one byte, or 0Fh
// and a second), a ModR/M and bytes for displacements and immediates,
// often small ones (shift counts that shift).
std::vector<uint8_t> RandomInstruction(std::mt19937& rng, int opcode) {
  static const uint8_t kPrefixes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF2, 0xF3, 0xF0, 0x66};
  std::vector<uint8_t> code;
  const int prefixes = rng() % 3 == 0 ? 1 + static_cast<int>(rng() % 2) : 0;
  for (int i = 0; i < prefixes; ++i) code.push_back(kPrefixes[rng() % std::size(kPrefixes)]);
  if (opcode >= 0x100) code.push_back(0x0F);
  code.push_back(static_cast<uint8_t>(opcode));
  code.push_back(static_cast<uint8_t>(rng()));
  const bool small = rng() % 2;
  for (int i = 0; i < 9; ++i) code.push_back(static_cast<uint8_t>(small ? rng() % 18 : rng()));
  return code;
}

TEST_F(X86Test, EveryOpcodeMatchesTheLibrary) {
  std::mt19937 rng(20251224);
  std::vector<uint8_t> memory(kSize);
  for (auto& b : memory) b = static_cast<uint8_t>(rng());
  std::map<int, int> compared;  // opcode -> cases compared in full
  std::map<std::string, int> left_out;
  int faults = 0, interrupts = 0;
  for (int round = 0; round < 48; ++round) {
    for (int opcode = 0; opcode < 0x200; ++opcode) {
      if (opcode == 0x0F) continue;  // the 0Fh page is 100h and up
      const std::vector<uint8_t> code = RandomInstruction(rng, opcode);
      const Decoded d = Decode(code);
      if (d.op == 0x0F0F) continue;
      if (StackBased32(d, code) && !(d.op >= 0xE0 && d.op <= 0xEF) && !(d.op >= 0x70 && d.op <= 0x7F)) {
        ++left_out["32-bit forms on EBP and ESP: the library takes DS"];
        continue;
      }
      if (const char* why = LibraryDeparts(d)) {
        ++left_out[why];
        continue;
      }
      if (d.op >= 0x0F00 && !Is386(d.op)) {
        // Not the 386's: an invalid instruction for us, whatever the
        // library makes of it.
        std::mt19937 r0(static_cast<uint32_t>(rng()));
        rig_.mem = memory;
        vpc::X86Regs regs = ToOwn(Prepare(r0, code));
        const vpc::X86Outcome out = vpc::X86Step(regs, rig_.mem.data(), ports_);
        ASSERT_EQ(out.exit, vpc::X86Exit::kFault) << std::hex << d.op;
        ASSERT_EQ(out.vector, 6) << std::hex << d.op;
        ++left_out["not the 386's"];
        continue;
      }
      if (d.op == 0xF4 || d.op == 0x9B) continue;  // halt: the driver's; wait: nothing
      const uint32_t seed = static_cast<uint32_t>(rng());


      // Ours.
      std::mt19937 r2(seed);
      rig_.mem = memory;
      const State before = Prepare(r2, code);
      const std::vector<uint8_t> prepared = rig_.mem;
      vpc::X86Regs regs = ToOwn(before);
      const vpc::X86Outcome out = vpc::X86Step(regs, rig_.mem.data(), ports_);
      const State own = FromOwn(regs);
      const std::vector<uint8_t> own_mem = rig_.mem;
      const PortLog own_ports = rig_.ports;
      if ((d.op == 0xF6 || d.op == 0xF7) && d.sub() >= 6 && out.exit == vpc::X86Exit::kFault && out.vector == 0) {
        // Some quotients too large trap the library's own division.
        const bool smallest = d.op == 0xF6 ? (before.r[0] & 0xFFFF) == 0x8000
                                           : (before.r[2] & 0xFFFF) == 0x8000 && (before.r[0] & 0xFFFF) == 0;
        if (d.o32 || (d.sub() == 7 && smallest)) {
          ++left_out["a division too large for the library's own"];
          continue;
        }
      }

      if (d.op == 0xD4 && out.exit == vpc::X86Exit::kFault) {
        ++left_out["aam 0: the library divides by zero itself"];
        continue;
      }

      // The library, from the same state.
      std::mt19937 r1(seed);
      rig_.mem = memory;
      Prepare(r1, code);
      x86emu_run(emu_, 0);
      const State lib = FromLibrary(emu_);
      const auto lib_ports = rig_.ports;
      const auto lib_interrupts = rig_.interrupts;
      const std::vector<uint8_t> lib_mem = rig_.mem;
      rig_.mem = own_mem;
      rig_.ports = own_ports;

      char bytes[80];
      std::snprintf(bytes, sizeof bytes, "%02X %02X %02X %02X %02X %02X %02X", code[0], code[1], code[2], code[3],
                    code[4], code[5], code[6]);
      const std::string where = std::string("code ") + bytes + "\nbefore " + Describe(before);

      // An exception in the library comes as an interrupt that restarts
      // the instruction (a divide error as well as the faults).
      const bool lib_fault = !lib_interrupts.empty() && (lib_interrupts[0].second & INTR_MODE_RESTART);
      const Exclusion ex = Undefined(d, code, before);
      if (ex.skip) {
        ++left_out[ex.why];
        continue;
      }
      if (!lib_fault && out.exit == vpc::X86Exit::kFault && out.vector == 13 && lib.eip > 0xFFFF) {
        ++left_out["a jump past 64 KiB: the 386 faults, the library goes there"];
        continue;
      }
      if (lib_fault || out.exit == vpc::X86Exit::kFault) {
        ASSERT_TRUE(lib_fault) << where << "\nours faulted with " << int(out.vector);
        ASSERT_EQ(out.exit, vpc::X86Exit::kFault) << where << "\nthe library faulted with "
                                                  << lib_interrupts[0].first;
        const int lib_vector = lib_interrupts[0].first;
        // The library raises 13 for the stack's limit too, where the 386
        // has 12.
        if (!(lib_vector == 13 && out.vector == 12)) {
          ASSERT_EQ(int(out.vector), lib_vector) << where;
        }
        if (d.rep == 0) {
          ASSERT_EQ(Describe(own), Describe(before)) << where << "\na fault changed registers";
          ASSERT_TRUE(rig_.mem == prepared) << where << "\na fault changed memory";
        }
        ++faults;
        continue;
      }
      if (!lib_interrupts.empty()) {
        ASSERT_EQ(out.exit, vpc::X86Exit::kInterrupt) << where;
        ASSERT_EQ(int(out.vector), lib_interrupts[0].first) << where;
        ++interrupts;
      } else {
        ASSERT_EQ(out.exit, vpc::X86Exit::kDone) << where;
      }
      State lib_masked = lib, own_masked = own;
      lib_masked.flags &= ~ex.flags;
      own_masked.flags &= ~ex.flags;
      // bsf and bsr of zero leave the destination undefined.
      if ((d.op == 0x0FBC || d.op == 0x0FBD) && (own.flags & F_ZF)) {
        lib_masked.r[d.sub()] = own_masked.r[d.sub()] = 0;
      }
      ASSERT_EQ(Describe(own_masked), Describe(lib_masked)) << where;
      ASSERT_TRUE(rig_.ports == lib_ports) << where << "\nports: ours" << Describe(rig_.ports) << "\nlibrary's" << Describe(lib_ports);
      if (rig_.mem != lib_mem) {
        size_t at = 0;
        while (rig_.mem[at] == lib_mem[at]) ++at;
        FAIL() << where << "\nmemory differs at " << at << ": ours " << int(rig_.mem[at]) << ", the library's " << int(lib_mem[at]) << ", before " << int(prepared[at]);
      }
      ++compared[d.op];
    }
  }
  // Every opcode of the 8086 and of the 386's additions was compared in
  // full at least once (those named above aside).
  for (int op : {0x00, 0x01, 0x03, 0x05, 0x06, 0x07, 0x10, 0x1B, 0x27, 0x37, 0x3F, 0x40, 0x4F, 0x50, 0x5F,
                 0x60, 0x61, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x70, 0x7F, 0x80, 0x81, 0x83, 0x84, 0x86, 0x88,
                 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x91, 0x98, 0x99, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F, 0xA0, 0xA3, 0xA4,
                 0xA5, 0xA6, 0xA7, 0xAA, 0xAD, 0xAE, 0xAF, 0xB0, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6,
                 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD7, 0xE0, 0xE1, 0xE2,
                 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF5, 0xF6, 0xF7,
                 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, 0x0F80, 0x0F8F, 0x0F90, 0x0F9F, 0x0FA0, 0x0FA1,
                 0x0FA3, 0x0FA4, 0x0FA5, 0x0FA8, 0x0FA9, 0x0FAB, 0x0FAC, 0x0FAD, 0x0FAF, 0x0FB2, 0x0FB3, 0x0FB4,
                 0x0FB5, 0x0FB6, 0x0FB7, 0x0FBA, 0x0FBB, 0x0FBC, 0x0FBD, 0x0FBE, 0x0FBF}) {
    EXPECT_GT(compared[op], 0) << "opcode " << std::hex << op << " never compared";
  }
  EXPECT_GT(faults, 100);
  EXPECT_GT(interrupts, 10);
}

// A quiet run against single steps from the same state: it runs as many
// instructions as the steps would, to the same registers, flags and
// memory, stops before what it does not run (a port access, an interrupt,
// a halt, a segment load...), and never runs in a code segment that
// reaches the given address.
TEST_F(X86Test, QuietRunsMatchSingleSteps) {
  std::mt19937 rng(1996);
  std::vector<uint8_t> memory(kSize);
  for (auto& b : memory) b = static_cast<uint8_t>(rng());
  static const uint8_t kCommon[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x11, 0x19, 0x21, 0x29, 0x2B, 0x31, 0x33,
                                    0x39, 0x3C, 0x40, 0x45, 0x4B, 0x50, 0x5E, 0x72, 0x73, 0x74, 0x75, 0x7C, 0x80,
                                    0x81, 0x83, 0x85, 0x88, 0x89, 0x8A, 0x8B, 0x8D, 0xA4, 0xAA, 0xAC, 0xAD, 0xB0,
                                    0xB9, 0xC1, 0xD0, 0xD3, 0xE2, 0xEB, 0xF6, 0xFE, 0x2E, 0x26, 0x0D, 0x15, 0x25,
                                    0x35, 0x3B, 0x3D, 0x76, 0x77, 0x7E, 0x7F, 0x78, 0x7A, 0xE0, 0xE1, 0xF5, 0xF8,
                                    0xF9, 0xF7, 0x1B, 0x48, 0x47, 0x4F, 0xFF, 0x70, 0x71, 0x79, 0x7B, 0x13, 0x66,
                                    0x0F, 0x8E, 0x1F, 0x07, 0xF3, 0xFA};
  static const uint8_t kEnders[] = {0xEC, 0xEE, 0xE4, 0xCD, 0xF4, 0xFB, 0x9D, 0xCF, 0xEA, 0xCB, 0x9A};
  int long_runs = 0, stopped_early = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> code;
    for (int i = 0; i < 48; ++i) {
      const uint32_t pick = rng() % 100;
      code.push_back(pick < 70 ? kCommon[rng() % std::size(kCommon)]
                     : pick < 73 ? kEnders[rng() % std::size(kEnders)]
                                 : static_cast<uint8_t>(rng() % 2 ? rng() % 18 : rng()));
    }
    const uint32_t seed = static_cast<uint32_t>(rng());
    const int64_t max = 1 + rng() % 12;
    const uint32_t stop_from = rng() % 16 == 0 ? 0x40000 : kSize;

    std::mt19937 r1(seed);
    rig_.mem = memory;
    const State before = Prepare(r1, code);
    vpc::X86Regs run = ToOwn(before);
    const int64_t n = vpc::X86Run(run, rig_.mem.data(), max, stop_from);
    ASSERT_LE(n, max);
    ASSERT_TRUE(rig_.ports.empty()) << "a quiet run touched a port";
    const bool reaches = (uint32_t{before.sel[vpc::kSegCS]} << 4) + 0xFFFFu >= stop_from;
    if (reaches) {
      ASSERT_EQ(n, 0);
    }
    if (n == 0) {
      ASSERT_EQ(Describe(FromOwn(run)), Describe(before));
      continue;
    }
    if (n >= 4) ++long_runs;
    if (n < max) ++stopped_early;
    const std::vector<uint8_t> run_mem = rig_.mem;

    std::mt19937 r2(seed);
    rig_.mem = memory;
    Prepare(r2, code);
    vpc::X86Regs step = ToOwn(before);
    for (int64_t i = 0; i < n; ++i) {
      const vpc::X86Outcome out = vpc::X86Step(step, rig_.mem.data(), ports_);
      ASSERT_EQ(out.exit, vpc::X86Exit::kDone) << "step " << i << " of a quiet run";
    }
    ASSERT_EQ(Describe(FromOwn(run)), Describe(FromOwn(step))) << "after " << n << " instructions";
    ASSERT_TRUE(run_mem == rig_.mem) << "memory after " << n << " instructions";
  }
  EXPECT_GT(long_runs, 100);
  EXPECT_GT(stopped_early, 100);
}

// A run that stores into the bytes of an instruction it has yet to run
// runs the new bytes.
TEST_F(X86Test, RunsTheCodeAStoreHasJustChanged) {
  struct Case {
    const char* what;
    uint8_t old_op, new_op;
    uint16_t ax;  // after the two instructions, from AX = 5
  };
  const Case kCases[] = {
      {"inc ax becomes dec ax", 0x40, 0x48, 4},
      {"nop becomes inc ax", 0x90, 0x40, 6},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    rig_.mem.assign(kSize, 0);
    vpc::X86Regs regs;
    regs.SetSegment(vpc::kSegCS, 0x1000);
    regs.SetSegment(vpc::kSegSS, 0x2000);
    regs.eip = 0x100;
    regs.r[vpc::kEAX] = 5;
    // mov byte [cs:0x106], new_op; then the instruction it overwrites.
    const uint8_t code[] = {0x2E, 0xC6, 0x06, 0x06, 0x01, c.new_op, c.old_op};
    std::memcpy(&rig_.mem[0x10100], code, sizeof code);
    EXPECT_EQ(vpc::X86Run(regs, rig_.mem.data(), 2, kSize), 2);
    EXPECT_EQ(regs.r[vpc::kEAX], c.ax);
  }
}

}  // namespace
