/*
 * Interprets real-mode x86 code, including the 386's 32-bit operand and address sizes, one
 * instruction per call over 1 MiB of memory. X86Step copies the general registers and flags into a
 * Step, Run decodes prefixes and opcode and calls the group helpers, and Commit writes the copies
 * back with IP past the instruction or back at its start. A helper that meets an exception records
 * its vector and returns false, which becomes a fault result. Memory, ports and segment registers
 * change directly, so limits are checked before they are touched. X86Enter separately enters a
 * handler through the vector table.
 */
#include "vpc/x86.h"

#include <cstring>

#include "vpc/x86_alu.h"

namespace vpc {
namespace {

// Linear addresses are taken modulo this size: FFFF:0010 gives 0x100000, which the mask turns into
// address 0. The mem pointer must therefore cover the full megabyte.
constexpr uint32_t kMemBytes = 1u << 20;
constexpr uint32_t kMask = kMemBytes - 1;
using namespace x86;  // NOLINT: the shared tables and operations

// What POPF can change in real mode: the arithmetic flags, TF, IF, DF,
// IOPL and NT; bit 1 always reads 1.
constexpr uint32_t kPopfMask = 0x7FD5;


// How one instruction ended inside the core.
enum class Res : uint8_t {
  kOk,
  kInterrupt,  // vector in Step::vector, IP after the instruction
  kFault,      // vector in Step::vector, IP back at the instruction
  kHalt,
};

// One instruction being run: its bytes, its operands, and the general
// registers and flags in locals (stores to the megabyte cannot alias
// them, so the compiler need not reload them after every store).
struct Step : LazyFlags {
  // Segment registers and their bases are used in place here, while the general registers, EFLAGS
  // and EIP in x are stale until Commit runs.
  X86Regs& x;
  uint8_t* mem;
  const X86Ports* ports;
  uint32_t g[9];  // g[8] stays zero: the missing register of an addressing form
  // Read through ip, a 16-bit index, so fetching the byte after offset FFFFh continues at offset 0
  // of the same segment without a test.
  const uint8_t* cs;  // the code segment's first byte: IP wraps in its 64 KiB
  uint32_t cs_base;
  uint16_t ip = 0;     // of the next byte to fetch; a jump sets it
  // A fault commits this value, so the handler returns to the first prefix of the instruction and
  // not to its opcode.
  uint16_t start = 0;  // of the instruction
  int seg = -1;        // segment override, or -1
  bool o32 = false, a32 = false;
  int rep = 0;          // 0, 2 (F2h: repne) or 3 (F3h: rep, repe)
  uint8_t vector = 0;

  Step(X86Regs& regs, uint8_t* m, const X86Ports* p) : x(regs), mem(m), ports(p) {
    for (int i = 0; i < 8; ++i) g[i] = x.r[i];
    g[8] = 0;
    flags = x.eflags;
    SetCode();
    ip = x.ip();
  }
  // A code segment that runs past 1 MiB wraps to its bottom: its bytes
  // are gathered into a copy (such code never runs in a quiet stretch).
  void SetCode() {
    // Works on the base as it stands when the Step is built. An instruction that loads CS does not
    // call this again: it must have fetched its last byte by then, and the next Step picks up the
    // new segment.
    cs_base = x.base[kSegCS];
    // A base of F0000h is the last that needs no copy, since F0000h + FFFFh = FFFFFh. From F0010h
    // on, the top of the segment lies past the megabyte and continues at address 0.
    if (cs_base + 0xFFFFu <= kMask) [[likely]] {
      cs = mem + cs_base;
      return;
    }
    static uint8_t wrapped[0x10000];
    // The copy is gathered anew for each Step, so code bytes stored by the previous instruction
    // are seen by the next one.
    for (uint32_t i = 0; i < 0x10000; ++i) wrapped[i] = mem[(cs_base + i) & kMask];
    cs = wrapped;
  }
  // The one place where the locals return to x. The flags go through F() so that an arithmetic
  // result still pending is included; at is the caller's choice between the next instruction and
  // the start of this one.
  void Commit(uint16_t at) {
    for (int i = 0; i < 8; ++i) x.r[i] = g[i];
    x.eflags = F();
    x.eip = at;
  }

  // Sets the arithmetic flags from a result the way the logic operations
  // do (CF, OF, AF clear).
  template <int S>
  [[gnu::always_inline]] void LogicFlags(uint32_t r) {
    // F() is called before the arithmetic bits are masked out, so the control flags survive and no
    // earlier pending result is left to replace these.
    flags = (F() & ~kArith) | ZeroSignParity<S>(r & Size<S>::kAll);
  }

  // Post-increment on a 16-bit ip gives the wrap at 64 KiB. Operand bytes have to be fetched in
  // encoding order, because each call moves ip and jumps, calls and interrupts use ip as the
  // address of the next instruction.
  [[gnu::always_inline]] uint8_t Fetch() { return cs[ip++]; }
  // Looks at the ModR/M byte without consuming it, for a caller that must test its middle field
  // before a helper fetches the same byte again.
  [[gnu::always_inline]] uint8_t NextByte() const { return cs[ip]; }
  [[gnu::always_inline]] uint16_t Fetch16() {
    const uint16_t lo = Fetch();
    return static_cast<uint16_t>(lo | Fetch() << 8);
  }
  [[gnu::always_inline]] uint32_t Fetch32() {
    const uint32_t lo = Fetch16();
    return lo | static_cast<uint32_t>(Fetch16()) << 16;
  }
  template <int S>
  [[gnu::always_inline]] uint32_t FetchImm() {
    if constexpr (S == 1) return Fetch();
    if constexpr (S == 2) return Fetch16();
    return Fetch32();
  }

  // Byte register numbers 0-3 are the low bytes of the first four registers and 4-7 their second
  // bytes. Number 7 (BH) gives (7 & 3) * 4 + 1 = byte 13, the second byte of g[3]. This relies on
  // a little-endian host.
  [[gnu::always_inline]] uint8_t& R8(int i) { return reinterpret_cast<uint8_t*>(g)[(i & 3) * 4 + (i >> 2)]; }
  [[gnu::always_inline]] uint16_t R16(int i) const { return static_cast<uint16_t>(g[i]); }
  // A 16-bit write keeps the upper half of the 32-bit register, as the 386 does. SP updates go
  // through here too, so the high word of ESP survives pushes and pops.
  [[gnu::always_inline]] void SetR16(int i, uint32_t v) { g[i] = (g[i] & 0xFFFF0000u) | (v & 0xFFFF); }
  template <int S>
  [[gnu::always_inline]] uint32_t Reg(int i) {
    if constexpr (S == 1) return R8(i);
    if constexpr (S == 2) return R16(i);
    return g[i];
  }
  template <int S>
  [[gnu::always_inline]] void SetReg(int i, uint32_t v) {
    if constexpr (S == 1) {
      R8(i) = static_cast<uint8_t>(v);
    } else if constexpr (S == 2) {
      SetR16(i, v);
    } else {
      g[i] = v;
    }
  }

  // Reads S bytes, zero-extended to 32 bits. The limit of the segment is not checked here; callers
  // have done that with Fits, Address or the stack helpers.
  template <int S>
  [[gnu::always_inline]] uint32_t Load(uint32_t lin) const {
    lin &= kMask;
    if constexpr (S == 1) {
      return mem[lin];
    } else {
      // A value wholly inside the megabyte is copied in one go, with memcpy because the address
      // may be unaligned. One that straddles the end is put together byte by byte: a word at
      // FFFFFh takes its high byte from address 0.
      if (lin <= kMemBytes - S) [[likely]] {
        if constexpr (S == 2) {
          uint16_t v;
          std::memcpy(&v, mem + lin, 2);
          return v;
        } else {
          uint32_t v = 0;
          std::memcpy(&v, mem + lin, 4);
          return v;
        }
      }
      uint32_t v = 0;
      for (int i = 0; i < S; ++i) v |= static_cast<uint32_t>(mem[(lin + i) & kMask]) << (8 * i);
      return v;
    }
  }
  // The counterpart of Load, with the same wrap at the megabyte. A store takes effect at once and
  // is not undone by a later fault, so an instruction must finish its checks before calling this.
  template <int S>
  [[gnu::always_inline]] void Store(uint32_t lin, uint32_t v) {
    lin &= kMask;
    if constexpr (S == 1) {
      mem[lin] = static_cast<uint8_t>(v);
    } else {
      if (lin <= kMemBytes - S) [[likely]] {
        if constexpr (S == 2) {
          const auto w = static_cast<uint16_t>(v);
          std::memcpy(mem + lin, &w, 2);
        } else {
          std::memcpy(mem + lin, &v, 4);
        }
        return;
      }
      for (int i = 0; i < S; ++i) mem[(lin + i) & kMask] = static_cast<uint8_t>(v >> (8 * i));
    }
  }

  // An exception: the instruction changes nothing.
  [[gnu::always_inline]] bool Fault(uint8_t v) {
    vector = v;
    return false;
  }
  // Whether bytes at off fit in the segment's 64 KiB; a fault when not
  // (the stack's exception for SS, the general one otherwise).
  [[gnu::always_inline]] bool Fits(int s, uint32_t off, int bytes) {
    // The last byte must lie at FFFFh or below: a word at FFFEh passes and a word at FFFFh faults.
    // Comparing against 0x10000 - bytes instead of adding to off avoids overflow when a 32-bit
    // offset is near its maximum.
    if (off <= 0x10000u - static_cast<uint32_t>(bytes)) [[likely]] return true;
    return Fault(s == kSegSS ? 12 : 13);
  }

  // A ModR/M operand: a register, or memory at off in segment seg.
  struct Operand {
    // Zero or more means a register operand and makes seg and off meaningless; -1 means memory.
    int reg = -1;
    uint8_t seg = 0;
    uint32_t off = 0;
  };
  [[gnu::always_inline]] uint32_t Lin(const Operand& o) const { return x.base[o.seg] + o.off; }

