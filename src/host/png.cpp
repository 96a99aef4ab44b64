// Frames as PNG files (libpng), kept apart from the renderer so that a
// build without libpng still renders.
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/render.h"
#include "io/safe_write.h"

namespace host {

namespace {

// libpng hands over the encoded stream in chunks; the io pointer is the vector EncodePng
// registered, and appending keeps the chunks in file order.
void AppendPng(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
void FlushPng(png_structp) {}

}  // namespace

namespace {

bool EncodePng(const Frame& frame, bool alpha, const std::string& path, std::string* error) {
  // Encoded in memory, then written in one piece by the safe writer.
  std::vector<uint8_t> bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports an error in a later call by jumping back to this setjmp, which then returns
  // nonzero. One block therefore serves both failed set-up and failed encoding;
  // png_destroy_write_struct accepts the null pointers left by the former.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (error) *error = path + ": cannot be encoded as PNG";
    return false;
  }
  png_set_write_fn(png, &bytes, AppendPng, FlushPng);
  png_set_IHDR(png, info, frame.width, frame.height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t step = alpha ? 4 : 3;
  std::vector<png_byte> row(static_cast<size_t>(frame.width) * step);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      // Pixels are 32-bit values with red in bits 16-23, so the shifts give PNG's R, G, B byte
      // order whatever the host's endianness. 0x80FF2010 becomes FF 20 10, followed by 80 when
      // alpha is asked for.
      const uint32_t p = frame.pixels[static_cast<size_t>(y) * frame.width + x];
      png_byte* out = &row[static_cast<size_t>(x) * step];
      out[0] = static_cast<png_byte>(p >> 16);
      out[1] = static_cast<png_byte>(p >> 8);
      out[2] = static_cast<png_byte>(p);
      if (alpha) out[3] = static_cast<png_byte>(p >> 24);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // The path is first touched here, with the whole image in memory, so an encoding error leaves an
  // existing file as it was.
  return io::WriteFileAtomic(path, bytes.data(), bytes.size(), error);
}

}  // namespace

bool WritePng(const Frame& frame, const std::string& path, std::string* error) {
  return EncodePng(frame, false, path, error);
}

bool WritePngAlpha(const Frame& frame, const std::string& path, std::string* error) {
  return EncodePng(frame, true, path, error);
}

}  // namespace host
