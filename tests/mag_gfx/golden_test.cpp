// Frames of the introduction and of the closing lens, drawn from issue 25's
// pictures and rendered as a headless screenshot is, against the PNGs in
// golden/. After a change meant to alter them, write them anew and look at
// each:
//   ZTG_UPDATE_GOLDEN=1 build/tests/test_mag_gfx --gtest_filter='Golden*'
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/render.h"
#include "mag/gfx/closing.h"
#include "mag/gfx/intro.h"
#include "mag/gfx/sprite.h"
#include "mag/mag_fixture.h"
#include "mag/screen/fade.h"
#include "mag/screen/text.h"
#include "vpc/memory.h"

namespace {

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> bytes;    // indices for a palette picture, else RGB
  std::vector<uint8_t> palette;  // 8-bit RGB
};

// A PNG as it is stored: palette indices and the palette, or RGB.
bool ReadPng(const std::string& path, Image& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  out.width = static_cast<int>(png_get_image_width(png, info));
  out.height = static_cast<int>(png_get_image_height(png, info));
  const int type = png_get_color_type(png, info);
  if (type == PNG_COLOR_TYPE_PALETTE) {
    png_colorp pal;
    int n = 0;
    png_get_PLTE(png, info, &pal, &n);
    out.palette.assign(768, 0);
    for (int i = 0; i < n; ++i) {
      out.palette[3 * i] = pal[i].red;
      out.palette[3 * i + 1] = pal[i].green;
      out.palette[3 * i + 2] = pal[i].blue;
    }
  } else if (type == PNG_COLOR_TYPE_RGB_ALPHA) {
    png_set_strip_alpha(png);
  }
  png_read_update_info(png, info);
  const size_t row = png_get_rowbytes(png, info);
  out.bytes.resize(row * out.height);
  for (int y = 0; y < out.height; ++y) png_read_row(png, out.bytes.data() + row * y, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return true;
}

std::string Source(const std::string& rel) { return std::string(ZTG_SOURCE_DIR) + "/" + rel; }

class Golden : public testing_support::MagTest {
 protected:
  void SetUp() override {
    MagTest::SetUp();
    shared_ = vpc::DosAlloc(4096);
    ASSERT_NE(shared_, 0);
    mag::Run().archive.shared_buffer_segment = shared_;
    mag::SetGraphicsMode();
  }
  // Shows the screen at segment seg in the palette and checks the
  // rendered frame against golden/NAME.png (or writes it).
  void Check(uint16_t seg, const std::string& name) {
    if (seg != mag::kVideoSegment) mag::CopyScreen(seg, mag::kVideoSegment);
    mag::WriteBasePalette();
    host::Frame frame;
    host::RenderFrame(frame);
    const std::string path = Source("tests/mag_gfx/golden/" + name + ".png");
    if (std::getenv("ZTG_UPDATE_GOLDEN")) {
      std::string error;
      ASSERT_TRUE(host::WritePng(frame, path, &error)) << error;
      return;
    }
    Image want;
    ASSERT_TRUE(ReadPng(path, want)) << path;
    ASSERT_EQ(want.width, frame.width);
    ASSERT_EQ(want.height, frame.height);
    int differ = 0;
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
      const uint32_t p = frame.pixels[i];
      differ += want.bytes[3 * i] != (p >> 16 & 0xFF) || want.bytes[3 * i + 1] != (p >> 8 & 0xFF) ||
                want.bytes[3 * i + 2] != (p & 0xFF);
    }
    EXPECT_EQ(differ, 0) << name << ": pixels that differ from " << path;
  }
  uint16_t shared_ = 0;
};

// The introduction at tick times from its start, in full light.
TEST_F(Golden, IntroductionFrames) {
  Image intro;
  ASSERT_TRUE(ReadPng(Source("issue/pictures/intro.png"), intro));
  ASSERT_EQ(intro.width, 320);
  mag::IntroState& s = mag::Intro();
  s.texture = vpc::DosAlloc((mag::kTextureSize + 15) / 16);
  ASSERT_NE(s.texture, 0);
  for (int y = 0; y < mag::kTextureHeight; ++y)
    std::memcpy(vpc::MemAt(s.texture, static_cast<uint16_t>(y * mag::kTextureWidth)), &intro.bytes[y * 320],
                mag::kTextureWidth);
  mag::InitIntroTables();
  mag::BuildPulseTable();
  mag::BuildBounceTable();
  mag::SetTileWindows(0, mag::kTileSize - 1);
  mag::Run().fade.base_palette = mag::IntroPalette();
  const uint16_t times[] = {0, 100, 200, 392, 420, 500, 666};
  size_t next = 0;
  for (s.frame.time = 0; next < std::size(times); s.frame.time = static_cast<uint16_t>(s.frame.time + 2)) {
    mag::ComposeIntroFrame();
    if (s.frame.time == times[next]) {
      char name[32];
      std::snprintf(name, sizeof name, "intro-%03d", times[next]);
      Check(shared_, name);
      ++next;
    }
    mag::AdvancePulseAndAngles();
  }
}

// The closing picture under the lens at its first place and at the ends
// of its swings.
TEST_F(Golden, LensFrames) {
  Image closing;
  ASSERT_TRUE(ReadPng(Source("issue/pictures/snuffed.png"), closing));
  ASSERT_EQ(closing.width, 320);
  for (int i = 0; i < 768; ++i) mag::Run().fade.base_palette[i] = static_cast<uint8_t>(closing.palette[i] >> 2);
  const struct {
    int16_t x, y;
    const char* name;
  } places[] = {{25, 13, "lens-25-13"}, {217, 13, "lens-217-13"}, {23, 111, "lens-23-111"}, {120, 60, "lens-120-60"}};
  for (const auto& p : places) {
    uint8_t* screen = vpc::MemAt(shared_, 0);
    std::memcpy(screen, closing.bytes.data(), 64000);
    mag::BendUnderLens(screen, p.x, p.y);
    Check(shared_, p.name);
  }
}

}  // namespace
