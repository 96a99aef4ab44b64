// The processor's own fast step against the library's: random instructions
// (every opcode, random operands, registers, flags and memory) run once by
// each from the same state must leave the same registers, flags, memory and
// port accesses; an instruction the fast step declines must leave the state
// untouched.
#include <gtest/gtest.h>
#include <x86emu.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "vpc/cpu_fast.h"

namespace {

constexpr uint32_t kSize = 1u << 20;

struct Rig {
  std::vector<uint8_t> mem = std::vector<uint8_t>(kSize);
  std::vector<std::tuple<unsigned, uint32_t, uint32_t>> ports;  // type, port, value
  int code_calls = 0;
  int interrupts = 0;
};

Rig* g_rig = nullptr;

unsigned TestMemIo(x86emu_t*, u32 addr, u32* val, unsigned type) {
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
      const uint32_t v = (addr * 40503u + static_cast<uint32_t>(r.ports.size()) * 977u) & (bytes == 2 ? 0xFFFF : 0xFF);
      *val = v;
      r.ports.emplace_back(type, addr, v);
      return 0;
    }
    case X86EMU_MEMIO_O: r.ports.emplace_back(type, addr, *val); return 0;
    default: return 0;
  }
}

// The library runs exactly one instruction: the code handler lets the
// first through and stops before the second.
int g_steps = 1;  // how many instructions the library runs
int OneInstruction(x86emu_t*) { return g_rig->code_calls++ < g_steps ? 0 : 1; }
int AnyInterrupt(x86emu_t*, u8, unsigned) {
  ++g_rig->interrupts;
  return 1;
}

struct State {
  uint32_t gen[4], sp, bp, si, di, ip, flags;
  uint16_t sel[6];
  uint32_t base[6];
  uint64_t tsc;
  bool operator==(const State&) const = default;
};

State Capture(const x86emu_t* e) {
  const x86emu_regs_t& x = e->x86;
  State s{};
  s.gen[0] = x.R_EAX, s.gen[1] = x.R_EBX, s.gen[2] = x.R_ECX, s.gen[3] = x.R_EDX;
  s.sp = x.R_ESP, s.bp = x.R_EBP, s.si = x.R_ESI, s.di = x.R_EDI, s.ip = x.R_EIP, s.flags = x.R_EFLG;
  for (int i = 0; i < 6; ++i) s.sel[i] = x.seg[i].sel, s.base[i] = x.seg[i].base;
  s.tsc = x.R_TSC;
  return s;
}

std::string Describe(const State& s) {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "ax=%08X bx=%08X cx=%08X dx=%08X sp=%08X bp=%08X si=%08X di=%08X ip=%08X fl=%04X "
                "es=%04X cs=%04X ss=%04X ds=%04X tsc=%llu",
                s.gen[0], s.gen[1], s.gen[2], s.gen[3], s.sp, s.bp, s.si, s.di, s.ip, s.flags, s.sel[0], s.sel[1],
                s.sel[2], s.sel[3], static_cast<unsigned long long>(s.tsc));
  return buf;
}

class FastStepTest : public testing::Test {
 protected:
  void SetUp() override {
    g_rig = &rig_;
    emu_ = x86emu_new(X86EMU_PERM_RWX, 0);
    x86emu_set_memio_handler(emu_, TestMemIo);
    x86emu_set_code_handler(emu_, OneInstruction);
    x86emu_set_intr_handler(emu_, AnyInterrupt);
  }
  void TearDown() override {
    g_steps = 1;
    x86emu_done(emu_);
    g_rig = nullptr;
  }

  // A register value, often one at an edge.
  uint32_t Value(std::mt19937& rng) {
    static const uint32_t kEdges[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, 0xFFFE, 0x0F, 0x10};
    const uint32_t hi = (rng() % 4 == 0) ? (rng() << 16) : 0;
    if (rng() % 3 == 0) return hi | kEdges[rng() % std::size(kEdges)];
    return hi | (rng() & 0xFFFF);
  }

  // A random machine state with the instruction bytes at CS:IP.
  void Prepare(std::mt19937& rng, const std::vector<uint8_t>& code) {
    x86emu_reset(emu_);
    x86emu_t* e = emu_;
    auto seg = [&] { return static_cast<uint16_t>(rng() % 4 == 0 ? 0xFFFF - rng() % 16 : rng() & 0xFFFF); };
    x86emu_set_seg_register(e, e->x86.R_CS_SEL, static_cast<uint16_t>(rng() % 0xE000));
    x86emu_set_seg_register(e, e->x86.R_DS_SEL, seg());
    x86emu_set_seg_register(e, e->x86.R_ES_SEL, seg());
    x86emu_set_seg_register(e, e->x86.R_SS_SEL, seg());
    e->x86.R_EIP = rng() % 8 == 0 ? 0xFFF0 - rng() % 4 : rng() % 0xFFF0;
    e->x86.R_EAX = Value(rng), e->x86.R_EBX = Value(rng), e->x86.R_ECX = Value(rng), e->x86.R_EDX = Value(rng);
    e->x86.R_ESP = Value(rng), e->x86.R_EBP = Value(rng), e->x86.R_ESI = Value(rng), e->x86.R_EDI = Value(rng);
    if (rng() % 3 == 0) e->x86.R_ECX = rng() % 40;  // shift counts and loop ends
    e->x86.R_EFLG = 0x0202 | (rng() & (F_CF | F_PF | F_AF | F_ZF | F_SF | F_OF | F_DF));
    e->x86.R_TSC = rng();
    for (size_t i = 0; i < code.size(); ++i) {
      rig_.mem[(e->x86.R_CS_BASE + ((e->x86.R_EIP + i) & 0xFFFF)) & (kSize - 1)] = code[i];
    }
    rig_.ports.clear();
    rig_.code_calls = 0;
    rig_.interrupts = 0;
  }

