// Quiet stretches of the processor (X86Run): the everyday 16-bit
// instructions (moves, the arithmetic rows, shifts, short jumps and loops,
// single string steps) run straight on the megabyte with the registers in
// locals and lazy flags, one after another, with the very results of
// X86Step. Anything else (ports, segment loads, interrupts, far jumps,
// multiplication, repeated strings, 32-bit prefixes) ends the stretch and
// is X86Step's.
#include "vpc/x86.h"

#include <cstddef>

#include "vpc/x86_alu.h"

namespace vpc {
namespace {

using namespace x86;  // NOLINT: the shared tables and operations

// An operand of a quiet stretch: a word (W) or a byte.
template <bool W>
inline constexpr int kS = W ? 2 : 1;

constexpr uint32_t kMask = (1u << 20) - 1;

template <bool W>
[[gnu::always_inline]] inline uint32_t Arith(int op, uint32_t a, uint32_t b, uint32_t& flags) {
  switch (op) {
    case 0: return ArithOf<kS<W>, 0>(a, b, flags);
    case 1: return ArithOf<kS<W>, 1>(a, b, flags);
    case 2: return ArithOf<kS<W>, 2>(a, b, flags);
    case 3: return ArithOf<kS<W>, 3>(a, b, flags);
    case 4: return ArithOf<kS<W>, 4>(a, b, flags);
    case 5: return ArithOf<kS<W>, 5>(a, b, flags);
    case 6: return ArithOf<kS<W>, 6>(a, b, flags);
    case 7: return ArithOf<kS<W>, 7>(a, b, flags);
    default: return ArithOf<kS<W>, 8>(a, b, flags);
  }
}

// Shifts of group 2: 4 shl, 5 shr, 7 sar; false for the rotations.
template <bool W>
[[gnu::always_inline]] inline bool Shift(int op, uint32_t a, unsigned count, uint32_t& r, uint32_t& flags) {
  constexpr int kBits = Size<kS<W>>::kBits;
  if (op != 4 && op != 5 && op != 7) return false;
  // No shift, or everything shifted out (the library takes the count
  // whole, unmasked): it sets the flags its own way.
  if (count == 0 || count >= static_cast<unsigned>(kBits)) return false;
  uint32_t f = (flags & ~kArith) | (flags & kFlagAF);
  bool cf;
  if (op == 4) {
    cf = count <= static_cast<unsigned>(kBits) && ((a >> (kBits - count)) & 1);
    r = (a << count) & Size<kS<W>>::kAll;
    if (count == 1 && (((r & Size<kS<W>>::kSign) != 0) != cf)) f |= kFlagOF;
  } else if (op == 5) {
    cf = count <= static_cast<unsigned>(kBits) && ((a >> (count - 1)) & 1);
    r = count < static_cast<unsigned>(kBits) ? a >> count : 0;
    if (count == 1 && (a & Size<kS<W>>::kSign)) f |= kFlagOF;
  } else {
    const int32_t s = W ? static_cast<int16_t>(a) : static_cast<int8_t>(a);
    cf = (s >> (count - 1)) & 1;
    if (count != 1) f |= flags & kFlagOF;  // undefined past one bit: left as it was
    r = static_cast<uint32_t>(s >> count) & Size<kS<W>>::kAll;
  }
  if (cf) f |= kFlagCF;
  flags = f | ZeroSignParity<kS<W>>(r);
  return true;
}

// The general registers (AX, CX, DX, BX, SP, BP, SI, DI, low 16 bits),
// held in a local while instructions run: stores to the megabyte cannot
// alias it, so the compiler need not reload them after every store.
struct Regs {
  uint16_t g[9];  // g[8] stays zero: the missing register of an addressing form
};
constexpr uint8_t kByteAt[8] = {0, 2, 4, 6, 1, 3, 5, 7};  // AL CL DL BL AH CH DH BH in g, little-endian host

inline void LoadRegs(const X86Regs& x, Regs& r) {
  for (int i = 0; i < 8; ++i) r.g[i] = x.Get16(i);
  r.g[8] = 0;
}
inline void StoreRegs(const Regs& r, X86Regs& x) {
  for (int i = 0; i < 8; ++i) x.Set16(i, r.g[i]);
}

// One instruction being run: its bytes, its operands, and the state it
// changes only once it is known to be one of ours.
struct Step : LazyFlags {
  X86Regs& x;  // the mode and the segments; the general registers and flags are in rg
  uint8_t* mem;
  Regs& rg;
  const uint32_t* base;  // of ES, CS, SS, DS: none of ours loads a segment
  const uint8_t* cs;  // the code segment's first byte: it lies below 1 MiB
  const uint8_t* p;   // the next byte to fetch; a jump sets it to its target
  int seg = -1;       // segment override, or -1
  [[gnu::always_inline]] uint8_t Fetch() { return *p++; }
  // The offset after the bytes fetched so far (after a jump, its target).
  [[gnu::always_inline]] uint16_t Ip() const { return static_cast<uint16_t>(p - cs); }
  [[gnu::always_inline]] uint16_t Fetch16() {
    const uint16_t lo = Fetch();
    return static_cast<uint16_t>(lo | Fetch() << 8);
  }

