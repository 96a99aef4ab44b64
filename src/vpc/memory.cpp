/*
 * Gives byte, word and dword access to the emulated megabyte and hands out DOS memory blocks in
 * it. The wider accesses are made of byte ones, so they share the address wrap of MemAt. The
 * blocks are kept in a map from segment to size, not in emulated memory, and the allocator relies
 * on walking it in segment order to find the gaps between neighbours.
 */
#include "vpc/memory.h"

#include <algorithm>
#include <cstring>

#include "vpc/machine_state.h"

namespace vpc {
namespace {

MemoryState& Ram() { return CurrentMachine().memory; }

// DOS arena: what is left of conventional memory below the video window
// once the program is loaded.
constexpr uint32_t kArenaStart = 0x3000;
constexpr uint32_t kArenaEnd = 0xA000;

}  // namespace

uint8_t* Memory() { return Ram().bytes.get(); }

uint8_t PeekB(uint16_t seg, uint16_t off) { return *MemAt(seg, off); }
uint16_t PeekW(uint16_t seg, uint16_t off) {
  // The offset wraps within the segment: a word at offset FFFFh takes its high byte from offset 0.
  return static_cast<uint16_t>(PeekB(seg, off) | (PeekB(seg, static_cast<uint16_t>(off + 1)) << 8));
}
uint32_t PeekD(uint16_t seg, uint16_t off) {
  return PeekW(seg, off) | (static_cast<uint32_t>(PeekW(seg, static_cast<uint16_t>(off + 2))) << 16);
}
void PokeB(uint16_t seg, uint16_t off, uint8_t v) { *MemAt(seg, off) = v; }
void PokeW(uint16_t seg, uint16_t off, uint16_t v) {
  PokeB(seg, off, v & 0xFF);
  PokeB(seg, static_cast<uint16_t>(off + 1), v >> 8);
}
void PokeD(uint16_t seg, uint16_t off, uint32_t v) {
  PokeW(seg, off, v & 0xFFFF);
  PokeW(seg, static_cast<uint16_t>(off + 2), v >> 16);
}

uint16_t DosAlloc(uint16_t paragraphs) {
  if (paragraphs == 0) return 0;
  uint32_t at = kArenaStart;
  for (const auto& [seg, size] : Ram().blocks) {
    // at is the end of the block before, so seg - at is the gap: with 100h paragraphs at 3000h and
    // the next block at 3200h, up to 100h fit at 3100h.
    if (seg - at >= paragraphs) break;
    at = seg + size;
  }
  if (kArenaEnd - at < paragraphs) return 0;
  Ram().blocks.emplace(at, paragraphs);
  return static_cast<uint16_t>(at);
}

bool DosFree(uint16_t seg) { return Ram().blocks.erase(seg) == 1; }

bool DosResize(uint16_t seg, uint16_t paragraphs, uint16_t* largest) {
  auto it = Ram().blocks.find(seg);
  if (it == Ram().blocks.end()) {
    *largest = 0;
    return false;
  }
  auto next = std::next(it);
  // Measured from the block's own start, so its present size is included: at 3000h with a
  // neighbour at 3400h it can have 400h.
  const uint32_t limit = (next == Ram().blocks.end() ? kArenaEnd : next->first) - seg;
  *largest = static_cast<uint16_t>(std::min<uint32_t>(limit, 0xFFFF));
  if (paragraphs == 0 || paragraphs > limit) return false;
  it->second = paragraphs;
  return true;
}

uint16_t DosLargestFree() {
  uint32_t best = 0, at = kArenaStart;
  for (const auto& [seg, size] : Ram().blocks) {
    best = std::max(best, seg - at);
    at = seg + size;
  }
  best = std::max(best, kArenaEnd - at);
  return static_cast<uint16_t>(std::min<uint32_t>(best, 0xFFFF));
}

void ResetMemory() {
  std::memset(Ram().bytes.get(), 0, kMemorySize + kMemorySlack);
  Ram().blocks.clear();
}

}  // namespace vpc
