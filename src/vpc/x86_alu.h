// What the processor's two paths share: the flags of a result, the eight
// arithmetic operations, the conditions of the jumps and the decoded
// 16-bit memory forms. S is an operand's size in bytes (1, 2 or 4).
#pragma once
#include <cstdint>

#include "vpc/x86.h"

namespace vpc::x86 {

inline constexpr uint32_t kCF = kFlagCF, kPF = kFlagPF, kAF = kFlagAF, kZF = kFlagZF, kSF = kFlagSF, kTF = kFlagTF,
                          kIF = kFlagIF, kDF = kFlagDF, kOF = kFlagOF;
inline constexpr uint32_t kArith = kCF | kPF | kAF | kZF | kSF | kOF;

struct ParityTable {
  uint8_t pf[256] = {};
  constexpr ParityTable() {
    for (int i = 0; i < 256; ++i) {
      int bits = 0;
      for (int b = 0; b < 8; ++b) bits += (i >> b) & 1;
      pf[i] = (bits & 1) ? 0 : kPF;
    }
  }
};
inline constexpr ParityTable kParity;

// ZF, SF and PF of every 16-bit result, and of every byte at [0x10000 +]:
// one look-up instead of three tests.
struct ZeroSignParityTable {
  uint8_t flags[0x10100];
  ZeroSignParityTable() {
    for (uint32_t r = 0; r < 0x10000; ++r) {
      flags[r] = static_cast<uint8_t>(kParity.pf[r & 0xFF] | (r & 0x8000 ? kSF : 0) | (r == 0 ? kZF : 0));
    }
    for (uint32_t r = 0; r < 0x100; ++r) {
      flags[0x10000 + r] = static_cast<uint8_t>(kParity.pf[r] | (r & 0x80 ? kSF : 0) | (r == 0 ? kZF : 0));
    }
  }
};
inline const ZeroSignParityTable kZeroSignParity;

template <int S>
struct Size {
  static constexpr int kBits = 8 * S;
  static constexpr uint32_t kAll = S == 4 ? 0xFFFFFFFFu : (1u << (8 * S)) - 1;
  static constexpr uint32_t kSign = 1u << (8 * S - 1);
};

template <int S>
[[gnu::always_inline]] inline uint32_t ZeroSignParity(uint32_t r) {
  if constexpr (S == 1) return kZeroSignParity.flags[0x10000 + r];
  if constexpr (S == 2) return kZeroSignParity.flags[r];
  return kParity.pf[r & 0xFF] | (r & 0x80000000u ? kSF : 0) | (r == 0 ? kZF : 0);
}

template <int S>
[[gnu::always_inline]] inline int32_t Signed(uint32_t v) {
  if constexpr (S == 1) return static_cast<int8_t>(v);
  if constexpr (S == 2) return static_cast<int16_t>(v);
  return static_cast<int32_t>(v);
}

// The eight operations of the 00h-3Fh rows and of group 1: add, or, adc,
// sbb, and, sub, xor, cmp; and 8, test. AF after the logic operations is
// undefined: cleared, except that test leaves it as it was.
template <int S, int op>
[[gnu::always_inline]] inline uint32_t ArithOf(uint32_t a, uint32_t b, uint32_t& flags) {
  constexpr int kBits = Size<S>::kBits;
  uint32_t f = flags & ~kArith;
  uint64_t r;
  switch (op) {  // a constant: one case remains
    case 0:
    case 2: {
      const uint64_t carry = op == 2 ? (flags & kCF) : 0;
      r = uint64_t{a} + b + carry;
      if ((r >> kBits) & 1) f |= kCF;
      if (((((a ^ r) & (b ^ r)) >> (kBits - 1)) & 1)) f |= kOF;
      if ((a ^ b ^ r) & 0x10) f |= kAF;
      break;
    }
    case 3:
    case 5:
    case 7: {
      const uint64_t borrow = op == 3 ? (flags & kCF) : 0;
      r = uint64_t{a} - b - borrow;
      if ((r >> kBits) & 1) f |= kCF;
      if (((((a ^ b) & (a ^ r)) >> (kBits - 1)) & 1)) f |= kOF;
      if ((a ^ b ^ r) & 0x10) f |= kAF;
      break;
    }
    case 1: r = a | b; break;
    case 4: r = a & b; break;
    case 6: r = a ^ b; break;
    default: r = a & b, f |= flags & kAF; break;
  }
  const uint32_t m = static_cast<uint32_t>(r) & Size<S>::kAll;
  flags = f | ZeroSignParity<S>(m);
  return m;
}

// The sixteen conditions of Jcc, as a bit for each (bit cc) for each
// combination of CF, PF, ZF, SF and OF.
struct ConditionTable {
  uint16_t met[32] = {};
  constexpr ConditionTable() {
    for (int i = 0; i < 32; ++i) {
      const bool cf = i & 1, pf = i & 2, zf = i & 4, sf = i & 8, of = i & 16;
      const bool base[8] = {of, cf, zf, cf || zf, sf, pf, sf != of, zf || sf != of};
      for (int cc = 0; cc < 16; ++cc) {
        if (base[cc >> 1] != static_cast<bool>(cc & 1)) met[i] = static_cast<uint16_t>(met[i] | 1 << cc);
      }
    }
  }
};
inline constexpr ConditionTable kConditions;

[[gnu::always_inline]] inline bool Condition(int cc, uint32_t f) {
  const uint32_t i = (f & kCF) | ((f >> 1) & 2) | ((f >> 4) & 4) | ((f >> 4) & 8) | ((f >> 7) & 16);
  return (kConditions.met[i] >> cc) & 1;
}

// The registers of the 16-bit addressing forms: BX+SI, BX+DI, BP+SI,
// BP+DI, SI, DI, BP, BX (the second of a pair for the first four).
// Index 8 is a register that always holds zero.
inline constexpr uint8_t kFirst[8] = {3, 3, 5, 5, 6, 7, 5, 3};
inline constexpr uint8_t kSecond[8] = {6, 7, 6, 7, 8, 8, 8, 8};

// Each 16-bit memory form of a ModR/M byte (mod 0-2), decoded ahead: the
// two registers added, the displacement's bytes and the default segment.
struct MemoryForm {
  uint8_t first, second, disp, seg;
};
struct MemoryFormTable {
  MemoryForm form[192] = {};
  constexpr MemoryFormTable() {
    for (int m = 0; m < 192; ++m) {
      const int mod = m >> 6, rm = m & 7;
      MemoryForm& f = form[m];
      if (mod == 0 && rm == 6) {
        f = {8, 8, 2, kSegDS};
        continue;
      }
      f.first = kFirst[rm];
      f.second = kSecond[rm];
      f.disp = static_cast<uint8_t>(mod);
      f.seg = ((0x4C >> rm) & 1) ? kSegSS : kSegDS;  // BP's forms use SS
    }
  }
};
inline constexpr MemoryFormTable kMemoryForms;

// The flags of a step, with the arithmetic ones of the last add, or, and,
// sub, xor, cmp, inc or dec left lazy: computed only when something reads
// them (most results are only tested for carry or zero, or overwritten).
struct LazyFlags {
  uint32_t flags = 0;
  // lazy names the last operation (0 when flags is exact), la and lb are
  // its operands and lr its result before masking (the carry or borrow in
  // the bit above lmask). An inc or dec keeps the carry it leaves alone in
  // that bit.
  int lazy = 0;
  uint32_t la = 0, lb = 0;
  uint64_t lr = 0, lmask = 0;
  // kinds: 1 + op + 8 * size index (op of the eight rows; size index 0
  // for bytes, 1 words, 2 doublewords); inc and dec after them at places
  // where (kind - 1) & 7 names add and sub.
  static constexpr int kInc = 25, kDec = 30;

