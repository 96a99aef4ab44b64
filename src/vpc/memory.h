// Conventional memory: one megabyte, with the BIOS data area at 0040h,
// DOS memory blocks, the text page at B800h and the graphics window at
// A000h, all reached by real-mode addresses.
#pragma once
#include <cstdint>

namespace vpc {

inline constexpr uint32_t kMemorySize = 1u << 20;

struct FarPtr {
  uint16_t seg = 0;
  uint16_t off = 0;
  bool operator==(const FarPtr&) const = default;
};

inline constexpr uint32_t Linear(uint16_t seg, uint16_t off) {
  return (static_cast<uint32_t>(seg) << 4) + off;
}
inline constexpr uint32_t Linear(FarPtr p) { return Linear(p.seg, p.off); }

// The whole address space; addresses wrap at 1 MiB as on the 8086.
uint8_t* Memory();
inline uint8_t* MemAt(uint32_t linear) { return Memory() + (linear & (kMemorySize - 1)); }
inline uint8_t* MemAt(uint16_t seg, uint16_t off) { return MemAt(Linear(seg, off)); }

uint8_t PeekB(uint16_t seg, uint16_t off);
uint16_t PeekW(uint16_t seg, uint16_t off);
uint32_t PeekD(uint16_t seg, uint16_t off);
void PokeB(uint16_t seg, uint16_t off, uint8_t v);
void PokeW(uint16_t seg, uint16_t off, uint16_t v);
void PokeD(uint16_t seg, uint16_t off, uint32_t v);

// DOS memory blocks: first fit over the free conventional memory.
// Returns the block's segment, or 0 when no block of that size is free.
uint16_t DosAlloc(uint16_t paragraphs);
// Frees a block given by its segment; false when it is not a block.
bool DosFree(uint16_t seg);
// Resizes a block in place (function 4Ah); false when it is not a block or
// cannot grow that far, with the most it could have in *largest.
bool DosResize(uint16_t seg, uint16_t paragraphs, uint16_t* largest);
// The largest block that could be had, in paragraphs.
uint16_t DosLargestFree();

// Clears memory and the block list.
void ResetMemory();

}  // namespace vpc