  // Decodes the ModR/M addressing; false (a fault) for an operand of
  // bytes that does not fit its segment (0: no access, no check).
  [[gnu::always_inline]] bool Address(uint8_t modrm, Operand& o, int bytes) {
    // Also fetches the displacement, so it has to run after the ModR/M byte is read and before an
    // immediate is fetched. On success the operand's limit has been checked for the given number
    // of bytes, and Get and Put can then be called without another test.
    if (modrm >= 0xC0) {
      o.reg = modrm & 7;
      return true;
    }
    if (a32) [[unlikely]] return Address32(modrm, o, bytes);
    const MemoryForm f = kMemoryForms.form[modrm];
    // Forms with one register or none name g[8], which is zero, so the sum needs no branch. The
    // cast makes the offset wrap at 64 KiB: BX = FFFFh plus SI = 2 gives offset 1.
    auto off = static_cast<uint16_t>(g[f.first] + g[f.second]);
    if (f.disp == 1) {
      off = static_cast<uint16_t>(off + static_cast<int8_t>(Fetch()));
    } else if (f.disp == 2) {
      off = static_cast<uint16_t>(off + Fetch16());
    }
    // A segment override wins over the form's own default segment, and the exception number
    // follows the segment that was really used.
    o.seg = static_cast<uint8_t>(seg >= 0 ? seg : f.seg);
    o.off = off;
    // A single byte at a 16-bit offset always fits, and so does an address that is only computed,
    // so both skip the test.
    if (bytes > 1 && off > 0x10000u - static_cast<uint32_t>(bytes)) return Fault(o.seg == kSegSS ? 12 : 13);
    return true;
  }
  // The 32-bit forms are not wrapped to 64 KiB: an offset beyond FFFFh faults when the operand is
  // accessed. As an example, ModR/M 44h, SIB 88h, displacement 08h gives base EAX, index ECX and
  // shift 2, so the offset is EAX + ECX * 4 + 8.
  bool Address32(uint8_t modrm, Operand& o, int bytes) {
    const int mod = modrm >> 6, rm = modrm & 7;
    uint32_t off = 0;
    int def = kSegDS;
    if (rm == 4) {
      const uint8_t sib = Fetch();
      const int scale = sib >> 6, index = (sib >> 3) & 7, base = sib & 7;
      // With mod 0, base number 5 stands for a 32-bit displacement and no base register. The
      // default segment is then DS, where EBP as a real base would choose SS.
      if (base == 5 && mod == 0) {
        off = Fetch32();
      } else {
        off = g[base];
        if (base == kESP || base == kEBP) def = kSegSS;
      }
      // Index number 4 means no index; ESP can never be scaled.
      if (index != 4) off += g[index] << scale;
    } else if (rm == 5 && mod == 0) {
      off = Fetch32();
    } else {
      off = g[rm];
      if (rm == kEBP) def = kSegSS;
    }
    if (mod == 1) {
      off += static_cast<uint32_t>(static_cast<int8_t>(Fetch()));
    } else if (mod == 2) {
      off += Fetch32();
    }
    o.seg = static_cast<uint8_t>(seg >= 0 ? seg : def);
    o.off = off;
    // With bytes at 0 the address is only computed, so an offset beyond 64 KiB is accepted and the
    // caller does its own check if it goes on to access memory.
    return bytes == 0 || Fits(o.seg, off, bytes);
  }
  template <int S>
  [[gnu::always_inline]] uint32_t Get(const Operand& o) {
    return o.reg >= 0 ? Reg<S>(o.reg) : Load<S>(Lin(o));
  }
  template <int S>
  [[gnu::always_inline]] void Put(const Operand& o, uint32_t v) {
    if (o.reg >= 0) {
      SetReg<S>(o.reg, v);
    } else {
      Store<S>(Lin(o), v);
    }
  }

  [[gnu::always_inline]] void Jump(uint32_t to) { ip = static_cast<uint16_t>(to); }
  // A near jump's target with a 32-bit operand size: beyond 64 KiB it is
  // outside the code segment.
  [[gnu::always_inline]] bool JumpTo(uint32_t to) {
    // With a 16-bit operand size the callers have already reduced the target to 16 bits, so only
    // the 32-bit case can leave the segment.
    if (o32 && to > 0xFFFF) return Fault(13);
    Jump(to);
    return true;
  }
  [[gnu::always_inline]] uint32_t DefaultBase(int def) const { return x.base[seg >= 0 ? seg : def]; }

  // The stack: SS:SP, 16-bit.
  template <int S>
  [[gnu::always_inline]] bool Push(uint32_t v) {
    // SP = 0 is valid and a word goes to FFFEh. SP = 1 would put the word at FFFFh, across the end
    // of the segment, and faults with vector 12. SP moves only after the check, so a failed push
    // changes nothing.
    const auto sp = static_cast<uint16_t>(g[kESP] - S);
    if (sp > 0x10000u - S) return Fault(12);
    Store<S>(x.base[kSegSS] + sp, v);
    SetR16(kESP, sp);
    return true;
  }
  template <int S>
  [[gnu::always_inline]] bool Pop(uint32_t& v) {
    // SP moves last and wraps to 16 bits: popping a word at FFFEh leaves SP at 0.
    const uint16_t sp = R16(kESP);
    if (sp > 0x10000u - S) return Fault(12);
    v = Load<S>(x.base[kSegSS] + sp);
    SetR16(kESP, sp + S);
    return true;
  }
  // A value at SP + at without moving SP.
  template <int S>
  [[gnu::always_inline]] bool Peek(uint32_t at, uint32_t& v) {
    const auto sp = static_cast<uint16_t>(g[kESP] + at);
    if (sp > 0x10000u - S) return Fault(12);
    v = Load<S>(x.base[kSegSS] + sp);
    return true;
  }
  // Whether n pops (n pushes, when down) of bytes each stay inside the
  // stack segment, each checked where it lands as SP wraps.
  bool StackFits(int n, int bytes, bool down) {
    // Instructions with several pushes or pops call this first and then ignore the results of the
    // single ones. Without it a fault halfway would leave part of a frame in memory and SP moved.
    for (int i = 0; i < n; ++i) {
      const auto at = static_cast<uint16_t>(down ? g[kESP] - (i + 1) * bytes : g[kESP] + i * bytes);
      if (at > 0x10000u - static_cast<uint32_t>(bytes)) return Fault(12);
    }
    return true;
  }
  bool PushOp(uint32_t v) { return o32 ? Push<4>(v) : Push<2>(v); }
  bool PopOp(uint32_t& v) { return o32 ? Pop<4>(v) : Pop<2>(v); }

