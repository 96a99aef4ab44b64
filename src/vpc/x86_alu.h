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

}  // namespace vpc::x86
