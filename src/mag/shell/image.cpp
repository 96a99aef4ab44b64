#include "mag/shell/image.h"

#include <cstdlib>
#include <cstring>

#include "mag/shell/run.h"

namespace mag {

vpc::FarPtr CopyToImage(const uint8_t* data, size_t size) {
  // No datum of ours is larger than the area; one that were would run over
  // the memory above the image.
  if (size > kImageDataEnd - kImageDataStart) std::abort();
  ImageState& image = Run().image;
  auto it = image.places.find(data);
  if (it == image.places.end() || it->second.size < size) {
    if (image.next + size > kImageDataEnd) {
      // More data than an image holds: start the area again, and forget the
      // places the new data will overwrite.
      image.places.clear();
      image.next = kImageDataStart;
    }
    it = image.places.insert_or_assign(data, ImageState::Place{image.next, size}).first;
    image.next = (image.next + static_cast<uint32_t>(size) + 15) & ~15u;
  }
  std::memcpy(vpc::MemAt(it->second.at), data, size);
  return {static_cast<uint16_t>(it->second.at >> 4), 0};
}

uint32_t ImageScratch() { return kImageScratch; }

}  // namespace mag