  [[gnu::always_inline]] uint16_t& R16(int i) { return rg.g[i]; }
  [[gnu::always_inline]] uint8_t& R8(int i) { return reinterpret_cast<uint8_t*>(rg.g)[kByteAt[i]]; }
  template <bool W>
  [[gnu::always_inline]] uint32_t Reg(int i) {
    if constexpr (W) return R16(i);
    return R8(i);
  }
  template <bool W>
  [[gnu::always_inline]] void SetReg(int i, uint32_t v) {
    if constexpr (W) {
      R16(i) = static_cast<uint16_t>(v);
    } else {
      R8(i) = static_cast<uint8_t>(v);
    }
  }

  [[gnu::always_inline]] uint32_t Base(int default_seg) const { return base[seg >= 0 ? seg : default_seg]; }

  template <bool W>
  [[gnu::always_inline]] uint32_t Load(uint32_t lin) const {
    if constexpr (W) return mem[lin & kMask] | static_cast<uint32_t>(mem[(lin + 1) & kMask]) << 8;
    return mem[lin & kMask];
  }
  template <bool W>
  [[gnu::always_inline]] void Store(uint32_t lin, uint32_t v) {
    mem[lin & kMask] = static_cast<uint8_t>(v);
    if constexpr (W) mem[(lin + 1) & kMask] = static_cast<uint8_t>(v >> 8);
  }

  // A ModR/M operand: a register, or memory at lin (offset off in its
  // segment).
  struct Operand {
    int reg = -1;
    uint32_t lin = 0;
    uint16_t off = 0;
  };
  // Decodes the ModR/M addressing; false for a word that would straddle
  // the end of its segment (the library's limit check).
  template <bool W>
  [[gnu::always_inline]] bool Address(uint8_t modrm, Operand& o) {
    if (modrm >= 0xC0) {
      o.reg = modrm & 7;
      return true;
    }
    const MemoryForm f = kMemoryForms.form[modrm];
    auto off = static_cast<uint16_t>(rg.g[f.first] + rg.g[f.second]);
    if (f.disp == 1) {
      off = static_cast<uint16_t>(off + static_cast<int8_t>(Fetch()));
    } else if (f.disp == 2) {
      off = static_cast<uint16_t>(off + Fetch16());
    }
    const int def = f.seg;
    if (W && off == 0xFFFF) return false;
    o.off = off;
    o.lin = Base(def) + off;
    return true;
  }
  template <bool W>
  [[gnu::always_inline]] uint32_t Get(const Operand& o) {
    return o.reg >= 0 ? Reg<W>(o.reg) : Load<W>(o.lin);
  }
  template <bool W>
  [[gnu::always_inline]] void Put(const Operand& o, uint32_t v) {
    if (o.reg >= 0) {
      SetReg<W>(o.reg, v);
    } else {
      Store<W>(o.lin, v);
    }
  }

