#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "gif_writer.h"
#include "mag/gfx/gif.h"
#include "mag/gfx/intro.h"
#include "mag/gfx/sprite.h"
#include "mag/mag_fixture.h"
#include "mag/screen/fade.h"
#include "mag/screen/text.h"
#include "mag/sound/timer.h"
#include "vpc/clock.h"
#include "vpc/dos.h"
#include "vpc/keyboard.h"
#include "vpc/memory.h"
#include "vpc/vga.h"

namespace {

using mag::Intro;
using mag::ScreenPoint;
using mag::TexturePoint;

// Tile (c, r) of the test texture is filled with colour 10 (c + 1) + r.
uint8_t TileColour(int c, int r) { return static_cast<uint8_t>(10 * (c + 1) + r); }

class IntroTest : public testing_support::MagTest {
 protected:
  void SetUp() override {
    MagTest::SetUp();
    shared_ = vpc::DosAlloc(4096);
    ASSERT_NE(shared_, 0);
    mag::Run().archive.shared_buffer_segment = shared_;
    mag::InitIntroTables();
    mag::BuildPulseTable();
    mag::BuildBounceTable();
    mag::SetTileWindows(0, mag::kTileSize - 1);
  }
  // A texture of one colour a tile.
  void TiledTexture() {
    Intro().texture = vpc::DosAlloc((mag::kTextureSize + 15) / 16);
    ASSERT_NE(Intro().texture, 0);
    uint8_t* t = vpc::MemAt(Intro().texture, 0);
    for (int v = 0; v < mag::kTextureHeight; ++v)
      for (int u = 0; u < mag::kTextureWidth; ++u)
        t[v * mag::kTextureWidth + u] = u < 267 && v < 178 ? TileColour(u / 89, v / 89) : 99;
  }
  uint8_t At(int x, int y) const { return *vpc::MemAt(shared_, static_cast<uint16_t>(320 * y + x)); }
  uint16_t shared_ = 0;
};

TEST_F(IntroTest, RealsKeepFortyBitsAndNearestRoundsHalvesAway) {
  for (int i = 0; i < 256; ++i) {
    for (double v : {Intro().cos_table[i], Intro().sin_table[i]}) {
      int e;
      const double m = std::ldexp(std::frexp(v, &e), 40);
      EXPECT_EQ(m, std::round(m)) << i;
    }
  }
  // Angle 255 is a whole turn: the same direction as 0.
  EXPECT_EQ(Intro().cos_table[0], 1.0);
  EXPECT_EQ(Intro().cos_table[255], 1.0);
  EXPECT_NEAR(Intro().sin_table[255], 0.0, 1e-12);
  EXPECT_NE(mag::Real6(1.0 / 3), 1.0 / 3);
  EXPECT_NEAR(mag::Real6(1.0 / 3), 1.0 / 3, std::ldexp(1.0, -41));
  const struct {
    double v;
    int16_t n;
  } cases[] = {{2.5, 3}, {-2.5, -3}, {0.5, 1}, {-0.5, -1}, {1.49, 1}, {-1.51, -2}, {0.0, 0}};
  for (const auto& c : cases) EXPECT_EQ(mag::Nearest(c.v), c.n) << c.v;
}

TEST_F(IntroTest, PulseAndBounceTables) {
  const auto& pulse = Intro().pulse;
  EXPECT_EQ(pulse[0], 22);
  EXPECT_EQ(*std::min_element(pulse.begin(), pulse.end()), 2);
  EXPECT_EQ(*std::max_element(pulse.begin(), pulse.end()), 42);
  EXPECT_EQ(pulse[32], 42);   // a quarter of the first of two waves
  EXPECT_EQ(pulse[96], 2);
  // A letter touches the bottom of the screen (row 161 + 39 = 200) at
  // x = 219, 66 and -50, and each bounce is lower than the one before.
  const auto row = [](int x) { return Intro().bounce[x - mag::kBounceFirstX]; };
  EXPECT_EQ(row(319), 161 - 20476 / 256);
  for (int x : {219, 66, -50}) EXPECT_EQ(row(x), 161) << x;
  EXPECT_LT(row(220), 161);
  EXPECT_LT(row(218), 161);
  int top1 = 161, top2 = 161;
  for (int x = 67; x < 219; ++x) top1 = std::min<int>(top1, row(x));
  for (int x = -49; x < 65; ++x) top2 = std::min<int>(top2, row(x));
  EXPECT_LT(row(319), top1);
  EXPECT_LT(top1, top2);
}

TEST_F(IntroTest, LettersFormOneLine) {
  const std::vector<int16_t> expected = {0, 28, 60, 100, 130, 164, 191, 235, 275, 303, 335, 361, 391, 417, 449, 481};
  EXPECT_EQ(std::vector<int16_t>(Intro().letter_x.begin(), Intro().letter_x.end()), expected);
}

TEST_F(IntroTest, FaceVisibleInSixteenBits) {
  const struct {
    int16_t x1, y1, x2, y2, x3, y3;
    bool visible;
  } cases[] = {
      {0, 0, 10, 0, 0, 10, true},     // clockwise on the screen (y down)
      {0, 0, 0, 10, 10, 0, false},    // the other way round
      {0, 0, 5, 5, 10, 10, true},     // a line: 0 counts as visible
      {0, 0, 200, 0, 0, 200, false},  // 40,000 wraps to a negative word
  };
  for (const auto& c : cases)
    EXPECT_EQ(mag::FaceVisible(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3), c.visible) << c.x2 << "," << c.y3;
}

TEST_F(IntroTest, RotatePointTurnsWithoutStretching) {
  double x = 10, y = -10, z = 10;
  mag::RotatePoint(x, y, z, 0, 0, 0);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, -10);
  EXPECT_EQ(z, 10);
  mag::RotatePoint(x, y, z, 255, 255, 255);  // a whole turn each way
  EXPECT_NEAR(x, 10, 1e-9);
  EXPECT_NEAR(y, -10, 1e-9);
  EXPECT_NEAR(z, 10, 1e-9);
  for (uint8_t a : {7, 64, 200}) {
    x = 10, y = -10, z = 10;
    mag::RotatePoint(x, y, z, a, static_cast<uint8_t>(2 * a), static_cast<uint8_t>(a + 30));
    EXPECT_NEAR(x * x + y * y + z * z, 300, 1e-8);
  }
}

