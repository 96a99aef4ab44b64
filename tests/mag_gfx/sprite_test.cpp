/*
 * Checks sprite drawing, grabbing, overlays and row or screen copies by reading back the bytes
 * they leave in emulated memory. The fixture sets mode 0x13 and gives each test a cleared screen
 * of its own in off_, beside the video memory at 0xA000. A test fills one of the two with a known
 * pattern, calls the drawing code and compares pixels through At. DrawTarget is shared state: a
 * copy to 0xA000 moves it to the video segment, so it must be set again before drawing elsewhere.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "mag/gfx/sprite.h"
#include "mag/mag_fixture.h"
#include "vpc/memory.h"
#include "vpc/vga.h"

namespace {

// A sprite whose every byte tells its place: 1 + column + 32 * row.
std::vector<uint8_t> Numbered(int w, int h) {
  // Width and height come first as 16-bit values, low byte first: 22 by 21 gives 22, 0, 21, 0.
  std::vector<uint8_t> s = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(h),
                            static_cast<uint8_t>(h >> 8)};
  // The byte wraps at 256, so the numbers repeat every eight rows. With at most 31 columns it is
  // never 0, because its low five bits hold 1 + column; Extent needs that to see every drawn
  // pixel.
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) s.push_back(static_cast<uint8_t>(1 + c + 32 * r));
  return s;
}

class Sprites : public testing_support::MagTest {
 protected:
  void SetUp() override {
    MagTest::SetUp();
    vpc::BiosSetMode(0x13);
    off_ = vpc::DosAlloc(kScreenParagraphs);
    ASSERT_NE(off_, 0);
    std::memset(vpc::MemAt(off_, 0), 0, mag::kScreenSize);
  }
  // A paragraph is 16 bytes, so this is 64,000 bytes: 320 by 200 pixels.
  static constexpr uint16_t kScreenParagraphs = 4000;
  static uint8_t At(uint16_t seg, int x, int y) { return *vpc::MemAt(seg, static_cast<uint16_t>(320 * y + x)); }
  // The drawn rectangle: columns and rows of the screen that are not 0.
  static void Extent(uint16_t seg, int* x0, int* x1, int* y0, int* y1) {
    *x0 = *y0 = 1000, *x1 = *y1 = -1;
    // On a blank screen the limits keep their start values, and callers take an x1 of -1 as
    // nothing drawn.
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        if (At(seg, x, y)) *x0 = std::min(*x0, x), *x1 = std::max(*x1, x), *y0 = std::min(*y0, y), *y1 = std::max(*y1, y);
  }
  uint16_t off_ = 0;
};

TEST_F(Sprites, ClippedAtEveryEdge) {
  const auto sprite = Numbered(22, 21);
  struct Case {
    int16_t x, y;
    int x0, x1, y0, y1;  // screen rectangle drawn; x1 < 0: nothing
    int first_col, first_row;  // sprite column and row at its top left
  } cases[] = {
      {-16, 50, 0, 5, 50, 70, 16, 0},     // the right 6 columns
      {314, 50, 314, 319, 50, 70, 0, 0},  // the left 6 columns
      {320, 50, 0, -1, 0, -1, 0, 0},      // nothing
      {-22, 50, 0, -1, 0, -1, 0, 0},      // nothing: every column cut
      {10, 190, 10, 31, 190, 199, 0, 0},  // the top 10 rows
      {10, -15, 10, 31, 0, 5, 0, 15},     // the bottom 6 rows
      {10, -21, 0, -1, 0, -1, 0, 0},      // nothing
      {10, 200, 0, -1, 0, -1, 0, 0},      // nothing
      {-5, -5, 0, 16, 0, 15, 5, 5},       // a corner
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y);
    std::memset(vpc::MemAt(off_, 0), 0, mag::kScreenSize);
    mag::Sprites().DrawTarget = off_;
    mag::DrawSprite(c.x, c.y, sprite.data(), mag::kSpriteOpaque);
    int x0, x1, y0, y1;
    Extent(off_, &x0, &x1, &y0, &y1);
    EXPECT_EQ(x1, c.x1);
    if (c.x1 < 0) continue;
    EXPECT_EQ(x0, c.x0);
    EXPECT_EQ(y0, c.y0);
    EXPECT_EQ(y1, c.y1);
    // The top left byte tells which part of the sprite was kept: at -5,-5 it is 1 + 5 + 32 * 5 =
    // 166, and at 10,-15 it is 481, which wraps to 225.
    EXPECT_EQ(At(off_, x0, y0), static_cast<uint8_t>(1 + c.first_col + 32 * c.first_row));
  }
}

TEST_F(Sprites, DrawingModes) {
  // A 3x1 sprite 5, 0, 7 over the row 0, 9, 9.
  const std::vector<uint8_t> sprite = {3, 0, 1, 0, 5, 0, 7};
  struct Case {
    uint8_t mode;
    uint8_t expect[3];
  } cases[] = {
      {mag::kSpriteOpaque, {5, 0, 7}},
      {mag::kSpriteMasked, {5, 9, 7}},
      {mag::kSpriteBehind, {5, 9, 9}},  // only where the screen is still 0
      {2, {0, 9, 9}},                   // the unused mode draws nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    uint8_t* row = vpc::MemAt(0xA000, 320 * 10 + 100);
    // Drawing changes the row, so every case lays it out again.
    row[0] = 0, row[1] = 9, row[2] = 9;
    mag::DrawSprite(100, 10, sprite.data(), c.mode);
    EXPECT_EQ(row[0], c.expect[0]);
    EXPECT_EQ(row[1], c.expect[1]);
    EXPECT_EQ(row[2], c.expect[2]);
  }
}

TEST_F(Sprites, BehindModePassesBehindScenery) {
  // A platform of colour 4 across rows 100-103; a walker drawn in mode 3
  // over it keeps the platform whole and shows around it.
  mag::Sprites().DrawTarget = off_;
  for (int y = 100; y < 104; ++y) std::memset(vpc::MemAt(off_, static_cast<uint16_t>(320 * y)), 4, 320);
  const auto walker = Numbered(22, 21);
  mag::DrawSprite(50, 92, walker.data(), mag::kSpriteBehind);
  for (int y = 92; y < 113; ++y) {
    for (int x = 50; x < 72; ++x) {
      const bool platform = y >= 100 && y < 104;
      EXPECT_EQ(At(off_, x, y), platform ? 4 : static_cast<uint8_t>(1 + (x - 50) + 32 * (y - 92))) << x << "," << y;
    }
  }
}

TEST_F(Sprites, GrabThenDrawGivesTheSameRectangle) {
  // Neighbours differ by 7 across and by 192 down (320 * 7 modulo 256), so a grab that is one
  // pixel off would not match.
  for (int i = 0; i < 320 * 200; ++i) *vpc::MemAt(0xA000, static_cast<uint16_t>(i)) = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> grabbed(4 + 30 * 12);
  // Both corners belong to the rectangle: 46 - 17 + 1 = 30 columns and 44 - 33 + 1 = 12 rows.
  mag::GrabSprite(17, 33, 46, 44, grabbed.data());
  EXPECT_EQ(mag::SpriteWidth(grabbed.data()), 30);
  EXPECT_EQ(mag::SpriteHeight(grabbed.data()), 12);
  mag::Sprites().DrawTarget = off_;
  mag::DrawSprite(17, 33, grabbed.data(), mag::kSpriteOpaque);
  for (int y = 33; y <= 44; ++y)
    for (int x = 17; x <= 46; ++x) ASSERT_EQ(At(off_, x, y), At(0xA000, x, y));
}

TEST_F(Sprites, CopyRowsShakesThePictureUp) {
  for (int y = 0; y < 200; ++y) std::memset(vpc::MemAt(off_, static_cast<uint16_t>(320 * y)), y + 1, 320);
  for (int y = 196; y < 200; ++y) std::memset(vpc::MemAt(0xA000, static_cast<uint16_t>(320 * y)), 0xEE, 320);
  mag::Sprites().DrawTarget = off_;
  // Source row 4 lands on row 0, so row y shows the fill y + 5. Only 196 rows are copied, which
  // leaves the 0xEE rows at the bottom.
  mag::CopyRows(off_, 0xA000, 4, 199, 0);
  EXPECT_EQ(mag::Sprites().DrawTarget, mag::kVideoSegment);
  for (int y = 0; y < 196; ++y) EXPECT_EQ(At(0xA000, 160, y), y + 5) << y;
  for (int y = 196; y < 200; ++y) EXPECT_EQ(At(0xA000, 160, y), 0xEE) << y;
}

TEST_F(Sprites, CopyRowsToANegativeRowSkipsTheRowsAbove) {
  for (int y = 0; y < 200; ++y) std::memset(vpc::MemAt(off_, static_cast<uint16_t>(320 * y)), y + 1, 320);
  // Source rows 10 to 12 would land on rows -3 to -1 and are dropped; row 13, filled with 14,
  // becomes row 0 and row 19 becomes row 6.
  mag::CopyRows(off_, 0xA000, 10, 19, -3);
  for (int y = 0; y < 7; ++y) EXPECT_EQ(At(0xA000, 0, y), 14 + y) << y;
  EXPECT_EQ(At(0xA000, 0, 7), 0);
}

TEST_F(Sprites, CopyRowsStaysInsideTheScreens) {
  // Rows past 199 of a 64,000-byte block are not the block's: the copy ends there.
  const uint16_t after = static_cast<uint16_t>(off_ + kScreenParagraphs);
  // The guard block must follow off_ directly, because row 200 of the copy would start at its
  // first byte.
  ASSERT_EQ(vpc::DosAlloc(16), after);
  *vpc::MemAt(after, 0) = 0x55;
  mag::CopyRows(0xA000, off_, 0, 199, 10);
  EXPECT_EQ(*vpc::MemAt(after, 0), 0x55);
}

TEST_F(Sprites, OverlayRectCopiesNonZeroBytesClipped) {
  for (int i = 0; i < 64000; ++i) *vpc::MemAt(off_, static_cast<uint16_t>(i)) = static_cast<uint8_t>(i % 3);
  std::memset(vpc::MemAt(0xA0000), 0xAA, 64000);
  mag::OverlayRect(off_, 0xA000, -5, 190, 400, 300);
  // Row 195 starts at 62,400, a multiple of 3, so column 0 has a 0 and keeps 0xAA, while columns
  // 1, 2 and 319 take 1, 2 and 1.
  for (int x : {0, 1, 2, 319}) {
    const int i = 320 * 195 + x;
    EXPECT_EQ(At(0xA000, x, 195), i % 3 ? i % 3 : 0xAA) << x;
  }
  EXPECT_EQ(At(0xA000, 5, 189), 0xAA);
}

TEST_F(Sprites, CopyScreenAndClear) {
  std::memset(vpc::MemAt(off_, 0), 3, mag::kScreenSize);
  mag::Sprites().DrawTarget = off_;
  mag::CopyScreen(off_, 0xA000);
  EXPECT_EQ(mag::Sprites().DrawTarget, mag::kVideoSegment);
  EXPECT_EQ(At(0xA000, 319, 199), 3);
  // CopyScreen moved the target to video memory; without this line the clear would wipe the
  // picture checked at the end.
  mag::Sprites().DrawTarget = off_;
  mag::ClearDrawTarget();
  EXPECT_EQ(At(off_, 319, 199), 0);
  EXPECT_EQ(At(0xA000, 319, 199), 3);
}

}  // namespace