  [[gnu::always_inline]] void Jump(uint16_t to) { p = cs + to; }

  // The rows 00h-3Fh: op r/m,reg / reg,r/m / acc,imm.
  template <bool W, int op, bool to_reg>
  [[gnu::always_inline]] bool ArithRm() {
    const uint8_t modrm = Fetch();
    Operand o;
    if (!Address<W>(modrm, o)) return false;
    const int reg = (modrm >> 3) & 7;
    uint32_t a = to_reg ? Reg<W>(reg) : Get<W>(o);
    uint32_t b = to_reg ? Get<W>(o) : Reg<W>(reg);
    const uint32_t r = Alu<kS<W>, op>(a, b);
    if (op == 7) return true;
    if (to_reg) {
      SetReg<W>(reg, r);
    } else {
      Put<W>(o, r);
    }
    return true;
  }

  template <bool W>
  [[gnu::always_inline]] bool Group1(bool sign_extended_byte) {
    const uint8_t modrm = Fetch();
    Operand o;
    if (!Address<W>(modrm, o)) return false;
    uint32_t imm;
    if (sign_extended_byte) {
      imm = static_cast<uint32_t>(static_cast<int8_t>(Fetch())) & Size<kS<W>>::kAll;
    } else {
      imm = W ? Fetch16() : Fetch();
    }
    const int op = (modrm >> 3) & 7;
    const uint32_t r = AluAny<kS<W>>(op, Get<W>(o), imm);
    if (op != 7) Put<W>(o, r);
    return true;
  }

  template <bool W>
  [[gnu::always_inline]] bool Group2(int count_kind) {  // 0: by 1, 1: by CL, 2: by an immediate byte
    const uint8_t modrm = Fetch();
    Operand o;
    if (!Address<W>(modrm, o)) return false;
    const unsigned count = count_kind == 0 ? 1 : count_kind == 1 ? R8(1) : Fetch();
    uint32_t r;
    const int op = (modrm >> 3) & 7;
    uint32_t f = op == 7 ? F() : Auxiliary();  // sar keeps OF as well
    if (!Shift<W>(op, Get<W>(o), count, r, f)) return false;
    flags = f;
    lazy = 0;
    Put<W>(o, r);
    return true;
  }

  template <bool W>
  [[gnu::always_inline]] bool Group3() {
    const uint8_t modrm = Fetch();
    Operand o;
    if (!Address<W>(modrm, o)) return false;
    switch ((modrm >> 3) & 7) {
      case 0: {
        const uint32_t imm = W ? Fetch16() : Fetch();
        Arith<W>(8, Get<W>(o), imm, F());
        return true;
      }
      case 2: Put<W>(o, ~Get<W>(o) & Size<kS<W>>::kAll); return true;
      case 3: {
        const uint32_t a = Get<W>(o);
        Put<W>(o, Alu<kS<W>, 5>(0, a));
        return true;
      }
      default: return false;
    }
  }

  template <bool W>
  [[gnu::always_inline]] bool IncDecRm() {
    const uint8_t modrm = Fetch();
    const int op = (modrm >> 3) & 7;
    if (op > 1) return false;
    Operand o;
    if (!Address<W>(modrm, o)) return false;
    Put<W>(o, IncDec<kS<W>>(op == 1, Get<W>(o)));
    return true;
  }

  template <bool W>
  [[gnu::always_inline]] bool Move(bool to_reg) {
    const uint8_t modrm = Fetch();
    Operand o;
    if (!Address<W>(modrm, o)) return false;
    const int reg = (modrm >> 3) & 7;
    if (to_reg) {
      SetReg<W>(reg, Get<W>(o));
    } else {
      Put<W>(o, Reg<W>(reg));
    }
    return true;
  }

  template <bool W>
  [[gnu::always_inline]] bool MoveImm() {
    const uint8_t modrm = Fetch();
    if ((modrm >> 3) & 7) return false;
    Operand o;
    if (!Address<W>(modrm, o)) return false;
    Put<W>(o, W ? Fetch16() : Fetch());
    return true;
  }