  Rig rig_;
  x86emu_t* emu_ = nullptr;
};

TEST_F(FastStepTest, EveryOpcodeMatchesTheLibraryOrIsLeftToIt) {
  std::mt19937 rng(20251224);
  std::vector<uint8_t> memory(kSize);
  for (auto& b : memory) b = static_cast<uint8_t>(rng());
  std::map<int, int> fast;  // opcode -> cases the fast step ran
  static const uint8_t kPrefixes[] = {0x26, 0x2E, 0x36, 0x3E, 0x66, 0x67, 0xF2, 0xF3};
  for (int round = 0; round < 64; ++round) {
    for (int opcode = 0; opcode < 256; ++opcode) {
      std::vector<uint8_t> code;
      if (rng() % 4 == 0) code.push_back(kPrefixes[rng() % std::size(kPrefixes)]);
      code.push_back(static_cast<uint8_t>(opcode));
      // ModR/M, then displacements and immediates, often small ones
      // (shift counts that shift).
      code.push_back(static_cast<uint8_t>(rng()));
      const bool small = rng() % 2;
      for (int i = 0; i < 7; ++i) code.push_back(static_cast<uint8_t>(small ? rng() % 18 : rng()));
      const uint32_t seed = static_cast<uint32_t>(rng());

      std::mt19937 r1(seed);
      rig_.mem = memory;
      Prepare(r1, code);
      const State before = Capture(emu_);
      const std::vector<uint8_t> mem_before = rig_.mem;
      const bool ran = vpc::FastStep(emu_, rig_.mem.data());
      const State fast_state = Capture(emu_);
      const auto fast_ports = rig_.ports;
      if (!ran) {
        ASSERT_EQ(fast_state, before) << "declined opcode " << opcode << " changed registers";
        ASSERT_TRUE(rig_.mem == mem_before) << "declined opcode " << opcode << " changed memory";
        ASSERT_TRUE(rig_.ports.empty()) << "declined opcode " << opcode << " touched ports";
        continue;
      }
      ++fast[opcode];
      const std::vector<uint8_t> fast_mem = rig_.mem;

      std::mt19937 r2(seed);
      rig_.mem = memory;
      Prepare(r2, code);
      x86emu_run(emu_, 0);
      const State lib_state = Capture(emu_);
      ASSERT_EQ(rig_.interrupts, 0) << "opcode " << opcode;
      char bytes[64];
      std::snprintf(bytes, sizeof bytes, "%02X %02X %02X %02X %02X %02X", code[0], code[1], code[2], code[3], code[4],
                    code[5]);
      ASSERT_EQ(Describe(fast_state), Describe(lib_state)) << "code " << bytes << "\nbefore " << Describe(before);
      ASSERT_TRUE(fast_ports == rig_.ports) << "code " << bytes;
      if (fast_mem != rig_.mem) {
        size_t at = 0;
        while (fast_mem[at] == rig_.mem[at]) ++at;
        FAIL() << "code " << bytes << ": memory differs at " << at << "\nbefore " << Describe(before);
      }
    }
  }
  // The instructions of a typical inner loop are all among those run.
  for (int opcode : {0x00, 0x01, 0x03, 0x2B, 0x31, 0x33, 0x3B, 0x45, 0x46, 0x72, 0x73, 0x75, 0x81, 0x83, 0x88, 0x8A,
                     0x8B, 0xA8, 0xAA, 0xAC, 0xB8, 0xC0, 0xC1, 0xD1, 0xD3, 0xE2, 0xEC, 0xEE}) {
    EXPECT_GT(fast[opcode], 0) << "opcode " << opcode << " never ran on the fast step";
  }
}

