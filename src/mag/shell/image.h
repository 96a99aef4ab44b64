// The program's own data that the hardware reads by real-mode address
// (fonts, the exit screen) lives in the program image, below the memory
// DOS hands out.
#pragma once
#include <cstddef>
#include <cstdint>

#include "vpc/memory.h"

namespace mag {

// The address of data inside the program image. Each datum has its own
// place, given on first use; every call writes the data there afresh.
vpc::FarPtr ImageData(const uint8_t* data, size_t size);

}  // namespace mag

namespace mag {
// A 1 KB area of the image's data for small records read from files.
inline constexpr uint32_t kImageScratchSize = 1024;
uint32_t ImageScratch();
}  // namespace mag