  template <bool W>
  [[gnu::always_inline]] bool Test() {
    const uint8_t modrm = Fetch();
    Operand o;
    if (!Address<W>(modrm, o)) return false;
    Arith<W>(8, Get<W>(o), Reg<W>((modrm >> 3) & 7), F());
    return true;
  }

  template <bool W>
  [[gnu::always_inline]] bool Exchange() {
    const uint8_t modrm = Fetch();
    Operand o;
    if (!Address<W>(modrm, o)) return false;
    const int reg = (modrm >> 3) & 7;
    const uint32_t m = Get<W>(o);
    Put<W>(o, Reg<W>(reg));
    SetReg<W>(reg, m);
    return true;
  }

  // moffs: AL/AX from or to [seg:imm16].
  template <bool W>
  [[gnu::always_inline]] bool MoveOffset(bool to_acc) {
    const uint16_t off = Fetch16();
    if (W && off == 0xFFFF) return false;
    const uint32_t lin = Base(kSegDS) + off;
    if (to_acc) {
      SetReg<W>(0, Load<W>(lin));
    } else {
      Store<W>(lin, Reg<W>(0));
    }
    return true;
  }

  [[gnu::always_inline]] int Delta(bool w) const { return (flags & kFlagDF) ? (w ? -2 : -1) : (w ? 2 : 1); }

  template <bool W>
  [[gnu::always_inline]] bool Lods() {
    if (W && rg.g[6] == 0xFFFF) return false;
    SetReg<W>(0, Load<W>(Base(kSegDS) + rg.g[6]));
    rg.g[6] = static_cast<uint16_t>(rg.g[6] + Delta(W));
    return true;
  }
  template <bool W>
  [[gnu::always_inline]] bool Stos() {
    if (W && rg.g[7] == 0xFFFF) return false;
    Store<W>(base[kSegES] + rg.g[7], Reg<W>(0));
    rg.g[7] = static_cast<uint16_t>(rg.g[7] + Delta(W));
    return true;
  }
  template <bool W>
  [[gnu::always_inline]] bool Movs() {
    if (W && (rg.g[6] == 0xFFFF || rg.g[7] == 0xFFFF)) return false;
    Store<W>(base[kSegES] + rg.g[7], Load<W>(Base(kSegDS) + rg.g[6]));
    rg.g[6] = static_cast<uint16_t>(rg.g[6] + Delta(W));
    rg.g[7] = static_cast<uint16_t>(rg.g[7] + Delta(W));
    return true;
  }