// Small triangles traced by hand: which texel lands on each pixel.
TEST_F(IntroTest, TexturedTrianglesByHand) {
  std::vector<uint8_t> texture(mag::kTextureSize);
  for (int v = 0; v < 180; ++v)
    for (int u = 0; u < 270; ++u) texture[v * 270 + u] = static_cast<uint8_t>(1 + u + 16 * v);
  const auto texel = [](int u, int v) { return static_cast<uint8_t>(1 + u + 16 * v); };
  struct Pixel {
    int x, y, u, v;
  };
  const struct Case {
    const char* what;
    std::array<ScreenPoint, 3> p;
    std::array<TexturePoint, 3> t;
    std::vector<Pixel> pixels;
  } cases[] = {
      {"one to one, flat top",
       {{{0, 0}, {3, 0}, {0, 3}}},
       {{{0, 0}, {3, 0}, {0, 3}}},
       {{0, 0, 0, 0}, {1, 0, 1, 0}, {2, 0, 2, 0}, {3, 0, 3, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}, {2, 1, 2, 1},
        {0, 2, 0, 2}, {1, 2, 1, 2}, {0, 3, 0, 3}}},
      {"half size: u and v move by whole texels with their error terms",
       {{{0, 0}, {4, 0}, {0, 4}}},
       {{{0, 0}, {2, 0}, {0, 2}}},
       {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 1, 0}, {3, 0, 1, 0}, {4, 0, 2, 0}, {0, 1, 0, 0}, {1, 1, 0, 0},
        {2, 1, 1, 0}, {3, 1, 2, 0}, {0, 2, 0, 1}, {1, 2, 0, 1}, {2, 2, 1, 1}, {0, 3, 0, 1}, {1, 3, 1, 1},
        {0, 4, 0, 2}}},
      {"pointing right, given bottom first: the sort and both short edges",
       {{{0, 4}, {2, 2}, {0, 0}}},
       {{{0, 4}, {2, 2}, {0, 0}}},
       {{0, 0, 0, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}, {0, 2, 0, 2}, {1, 2, 1, 2}, {2, 2, 2, 2}, {0, 3, 0, 3},
        {1, 3, 1, 3}, {0, 4, 0, 4}}},
      {"mirrored texture: u steps down",
       {{{0, 0}, {2, 0}, {0, 2}}},
       {{{5, 0}, {3, 0}, {5, 2}}},
       {{0, 0, 5, 0}, {1, 0, 4, 0}, {2, 0, 3, 0}, {0, 1, 5, 1}, {1, 1, 4, 1}, {0, 2, 5, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const uint8_t offset : {0, 100}) {
      std::memset(vpc::MemAt(shared_, 0), 0xEE, mag::kScreenSize);
      // Moved to column 10, row 20, so that row and column ends show.
      std::array<ScreenPoint, 3> p = c.p;
      for (auto& q : p) q = {static_cast<int16_t>(q.x + 10), static_cast<int16_t>(q.y + 20)};
      mag::DrawTexturedTriangle(p, c.t, texture.data(), offset);
      std::vector<uint8_t> want(mag::kScreenSize, 0xEE);
      for (const Pixel& px : c.pixels)
        want[320 * (px.y + 20) + px.x + 10] = static_cast<uint8_t>(texel(px.u, px.v) + offset);
      const uint8_t* got = vpc::MemAt(shared_, 0);
      for (int i = 0; i < mag::kScreenSize; ++i)
        ASSERT_EQ(got[i], want[i]) << "x " << i % 320 - 10 << " y " << i / 320 - 20 << " offset " << int(offset);
    }
  }
}

// At time 0 the cube faces the viewer square on: only its front face
// (tile (2, 1)) shows, between the projected corners (22, 23) and (86, 77).
TEST_F(IntroTest, TheFirstFrameShowsThreeFrontFaces) {
  TiledTexture();
  EXPECT_EQ(mag::ProjectVertex(4).x, 86);  // (10, 10, -10): 54 + nearest(1600 / 50)
  EXPECT_EQ(mag::ProjectVertex(4).y, 77);  // 50 + nearest(1333.28 / 50)
  EXPECT_EQ(mag::ProjectVertex(0).x, 77);  // (10, 10, 10): 54 + nearest(22.86)
  EXPECT_EQ(mag::ProjectVertex(0).y, 69);
  mag::ComposeIntroFrame();
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      bool inside = false;
      for (int left : {22, 22 + 107, 22 + 213})
        inside |= x >= left && x <= left + 64 && y >= 23 && y <= 77;
      ASSERT_EQ(At(x, y), inside ? TileColour(2, 1) : 0) << x << "," << y;
    }
  }
}

