#include "mag/shell/image.h"

#include <cstring>
#include <map>

namespace mag {
namespace {

// The image spans segments 0800h to 3000h; its data part starts at 1000h
// with the scratch area.
constexpr uint32_t kScratch = 0x10000;
constexpr uint32_t kDataStart = kScratch + kImageScratchSize;
constexpr uint32_t kDataEnd = 0x30000;
uint32_t g_next = kDataStart;
std::map<const uint8_t*, uint32_t> g_places;

}  // namespace

vpc::FarPtr ImageData(const uint8_t* data, size_t size) {
  auto it = g_places.find(data);
  if (it == g_places.end()) {
    if (g_next + size > kDataEnd) g_next = kDataStart;  // more data than an image holds: reuse
    it = g_places.emplace(data, g_next).first;
    g_next = (g_next + static_cast<uint32_t>(size) + 15) & ~15u;
  }
  std::memcpy(vpc::MemAt(it->second), data, size);
  return {static_cast<uint16_t>(it->second >> 4), 0};
}

uint32_t ImageScratch() { return kScratch; }

}  // namespace mag