  [[gnu::always_inline]] bool Push(uint16_t v) {
    const auto sp = static_cast<uint16_t>(rg.g[4] - 2);
    if (sp == 0xFFFF) return false;
    Store<true>(base[kSegSS] + sp, v);
    rg.g[4] = sp;
    return true;
  }
  [[gnu::always_inline]] bool Pop(uint16_t& v) {
    if (rg.g[4] == 0xFFFF) return false;
    v = static_cast<uint16_t>(Load<true>(base[kSegSS] + rg.g[4]));
    rg.g[4] = static_cast<uint16_t>(rg.g[4] + 2);
    return true;
  }
};

// Runs the instruction; false when it is not ours. Registers and memory
// are written only once the instruction is known to be ours, so a false
// leaves everything as it was.
[[gnu::always_inline]] inline bool Run(Step& s) {
  X86Regs& x = s.x;
  uint8_t op = s.Fetch();
  int prefixes = 0;
again:
  switch (op) {
#define ZTG_ROW(row)                                                        \
  case row * 8 + 0: return s.ArithRm<false, row, false>();                  \
  case row * 8 + 1: return s.ArithRm<true, row, false>();                   \
  case row * 8 + 2: return s.ArithRm<false, row, true>();                   \
  case row * 8 + 3: return s.ArithRm<true, row, true>();                    \
  case row * 8 + 4: {                                                       \
    const uint32_t r = s.Alu<1, row>(s.R8(0), s.Fetch());     \
    if (row != 7) s.R8(0) = static_cast<uint8_t>(r);                         \
    return true;                                                            \
  }                                                                         \
  case row * 8 + 5: {                                                       \
    const uint32_t r = s.Alu<2, row>(s.rg.g[0], s.Fetch16());    \
    if (row != 7) s.rg.g[0] = static_cast<uint16_t>(r);                        \
    return true;                                                            \
  }
    ZTG_ROW(0)
    ZTG_ROW(1)
    ZTG_ROW(2)
    ZTG_ROW(3)
    ZTG_ROW(4)
    ZTG_ROW(5)
    ZTG_ROW(6)
    ZTG_ROW(7)
#undef ZTG_ROW
    case 0x06: return s.Push(x.sel[kSegES]);
    case 0x0E: return s.Push(x.sel[kSegCS]);
    case 0x16: return s.Push(x.sel[kSegSS]);
    case 0x1E: return s.Push(x.sel[kSegDS]);
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:
      if (++prefixes == 4) return false;
      s.seg = op == 0x26 ? kSegES : op == 0x2E ? kSegCS : op == 0x36 ? kSegSS : kSegDS;
      op = s.Fetch();
      goto again;
    case 0x40 ... 0x4F: {
      uint16_t& r = s.R16(op & 7);
      r = static_cast<uint16_t>(s.IncDec<2>(op >= 0x48, r));
      return true;
    }
    case 0x54: return false;  // push sp: the library's own choice of value
    case 0x50 ... 0x53:
    case 0x55 ... 0x57: return s.Push(s.R16(op & 7));
    case 0x5C: return false;
    case 0x58 ... 0x5B:
    case 0x5D ... 0x5F: {
      uint16_t v;
      if (!s.Pop(v)) return false;
      s.R16(op & 7) = v;
      return true;
    }
    case 0x70 ... 0x7F: {
      const auto d = static_cast<int8_t>(s.Fetch());
      if (s.Met(op & 15)) s.Jump(static_cast<uint16_t>(s.Ip() + d));
      return true;
    }
    case 0x91 ... 0x97: {
      uint16_t& r = s.R16(op & 7);
      const uint16_t t = r;
      r = s.rg.g[0];
      s.rg.g[0] = t;
      return true;
    }
    case 0xB0 ... 0xB7: s.R8(op & 7) = s.Fetch(); return true;
    case 0xB8 ... 0xBF: s.R16(op & 7) = s.Fetch16(); return true;
    case 0x80: return s.Group1<false>(false);
    case 0x81: return s.Group1<true>(false);
    case 0x83: return s.Group1<true>(true);
    case 0x84: return s.Test<false>();
    case 0x85: return s.Test<true>();
    case 0x86: return s.Exchange<false>();
    case 0x87: return s.Exchange<true>();
    case 0x88: return s.Move<false>(false);
    case 0x89: return s.Move<true>(false);
    case 0x8A: return s.Move<false>(true);
    case 0x8B: return s.Move<true>(true);
    case 0x8D: {
      const uint8_t modrm = s.Fetch();
      if ((modrm >> 6) == 3) return false;
      Step::Operand o;
      if (!s.Address<false>(modrm, o)) return false;
      s.R16((modrm >> 3) & 7) = o.off;
      return true;
    }
    case 0x90: return true;
    case 0x98: s.R8(4) = (s.R8(0) & 0x80) ? 0xFF : 0; return true;
    case 0x99: s.rg.g[2] = (s.rg.g[0] & 0x8000) ? 0xFFFF : 0; return true;
    case 0xA0: return s.MoveOffset<false>(true);
    case 0xA1: return s.MoveOffset<true>(true);
    case 0xA2: return s.MoveOffset<false>(false);
    case 0xA3: return s.MoveOffset<true>(false);
    case 0xA4: return s.Movs<false>();
    case 0xA5: return s.Movs<true>();
    case 0xA8: Arith<false>(8, s.R8(0), s.Fetch(), s.F()); return true;
    case 0xA9: Arith<true>(8, s.rg.g[0], s.Fetch16(), s.F()); return true;
    case 0xAA: return s.Stos<false>();
    case 0xAB: return s.Stos<true>();
    case 0xAC: return s.Lods<false>();
    case 0xAD: return s.Lods<true>();
    case 0xC0: return s.Group2<false>(2);
    case 0xC1: return s.Group2<true>(2);
    case 0xC3: {
      uint16_t to;
      if (!s.Pop(to)) return false;
      s.Jump(to);
      return true;
    }
    case 0xC6: return s.MoveImm<false>();
    case 0xC7: return s.MoveImm<true>();
    case 0xD0: return s.Group2<false>(0);
    case 0xD1: return s.Group2<true>(0);
    case 0xD2: return s.Group2<false>(1);
    case 0xD3: return s.Group2<true>(1);
    case 0xE0:
    case 0xE1:
    case 0xE2: {
      const auto d = static_cast<int8_t>(s.Fetch());
      s.rg.g[1] = static_cast<uint16_t>(s.rg.g[1] - 1);
      bool take = s.rg.g[1] != 0;
      if (op == 0xE0) take = take && !s.Zero();
      if (op == 0xE1) take = take && s.Zero();
      if (take) s.Jump(static_cast<uint16_t>(s.Ip() + d));
      return true;
    }
    case 0xE3: {
      const auto d = static_cast<int8_t>(s.Fetch());
      if (s.rg.g[1] == 0) s.Jump(static_cast<uint16_t>(s.Ip() + d));
      return true;
    }
    case 0xE4 ... 0xE7: return false;  // ports: the step's
    case 0xE8: {
      const uint16_t d = s.Fetch16();
      if (!s.Push(s.Ip())) return false;
      s.Jump(static_cast<uint16_t>(s.Ip() + d));
      return true;
    }
    case 0xE9: {
      const uint16_t d = s.Fetch16();
      s.Jump(static_cast<uint16_t>(s.Ip() + d));
      return true;
    }
    case 0xEB: {
      const auto d = static_cast<int8_t>(s.Fetch());
      s.Jump(static_cast<uint16_t>(s.Ip() + d));
      return true;
    }
    case 0xEC ... 0xEF: return false;
    case 0xF5: s.F() ^= kFlagCF; return true;
    case 0xF6: return s.Group3<false>();
    case 0xF7: return s.Group3<true>();
    case 0xF8: s.F() &= ~kFlagCF; return true;
    case 0xF9: s.F() |= kFlagCF; return true;
    case 0xFC: s.flags &= ~kFlagDF; return true;
    case 0xFD: s.flags |= kFlagDF; return true;
    case 0xFE: return s.IncDecRm<false>();
    case 0xFF: return s.IncDecRm<true>();
    default: return false;
  }
}

}  // namespace

int64_t X86Run(X86Regs& x, uint8_t* mem, int64_t max, uint32_t stop_from) {
  // None of the instructions run here changes CS or the trap flag: checked
  // once, with an instruction that cannot run past the end of its
  // segment. A code segment that reaches stop_from is left to X86Step.
  if ((x.eflags & kFlagTF) || x.eip > 0xFFF0 || x.base[kSegCS] + 0xFFFFu >= stop_from || max <= 0) return 0;
  Regs rg;
  LoadRegs(x, rg);
  Step s{{x.eflags}, x, mem, rg, x.base, mem + x.base[kSegCS], mem + x.base[kSegCS] + static_cast<uint16_t>(x.eip)};
  const uint8_t* at = s.p;  // where the instruction being run begins
  const uint8_t* const last = s.cs + 0xFFF0;  // no instruction starting above it runs past the segment's end
  int64_t left = max;
  while (left > 0) {
    s.seg = -1;
    if (!Run(s)) break;
    at = s.p;
    --left;
    if (at > last) break;
  }
  StoreRegs(rg, x);
  x.eflags = s.F();
  x.eip = static_cast<uint16_t>(at - s.cs);
  return max - left;
}

}  // namespace vpc