// The three cubes are one drawing: the middle and right blocks are copies
// of the left one, at their own heights.
TEST_F(IntroTest, TheCubesAreCopiesOfTheLeftOne) {
  TiledTexture();
  mag::IntroFrame& f = Intro().frame;
  f.A = 40, f.B = 90, f.C = 17;
  f.time = 600;
  f.h1 = 25600;  // the outer cubes on the floor
  f.h2 = 10 * 256;
  f.s1 = f.s2 = 0;
  mag::ComposeIntroFrame();
  // After the step the drop made: the block at the left one's rows.
  const int r1 = f.h1 / 256, r2 = f.h2 / 256;
  int shown = 0;
  for (int r = 0; r < 100; ++r) {
    for (int c = 0; c < 107; ++c) {
      shown += At(c, r1 + r) != 0;
      ASSERT_EQ(At(107 + c, r2 + r), At(c, r1 + r)) << c << "," << r;
      ASSERT_EQ(At(213 + c, r1 + r), At(c, r1 + r)) << c << "," << r;
    }
  }
  EXPECT_GT(shown, 1500);
  // No letters at time 600: the rows above the outer cubes stay clear.
  for (int y = 0; y < r1; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_TRUE((x >= 107 && x < 215) || At(x, y) == 0) << x << "," << y;
}

// The caption with solid letters, so that a letter's box shows wherever it
// is drawn. The last is 60 wide here, so that it still shows at x = -48.
class Caption : public IntroTest {
 protected:
  void SetUp() override {
    IntroTest::SetUp();
    const int widths[16] = {28, 32, 40, 30, 34, 27, 44, 40, 28, 32, 26, 30, 26, 32, 32, 60};
    for (int k = 0; k < 16; ++k) {
      const uint8_t header[4] = {static_cast<uint8_t>(widths[k]), 0, 39, 0};
      letters_.insert(letters_.end(), header, header + 4);
      letters_.insert(letters_.end(), static_cast<size_t>(widths[k]) * 39, static_cast<uint8_t>(200 + k));
    }
    Intro().letters = letters_.data();
    mag::InitIntroTables();
    TiledTexture();
  }
  // The letters seen in the frame at time t.
  std::set<int> LettersAt(uint16_t t) {
    Intro().frame.time = t;
    mag::ComposeIntroFrame();
    std::set<int> seen;
    for (int i = 0; i < mag::kScreenSize; ++i)
      if (vpc::MemAt(shared_, 0)[i] >= 200) seen.insert(vpc::MemAt(shared_, 0)[i] - 199);
    return seen;
  }
  std::vector<uint8_t> letters_;
};

TEST_F(Caption, TheLineEntersAt38AndLeavesAfter462) {
  EXPECT_EQ(LettersAt(36), std::set<int>{});
  EXPECT_EQ(LettersAt(38), std::set<int>{1});
  // Letter 1 at column 319, on its bounce row.
  EXPECT_EQ(At(319, Intro().bounce[319 + 50]), 200);
  EXPECT_EQ(At(318, Intro().bounce[319 + 50]), 0);
  EXPECT_EQ(LettersAt(462), std::set<int>{16});  // at x = -48
  EXPECT_EQ(At(11, Intro().bounce[-48 + 50]), 215);
  EXPECT_EQ(At(12, Intro().bounce[-48 + 50]), 0);
  EXPECT_EQ(LettersAt(464), std::set<int>{});  // x = -52: off the table
  // Letter 6 at time 200: 164 + 395 - 400 = 159.
  LettersAt(200);
  EXPECT_EQ(At(159, Intro().bounce[159 + 50]), 205);
  EXPECT_NE(At(158, Intro().bounce[159 + 50]), 205);
}

// The drop, frame by frame from time 0.
TEST_F(IntroTest, TheCubesDropAt391AndTheMiddleOneKeepsBouncing) {
  mag::IntroFrame& f = Intro().frame;
  std::vector<uint16_t> h1, h2;
  for (f.time = 0; f.time < 6000; f.time += 2) {
    mag::AdvanceDrop();
    if (f.time <= 392) {
      ASSERT_EQ(f.h1, 0) << f.time;
      ASSERT_EQ(f.h2, 0) << f.time;
    }
    h1.push_back(f.h1);
    h2.push_back(f.h2);
  }
  // Time is even: 392 is the first frame at or past 391, where the speeds
  // start; the heights follow a frame later.
  EXPECT_EQ(h1[197], 32);
  // The middle cube rises to the same height after every bounce.
  std::vector<uint16_t> tops;
  for (size_t i = 200; i + 1 < h2.size(); ++i)
    if (h2[i] < h2[i - 1] && h2[i] <= h2[i + 1]) tops.push_back(h2[i]);
  ASSERT_GT(tops.size(), 5u);
  for (uint16_t t : tops) EXPECT_EQ(t, tops[0]);
  EXPECT_LT(tops[0], 3 * 256);
  EXPECT_EQ(*std::max_element(h2.begin(), h2.end()), 25600);
  // The outer ones bounce lower each time and settle on row 100.
  for (size_t i = h1.size() - 500; i < h1.size(); ++i) ASSERT_EQ(h1[i] / 256, 100) << i;
}

// Whole runs of the introduction over a test picture, on the 50 Hz tick.
class IntroRun : public IntroTest {
 protected:
  void SetUp() override {
    IntroTest::SetUp();
    mag::ReadCrtcPort();
    mag::InstallMusicTimer();
    mag::InstallTickHandler();
    mag::Run().fade.level = 2;
    mag::Run().fade.step = 0;
    // The picture: the tiles, colour 99 around them.
    std::vector<uint8_t> px(64000);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) px[320 * y + x] = x < 267 && y < 178 ? TileColour(x / 89, y / 89) : 99;
    gif_test::GifFile g;
    g.palette.assign(768, 255);
    g.lzw = gif_test::EncodeLzw(px, 8).data;
    const auto bytes = g.Bytes();
    std::ofstream(profile_.current_dir + "/INTRO.GIF", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const vpc::DosResult f = vpc::DosOpen("INTRO.GIF", vpc::OpenMode::kRead);
    ASSERT_TRUE(f.ok());
    mag::Run().archive.program_file_handle = f.value;
    mag::Run().archive.base = 0;
  }
  // Presses and releases Enter at a tick of the introduction's clock.
  static void KeyAtTick(int tick) {
    const int64_t at = vpc::Now() + static_cast<int64_t>(tick) * vpc::kNsPerSecond / 50;
    vpc::ScheduleEvent(at, [] { vpc::KeyDown(0x1C); });
    vpc::ScheduleEvent(at + 30 * vpc::kNsPerMs, [] { vpc::KeyUp(0x1C); });
  }
};

TEST_F(IntroRun, TheTextureIsTheTopLeftOfThePicture) {
  mag::SetGraphicsMode();
  mag::LoadIntroTexture();
  ASSERT_NE(Intro().texture, 0);
  const uint8_t* t = vpc::MemAt(Intro().texture, 0);
  for (int v = 0; v < 180; ++v)
    for (int u = 0; u < 270; ++u)
      ASSERT_EQ(t[270 * v + u], u < 267 && v < 178 ? TileColour(u / 89, v / 89) : 99) << u << "," << v;
  // Every triangle shows its whole tile.
  EXPECT_EQ(Intro().tex[0], (std::array<TexturePoint, 3>{{{0, 0}, {88, 0}, {88, 88}}}));
  EXPECT_EQ(Intro().tex[11], (std::array<TexturePoint, 3>{{{178, 89}, {266, 177}, {178, 177}}}));
}

TEST_F(IntroRun, EndsAt666OrOnAKeyOnceFadedIn) {
  const struct Case {
    const char* what;
    int key_tick;  // < 0: none
    int lo, hi;    // the last frame's time
  } cases[] = {
      // 31 ticks to fade in, 31 to fade out, two ticks a frame.
      {"no key: the fade out starts at 666", -1, 666 + 31, 666 + 36},
      {"a key in the fade in waits for its end", 10, 62, 72},
      {"a key at once, the same", 1, 62, 72},
      {"a key later ends it then", 200, 200 + 31, 200 + 38},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mag::Run().fade.level = 2;
    mag::Run().fade.step = 0;
    if (c.key_tick >= 0) KeyAtTick(c.key_tick);
    const int64_t start = vpc::Now();
    mag::RunIntro();
    const int end = Intro().frame.time;
    EXPECT_GE(end, c.lo);
    EXPECT_LE(end, c.hi);
    // Paced by the tick: a frame every two ticks, never faster.
    EXPECT_GE(vpc::Now() - start, static_cast<int64_t>(end) * vpc::kNsPerSecond / 50);
    EXPECT_EQ(Intro().frame.last_level, 2);
    EXPECT_EQ(mag::Run().fade.step, 0);
    EXPECT_FALSE(vpc::KeyPressed());  // the key was read and discarded
    EXPECT_EQ(vpc::PeekB(0x40, 0x49), 3);  // text mode again
    EXPECT_EQ(Intro().texture, 0);
  }
}

}  // namespace

namespace {

// Takes every free block of DOS memory.
void ExhaustMemory() {
  while (vpc::DosLargestFree() > 0) vpc::DosAlloc(vpc::DosLargestFree());
}

TEST_F(IntroRun, FailuresEndTheProgramButABadPictureDoesNot) {
  // A picture the decoder cannot read: the show goes on over the screen.
  {
    std::ofstream(profile_.current_dir + "/JUNK.GIF", std::ios::binary) << std::string(300, 'x');
    const vpc::DosResult f = vpc::DosOpen("JUNK.GIF", vpc::OpenMode::kRead);
    ASSERT_TRUE(f.ok());
    mag::Run().archive.program_file_handle = f.value;
    KeyAtTick(40);
    EXPECT_EQ(Ends([] { mag::RunIntro(); }), -1);
    EXPECT_LT(Intro().frame.time, 120);
  }
  // The seek before the archive's start fails.
  mag::Run().archive.base = -100;
  EXPECT_EQ(Ends([] { mag::RunIntro(); }), 1);
  // No memory for the texture.
  mag::Run().archive.base = 0;
  ExhaustMemory();
  EXPECT_EQ(Ends([] { mag::RunIntro(); }), 1);
}

}  // namespace