  void LoadSegment(int s, uint16_t v) {
    x.SetSegment(s, v);
  }
};

// ---- The instructions, by group ----

template <int S, int op, bool to_reg>
[[gnu::always_inline]] inline bool ArithRm(Step& s) {
  // The three bit fields of ModR/M are mod, a register number and r/m. The Boolean template
  // argument decides which side is the left operand, which matters for subtraction, borrow and
  // comparison.
  const uint8_t modrm = s.Fetch();
  Step::Operand o;
  if (!s.Address(modrm, o, S)) return false;
  const int reg = (modrm >> 3) & 7;
  if (to_reg) {
    const uint32_t r = s.Alu<S, op>(s.Reg<S>(reg), s.Get<S>(o));
    // Operation 7 is cmp: it sets the flags and writes no result back.
    if (op != 7) s.SetReg<S>(reg, r);
  } else {
    const uint32_t r = s.Alu<S, op>(s.Get<S>(o), s.Reg<S>(reg));
    if (op != 7) s.Put<S>(o, r);
  }
  return true;
}

// The operation number comes from the middle field of ModR/M, so it is known only at run time and
// AluAny selects it. The sign-extended form widens one byte to the operand size: FFh becomes FFFFh
// for a word.
template <int S>
[[gnu::always_inline]] inline bool Group1(Step& s, bool sign_extend) {
  const uint8_t modrm = s.Fetch();
  Step::Operand o;
  // The displacement lies before the immediate in the instruction, so the address is decoded
  // first. Swapping the two would read each from the other's bytes.
  if (!s.Address(modrm, o, S)) return false;
  const uint32_t imm = sign_extend ? static_cast<uint32_t>(static_cast<int8_t>(s.Fetch())) & Size<S>::kAll
                                   : s.FetchImm<S>();
  const int op = (modrm >> 3) & 7;
  const uint32_t r = s.AluAny<S>(op, s.Get<S>(o), imm);
  if (op != 7) s.Put<S>(o, r);
  return true;
}

// Group 2: rol, ror, rcl, rcr, shl, shr, shl (/6), sar by count (the
// 386 takes it modulo 32). A count of zero changes nothing.
template <int S>
inline void Rotate(Step& s, int op, uint32_t a, unsigned count, uint32_t& r) {
  // Takes a count from 1 to 31, since Group2 returns early on zero. Only CF and OF change. The
  // count is reduced modulo the width for the result, yet CF is still set from the result when the
  // reduced count is zero, as for a byte rotated by 8.
  constexpr int kBits = Size<S>::kBits;
  constexpr uint32_t kAll = Size<S>::kAll;
  uint32_t f = s.F();
  switch (op) {
    case 0: {  // rol
      // The zero case is kept apart because a shift by the full width is undefined in C++ for
      // 32-bit operands. For a byte, 81h rotated left once gives 03h with CF set, and OF is set
      // because the top bit and bit 0 of the result differ.
      const unsigned n = count % kBits;
      r = n ? ((a << n) | (a >> (kBits - n))) & kAll : a;
      f = (f & ~(kCF | kOF)) | (r & 1 ? kCF : 0);
      if ((((r >> (kBits - 1)) ^ r) & 1)) f |= kOF;
      break;
    }
    case 1: {  // ror
      const unsigned n = count % kBits;
      r = n ? ((a >> n) | (a << (kBits - n))) & kAll : a;
      f = (f & ~(kCF | kOF)) | ((r >> (kBits - 1)) & 1 ? kCF : 0);
      if (((r >> (kBits - 1)) ^ (r >> (kBits - 2))) & 1) f |= kOF;
      break;
    }
    case 2: {  // rcl: through the carry, a rotation of bits + 1
      const unsigned n = count % (kBits + 1);
      // The carry is placed above the top bit and the whole is rotated as one value of 9, 17 or 33
      // bits, which needs 64-bit arithmetic. For a byte of 80h with CF clear, one step gives 100h:
      // result 00h, CF set, OF set.
      uint64_t v = a | (uint64_t{(f & kCF) ? 1u : 0u} << kBits);
      if (n) v = ((v << n) | (v >> (kBits + 1 - n))) & ((uint64_t{1} << (kBits + 1)) - 1);
      r = static_cast<uint32_t>(v) & kAll;
      const bool cf = (v >> kBits) & 1;
      f = (f & ~(kCF | kOF)) | (cf ? kCF : 0);
      if (((r >> (kBits - 1)) & 1) != cf) f |= kOF;
      break;
    }
    default: {  // rcr
      const unsigned n = count % (kBits + 1);
      const bool cf_in = f & kCF;
      // The same layout as rcl with the carry on top, turned the other way, so the bit that leaves
      // at the bottom ends up in the carry position. A byte of 01h with CF clear becomes 00h with
      // CF set.
      uint64_t v = a | (uint64_t{cf_in ? 1u : 0u} << kBits);
      if (n) v = ((v >> n) | (v << (kBits + 1 - n))) & ((uint64_t{1} << (kBits + 1)) - 1);
      r = static_cast<uint32_t>(v) & kAll;
      const bool cf = (v >> kBits) & 1;
      f = (f & ~(kCF | kOF)) | (cf ? kCF : 0);
      // OF of a one-bit rcr: the top bit before it against the carry in.
      if (((a >> (kBits - 1)) & 1) != cf_in) f |= kOF;
      break;
    }
  }
  s.flags = f;
}

// Takes a count from 1 to 31, which may exceed the width of a byte or word. The cases below
// therefore handle larger counts explicitly, and a count of zero would produce a negative shift in
// the right-shift cases.
template <int S>
inline void ShiftOp(Step& s, int op, uint32_t a, unsigned count, uint32_t& r) {
  constexpr int kBits = Size<S>::kBits;
  constexpr uint32_t kAll = Size<S>::kAll;
  uint32_t f = (s.F() & ~kArith) | (s.flags & kAF);  // AF is undefined: left as it was
  bool cf;
  // OF past a one-bit shift is undefined: clear, except that sar leaves
  // it as it was.
  if (op == 4 || op == 6) {
    // CF is the last bit shifted out. For a byte of 81h and a count of 1 that is bit 7, so CF is
    // set, the result is 02h, and OF is set because the result's top bit differs from CF. A count
    // equal to the width takes bit 0; a larger one gives CF clear.
    cf = count <= static_cast<unsigned>(kBits) && ((uint64_t{a} >> (kBits - count)) & 1);
    r = count < static_cast<unsigned>(kBits) ? (a << count) & kAll : 0;
    if (count == 1 && ((r >> (kBits - 1)) & 1) != cf) f |= kOF;
  } else if (op == 5) {
    cf = count <= static_cast<unsigned>(kBits) && ((uint64_t{a} >> (count - 1)) & 1);
    r = count < static_cast<unsigned>(kBits) ? a >> count : 0;
    // For shr by one, OF is the top bit of the value before the shift.
    if (count == 1 && (a & Size<S>::kSign)) f |= kOF;
  } else {
    // The value is sign-extended to 64 bits so that the shift brings in copies of the sign. Counts
    // beyond the width act like a shift by the full width: a byte of 80h shifted by 20 gives FFh
    // with CF set.
    const int64_t v = Signed<S>(a);
    const unsigned n = count < static_cast<unsigned>(kBits) ? count : kBits;
    cf = (v >> (n - 1)) & 1;
    r = static_cast<uint32_t>(v >> (n < static_cast<unsigned>(kBits) ? n : kBits - 1)) & kAll;
    if (count != 1) f |= s.flags & kOF;
  }
  if (cf) f |= kCF;
  s.flags = f | ZeroSignParity<S>(r);
}

// The address is decoded, with any fault it brings, even when the count turns out to be zero. An
// immediate count is fetched before the early return, so ip ends behind it in that case too.
template <int S>
inline bool Group2(Step& s, int count_kind) {  // 0: by 1, 1: by CL, 2: by an immediate byte
  const uint8_t modrm = s.Fetch();
  Step::Operand o;
  if (!s.Address(modrm, o, S)) return false;
  // The mask applies to byte and word operands as well, so a count of 32 does nothing while a
  // count of 17 on a word is really carried out.
  const unsigned count = (count_kind == 0 ? 1u : count_kind == 1 ? s.R8(1) : s.Fetch()) & 31;
  if (count == 0) return true;
  const int op = (modrm >> 3) & 7;
  const uint32_t a = s.Get<S>(o);
  uint32_t r;
  if (op < 4) {
    Rotate<S>(s, op, a, count, r);
  } else {
    ShiftOp<S>(s, op, a, count, r);
  }
  s.Put<S>(o, r);
  return true;
}

// Group 3: test, not, neg, mul, imul, div, idiv.
template <int S>
inline bool Group3(Step& s) {
  // The cases for test, not and neg return from the switch; what follows it is shared by the
  // multiplications and divisions, which use the accumulator pair.
  constexpr int kBits = Size<S>::kBits;
  constexpr uint32_t kAll = Size<S>::kAll;
  const uint8_t modrm = s.Fetch();
  Step::Operand o;
  if (!s.Address(modrm, o, S)) return false;
  const int op = (modrm >> 3) & 7;
  switch (op) {
    case 0:
    case 1: {
      const uint32_t imm = s.FetchImm<S>();
      // Test is an and that only sets flags, so nothing is written back. Its immediate exists for
      // this operation alone and is fetched after the address.
      ArithOf<S, 8>(s.Get<S>(o), imm, s.F());
      return true;
    }
    case 2: s.Put<S>(o, ~s.Get<S>(o) & kAll); return true;
    case 3: {
      const uint32_t a = s.Get<S>(o);
      // Negation is a subtraction from zero, so CF is set for a nonzero operand.
      s.Put<S>(o, s.Alu<S, 5>(0, a));
      return true;
    }
    default: break;
  }
  const uint32_t src = s.Get<S>(o);
  // The accumulator pair: AL and AH, AX and DX, EAX and EDX.
  const uint32_t lo = s.Reg<S>(0);
  const uint32_t hi = S == 1 ? s.R8(4) : s.Reg<S>(kEDX);
  // The byte form fills AL and AH as one word, because its high half is in AH and not in DL. The
  // word and doubleword forms use two separate registers.
  auto set_pair = [&](uint32_t l, uint32_t h) {
    if constexpr (S == 1) {
      s.SetR16(0, (l & 0xFF) | (h & 0xFF) << 8);
    } else {
      s.SetReg<S>(0, l);
      s.SetReg<S>(kEDX, h);
    }
  };
  uint32_t& f = s.F();
  if (op == 4 || op == 5) {
    uint64_t product;
    bool wide;
    if (op == 4) {
      product = uint64_t{lo} * src;
      // CF and OF tell whether the high half carries information. In the byte form 80h * 2 gives
      // AX = 0100h and sets both; the signed case instead asks whether the low half,
      // sign-extended, equals the full product.
      wide = (product >> kBits) != 0;
    } else {
      const int64_t p = int64_t{Signed<S>(lo)} * Signed<S>(src);
      product = static_cast<uint64_t>(p);
      wide = p != Signed<S>(static_cast<uint32_t>(p) & kAll);
    }
    const uint32_t l = static_cast<uint32_t>(product) & kAll;
    set_pair(l, static_cast<uint32_t>(product >> kBits) & kAll);
    // SF, ZF and PF are undefined: those of the low half; AF cleared.
    f = (f & ~kArith) | (wide ? kCF | kOF : 0) | (ZeroSignParity<S>(l) & ~kZF);
    return true;
  }
  // Both ways a division can fail, a zero divisor and a quotient too large for its register, raise
  // vector 0 before either half of the pair is written.
  if (src == 0) return s.Fault(0);
  const uint64_t dividend = (uint64_t{hi} << kBits) | lo;
  if (op == 6) {
    const uint64_t q = dividend / src;
    // Dividing AX = 0400h by 2 gives 200h, which does not fit AL, and faults. AX = 0100h by 2
    // gives AL = 80h and AH = 0.
    if (q > kAll) return s.Fault(0);
    set_pair(static_cast<uint32_t>(q), static_cast<uint32_t>(dividend % src));
  } else {
    // The dividend is twice the operand's width. For bytes and words it is moved to the top of 64
    // bits and shifted back down arithmetically to extend its sign; a 64-bit dividend already
    // fills the type.
    const int64_t n = kBits == 32 ? static_cast<int64_t>(dividend)
                                  : (static_cast<int64_t>(dividend << (64 - 2 * kBits)) >> (64 - 2 * kBits));
    const int64_t d = Signed<S>(src);
    // This quotient cannot be represented in 64 bits and the division would be undefined in C++,
    // so it is caught before the range test.
    if (n == INT64_MIN && d == -1) return s.Fault(0);
    const int64_t q = n / d;
    // The accepted range for bytes is -128 to 127. C++ division truncates towards zero and gives
    // the remainder the dividend's sign, which is also what idiv does.
    if (q > Signed<S>(Size<S>::kSign - 1) || q < -static_cast<int64_t>(Size<S>::kSign)) return s.Fault(0);
    set_pair(static_cast<uint32_t>(q) & kAll, static_cast<uint32_t>(n % d) & kAll);
  }
  return true;
}

// imul reg, r/m (, imm): the truncated product; CF and OF when it did not
// fit.
template <int S>
inline void ImulTo(Step& s, int reg, uint32_t a, uint32_t b) {
  // The 64-bit product is exact for the supported widths. For words, 0100h * 0100h is 10000h: the
  // register receives 0 and CF and OF are set because the truncated value no longer equals the
  // product.
  const int64_t p = int64_t{Signed<S>(a)} * Signed<S>(b);
  const uint32_t r = static_cast<uint32_t>(p) & Size<S>::kAll;
  const bool wide = p != Signed<S>(r);
  s.SetReg<S>(reg, r);
  uint32_t& f = s.F();
  f = (f & ~kArith) | (wide ? kCF | kOF : 0) | (ZeroSignParity<S>(r) & ~kZF);
}

// String instructions, one element; the index registers by the address
// size.
struct Strings {
  Step& s;
  [[gnu::always_inline]] uint32_t Index(int r) const { return s.a32 ? s.g[r] : s.R16(r); }
  [[gnu::always_inline]] void Advance(int r, int bytes) {
    // The direction flag is read from flags directly because arithmetic results never alter it.
    // With a 16-bit address size the index wraps in its low half and keeps the high half.
    const int d = (s.flags & kDF) ? -bytes : bytes;
    if (s.a32) {
      s.g[r] += static_cast<uint32_t>(d);
    } else {
      s.SetR16(r, static_cast<uint32_t>(s.g[r] + d));
    }
  }
  // The address size, not the operand size, decides whether CX or ECX counts the repetitions.
  [[gnu::always_inline]] uint32_t Count() const { return s.a32 ? s.g[kECX] : s.R16(kECX); }
  [[gnu::always_inline]] void SetCount(uint32_t v) {
    if (s.a32) {
      s.g[kECX] = v;
    } else {
      s.SetR16(kECX, v);
    }
  }
};

// A repeated instruction runs to its end inside one call. Index and count registers are updated
// after each element, so a fault in the middle commits the progress made with IP at the start, and
// running the instruction again continues with the element that failed.
template <int S>
inline bool StringOp(Step& s, uint8_t op) {
  Strings st{s};
  // A segment override affects only the source at SI; the destination at DI is always in ES.
  const uint32_t src_base = s.DefaultBase(kSegDS);
  const int src_seg = s.seg >= 0 ? s.seg : kSegDS;
  const uint32_t es = s.x.base[kSegES];
  const bool repeat = s.rep != 0;
  // A zero count does nothing at all: no memory or port access, and the flags keep their values.
  if (repeat && st.Count() == 0) return true;
  for (;;) {
    switch (op) {
      case 0xA4:  // movs
        // Both sides are checked before the load and the store, so an element is moved whole or
        // not at all.
        if (!s.Fits(src_seg, st.Index(kESI), S) || !s.Fits(kSegES, st.Index(kEDI), S)) return false;
        s.Store<S>(es + st.Index(kEDI), s.Load<S>(src_base + st.Index(kESI)));
        st.Advance(kESI, S), st.Advance(kEDI, S);
        break;
      case 0xA6:  // cmps
        if (!s.Fits(src_seg, st.Index(kESI), S) || !s.Fits(kSegES, st.Index(kEDI), S)) return false;
        s.Alu<S, 7>(s.Load<S>(src_base + st.Index(kESI)), s.Load<S>(es + st.Index(kEDI)));
        st.Advance(kESI, S), st.Advance(kEDI, S);
        break;
      case 0xAA:  // stos
        if (!s.Fits(kSegES, st.Index(kEDI), S)) return false;
        s.Store<S>(es + st.Index(kEDI), s.Reg<S>(0));
        st.Advance(kEDI, S);
        break;
      case 0xAC:  // lods
        if (!s.Fits(src_seg, st.Index(kESI), S)) return false;
        s.SetReg<S>(0, s.Load<S>(src_base + st.Index(kESI)));
        st.Advance(kESI, S);
        break;
      case 0xAE:  // scas
        if (!s.Fits(kSegES, st.Index(kEDI), S)) return false;
        s.Alu<S, 7>(s.Reg<S>(0), s.Load<S>(es + st.Index(kEDI)));
        st.Advance(kEDI, S);
        break;
      case 0x6C:  // ins
        if (!s.Fits(kSegES, st.Index(kEDI), S)) return false;
        // The limit is checked before the port is read, because reading a device can change its
        // state and a retry after a fault would lose that value.
        s.Store<S>(es + st.Index(kEDI), s.ports->in(s.ports->context, s.R16(kEDX), S));
        st.Advance(kEDI, S);
        break;
      default:  // outs
        if (!s.Fits(src_seg, st.Index(kESI), S)) return false;
        s.ports->out(s.ports->context, s.R16(kEDX), s.Load<S>(src_base + st.Index(kESI)), S);
        st.Advance(kESI, S);
        break;
    }
    if (!repeat) return true;
    st.SetCount(st.Count() - 1);
    if (st.Count() == 0) return true;
    if (op == 0xA6 || op == 0xAE) {
      // Only the comparing instructions look at ZF: repe stops at a difference and repne at a
      // match. The count has already been lowered, so repne scasb with CX = 10 that finds its byte
      // third leaves CX = 7 and DI just past the match.
      if (s.Zero() != (s.rep == 3)) return true;
    }
  }
}

// BCD adjustments. The high digit's test sees AL and CF as they were
// before the low digit's adjustment.
inline void Daa(Step& s, bool subtract) {
  uint32_t& f = s.F();
  uint8_t al = s.R8(0);
  const uint8_t old = al;
  const bool old_cf = f & kCF;
  bool cf = false, af = false;
  // A low digit above 9, or a carry out of it, is corrected by 6: after 15h + 27h AL is 3Ch, which
  // becomes 42h.
  if ((al & 0x0F) > 9 || (f & kAF)) {
    al = static_cast<uint8_t>(subtract ? al - 6 : al + 6);
    cf = old_cf || (subtract ? old < 6 : old > 0xF9);
    af = true;
  }
  if (old > 0x99 || old_cf) {
    al = static_cast<uint8_t>(subtract ? al - 0x60 : al + 0x60);
    cf = true;
  }
  s.R8(0) = al;
  // OF is undefined: cleared.
  f = (f & ~kArith) | (cf ? kCF : 0) | (af ? kAF : 0) | ZeroSignParity<1>(al);
}

inline void Aaa(Step& s, bool subtract) {
  uint32_t& f = s.F();
  uint16_t ax = s.R16(0);
  const bool adjust = (ax & 0x0F) > 9 || (f & kAF);
  if (adjust) {
    // The 286 and later: the adjustment of AL carries into AH.
    ax = static_cast<uint16_t>(subtract ? ax - 6 - 0x100 : ax + 0x106);
  }
  // The high nibble of AL is dropped. Adding 5 and 6 gives AX = 000Bh, then 0111h after the
  // adjustment and 0101h here, which is the unpacked number 11.
  ax &= 0xFF0F;
  s.SetR16(0, ax);
  // OF, SF, ZF, PF are undefined: from AL.
  f = (f & ~kArith) | (adjust ? kCF | kAF : 0) | ZeroSignParity<1>(ax & 0xFF);
}

// imul reg, r/m with an immediate of imm bytes (2: of the operand size),
// or none (0).
inline bool ImulRm(Step& s, int imm) {
  // In the immediate forms the operand is read from r/m, so the register in the middle field is
  // only the destination. In the two-operand form that register is also the second factor.
  const uint8_t modrm = s.Fetch();
  Step::Operand o;
  if (!s.Address(modrm, o, s.o32 ? 4 : 2)) return false;
  const int reg = (modrm >> 3) & 7;
  if (s.o32) {
    const uint32_t a = s.Get<4>(o);
    const uint32_t b = imm == 2   ? s.Fetch32()
                       : imm == 1 ? static_cast<uint32_t>(static_cast<int8_t>(s.Fetch()))
                                  : s.g[reg];
    ImulTo<4>(s, reg, a, b);
  } else {
    const uint32_t a = s.Get<2>(o);
    const uint32_t b = imm == 2   ? s.Fetch16()
                       : imm == 1 ? static_cast<uint32_t>(static_cast<int8_t>(s.Fetch())) & 0xFFFF
                                  : s.R16(reg);
    ImulTo<2>(s, reg, a, b);
  }
  return true;
}

// les, lds, lss, lfs, lgs: a far pointer from memory.
inline bool LoadFar(Step& s, int sr) {
  const uint8_t modrm = s.Fetch();
  // A far pointer exists only in memory, so the register form is an invalid opcode, vector 6.
  if (modrm >= 0xC0) return s.Fault(6);
  Step::Operand o;
  const int bytes = s.o32 ? 4 : 2;
  // The offset and the selector are checked as one operand of 4 or 6 bytes, and both are read
  // before either register changes.
  if (!s.Address(modrm, o, bytes + 2)) return false;
  const uint32_t lin = s.Lin(o);
  const uint32_t off = s.o32 ? s.Load<4>(lin) : s.Load<2>(lin);
  const auto sel = static_cast<uint16_t>(s.Load<2>(lin + bytes));
  const int reg = (modrm >> 3) & 7;
  if (s.o32) {
    s.g[reg] = off;
  } else {
    s.SetR16(reg, off);
  }
  s.LoadSegment(sr, sel);
  return true;
}

// bt, bts, btr, btc (op 0-3) of a bit offset in a register or immediate.
// A register offset on a memory operand reaches beyond it: the address
// moves by the offset's whole words, signed.
template <int S>
inline bool BitTest(Step& s, int op, bool immediate) {
  const uint8_t modrm = s.Fetch();
  Step::Operand o;
  if (modrm < 0xC0 && !immediate) {
    // The address first, then the move, then the segment check.
    if (!s.Address(modrm, o, 0)) return false;
    // The offset is signed and the shift rounds down. For words, offset -1 moves the address back
    // 2 bytes and selects bit 15 there; offset 35 moves it forward 4 bytes and selects bit 3.
    const int32_t bit = Signed<S>(s.Reg<S>((modrm >> 3) & 7));
    const int32_t words = bit >> (S == 2 ? 4 : 5);
    o.off = s.a32 ? o.off + static_cast<uint32_t>(words * S) : (o.off + static_cast<uint32_t>(words * S)) & 0xFFFF;
    if (!s.Fits(o.seg, o.off, S)) return false;
  } else if (!s.Address(modrm, o, S)) {
    return false;
  }
  // An immediate offset is only reduced modulo the operand size and never moves the address. It is
  // fetched after the displacement.
  const unsigned bit = (immediate ? s.Fetch() : s.Reg<S>((modrm >> 3) & 7)) & (Size<S>::kBits - 1);
  const uint32_t v = s.Get<S>(o);
  uint32_t& f = s.F();
  f = (f & ~kCF) | ((v >> bit) & 1);
  switch (op) {
    case 1: s.Put<S>(o, v | (1u << bit)); break;
    case 2: s.Put<S>(o, v & ~(1u << bit)); break;
    case 3: s.Put<S>(o, v ^ (1u << bit)); break;
    default: break;
  }
  return true;
}

// shld, shrd by an immediate or CL (modulo 32). A count beyond the
// operand size leaves an undefined result: the one of the wider shift.
template <int S>
inline bool DoubleShift(Step& s, bool left, bool by_cl) {
  // Both operands are joined into one value of twice the width and shifted together. With AX =
  // 1234h, BX = ABCDh and a count of 4, shld forms 1234ABCDh and yields 234Ah with CF set; shrd
  // forms ABCD1234h and yields D123h with CF clear.
  constexpr int kBits = Size<S>::kBits;
  const uint8_t modrm = s.Fetch();
  Step::Operand o;
  if (!s.Address(modrm, o, S)) return false;
  const unsigned count = (by_cl ? s.R8(1) : s.Fetch()) & 31;
  if (count == 0) return true;
  const uint64_t a = s.Get<S>(o), b = s.Reg<S>((modrm >> 3) & 7);
  uint32_t r;
  bool cf;
  if (left) {
    const uint64_t v = (a << kBits) | b;  // a's bits on top, b's fill in
    const uint64_t shifted = count <= 32 ? v << count : 0;
    r = static_cast<uint32_t>(shifted >> kBits) & Size<S>::kAll;
    cf = count <= 2u * kBits && ((v >> (2 * kBits - count)) & 1);
  } else {
    const uint64_t v = (b << kBits) | a;
    r = static_cast<uint32_t>(v >> count) & Size<S>::kAll;
    cf = (v >> (count - 1)) & 1;
  }
  uint32_t& f = s.F();
  const bool of = ((r ^ static_cast<uint32_t>(a)) >> (kBits - 1)) & 1;  // the sign changed (one-bit shifts)
  f = (f & ~kArith) | (f & kAF) | (cf ? kCF : 0) | (of ? kOF : 0) | ZeroSignParity<S>(r);
  s.Put<S>(o, r);
  return true;
}

// bsf, bsr: ZF when the source is zero (the destination then keeps its
// value).
template <int S>
inline bool BitScan(Step& s, bool reverse) {
  const uint8_t modrm = s.Fetch();
  Step::Operand o;
  if (!s.Address(modrm, o, S)) return false;
  const uint32_t v = s.Get<S>(o);
  uint32_t& f = s.F();
  // The zero case must leave early, since the two builtins below are undefined for zero.
  if (v == 0) {
    f |= kZF;
    return true;
  }
  f &= ~kZF;
  // The value is zero-extended, so counting from bit 31 also works for words: 0100h has 23 leading
  // zeros and gives bit 8.
  s.SetReg<S>((modrm >> 3) & 7, reverse ? 31 - __builtin_clz(v) : __builtin_ctz(v));
  return true;
}

// movzx, movsx: a byte or word source widened to the operand size.
inline bool Extend(Step& s, bool word, bool sign) {
  const uint8_t modrm = s.Fetch();
  Step::Operand o;
  if (!s.Address(modrm, o, word ? 2 : 1)) return false;
  uint32_t v = word ? s.Get<2>(o) : s.Get<1>(o);
  // The value is always extended to 32 bits; a 16-bit destination keeps the low half, so a byte of
  // 80h becomes FF80h.
  if (sign) v = word ? static_cast<uint32_t>(static_cast<int16_t>(v)) : static_cast<uint32_t>(static_cast<int8_t>(v));
  const int reg = (modrm >> 3) & 7;
  if (s.o32) {
    s.g[reg] = v;
  } else {
    s.SetR16(reg, v);
  }
  return true;
}

// The 0Fh page: the 386's additions that real mode has.
inline Res RunTwoByte(Step& s, uint8_t op) {
  X86Regs& x = s.x;
// Leaves the function with a fault when the helper returned false, the vector being recorded
// already. It is variadic because template arguments contain commas the preprocessor would split
// on.
#define ZTG_TRY(...) \
  if (!(__VA_ARGS__)) return Res::kFault
  switch (op) {
    case 0x01: {  // smsw; lmsw cannot enter protected mode here
      const uint8_t modrm = s.Fetch();
      const int sub = (modrm >> 3) & 7;
      if (sub != 4) return s.Fault(6), Res::kFault;
      Step::Operand o;
      ZTG_TRY(s.Address(modrm, o, 2));
      s.Put<2>(o, x.cr0 & 0xFFFF);
      return Res::kOk;
    }
    case 0x06: return Res::kOk;  // clts: no task switches
    case 0x80 ... 0x8F: {
      const uint32_t d = s.o32 ? s.Fetch32() : s.Fetch16();
      // The displacement is relative to the byte after it, so it is fetched even for a branch not
      // taken and ip is read only afterwards.
      if (s.Met(op & 15)) ZTG_TRY(s.JumpTo(s.o32 ? s.ip + d : (s.ip + d) & 0xFFFF));
      return Res::kOk;
    }
    case 0x90 ... 0x9F: {
      const uint8_t modrm = s.Fetch();
      Step::Operand o;
      ZTG_TRY(s.Address(modrm, o, 1));
      s.Put<1>(o, s.Met(op & 15) ? 1 : 0);
      return Res::kOk;
    }
    case 0xA0: ZTG_TRY(s.PushOp(x.sel[kSegFS])); return Res::kOk;
    case 0xA8: ZTG_TRY(s.PushOp(x.sel[kSegGS])); return Res::kOk;
    case 0xA1:
    case 0xA9: {
      uint32_t v = 0;
      ZTG_TRY(s.PopOp(v));
      s.LoadSegment(op == 0xA1 ? kSegFS : kSegGS, static_cast<uint16_t>(v));
      return Res::kOk;
    }
    case 0xA3: ZTG_TRY(s.o32 ? BitTest<4>(s, 0, false) : BitTest<2>(s, 0, false)); return Res::kOk;
    case 0xAB: ZTG_TRY(s.o32 ? BitTest<4>(s, 1, false) : BitTest<2>(s, 1, false)); return Res::kOk;
    case 0xB3: ZTG_TRY(s.o32 ? BitTest<4>(s, 2, false) : BitTest<2>(s, 2, false)); return Res::kOk;
    case 0xBB: ZTG_TRY(s.o32 ? BitTest<4>(s, 3, false) : BitTest<2>(s, 3, false)); return Res::kOk;
    case 0xBA: {
      // The byte is only peeked at because BitTest fetches it itself. The middle field selects the
      // operation, with 4 to 7 standing for bt, bts, btr and btc.
      const uint8_t modrm = s.NextByte();
      const int sub = (modrm >> 3) & 7;
      if (sub < 4) return s.Fault(6), Res::kFault;
      ZTG_TRY(s.o32 ? BitTest<4>(s, sub - 4, true) : BitTest<2>(s, sub - 4, true));
      return Res::kOk;
    }
    case 0xA4: ZTG_TRY(s.o32 ? DoubleShift<4>(s, true, false) : DoubleShift<2>(s, true, false)); return Res::kOk;
    case 0xA5: ZTG_TRY(s.o32 ? DoubleShift<4>(s, true, true) : DoubleShift<2>(s, true, true)); return Res::kOk;
    case 0xAC: ZTG_TRY(s.o32 ? DoubleShift<4>(s, false, false) : DoubleShift<2>(s, false, false)); return Res::kOk;
    case 0xAD: ZTG_TRY(s.o32 ? DoubleShift<4>(s, false, true) : DoubleShift<2>(s, false, true)); return Res::kOk;
    case 0xAF: ZTG_TRY(ImulRm(s, 0)); return Res::kOk;
    case 0xB2: ZTG_TRY(LoadFar(s, kSegSS)); return Res::kOk;
    case 0xB4: ZTG_TRY(LoadFar(s, kSegFS)); return Res::kOk;
    case 0xB5: ZTG_TRY(LoadFar(s, kSegGS)); return Res::kOk;
    case 0xB6: ZTG_TRY(Extend(s, false, false)); return Res::kOk;
    case 0xB7: ZTG_TRY(Extend(s, true, false)); return Res::kOk;
    case 0xBE: ZTG_TRY(Extend(s, false, true)); return Res::kOk;
    case 0xBF: ZTG_TRY(Extend(s, true, true)); return Res::kOk;
    case 0xBC: ZTG_TRY(s.o32 ? BitScan<4>(s, false) : BitScan<2>(s, false)); return Res::kOk;
    case 0xBD: ZTG_TRY(s.o32 ? BitScan<4>(s, true) : BitScan<2>(s, true)); return Res::kOk;
    default: return s.Fault(6), Res::kFault;
  }
#undef ZTG_TRY
}

// One instruction. Registers and flags live in s until the caller commits
// them; memory and segment registers change as the instruction runs, only
// once it can no longer fault.
inline Res Run(Step& s) {
  X86Regs& x = s.x;
  uint8_t op = s.Fetch();
  // Counts instruction bytes through the prefixes. ip wraps in its segment, so code consisting of
  // nothing but prefix bytes would otherwise loop here for ever.
  int length = 1;
#define ZTG_TRY(...) \
  if (!(__VA_ARGS__)) return Res::kFault
again:
  switch (op) {
// Opcodes below 40h form eight rows, one per operation, with the same six operand forms in each:
// r/m with register and register with r/m for both sizes, then the accumulator with an immediate.
// The row number is also the operation number, so it must be a constant.
#define ZTG_ROW(row)                                                               \
  case row * 8 + 0: ZTG_TRY((ArithRm<1, row, false>(s))); return Res::kOk;         \
  case row * 8 + 1:                                                                \
    ZTG_TRY(s.o32 ? ArithRm<4, row, false>(s) : ArithRm<2, row, false>(s));        \
    return Res::kOk;                                                               \
  case row * 8 + 2: ZTG_TRY((ArithRm<1, row, true>(s))); return Res::kOk;          \
  case row * 8 + 3:                                                                \
    ZTG_TRY(s.o32 ? ArithRm<4, row, true>(s) : ArithRm<2, row, true>(s));          \
    return Res::kOk;                                                               \
  case row * 8 + 4: {                                                              \
    const uint32_t r = s.Alu<1, row>(s.R8(0), s.Fetch());                          \
    if (row != 7) s.R8(0) = static_cast<uint8_t>(r);                               \
    return Res::kOk;                                                               \
  }                                                                                \
  case row * 8 + 5: {                                                              \
    if (s.o32) {                                                                   \
      const uint32_t r = s.Alu<4, row>(s.g[0], s.Fetch32());                       \
      if (row != 7) s.g[0] = r;                                                    \
    } else {                                                                       \
      const uint32_t r = s.Alu<2, row>(s.R16(0), s.Fetch16());                     \
      if (row != 7) s.SetR16(0, r);                                                \
    }                                                                              \
    return Res::kOk;                                                               \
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
    case 0x06: ZTG_TRY(s.PushOp(x.sel[kSegES])); return Res::kOk;
    case 0x0E: ZTG_TRY(s.PushOp(x.sel[kSegCS])); return Res::kOk;
    case 0x16: ZTG_TRY(s.PushOp(x.sel[kSegSS])); return Res::kOk;
    case 0x1E: ZTG_TRY(s.PushOp(x.sel[kSegDS])); return Res::kOk;
    case 0x07:
    case 0x17:
    case 0x1F: {
      uint32_t v = 0;
      ZTG_TRY(s.PopOp(v));
      // The opcode itself holds the register number: 07h, 17h and 1Fh shifted by three give 0, 2
      // and 3 for ES, SS and DS.
      s.LoadSegment(op >> 3, static_cast<uint16_t>(v));
      return Res::kOk;
    }
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0x64:
    case 0x65:
    case 0x66:
    case 0x67:
    case 0xF0:
    case 0xF2:
    case 0xF3:
      if (++length == 15) return s.Fault(13), Res::kFault;
      switch (op) {
        case 0x64: s.seg = kSegFS; break;
        case 0x65: s.seg = kSegGS; break;
        case 0x66: s.o32 = true; break;
        case 0x67: s.a32 = true; break;
        case 0xF0: break;  // lock: nothing to lock here
        // Prefixes may come in any order. When two of the same kind appear, the later one replaces
        // the earlier.
        case 0xF2: s.rep = 2; break;
        case 0xF3: s.rep = 3; break;
        // Bits 3 and 4 of these opcodes number the segment: 26h gives 0 for ES, 2Eh 1 for CS, 36h
        // 2 for SS and 3Eh 3 for DS.
        default: s.seg = (op >> 3) & 3; break;
      }
      op = s.Fetch();
      goto again;
    case 0x27: Daa(s, false); return Res::kOk;
    case 0x2F: Daa(s, true); return Res::kOk;
    case 0x37: Aaa(s, false); return Res::kOk;
    case 0x3F: Aaa(s, true); return Res::kOk;
    case 0x40 ... 0x4F: {
      const int r = op & 7;
      if (s.o32) {
        s.g[r] = s.IncDec<4>(op >= 0x48, s.g[r]);
      } else {
        s.SetR16(r, s.IncDec<2>(op >= 0x48, s.R16(r)));
      }
      return Res::kOk;
    }
    case 0x50 ... 0x57: ZTG_TRY(s.PushOp(s.g[op & 7])); return Res::kOk;  // push sp: the value before
    case 0x58 ... 0x5F: {
      uint32_t v = 0;
      ZTG_TRY(s.PopOp(v));
      // The register is written after SP has moved, so pop sp ends with the value from the stack
      // and not with the incremented pointer.
      if (s.o32) {
        s.g[op & 7] = v;
      } else {
        s.SetR16(op & 7, v);
      }
      return Res::kOk;
    }
    case 0x60: {  // pusha: SP as it was before
      const int bytes = s.o32 ? 4 : 2;
      ZTG_TRY(s.StackFits(8, bytes, true));
      // The registers are copied first because each push changes the stack pointer, which is
      // itself one of the eight values.
      const uint32_t old[8] = {s.g[0], s.g[1], s.g[2], s.g[3], s.g[4], s.g[5], s.g[6], s.g[7]};
      for (int i = 0; i < 8; ++i) {
        if (s.o32) {
          s.Push<4>(old[i]);
        } else {
          s.Push<2>(old[i]);
        }
      }
      return Res::kOk;
    }
    case 0x61: {  // popa: SP's slot is skipped
      const int bytes = s.o32 ? 4 : 2;
      ZTG_TRY(s.StackFits(8, bytes, false));
      for (int i = 7; i >= 0; --i) {
        uint32_t v = 0;
        s.PopOp(v);
        if (i == kESP) continue;
        if (s.o32) {
          s.g[i] = v;
        } else {
          s.SetR16(i, v);
        }
      }
      return Res::kOk;
    }
    case 0x62: {  // bound
      const uint8_t modrm = s.Fetch();
      if (modrm >= 0xC0) return s.Fault(6), Res::kFault;
      Step::Operand o;
      const int bytes = s.o32 ? 4 : 2;
      // The limit check covers both bounds as one operand. A value equal to either bound is
      // accepted, and the comparison is signed.
      ZTG_TRY(s.Address(modrm, o, 2 * bytes));
      const int reg = (modrm >> 3) & 7;
      int64_t v, lo, hi;
      if (s.o32) {
        v = Signed<4>(s.g[reg]), lo = Signed<4>(s.Load<4>(s.Lin(o))), hi = Signed<4>(s.Load<4>(s.Lin(o) + 4));
      } else {
        v = Signed<2>(s.g[reg]), lo = Signed<2>(s.Load<2>(s.Lin(o))), hi = Signed<2>(s.Load<2>(s.Lin(o) + 2));
      }
      if (v < lo || v > hi) return s.Fault(5), Res::kFault;
      return Res::kOk;
    }
    case 0x68: ZTG_TRY(s.PushOp(s.o32 ? s.Fetch32() : s.Fetch16())); return Res::kOk;
    case 0x6A: ZTG_TRY(s.PushOp(static_cast<uint32_t>(static_cast<int8_t>(s.Fetch())))); return Res::kOk;
    case 0x69: ZTG_TRY(ImulRm(s, 2)); return Res::kOk;
    case 0x6B: ZTG_TRY(ImulRm(s, 1)); return Res::kOk;
    case 0x6C:
    case 0x6D:
    case 0x6E:
    case 0x6F:
      if (op & 1) {
        ZTG_TRY(s.o32 ? StringOp<4>(s, op & 0xFE) : StringOp<2>(s, op & 0xFE));
      } else {
        ZTG_TRY(StringOp<1>(s, op));
      }
      return Res::kOk;
    case 0x70 ... 0x7F: {
      const auto d = static_cast<int8_t>(s.Fetch());
      // With a 16-bit operand size the target wraps: from ip 0002h a displacement of -5 leads to
      // FFFDh. With a 32-bit size the same sum is FFFFFFFDh and raises vector 13.
      if (s.Met(op & 15)) ZTG_TRY(s.JumpTo(static_cast<uint32_t>(s.ip + d) & (s.o32 ? 0xFFFFFFFFu : 0xFFFF)));
      return Res::kOk;
    }
    case 0x80:
    case 0x82: ZTG_TRY(Group1<1>(s, false)); return Res::kOk;
    case 0x81: ZTG_TRY(s.o32 ? Group1<4>(s, false) : Group1<2>(s, false)); return Res::kOk;
    case 0x83: ZTG_TRY(s.o32 ? Group1<4>(s, true) : Group1<2>(s, true)); return Res::kOk;
    case 0x84:
    case 0x85:
    case 0x86:
    case 0x87:
    case 0x88:
    case 0x89:
    case 0x8A:
    case 0x8B: {
      const uint8_t modrm = s.Fetch();
      Step::Operand o;
      const int bytes = (op & 1) ? (s.o32 ? 4 : 2) : 1;
      ZTG_TRY(s.Address(modrm, o, bytes));
      const int reg = (modrm >> 3) & 7;
      // Writing the body once as a template over the width lets test, xchg and mov share one
      // address decode, with the width picked at run time below.
      auto run = [&]<int S>() {
        switch (op & 0xFE) {
          case 0x84: ArithOf<S, 8>(s.Get<S>(o), s.Reg<S>(reg), s.F()); break;
          case 0x86: {
            // The operand is read before it is overwritten, so the exchange also works when both
            // sides are registers.
            const uint32_t m = s.Get<S>(o);
            s.Put<S>(o, s.Reg<S>(reg));
            s.SetReg<S>(reg, m);
            break;
          }
          case 0x88: s.Put<S>(o, s.Reg<S>(reg)); break;
          default: s.SetReg<S>(reg, s.Get<S>(o)); break;
        }
      };
      if (bytes == 1) {
        run.template operator()<1>();
      } else if (bytes == 2) {
        run.template operator()<2>();
      } else {
        run.template operator()<4>();
      }
      return Res::kOk;
    }
    case 0x8C: {  // mov r/m, sreg: a register takes it zero-extended with a 32-bit operand
      const uint8_t modrm = s.Fetch();
      const int sr = (modrm >> 3) & 7;
      if (sr > 5) return s.Fault(6), Res::kFault;
      Step::Operand o;
      ZTG_TRY(s.Address(modrm, o, 2));
      // Only a register destination widens. A memory destination is a word whatever the operand
      // size, which is why the address was checked for two bytes.
      if (o.reg >= 0 && s.o32) {
        s.g[o.reg] = x.sel[sr];
      } else {
        s.Put<2>(o, x.sel[sr]);
      }
      return Res::kOk;
    }
    case 0x8D: {
      const uint8_t modrm = s.Fetch();
      if (modrm >= 0xC0) return s.Fault(6), Res::kFault;
      Step::Operand o;
      const int saved = s.seg;
      ZTG_TRY(s.Address(modrm, o, 0));  // no memory is read
      s.seg = saved;
      const int reg = (modrm >> 3) & 7;
      if (s.o32) {
        s.g[reg] = o.off;
      } else {
        s.SetR16(reg, o.off);
      }
      return Res::kOk;
    }
    case 0x8E: {  // mov sreg, r/m: not CS
      const uint8_t modrm = s.Fetch();
      const int sr = (modrm >> 3) & 7;
      // CS can only change together with IP, through far jumps, calls, returns and interrupts, so
      // loading it here is an invalid opcode.
      if (sr > 5 || sr == kSegCS) return s.Fault(6), Res::kFault;
      Step::Operand o;
      ZTG_TRY(s.Address(modrm, o, 2));
      s.LoadSegment(sr, static_cast<uint16_t>(s.Get<2>(o)));
      return Res::kOk;
    }
    case 0x8F: {  // pop r/m: the address with SP already past the value
      const uint8_t modrm = s.Fetch();
      if ((modrm >> 3) & 7) return s.Fault(6), Res::kFault;
      const int bytes = s.o32 ? 4 : 2;
      uint32_t v = 0;
      // The value is read without moving SP, so that a stack fault changes nothing. ESP then moves
      // before the address is decoded, since an address based on ESP must see the new value, and
      // it is put back if the destination faults.
      ZTG_TRY(bytes == 4 ? s.Peek<4>(0, v) : s.Peek<2>(0, v));
      const uint32_t old_sp = s.g[kESP];
      s.SetR16(kESP, s.g[kESP] + bytes);
      Step::Operand o;
      if (!s.Address(modrm, o, bytes)) {
        s.g[kESP] = old_sp;
        return Res::kFault;
      }
      if (bytes == 4) {
        s.Put<4>(o, v);
      } else {
        s.Put<2>(o, v);
      }
      return Res::kOk;
    }
    case 0x90: return Res::kOk;
    case 0x91 ... 0x97: {
      const int r = op & 7;
      if (s.o32) {
        const uint32_t t = s.g[r];
        s.g[r] = s.g[0], s.g[0] = t;
      } else {
        const uint16_t t = s.R16(r);
        s.SetR16(r, s.g[0]), s.SetR16(0, t);
      }
      return Res::kOk;
    }
    case 0x98:
      if (s.o32) {
        s.g[0] = static_cast<uint32_t>(static_cast<int16_t>(s.g[0]));
      } else {
        s.SetR16(0, static_cast<uint32_t>(static_cast<int8_t>(s.g[0])));
      }
      return Res::kOk;
    case 0x99:
      if (s.o32) {
        s.g[kEDX] = (s.g[0] & 0x80000000u) ? 0xFFFFFFFFu : 0;
      } else {
        s.SetR16(kEDX, (s.g[0] & 0x8000) ? 0xFFFF : 0);
      }
      return Res::kOk;
    case 0x9A: {  // call far imm
      const uint32_t off = s.o32 ? s.Fetch32() : s.Fetch16();
      const uint16_t sel = s.Fetch16();
      const int bytes = s.o32 ? 4 : 2;
      // Target and stack room are both checked before the first push. CS is pushed before it is
      // loaded, and ip already points past the instruction, which makes it the return address.
      ZTG_TRY(s.StackFits(2, bytes, true));
      if (s.o32 && off > 0xFFFF) return s.Fault(13), Res::kFault;
      s.PushOp(x.sel[kSegCS]);
      s.PushOp(s.ip);
      s.LoadSegment(kSegCS, sel);
      s.Jump(off);
      return Res::kOk;
    }
    case 0x9B: return Res::kOk;  // wait: no coprocessor to wait for
    // The mask leaves out bits 3 and 5, which read as zero in the pushed image, and bits above 15.
    case 0x9C: ZTG_TRY(s.PushOp(s.F() & (s.o32 ? 0x0000FFFFu : 0xFFFFu) & ~0x28u)); return Res::kOk;
    case 0x9D: {
      uint32_t v = 0;
      ZTG_TRY(s.PopOp(v));
      // Any pending arithmetic result is dropped so that it cannot replace the flags just popped.
      s.lazy = 0;
      s.flags = (s.flags & ~kPopfMask) | (v & kPopfMask) | 2;
      return Res::kOk;
    }
    case 0x9E: s.F() = (s.F() & ~0xD5u) | (s.R8(4) & 0xD5) | 2; return Res::kOk;
    case 0x9F: s.R8(4) = static_cast<uint8_t>((s.F() & 0xD5) | 2); return Res::kOk;
    case 0xA0:
    case 0xA1:
    case 0xA2:
    case 0xA3: {
      // The offset follows the opcode directly, with no ModR/M byte, and its length depends on the
      // address size while the data width depends on the operand size.
      const uint32_t off = s.a32 ? s.Fetch32() : s.Fetch16();
      const int bytes = (op & 1) ? (s.o32 ? 4 : 2) : 1;
      const int sg = s.seg >= 0 ? s.seg : kSegDS;
      ZTG_TRY(s.Fits(sg, off, bytes));
      const uint32_t lin = x.base[sg] + off;
      if (op & 2) {
        if (bytes == 1) s.Store<1>(lin, s.R8(0));
        if (bytes == 2) s.Store<2>(lin, s.g[0]);
        if (bytes == 4) s.Store<4>(lin, s.g[0]);
      } else {
        if (bytes == 1) s.R8(0) = static_cast<uint8_t>(s.Load<1>(lin));
        if (bytes == 2) s.SetR16(0, s.Load<2>(lin));
        if (bytes == 4) s.g[0] = s.Load<4>(lin);
      }
      return Res::kOk;
    }
    case 0xA4:
    case 0xA6:
    case 0xAA:
    case 0xAC:
    case 0xAE: ZTG_TRY(StringOp<1>(s, op)); return Res::kOk;
    case 0xA5:
    case 0xA7:
    case 0xAB:
    case 0xAD:
    case 0xAF: ZTG_TRY(s.o32 ? StringOp<4>(s, op & 0xFE) : StringOp<2>(s, op & 0xFE)); return Res::kOk;
    case 0xA8: ArithOf<1, 8>(s.R8(0), s.Fetch(), s.F()); return Res::kOk;
    case 0xA9:
      if (s.o32) {
        ArithOf<4, 8>(s.g[0], s.Fetch32(), s.F());
      } else {
        ArithOf<2, 8>(s.R16(0), s.Fetch16(), s.F());
      }
      return Res::kOk;
    case 0xB0 ... 0xB7: s.R8(op & 7) = s.Fetch(); return Res::kOk;
    case 0xB8 ... 0xBF:
      if (s.o32) {
        s.g[op & 7] = s.Fetch32();
      } else {
        s.SetR16(op & 7, s.Fetch16());
      }
      return Res::kOk;
    case 0xC0: ZTG_TRY(Group2<1>(s, 2)); return Res::kOk;
    case 0xC1: ZTG_TRY(s.o32 ? Group2<4>(s, 2) : Group2<2>(s, 2)); return Res::kOk;
    case 0xD0: ZTG_TRY(Group2<1>(s, 0)); return Res::kOk;
    case 0xD1: ZTG_TRY(s.o32 ? Group2<4>(s, 0) : Group2<2>(s, 0)); return Res::kOk;
    case 0xD2: ZTG_TRY(Group2<1>(s, 1)); return Res::kOk;
    case 0xD3: ZTG_TRY(s.o32 ? Group2<4>(s, 1) : Group2<2>(s, 1)); return Res::kOk;
    case 0xC2:
    case 0xC3: {
      const uint16_t release = op == 0xC2 ? s.Fetch16() : 0;
      uint32_t to = 0;
      const uint32_t old_sp = s.g[kESP];
      ZTG_TRY(s.PopOp(to));
      if (s.o32 && to > 0xFFFF) {
        s.g[kESP] = old_sp;
        return s.Fault(13), Res::kFault;
      }
      // The extra bytes are released after the return address is popped: with SP = 00F0h, a near
      // return with 4 leaves SP at 00F6h.
      s.SetR16(kESP, s.g[kESP] + release);
      s.Jump(to);
      return Res::kOk;
    }
    case 0xC4: ZTG_TRY(LoadFar(s, kSegES)); return Res::kOk;
    case 0xC5: ZTG_TRY(LoadFar(s, kSegDS)); return Res::kOk;
    case 0xC6:
    case 0xC7: {
      const uint8_t modrm = s.Fetch();
      if ((modrm >> 3) & 7) return s.Fault(6), Res::kFault;
      Step::Operand o;
      const int bytes = op == 0xC6 ? 1 : s.o32 ? 4 : 2;
      // The address comes first because a displacement precedes the immediate. The fault is thus
      // taken before anything is stored.
      ZTG_TRY(s.Address(modrm, o, bytes));
      if (bytes == 1) s.Put<1>(o, s.Fetch());
      if (bytes == 2) s.Put<2>(o, s.Fetch16());
      if (bytes == 4) s.Put<4>(o, s.Fetch32());
      return Res::kOk;
    }
    case 0xC8: {  // enter
      const uint16_t frame = s.Fetch16();
      const int level = s.Fetch() & 31;
      const int bytes = s.o32 ? 4 : 2;
      const int pushes = 1 + level;
      // One push saves BP and each nesting level adds one more; checking them together keeps a
      // fault from leaving half a frame.
      ZTG_TRY(s.StackFits(pushes, bytes, true));
      s.PushOp(s.g[kEBP]);
      // The new frame pointer is where the old BP was just stored. BP itself is set only at the
      // end because the loop still walks the old frame through it. With SP = 0100h, enter 8, 0
      // gives BP = 00FEh and SP = 00F6h.
      const uint16_t frame_ptr = s.R16(kESP);
      for (int i = 1; i < level; ++i) {
        const auto bp = static_cast<uint16_t>(s.g[kEBP] - i * bytes);
        s.PushOp(s.o32 ? s.Load<4>(x.base[kSegSS] + bp) : s.Load<2>(x.base[kSegSS] + bp));
      }
      if (level > 0) s.PushOp(frame_ptr);
      if (s.o32) {
        s.g[kEBP] = frame_ptr;
      } else {
        s.SetR16(kEBP, frame_ptr);
      }
      s.SetR16(kESP, s.g[kESP] - frame);
      return Res::kOk;
    }
    case 0xC9: {  // leave
      const uint32_t old_sp = s.g[kESP];
      // SP is taken from BP before the pop can be checked, so the old value is kept and restored
      // if that pop faults.
      s.SetR16(kESP, s.g[kEBP]);
      uint32_t v = 0;
      if (!s.PopOp(v)) {
        s.g[kESP] = old_sp;
        return Res::kFault;
      }
      if (s.o32) {
        s.g[kEBP] = v;
      } else {
        s.SetR16(kEBP, v);
      }
      return Res::kOk;
    }
    case 0xCA:
    case 0xCB: {  // retf
      const uint16_t release = op == 0xCA ? s.Fetch16() : 0;
      const int bytes = s.o32 ? 4 : 2;
      // Checked once for both values, so the two pops cannot fail. SP is still restored when the
      // popped offset lies outside the segment.
      ZTG_TRY(s.StackFits(2, bytes, false));
      uint32_t to = 0, sel = 0;
      const uint32_t old_sp = s.g[kESP];
      s.PopOp(to);
      s.PopOp(sel);
      if (to > 0xFFFF) {
        s.g[kESP] = old_sp;
        return s.Fault(13), Res::kFault;
      }
      s.SetR16(kESP, s.g[kESP] + release);
      s.LoadSegment(kSegCS, static_cast<uint16_t>(sel));
      s.Jump(to);
      return Res::kOk;
    }
    case 0xCC:
    case 0xCD:
    case 0xCE: {
      // The vector is only reported: no frame is pushed here and IP is committed past the
      // instruction, so the handler returns behind it. X86Enter builds the frame.
      const uint8_t v = op == 0xCC ? 3 : op == 0xCD ? s.Fetch() : 4;
      if (op == 0xCE && !(s.F() & kOF)) return Res::kOk;
      s.vector = v;
      return Res::kInterrupt;
    }
    case 0xCF: {  // iret
      const int bytes = s.o32 ? 4 : 2;
      ZTG_TRY(s.StackFits(3, bytes, false));
      uint32_t to = 0, sel = 0, f = 0;
      const uint32_t old_sp = s.g[kESP];
      s.PopOp(to);
      s.PopOp(sel);
      s.PopOp(f);
      if (to > 0xFFFF) {
        s.g[kESP] = old_sp;
        return s.Fault(13), Res::kFault;
      }
      // The pops take IP, CS and flags, the reverse of the order in which X86Enter pushes them.
      // The flags are replaced only after the target has been accepted, so a fault leaves them as
      // they were.
      s.lazy = 0;
      s.flags = (s.flags & ~kPopfMask) | (f & kPopfMask) | 2;
      s.LoadSegment(kSegCS, static_cast<uint16_t>(sel));
      s.Jump(to);
      return Res::kOk;
    }
    case 0xD4: {  // aam
      const uint8_t base = s.Fetch();
      // The divisor is part of the instruction and normally 10, so 47 in AL becomes 4 in AH and 7
      // in AL. Zero raises the divide error.
      if (base == 0) return s.Fault(0), Res::kFault;
      const uint8_t al = s.R8(0);
      s.R8(4) = static_cast<uint8_t>(al / base);
      s.R8(0) = static_cast<uint8_t>(al % base);
      s.LogicFlags<1>(s.R8(0));
      return Res::kOk;
    }
    case 0xD5: {  // aad
      const uint8_t base = s.Fetch();
      // The inverse of aam: AH = 4 and AL = 7 with base 10 give 47. The sum is cut to a byte and
      // AH is cleared.
      const auto al = static_cast<uint8_t>(s.R8(0) + s.R8(4) * base);
      s.SetR16(0, al);
      s.LogicFlags<1>(al);
      return Res::kOk;
    }
    case 0xD6: s.R8(0) = s.Carry() ? 0xFF : 0; return Res::kOk;  // salc
    case 0xD7: {  // xlat
      // AL is an unsigned index added to BX, and with 16-bit addressing the sum wraps inside the
      // segment.
      const uint32_t off = (s.a32 ? s.g[kEBX] : s.R16(kEBX)) + s.R8(0);
      const uint32_t o = s.a32 ? off : (off & 0xFFFF);
      const int sg = s.seg >= 0 ? s.seg : kSegDS;
      ZTG_TRY(s.Fits(sg, o, 1));
      s.R8(0) = static_cast<uint8_t>(s.Load<1>(x.base[sg] + o));
      return Res::kOk;
    }
    case 0xE0:
    case 0xE1:
    case 0xE2: {
      const auto d = static_cast<int8_t>(s.Fetch());
      uint32_t count;
      if (s.a32) {
        count = --s.g[kECX];
      } else {
        // The count is lowered before it is tested, so starting with CX = 0 wraps to FFFFh and the
        // loop runs 65536 times. The flags are not touched, which lets the two conditional forms
        // test the ZF left by the loop's body.
        count = static_cast<uint16_t>(s.g[kECX] - 1);
        s.SetR16(kECX, count);
      }
      bool take = count != 0;
      if (op == 0xE0) take = take && !s.Zero();
      if (op == 0xE1) take = take && s.Zero();
      if (take) ZTG_TRY(s.JumpTo(static_cast<uint32_t>(s.ip + d) & (s.o32 ? 0xFFFFFFFFu : 0xFFFF)));
      return Res::kOk;
    }
    case 0xE3: {
      const auto d = static_cast<int8_t>(s.Fetch());
      // Tests the register without lowering it, so it can guard a loop against a starting count of
      // zero.
      if ((s.a32 ? s.g[kECX] : s.R16(kECX)) == 0) {
        ZTG_TRY(s.JumpTo(static_cast<uint32_t>(s.ip + d) & (s.o32 ? 0xFFFFFFFFu : 0xFFFF)));
      }
      return Res::kOk;
    }
    case 0xE4:
    case 0xE5:
    case 0xEC:
    case 0xED: {
      // The forms with an immediate reach only ports 0 to 255; the others take the full 16-bit
      // number from DX. A wide access is a single callback with its width in bytes.
      const uint16_t port = op < 0xEC ? s.Fetch() : s.R16(kEDX);
      const int bytes = (op & 1) ? (s.o32 ? 4 : 2) : 1;
      const uint32_t v = s.ports->in(s.ports->context, port, bytes);
      if (bytes == 1) s.R8(0) = static_cast<uint8_t>(v);
      if (bytes == 2) s.SetR16(0, v);
      if (bytes == 4) s.g[0] = v;
      return Res::kOk;
    }
    case 0xE6:
    case 0xE7:
    case 0xEE:
    case 0xEF: {
      const uint16_t port = op < 0xEC ? s.Fetch() : s.R16(kEDX);
      const int bytes = (op & 1) ? (s.o32 ? 4 : 2) : 1;
      s.ports->out(s.ports->context, port, bytes == 1 ? s.R8(0) : bytes == 2 ? s.R16(0) : s.g[0], bytes);
      return Res::kOk;
    }
    case 0xE8: {
      if (s.o32) {
        const uint32_t d = s.Fetch32();
        const uint32_t to = s.ip + d;
        // The target is judged before the return address is pushed, so a fault leaves the stack as
        // it was.
        if (to > 0xFFFF) return s.Fault(13), Res::kFault;
        ZTG_TRY(s.Push<4>(s.ip));
        s.Jump(to);
      } else {
        const uint16_t d = s.Fetch16();
        ZTG_TRY(s.Push<2>(s.ip));
        s.Jump(s.ip + d);
      }
      return Res::kOk;
    }
    case 0xE9:
      if (s.o32) {
        const uint32_t d = s.Fetch32();
        ZTG_TRY(s.JumpTo(s.ip + d));
      } else {
        const uint16_t d = s.Fetch16();
        s.Jump(s.ip + d);
      }
      return Res::kOk;
    case 0xEA: {
      const uint32_t off = s.o32 ? s.Fetch32() : s.Fetch16();
      const uint16_t sel = s.Fetch16();
      if (off > 0xFFFF) return s.Fault(13), Res::kFault;
      s.LoadSegment(kSegCS, sel);
      s.Jump(off);
      return Res::kOk;
    }
    case 0xEB: {
      const auto d = static_cast<int8_t>(s.Fetch());
      ZTG_TRY(s.JumpTo(static_cast<uint32_t>(s.ip + d) & (s.o32 ? 0xFFFFFFFFu : 0xFFFF)));
      return Res::kOk;
    }
    case 0xF4:
      return Res::kHalt;
    // The carry may still be pending from the last arithmetic operation, so it is changed through
    // F(). IF and DF below are not arithmetic flags and are changed in flags directly.
    case 0xF5: s.F() ^= kCF; return Res::kOk;
    case 0xF6: ZTG_TRY(Group3<1>(s)); return Res::kOk;
    case 0xF7: ZTG_TRY(s.o32 ? Group3<4>(s) : Group3<2>(s)); return Res::kOk;
    case 0xF8: s.F() &= ~kCF; return Res::kOk;
    case 0xF9: s.F() |= kCF; return Res::kOk;
    case 0xFA: s.flags &= ~kIF; return Res::kOk;
    case 0xFB:
      s.flags |= kIF;
      return Res::kOk;
    case 0xFC: s.flags &= ~kDF; return Res::kOk;
    case 0xFD: s.flags |= kDF; return Res::kOk;
    case 0xFE: {
      const uint8_t modrm = s.Fetch();
      const int sub = (modrm >> 3) & 7;
      if (sub > 1) return s.Fault(6), Res::kFault;
      Step::Operand o;
      ZTG_TRY(s.Address(modrm, o, 1));
      s.Put<1>(o, s.IncDec<1>(sub == 1, s.Get<1>(o)));
      return Res::kOk;
    }
    case 0xFF: {
      const uint8_t modrm = s.Fetch();
      const int sub = (modrm >> 3) & 7;
      const int bytes = s.o32 ? 4 : 2;
      // The far forms need a pointer in memory, so a register operand is an invalid opcode for
      // them, as is operation 7.
      if (sub == 7 || ((sub == 3 || sub == 5) && modrm >= 0xC0)) return s.Fault(6), Res::kFault;
      Step::Operand o;
      ZTG_TRY(s.Address(modrm, o, sub == 3 || sub == 5 ? bytes + 2 : bytes));
      switch (sub) {
        case 0:
        case 1:
          if (s.o32) {
            s.Put<4>(o, s.IncDec<4>(sub == 1, s.Get<4>(o)));
          } else {
            s.Put<2>(o, s.IncDec<2>(sub == 1, s.Get<2>(o)));
          }
          return Res::kOk;
        case 2:
        case 4: {
          // The target is read before anything is pushed, so a push that overwrites the operand in
          // memory cannot alter where the call goes.
          const uint32_t to = s.o32 ? s.Get<4>(o) : s.Get<2>(o);
          if (to > 0xFFFF) return s.Fault(13), Res::kFault;
          if (sub == 2) ZTG_TRY(s.PushOp(s.ip));
          s.Jump(to);
          return Res::kOk;
        }
        case 3:
        case 5: {
          // The pointer is loaded whole, offset first and selector behind it, before the pushes
          // and before CS changes.
          const uint32_t lin = s.Lin(o);
          const uint32_t to = s.o32 ? s.Load<4>(lin) : s.Load<2>(lin);
          const auto sel = static_cast<uint16_t>(s.Load<2>(lin + bytes));
          if (to > 0xFFFF) return s.Fault(13), Res::kFault;
          if (sub == 3) {
            ZTG_TRY(s.StackFits(2, bytes, true));
            s.PushOp(x.sel[kSegCS]);
            s.PushOp(s.ip);
          }
          s.LoadSegment(kSegCS, sel);
          s.Jump(to);
          return Res::kOk;
        }
        default: {
          const uint32_t v = s.o32 ? s.Get<4>(o) : s.Get<2>(o);
          ZTG_TRY(s.PushOp(v));
          return Res::kOk;
        }
      }
    }
    case 0x0F: return RunTwoByte(s, s.Fetch());
    default:
      // 63h arpl, D8h-DFh floating point, F1h, and what else the 386 does
      // not have.
      return s.Fault(6), Res::kFault;
  }
#undef ZTG_TRY
}

}  // namespace

// Runs one instruction, repeats included. The caller must act on the outcome: the vector is
// meaningful for a fault or an interrupt only, and neither has entered a handler yet.
X86Outcome X86Step(X86Regs& regs, uint8_t* mem, const X86Ports& ports) {
  Step s(regs, mem, &ports);
  s.start = s.ip;
  const Res r = Run(s);
  X86Outcome out;
  switch (r) {
    case Res::kFault:
      // Registers are committed on a fault too. For most instructions they are unchanged, but a
      // repeated string instruction keeps its progress this way.
      s.Commit(s.start);
      out.exit = X86Exit::kFault;
      out.vector = s.vector;
      return out;
    case Res::kInterrupt:
      s.Commit(s.ip);
      out.exit = X86Exit::kInterrupt;
      out.vector = s.vector;
      return out;
    case Res::kHalt:
      // IP moves past the hlt, so execution resumes with the following instruction once the caller
      // decides to go on.
      s.Commit(s.ip);
      out.exit = X86Exit::kHalt;
      return out;
    default: s.Commit(s.ip); return out;
  }
}

// Works on committed registers, between steps. The IP it saves is the one X86Step left: the
// faulting instruction for a fault, the next one for an interrupt.
void X86Enter(X86Regs& regs, uint8_t* mem, uint8_t vector) {
  auto push = [&](uint16_t v) {
    const auto sp = static_cast<uint16_t>(regs.r[kESP] - 2);
    regs.Set16(kESP, sp);
    const uint32_t lin = regs.base[kSegSS] + sp;
    mem[lin & kMask] = static_cast<uint8_t>(v);
    mem[(lin + 1) & kMask] = static_cast<uint8_t>(v >> 8);
  };
  push(static_cast<uint16_t>(regs.eflags));
  push(regs.sel[kSegCS]);
  push(regs.ip());
  // The old flags are already on the stack, so clearing IF and TF lasts only until iret restores
  // them.
  regs.eflags &= ~(kIF | kTF);
  // Each entry is four bytes, the offset before the segment: vector 10h is at 40h, with IP in
  // 40h-41h and CS in 42h-43h.
  const uint32_t at = vector * 4u;
  regs.SetSegment(kSegCS, static_cast<uint16_t>(mem[at + 2] | mem[at + 3] << 8));
  regs.eip = static_cast<uint16_t>(mem[at] | mem[at + 1] << 8);
}

}  // namespace vpc
