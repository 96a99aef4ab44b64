// Pictures: PNG or GIF in, the GIF subset the magazine decodes out (one
// image, global colour table, no extensions, no interlace, three sizes).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mkissue {

struct IndexedImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;                    // width * height colour numbers
  std::vector<std::array<uint8_t, 3>> palette;    // 1..256 entries, 8-bit RGB
  bool indexed = false;                           // colour numbers came from the source
};

struct RgbImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes per pixel
};

// Reads a .png or .gif (first image of a GIF, any GIF features).
IndexedImage LoadPicture(const std::string& path, const std::string& shownAs);
// Reduces to at most 256 colours by median cut (exact when it already has).
IndexedImage Quantize(const RgbImage& img);
// The GIF subset bytes.
std::vector<uint8_t> EncodeGif(const IndexedImage& img);
// A general GIF reader (first image), for sources and for reading back.
IndexedImage DecodeGifFile(const std::vector<uint8_t>& bytes, const std::string& shownAs);

bool SupportedPictureSize(int w, int h);

}  // namespace mkissue
