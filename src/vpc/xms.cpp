/*
 * Emulates an extended-memory driver for the current machine, keeping each block as a byte vector
 * under its handle in the machine's state. Power-on sets the capacity and, if the profile has a
 * driver, hooks interrupt 2Fh. A program asks that interrupt for the entry point, then calls it
 * with a function number in AH. Results and errors go back through the same registers.
 */
#include "vpc/xms.h"

#include <cstring>
#include <map>
#include <vector>

#include "vpc/clock.h"
#include "vpc/machine.h"
#include "vpc/machine_state.h"
#include "vpc/memory.h"

namespace vpc {
namespace {

XmsState& Xms() { return CurrentMachine().xms; }

constexpr int kMaxHandles = 32;

uint32_t UsedKb() {
  uint32_t kb = 0;
  for (const auto& [h, data] : Xms().blocks) kb += static_cast<uint32_t>(data.size() / 1024);
  return kb;
}
// Unsigned, so the blocks must never exceed the capacity: functions 09h and 0Fh check this before
// they grow anything.
uint32_t FreeKb() { return Xms().capacity_kb - UsedKb(); }

void Fail(Regs& r, uint8_t error) {
  r.ax = 0;
  r.set_bl(error);
}

// Resolves one end of a move: a block and offset, or conventional memory.
uint8_t* MoveEnd(uint16_t handle, uint32_t offset, uint32_t length, bool& bad_handle, bool& bad_offset) {
  bad_handle = bad_offset = false;
  if (handle == 0) {
    // Handle 0 packs a far address into the offset: 12345678h means segment 1234h, offset 5678h.
    const uint32_t linear = Linear(static_cast<uint16_t>(offset >> 16), static_cast<uint16_t>(offset & 0xFFFF));
    if (linear + length > kMemorySize + 0xFFF0) {
      bad_offset = true;
      return nullptr;
    }
    return Memory() + linear;
  }
  auto it = Xms().blocks.find(handle);
  if (it == Xms().blocks.end()) {
    bad_handle = true;
    return nullptr;
  }
  // Subtracting instead of adding keeps a huge offset plus length from wrapping past the check. In
  // a 1024-byte block, offset 1000 allows length 24 but not 26.
  if (offset > it->second.size() || length > it->second.size() - offset) {
    bad_offset = true;
    return nullptr;
  }
  return it->second.data() + offset;
}

void Move(Regs& r) {
  const uint32_t rec = Linear(r.ds, r.si);
  auto d32 = [&](int at) {
    const uint8_t* p = MemAt(rec + at);
    return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
  };
  auto d16 = [&](int at) {
    const uint8_t* p = MemAt(rec + at);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
  };
  const uint32_t length = d32(0);
  if (length & 1) return Fail(r, kXmsBadLength);
  bool bad_handle, bad_offset;
  uint8_t* src = MoveEnd(d16(4), d32(6), length, bad_handle, bad_offset);
  if (bad_handle) return Fail(r, kXmsBadSourceHandle);
  if (bad_offset) return Fail(r, kXmsBadSourceOffset);
  uint8_t* dst = MoveEnd(d16(10), d32(12), length, bad_handle, bad_offset);
  if (bad_handle) return Fail(r, kXmsBadDestHandle);
  if (bad_offset) return Fail(r, kXmsBadDestOffset);
  // Both ends may lie in the same block and overlap, which memcpy would not allow.
  std::memmove(dst, src, length);
  // A move runs at memory speed: about 4 bytes a microsecond on a 386.
  Advance(static_cast<int64_t>(length) * 250);
  r.ax = 1;
  r.set_bl(0);
}

void XmsEntry(Regs& r) {
  switch (r.ah()) {
    case 0x00:
      r.ax = 0x0300;
      r.bx = 0x0300;
      r.dx = 0;
      break;
    case 0x08:
      r.ax = static_cast<uint16_t>(std::min<uint32_t>(FreeKb(), 0xFFFF));
      r.dx = static_cast<uint16_t>(std::min<uint32_t>(FreeKb(), 0xFFFF));
      r.set_bl(FreeKb() == 0 ? kXmsOutOfMemory : 0);  // all of it allocated
      break;
    case 0x09: {
      if (r.dx > FreeKb()) return Fail(r, kXmsOutOfMemory);
      if (Xms().blocks.size() >= kMaxHandles) return Fail(r, kXmsOutOfHandles);
      // Takes the lowest free handle: with 1 and 3 in use, 2. It starts at 1 because a move reads
      // 0 as conventional memory.
      uint16_t handle = 1;
      while (Xms().blocks.count(handle)) ++handle;
      Xms().blocks[handle].assign(static_cast<size_t>(r.dx) * 1024, 0);
      r.ax = 1;
      r.dx = handle;
      break;
    }
    case 0x0A:
      if (Xms().blocks.erase(r.dx) == 0) return Fail(r, kXmsBadHandle);
      r.ax = 1;
      break;
    case 0x0B: Move(r); break;
    case 0x0F: {
      auto it = Xms().blocks.find(r.dx);
      if (it == Xms().blocks.end()) return Fail(r, kXmsBadHandle);
      const uint32_t old_kb = static_cast<uint32_t>(it->second.size() / 1024);
      // Only growth needs free memory: 64 to 100 KB needs 36. The first test keeps the subtraction
      // from wrapping when a block shrinks.
      if (r.bx > old_kb && r.bx - old_kb > FreeKb()) return Fail(r, kXmsOutOfMemory);
      // Contents survive up to the smaller size, but the storage may move, so pointers from
      // XmsBlockData go stale.
      it->second.resize(static_cast<size_t>(r.bx) * 1024, 0);
      r.ax = 1;
      break;
    }
    default: Fail(r, kXmsNotImplemented); break;
  }
}

void Multiplex(Regs& r) {
  if (r.ax == 0x4300) {
    r.set_al(0x80);
  } else if (r.ax == 0x4310) {
    const FarPtr entry = PlaceCode(XmsEntry);
    r.es = entry.seg;
    r.bx = entry.off;
  }
}

}  // namespace

void Int2F(Regs& r) { Intr(0x2F, r); }

// The block keeps ownership of the bytes. For an unknown handle, size is left unwritten.
uint8_t* XmsBlockData(uint16_t handle, uint32_t* size) {
  auto it = Xms().blocks.find(handle);
  if (it == Xms().blocks.end()) return nullptr;
  if (size) *size = static_cast<uint32_t>(it->second.size());
  return it->second.data();
}

void PowerOnXms(uint32_t free_kb) {
  Xms().capacity_kb = free_kb;
  if (CurrentProfile().xms_driver) SetIntVec(0x2F, PlaceCode(Multiplex));
}

}  // namespace vpc
