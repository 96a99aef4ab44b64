// The program's own data that the hardware reads by real-mode address
// (fonts, the exit screen) lives in the program image, below the memory
// DOS hands out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>

#include "vpc/memory.h"

namespace mag {

// The image spans segments 0800h to 3000h; its data part starts at 1000h
// with the scratch area.
inline constexpr uint32_t kImageScratch = 0x10000;
// A 1 KB area of the image's data for small records read from files.
inline constexpr uint32_t kImageScratchSize = 1024;
inline constexpr uint32_t kImageDataStart = kImageScratch + kImageScratchSize;
inline constexpr uint32_t kImageDataEnd = 0x30000;

struct ImageState {
  struct Place {
    uint32_t at = 0;
    size_t size = 0;
  };
  // The next free paragraph of the data area.
  uint32_t next = kImageDataStart;
  // Where each datum was copied, by its address in the program.
  std::map<const uint8_t*, Place> places;
};

// Copies size bytes of data into the program image and gives their
// address there. Each datum keeps its place from its first copy on, and
// every call copies it there afresh. When the data no longer fit, the area
// is used again from its start and every earlier place is given up, so an
// address stays good until the area fills.
vpc::FarPtr CopyToImage(const uint8_t* data, size_t size);

uint32_t ImageScratch();

}  // namespace mag