// Runs of instructions: FastRun over random code, then the library for as
// many instructions from the same state. A run ends before a port access,
// at its limit, and never starts in a code segment that reaches the given
// address.
TEST_F(FastStepTest, RunsMatchTheLibraryStepByStep) {
  std::mt19937 rng(1996);
  std::vector<uint8_t> memory(kSize);
  for (auto& b : memory) b = static_cast<uint8_t>(rng());
  // Opcodes that FastRun takes, so that runs get long, and a few that end
  // them: ports, a segment load, an interrupt.
  static const uint8_t kCommon[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x11, 0x19, 0x21, 0x29, 0x2B, 0x31, 0x33,
                                    0x39, 0x3C, 0x40, 0x45, 0x4B, 0x50, 0x5E, 0x72, 0x73, 0x74, 0x75, 0x7C, 0x80,
                                    0x81, 0x83, 0x85, 0x88, 0x89, 0x8A, 0x8B, 0x8D, 0xA4, 0xAA, 0xAC, 0xAD, 0xB0,
                                    0xB9, 0xC1, 0xD0, 0xD3, 0xE2, 0xEB, 0xF6, 0xFE, 0x2E, 0x26,
                                    // flags read after a lazy result: conditions, loops on ZF, carry
                                    // changes and carry users
                                    0x0D, 0x15, 0x25, 0x35, 0x3B, 0x3D, 0x76, 0x77, 0x7E, 0x7F, 0x78,
                                    0x7A, 0xE0, 0xE1, 0xF5, 0xF8, 0xF9, 0xF7, 0x1B, 0x48,
                                    // inc and dec, then their overflow, sign and parity, and
                                    // the carry they keep
                                    0x47, 0x4F, 0xFF, 0x70, 0x71, 0x79, 0x7B, 0x72, 0x13};
  static const uint8_t kEnders[] = {0xEC, 0xEE, 0xE4, 0x8E, 0xCD, 0xF4};
  int long_runs = 0, ended_by_port = 0;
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
    Prepare(r1, code);
    const bool reaches = emu_->x86.R_CS_BASE + 0xFFFFu >= stop_from;
    const State before = Capture(emu_);
    const int64_t n = vpc::FastRun(emu_, rig_.mem.data(), max, stop_from);
    const State fast_state = Capture(emu_);
    ASSERT_LE(n, max);
    ASSERT_TRUE(rig_.ports.empty()) << "a run touched a port";
    if (reaches) {
      ASSERT_EQ(n, 0);
    }
    if (n == 0) {
      ASSERT_EQ(fast_state, before);
      continue;
    }
    if (n >= 4) ++long_runs;
    const std::vector<uint8_t> fast_mem = rig_.mem;
    if (n < max) {
      // It stopped early: the next instruction is one FastStep declines or
      // one that touches a port.
      const bool declined = !vpc::FastStep(emu_, rig_.mem.data());
      if (!declined) {
        ASSERT_FALSE(rig_.ports.empty()) << "stopped before an instruction it runs";
        ++ended_by_port;
      }
    }

    std::mt19937 r2(seed);
    rig_.mem = memory;
    Prepare(r2, code);
    g_steps = static_cast<int>(n);
    x86emu_run(emu_, 0);
    ASSERT_EQ(rig_.interrupts, 0);
    ASSERT_EQ(Describe(fast_state), Describe(Capture(emu_))) << "after " << n << " instructions\nbefore "
                                                             << Describe(before);
    ASSERT_TRUE(fast_mem == rig_.mem) << "memory after " << n << " instructions";
  }
  EXPECT_GT(long_runs, 100);
  EXPECT_GT(ended_by_port, 10);
}

// A run that stores into the bytes of an instruction it has yet to run
// runs the new bytes, as the library does.
TEST_F(FastStepTest, RunsTheCodeAStoreHasJustChanged) {
  struct Case {
    const char* what;
    uint8_t old_op, new_op;
  };
  const Case kCases[] = {
      {"inc ax becomes dec ax", 0x40, 0x48},
      {"nop becomes cmc", 0x90, 0xF5},
      {"inc ax becomes clc", 0x40, 0xF8},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::mt19937 rng(25);
    // mov byte [cs:ip + 6], new_op; then the instruction it overwrites.
    auto run = [&](bool fast) {
      rig_.mem.assign(kSize, 0);
      Prepare(rng, {});
      const auto ip = static_cast<uint16_t>(emu_->x86.R_EIP);
      const auto at = static_cast<uint16_t>(ip + 6);
      const std::vector<uint8_t> code = {0x2E, 0xC6, 0x06, static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8),
                                         c.new_op, c.old_op};
      for (size_t i = 0; i < code.size(); ++i) {
        rig_.mem[(emu_->x86.R_CS_BASE + static_cast<uint16_t>(ip + i)) & (kSize - 1)] = code[i];
      }
      if (fast) {
        EXPECT_EQ(vpc::FastRun(emu_, rig_.mem.data(), 2, kSize), 2);
      } else {
        g_steps = 2;
        x86emu_run(emu_, 0);
      }
      return Describe(Capture(emu_));
    };
    rng.seed(25);
    const std::string fast = run(true);
    rng.seed(25);
    EXPECT_EQ(fast, run(false));
  }
}

}  // namespace