  template <int S>
  [[gnu::always_inline]] static constexpr int Index() {
    return S == 1 ? 0 : S == 2 ? 1 : 2;
  }
  template <int S, bool dec>
  [[gnu::always_inline]] void IncDecOf() {
    const uint32_t r = static_cast<uint32_t>(lr) & Size<S>::kAll;
    uint32_t f = (flags & ~kArith) | ((lr >> Size<S>::kBits) & kCF);
    if (r == (dec ? Size<S>::kSign - 1 : Size<S>::kSign)) f |= kOF;
    if ((la ^ 1 ^ r) & 0x10) f |= kAF;
    flags = f | ZeroSignParity<S>(r);
  }
  template <int S>
  [[gnu::always_inline]] uint32_t IncDec(bool dec, uint32_t a) {
    const uint64_t carry = Carry() ? uint64_t{Size<S>::kAll} + 1 : 0;
    const uint32_t r = (dec ? a - 1 : a + 1) & Size<S>::kAll;
    la = a, lb = 1, lr = r | carry, lmask = Size<S>::kAll;
    lazy = (dec ? kDec : kInc) + 8 * Index<S>();
    return r;
  }

  [[gnu::always_inline]] void Materialize() {
    switch (lazy) {
#define ZTG_KIND(S, op) \
  case 1 + op + 8 * Index<S>(): ArithOf<S, op>(la, lb, flags); break;
#define ZTG_KINDS(S) ZTG_KIND(S, 0) ZTG_KIND(S, 1) ZTG_KIND(S, 4) ZTG_KIND(S, 5) ZTG_KIND(S, 6) ZTG_KIND(S, 7)
      ZTG_KINDS(1)
      ZTG_KINDS(2)
      ZTG_KINDS(4)
#undef ZTG_KINDS
#undef ZTG_KIND
      case kInc: IncDecOf<1, false>(); break;
      case kDec: IncDecOf<1, true>(); break;
      case kInc + 8: IncDecOf<2, false>(); break;
      case kDec + 8: IncDecOf<2, true>(); break;
      case kInc + 16: IncDecOf<4, false>(); break;
      case kDec + 16: IncDecOf<4, true>(); break;
      default: break;
    }
    lazy = 0;
  }
  // The flags, exact.
  [[gnu::always_inline]] uint32_t& F() {
    if (lazy) Materialize();
    return flags;
  }
  [[gnu::always_inline]] bool Zero() const { return lazy ? !(lr & lmask) : (flags & kZF) != 0; }
  [[gnu::always_inline]] bool Carry() const { return lazy ? (lr & (lmask + 1)) != 0 : (flags & kCF) != 0; }
  // Jcc: carry and zero from a lazy result directly.
  [[gnu::always_inline]] bool Met(int cc) {
    if (lazy) {
      switch (cc) {
        case 2: return Carry();
        case 3: return !Carry();
        case 4: return Zero();
        case 5: return !Zero();
        case 6: return Carry() || Zero();
        case 7: return !Carry() && !Zero();
        default: break;
      }
    }
    return Condition(cc, F());
  }
  template <int S, int op>
  [[gnu::always_inline]] uint32_t Alu(uint32_t a, uint32_t b) {
    if constexpr (op == 2 || op == 3 || op == 8) {
      return ArithOf<S, op>(a, b, F());
    } else {
      uint64_t r;
      switch (op) {
        case 0: r = uint64_t{a} + b; break;
        case 1: r = a | b; break;
        case 4: r = a & b; break;
        case 6: r = a ^ b; break;
        default: r = uint64_t{a} - b; break;
      }
      la = a, lb = b, lr = r, lmask = Size<S>::kAll;
      lazy = 1 + op + 8 * Index<S>();
      return static_cast<uint32_t>(r) & Size<S>::kAll;
    }
  }
  template <int S>
  [[gnu::always_inline]] uint32_t AluAny(int op, uint32_t a, uint32_t b) {
    switch (op) {
      case 0: return Alu<S, 0>(a, b);
      case 1: return Alu<S, 1>(a, b);
      case 2: return Alu<S, 2>(a, b);
      case 3: return Alu<S, 3>(a, b);
      case 4: return Alu<S, 4>(a, b);
      case 5: return Alu<S, 5>(a, b);
      case 6: return Alu<S, 6>(a, b);
      default: return Alu<S, 7>(a, b);
    }
  }
  // The flags as shl and shr need them: exact but for the arithmetic ones
  // other than AF, which they set. Changes nothing.
  [[gnu::always_inline]] uint32_t Auxiliary() const {
    if (!lazy) return flags;
    const bool logic = (0x52 >> ((lazy - 1) & 7)) & 1;  // or, and, xor clear AF
    return (flags & ~kArith) | (logic ? 0 : static_cast<uint32_t>(la ^ lb ^ lr) & kAF);
  }
};

}  // namespace vpc::x86
