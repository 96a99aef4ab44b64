// Pictures are rewritten to the GIF subset and decode, by the magazine's own
// LZW procedure, to the pixels they came from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "error.h"
#include "picture.h"

namespace {

using mkissue::IndexedImage;

struct Decoded {
  // The colour count is the size of the file's table, a power of two, which may exceed the colours
  // the picture uses.
  int width = 0, height = 0, colours = 0;
  std::vector<uint8_t> pixels;
};

// The decoder as the magazine runs it: header checks, sub-blocks packed,
// codes LSB first, the code size widened after the entry is added.
Decoded MagazineDecode(const std::vector<uint8_t>& g) {
  Decoded d;
  size_t pos = 0;
  // The checked access throws at the end of the data, so a file cut short fails the test instead
  // of reading beyond the vector.
  auto byte = [&] { return g.at(pos++); };
  // The low byte is read in its own statement because the order of two calls within one expression
  // is not fixed.
  auto word = [&] { int lo = byte(); return lo | (byte() << 8); };
  EXPECT_EQ(std::string(g.begin(), g.begin() + 6), "GIF87a");
  // Skips the screen width and height; the sizes compared later come from the image descriptor.
  pos = 10;
  const uint8_t packed = byte();
  EXPECT_TRUE(packed & 0x80) << "global colour table";
  d.colours = 1 << ((packed & 7) + 1);
  // Passes the background and aspect bytes, then three bytes for each colour.
  pos += 2 + 3 * size_t(d.colours);
  EXPECT_EQ(byte(), 0x2C) << "image separator right after the colour table (no extensions)";
  word();
  word();
  d.width = word();
  d.height = word();
  EXPECT_EQ(byte(), 0) << "no interlace, no local colour table";
  const int m = byte();
  std::vector<uint8_t> data;
  // Each sub-block begins with its length and a zero length ends the list. They are joined first
  // because a code may straddle two blocks.
  for (int n; (n = byte()) != 0;)
    for (int i = 0; i < n; ++i) data.push_back(byte());
  EXPECT_EQ(byte(), 0x3B);
  EXPECT_EQ(pos, g.size());

  const int highest = d.colours - 1, clear = 1 << m, end = clear + 1;
  int size = m + 1, limit = 1 << size, next = clear + 2, cur = 0, prev = 0, first = 0;
  std::vector<int> prefix(4096), suffix(4096);
  size_t bit = 0;
  auto read = [&] {
    int c = 0;
    // With 9-bit codes, the first code takes all of byte 0 and the lowest bit of byte 1.
    for (int k = 0; k < size; ++k, ++bit) c |= ((data.at(bit / 8) >> (bit % 8)) & 1) << k;
    return c;
  };
  for (;;) {
    int code = read();
    if (code == end) break;
    // Resetting next forgets every string. The code after a clear is a plain pixel and adds no
    // entry, since there is no previous string to extend.
    if (code == clear) {
      size = m + 1;
      limit = 1 << size;
      next = clear + 2;
      code = read();
      cur = prev = code;
      first = code & highest;
      d.pixels.push_back(uint8_t(first));
      continue;
    }
    const int incoming = cur = code;
    std::vector<uint8_t> stack;
    // The code may name the very entry this step is about to add. That string is the previous one
    // plus its own first pixel: after pixel 5, code clear + 2 yields 5 5.
    if (code >= next) {
      stack.push_back(uint8_t(first));
      code = prev;
    }
    // Following the prefixes yields pixels from last to first, hence the stack and its reversed
    // copy into the output.
    while (code > highest) {
      stack.push_back(uint8_t(suffix[size_t(code)]));
      code = prefix[size_t(code)];
    }
    first = code & highest;
    stack.push_back(uint8_t(first));
    d.pixels.insert(d.pixels.end(), stack.rbegin(), stack.rend());
    // A full table of 4096 entries stays as it is until the next clear.
    if (next < 4096) {
      suffix[size_t(next)] = first;
      prefix[size_t(next)] = prev;
      ++next;
    }
    // Must be the code as received; the variable code has been walked down to a single pixel by
    // now.
    prev = incoming;
    // With 8-bit pixels, adding entry 511 makes next 512, and the following code is read with 10
    // bits. Twelve bits is the ceiling.
    if (next >= limit && size < 12) {
      ++size;
      limit *= 2;
    }
  }
  return d;
}

// Calls px row by row, so a generator that draws random numbers fills the picture in a fixed
// order. Its values must stay below the colour count.
IndexedImage Image(int w, int h, int colours, const std::function<int(int, int)>& px) {
  IndexedImage img;
  img.width = w;
  img.height = h;
  for (int i = 0; i < colours; ++i) img.palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.pixels.push_back(uint8_t(px(x, y)));
  return img;
}

TEST(GifWriter, RoundTripsThroughTheMagazineDecoder) {
  std::mt19937 rng(7);
  struct Case {
    const char* name;
    IndexedImage img;
    int colours;
  };
  // The pictures are built once here, so the random one can be compared with both decoders'
  // results.
  const Case cases[] = {
      {"noise, 256 colours: the table fills and starts over",
       Image(320, 200, 256, [&](int, int) { return int(rng() % 256); }), 256},
      {"two colours in long runs: codes grow to 12 bits", Image(640, 480, 2, [](int x, int y) { return (x / 37 + y / 11) % 2; }), 2},
      {"sixteen colours, 320x240", Image(320, 240, 16, [](int x, int y) { return (x * y / 7) % 16; }), 16},
      {"three colours: table of four", Image(320, 200, 3, [](int x, int) { return x % 3; }), 4},
  };
  for (const auto& c : cases) {
    const auto gif = mkissue::EncodeGif(c.img);
    const Decoded d = MagazineDecode(gif);
    EXPECT_EQ(d.width, c.img.width) << c.name;
    EXPECT_EQ(d.height, c.img.height) << c.name;
    EXPECT_EQ(d.colours, c.colours) << c.name;
    EXPECT_EQ(d.pixels, c.img.pixels) << c.name;
    // The importer's own reader must agree with the magazine's procedure, which skips the palette;
    // colours are therefore checked only on this path.
    const IndexedImage back = mkissue::DecodeGifFile(gif, "x.gif");
    EXPECT_EQ(back.pixels, c.img.pixels) << c.name;
    EXPECT_EQ(back.palette[1], c.img.palette[1]) << c.name;
  }
}

TEST(Quantizer, ExactForFewColoursCloseForMany) {
  mkissue::RgbImage few{320, 200, {}};
  for (int i = 0; i < 320 * 200; ++i) {
    // The channels are offset by 1 and 2, giving exactly three colours that also reveal swapped
    // channels. Pixel 4 has 4 % 3 = 1, the colour 100, 101, 102.
    const uint8_t v = uint8_t((i % 3) * 100);
    few.rgb.insert(few.rgb.end(), {v, uint8_t(v + 1), uint8_t(v + 2)});
  }
  const IndexedImage f = mkissue::Quantize(few);
  ASSERT_EQ(f.palette.size(), 3u);
  EXPECT_EQ(f.palette[1], (std::array<uint8_t, 3>{100, 101, 102}));
  EXPECT_EQ(f.pixels[4], 1);

  mkissue::RgbImage many{320, 200, {}};
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) many.rgb.insert(many.rgb.end(), {uint8_t(x * 255 / 319), uint8_t(y * 255 / 199), uint8_t((x + y) & 255)});
  const IndexedImage q = mkissue::Quantize(many);
  EXPECT_LE(q.palette.size(), 256u);
  EXPECT_GT(q.palette.size(), 200u);
  double err = 0;
  // Sums the absolute error over every channel of every pixel; the mean must stay below 12 on the
  // 0 to 255 scale.
  for (size_t i = 0; i < q.pixels.size(); ++i)
    for (int ch = 0; ch < 3; ++ch) err += std::abs(int(many.rgb[3 * i + size_t(ch)]) - int(q.palette[q.pixels[i]][size_t(ch)]));
  EXPECT_LT(err / double(q.pixels.size() * 3), 12.0);
}

TEST(PictureImport, UnsupportedSizeIsRefused) {
  const auto path = std::filesystem::temp_directory_path() / "mkissue-small.gif";
  const auto gif = mkissue::EncodeGif(Image(100, 100, 2, [](int, int) { return 0; }));
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before LoadPicture opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(gif.data()), std::streamsize(gif.size()));
  try {
    mkissue::LoadPicture(path.string(), "pic/small.gif");
    ADD_FAILURE() << "accepted";
  } catch (const mkissue::BuildError& e) {
    // The message carries the name given as the second argument, not the temporary path.
    EXPECT_STREQ(e.what(), "pic/small.gif: picture of 100x100: must be 320x200, 320x240 or 640x480");
  }
  std::filesystem::remove(path);
}

}  // namespace
