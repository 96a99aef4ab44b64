#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "mag/gfx/closing.h"
#include "mag/gfx/sprite.h"
#include "mag/mag_fixture.h"
#include "mag/screen/fade.h"
#include "mag/screen/text.h"
#include "mag/sound/timer.h"
#include "vpc/clock.h"
#include "vpc/keyboard.h"
#include "vpc/memory.h"
#include "vpc/vga.h"

namespace {

using mag::LensAt;

// A picture whose every pixel tells its place.
uint8_t Original(int x, int y) { return static_cast<uint8_t>(x * 7 + y * 13); }

std::vector<uint8_t> Picture() {
  std::vector<uint8_t> p(64000);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) p[320 * y + x] = Original(x, y);
  return p;
}

TEST(LensMap, ItsShapeAndTheMiddleColumn) {
  const int middle[80] = {0,  0,  0,  0,  0,  0,  0,  20, 15, 12, 11, 9,  8,  8, 7, 6, 6, 5, 5, 4,
                          4,  3,  3,  3,  2,  2,  2,  1,  1,  1,  1,  0,  0,  0, 0, 0, 0, 0, 0, 0,
                          0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  1,  1,  1, 2, 2, 2, 3, 3, 3,
                          4,  4,  5,  5,  6,  7,  7,  8,  9,  10, 12, 13, 15, 20, 0, 0, 0, 0, 0, 0};
  for (int b = 0; b < 80; ++b) EXPECT_EQ(LensAt(40, b), middle[b]) << b;
  int rim = 0;
  for (int a = 0; a < 80; ++a) {
    for (int b = 0; b < 80; ++b) {
      const int d = LensAt(a, b);
      ASSERT_GE(d, 0);
      ASSERT_LE(d, 20);
      const double r = std::hypot(a - 40.0, b - 40.0);
      if (r <= 9 || r >= 35) {
        ASSERT_EQ(d, 0) << a << "," << b;  // the middle and the corners
      }
      if (d >= 17) {
        ++rim;
        ASSERT_GT(r, 31) << a << "," << b;
      }
    }
  }
  EXPECT_GT(rim, 100);  // the rim all round, not only in the middle column
}

// At the lens's extremes every byte read lies on the screen, in the row
// and the column it is meant to come from.
TEST(LensMap, ReadsStayOnTheScreenAtTheExtremes) {
  for (int x : {23, 217}) {
    for (int y : {13, 111}) {
      for (int a = 0; a < 80; ++a) {
        for (int b = 0; b < 80; ++b) {
          const int d = LensAt(a, b);
          const int col = x + a + d, row = y + b - d;
          ASSERT_TRUE(col >= 0 && col < 320 && row >= 0 && row < 200) << x << "," << y << " " << a << "," << b;
        }
      }
    }
  }
}

TEST(Lens, BendsFromTheCleanPicture) {
  const struct {
    int16_t x, y;
  } places[] = {{217, 13}, {23, 111}, {120, 60}};
  for (const auto& at : places) {
    SCOPED_TRACE(testing::Message() << at.x << "," << at.y);
    std::vector<uint8_t> buffer = Picture();
    mag::BendUnderLens(buffer.data(), at.x, at.y);
    for (int j = 0; j < 200; ++j) {
      for (int i = 0; i < 320; ++i) {
        const int a = i - at.x, b = j - at.y;
        const bool under = a >= 0 && a < 80 && b >= 0 && b < 80;
        const int d = under ? LensAt(a, b) : 0;
        // Map 0 and outside the square: unchanged.
        ASSERT_EQ(buffer[320 * j + i], Original(i + d, j - d)) << i << "," << j;
      }
    }
  }
  // By hand: the middle column's top rim, d = 20 at row 7 of the square.
  std::vector<uint8_t> buffer = Picture();
  mag::BendUnderLens(buffer.data(), 217, 13);
  EXPECT_EQ(buffer[320 * 20 + 257], Original(277, 0));
  EXPECT_EQ(buffer[320 * 53 + 257], Original(257, 53));  // the middle of the glass
}

TEST(Lens, GlidesBetweenItsBounds) {
  mag::ClosingState& s = mag::Closing();
  s = mag::ClosingState{};
  int xmin = 999, xmax = -999, ymin = 999, ymax = -999;
  for (int k = 0; k < 2000; ++k) {
    mag::MoveLens();
    xmin = std::min<int>(xmin, s.x), xmax = std::max<int>(xmax, s.x);
    ymin = std::min<int>(ymin, s.y), ymax = std::max<int>(ymax, s.y);
  }
  EXPECT_EQ(xmin, 23);
  EXPECT_EQ(xmax, 217);
  EXPECT_EQ(ymin, 13);
  EXPECT_EQ(ymax, 111);
}

class Closing : public testing_support::MagTest {
 protected:
  void SetUp() override {
    MagTest::SetUp();
    shared_ = vpc::DosAlloc(4096);
    ASSERT_NE(shared_, 0);
    mag::Run().archive.shared_buffer_segment = shared_;
    mag::InstallMusicTimer();
    mag::InstallTickHandler();
    mag::SetGraphicsMode();
    for (int i = 0; i < 768; ++i) mag::Run().fade.base_palette[i] = static_cast<uint8_t>(i % 64);
    mag::BlackPalette();
  }
  static void KeyAt(int64_t at) {
    vpc::ScheduleEvent(at, [] { vpc::KeyDown(0x01); });
    vpc::ScheduleEvent(at + 30 * vpc::kNsPerMs, [] { vpc::KeyUp(0x01); });
  }
  uint16_t shared_ = 0;
};

TEST_F(Closing, RunsUntilAKeyThenFadesOut) {
  const struct {
    const char* what;
    double key_s;
    double lo, hi;  // seconds the effect lasts
  } cases[] = {
      // Without a key it would go on: a minute passes first.
      {"a key after a minute", 60.0, 60.6, 61.0},
      // 31 ticks of fade in, then the key, 31 ticks of fade out.
      {"a key in the fade in", 0.1, 1.24, 1.4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mag::Closing() = mag::ClosingState{};
    std::memcpy(vpc::MemAt(mag::kVideoSegment, 0), Picture().data(), 64000);
    const uint16_t free_before = vpc::DosLargestFree();
    const int64_t start = vpc::Now();
    KeyAt(start + static_cast<int64_t>(c.key_s * vpc::kNsPerSecond));
    mag::ClosingEffect();
    const double lasted = static_cast<double>(vpc::Now() - start) / vpc::kNsPerSecond;
    EXPECT_GE(lasted, c.lo);
    EXPECT_LE(lasted, c.hi);
    EXPECT_EQ(mag::Closing().last_level, 2);
    EXPECT_FALSE(vpc::KeyPressed());
    EXPECT_EQ(vpc::DosLargestFree(), free_before);  // the warp buffer given back
    EXPECT_EQ(vpc::PeekB(0x40, 0x49), 0x13);       // still mode 13h
    // The clean picture stayed in the shared buffer; the screen shows it
    // bent.
    EXPECT_EQ(std::memcmp(vpc::MemAt(shared_, 0), Picture().data(), 64000), 0);
    EXPECT_NE(std::memcmp(vpc::MemAt(mag::kVideoSegment, 0), Picture().data(), 64000), 0);
  }
}

}  // namespace

namespace {

TEST_F(Closing, NoMemoryForTheWarpBufferEndsTheProgram) {
  while (vpc::DosLargestFree() > 0) vpc::DosAlloc(vpc::DosLargestFree());
  EXPECT_EQ(Ends([] { mag::ClosingEffect(); }), 1);
}

}  // namespace
