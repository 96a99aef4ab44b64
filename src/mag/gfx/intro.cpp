/*
 * Draws a textured, spinning cube three times across a mode 13h screen while caption letters
 * bounce past from the right. RunIntro takes the texture from a GIF in the archive, builds the
 * motion tables, and then composes each frame in the shared buffer before copying it to video
 * memory. All motion hangs on the IntroFrame in the run's state, paced by the fade's tick counter.
 * InitIntroTables must have run first, because the rotation and the caption read its tables.
 */
#include "mag/gfx/intro.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "intro_data.h"
#include "mag/gfx/gif.h"
#include "mag/gfx/sprite.h"
#include "mag/screen/fade.h"
#include "mag/screen/text.h"
#include "mag/shell/archive.h"
#include "mag/shell/exitpath.h"
#include "mag/shell/issue.h"
#include "mag/shell/run.h"
#include "vpc/clock.h"
#include "vpc/keyboard.h"
#include "vpc/memory.h"

namespace mag {
namespace {

struct Vertex {
  int8_t x, y, z;
};
constexpr std::array<Vertex, 8> kCube = {{{10, 10, 10},
                                          {-10, 10, 10},
                                          {-10, -10, 10},
                                          {10, -10, 10},
                                          {10, 10, -10},
                                          {-10, 10, -10},
                                          {-10, -10, -10},
                                          {10, -10, -10}}};
struct Triangle {
  uint8_t p, q, r;  // vertices, from 0
  uint8_t c, row;   // tile
};
// Two neighbouring entries make one cube face: the even one takes corners 1, 2, 3 of the square
// and the odd one corners 1, 3, 4. SetTileWindows relies on that order, and FaceVisible on the
// winding.
constexpr std::array<Triangle, 12> kTriangles = {{{0, 1, 5, 0, 0},
                                                  {0, 5, 4, 0, 0},
                                                  {1, 2, 6, 1, 0},
                                                  {1, 6, 5, 1, 0},
                                                  {2, 3, 7, 2, 0},
                                                  {2, 7, 6, 2, 0},
                                                  {3, 0, 4, 0, 1},
                                                  {3, 4, 7, 0, 1},
                                                  {2, 1, 0, 1, 1},
                                                  {2, 0, 3, 1, 1},
                                                  {4, 5, 6, 2, 1},
                                                  {4, 6, 7, 2, 1}}};

constexpr int kBlockWidth = 108, kBlockHeight = 100;
// Heights are in 1/256 pixel. A block of 100 rows resting at row 100 just reaches the bottom of
// the 200-row screen.
constexpr uint16_t kFloor = 25600;  // 100 pixels
constexpr int16_t kGravity = 32;
constexpr uint16_t kFallTime = 391, kEndTime = 666;
constexpr int kRampFirst = 128, kRampLast = 230;

uint16_t SharedSegment() { return Run().archive.shared_buffer_segment; }

// The sprites lie end to end, each a header and its pixels, so letter k is found by stepping over
// the k before it. The built-in set serves when none was loaded.
const uint8_t* Letter(int k) {
  const uint8_t* p = Intro().letters ? Intro().letters : introdata::kLetters;
  for (int i = 0; i < k; ++i) p += kSpriteHeaderSize + SpriteWidth(p) * SpriteHeight(p);
  return p;
}

// One coordinate of an edge or a span moving from a to b in n steps, by
// whole units with an error term.
struct Stepper {
  // After n calls of Next the value is exactly b: from 0 to 5 in 3 steps it gives 1, 3, 5. With n
  // = 0 the value stays at a, and the n > 0 test keeps the loop from running for ever.
  int value, step, delta, n, err = 0;
  Stepper(int a, int b, int steps) : value(a), step(b >= a ? 1 : -1), delta(b >= a ? b - a : a - b), n(steps) {}
  void Next() {
    err += delta;
    while (err >= n && n > 0) {
      err -= n;
      value += step;
    }
  }
};

struct EdgePoint {
  int x, u, v;
};

// Walks an edge from a to b, one scan line a call.
struct Edge {
  Stepper x, u, v;
  Edge(const ScreenPoint& a, const TexturePoint& ta, const ScreenPoint& b, const TexturePoint& tb)
      : x(a.x, b.x, b.y - a.y), u(ta.u, tb.u, b.y - a.y), v(ta.v, tb.v, b.y - a.y) {}
  EdgePoint Now() const { return {x.value, u.value, v.value}; }
  void Next() {
    x.Next();
    u.Next();
    v.Next();
  }
};

void FillSpan(uint8_t* row, EdgePoint l, EdgePoint r, const uint8_t* texture, uint8_t colour_offset) {
  // Both ends are drawn, so a span of equal ends still gives one pixel. Nothing is clipped here:
  // the points must already lie on the screen.
  if (l.x > r.x) std::swap(l, r);
  const int n = r.x - l.x;
  // u moves by a texel, v by a texture row.
  Stepper u(l.u, r.u, n), v(l.v, r.v, n);
  const uint8_t* texel = texture + l.v * kTextureWidth + l.u;
  int last_u = u.value, last_v = v.value;
  for (int x = l.x; x <= r.x; ++x) {
    texel += (u.value - last_u) + (v.value - last_v) * kTextureWidth;
    last_u = u.value;
    last_v = v.value;
    row[x] = static_cast<uint8_t>(*texel + colour_offset);
    u.Next();
    v.Next();
  }
}

// Level 64 must have been applied, not merely reached by the fade, before the intro may end.
bool FadeInComplete() { return Intro().frame.last_level == 64; }

}  // namespace

IntroState& Intro() { return Run().intro; }

// Reds, reds to yellow, yellow to white, white, the picture's warm greys
// from light to dark, black.
std::array<uint8_t, 768> IntroPalette() {
  std::array<uint8_t, 768> p{};
  const auto set = [&](int i, int r, int g, int b) {
    p[3 * i] = static_cast<uint8_t>(r);
    p[3 * i + 1] = static_cast<uint8_t>(g);
    p[3 * i + 2] = static_cast<uint8_t>(b);
  };
  for (int i = 0; i < 32; ++i) set(i, 2 * i + 1, 0, 0);
  for (int i = 32; i < 64; ++i) set(i, 63, 2 * (i - 32) + 1, 0);
  for (int i = 64; i < 96; ++i) set(i, 63, 63, 2 * (i - 64) + 1);
  for (int i = 96; i < 128; ++i) set(i, 63, 63, 63);
  constexpr int kLight[3] = {58, 49, 50}, kDark[3] = {2, 1, 1};
  // Halfway, at entry 179, t is 0.5 and the colour 30, 25, 26. Entries from 231 on keep the zeros
  // of the initialiser and are black.
  for (int i = kRampFirst; i <= kRampLast; ++i) {
    const double t = static_cast<double>(i - kRampFirst) / (kRampLast - kRampFirst);
    int c[3];
    for (int k = 0; k < 3; ++k) c[k] = Nearest(kLight[k] + (kDark[k] - kLight[k]) * t);
    set(i, c[0], c[1], c[2]);
  }
  return p;
}

// Rounds to 40 significant bits by scaling the mantissa to a whole number and back. Zero,
// infinities and NaN pass through unchanged.
double Real6(double v) {
  if (v == 0 || !std::isfinite(v)) return v;
  int e;
  const double m = std::frexp(v, &e);  // 0.5 <= |m| < 1
  return std::ldexp(std::round(std::ldexp(m, 40)), e - 40);
}

// Halves go away from zero: 25.5 gives 26 and -2.5 gives -3. The result must fit 16 bits.
int16_t Nearest(double v) { return static_cast<int16_t>(std::round(v)); }

void InitIntroTables() {
  IntroState& s = Intro();
  for (int i = 0; i < 256; ++i) {
    // Dividing by 255 makes entry 255 a full turn, the same angle as entry 0, so a byte angle
    // wraps with one doubled position.
    const double angle = i * 2 * std::numbers::pi / 255;
    s.cos_table[i] = Real6(std::cos(angle));
    s.sin_table[i] = Real6(std::sin(angle));
  }
  int x = 0;
  for (int k = 0; k < kCaptionLetters; ++k) {
    s.letter_x[k] = static_cast<int16_t>(x);
    x += SpriteWidth(Letter(k));
  }
}

// Two full sine waves over the table, with values from 2 to 42.
void BuildPulseTable() {
  for (int i = 0; i < 256; ++i)
    Intro().pulse[i] = static_cast<uint8_t>(22 + Nearest(20 * std::sin(4 * std::numbers::pi * i / 255)));
}

// The height h is in 1/256 pixel above row 161. The first step gives 20476, or 79 whole pixels,
// hence row 82 at column 319; later steps fill the columns to the left, the way the letters
// travel. Each landing turns the speed round and keeps three quarters of it.
void BuildBounceTable() {
  int16_t h = 20480, v = -4;
  for (int k = 0; k < kBounceRows; ++k) {
    h = static_cast<int16_t>(h + v);
    if (h < 0) {
      h = 0;
      v = static_cast<int16_t>(-3 * v / 4);
    } else {
      v = static_cast<int16_t>(v - 4);
    }
    Intro().bounce[319 - k - kBounceFirstX] = static_cast<int16_t>(161 - h / 256);
  }
}

void SetTileWindows(int lo, int hi) {
  for (int t = 0; t < 12; ++t) {
    const int u0 = kTileSize * kTriangles[t].c, v0 = kTileSize * kTriangles[t].row;
    const auto P = [&](int du, int dv) {
      return TexturePoint{static_cast<int16_t>(u0 + du), static_cast<int16_t>(v0 + dv)};
    };
    if (t % 2 == 0)
      Intro().tex[t] = {P(lo, lo), P(hi, lo), P(hi, hi)};
    else
      Intro().tex[t] = {P(lo, lo), P(hi, hi), P(lo, hi)};
  }
}

// Turns by b in the x-z plane, then by c in x-y, then by a in y-z. Every product and sum is
// rounded by itself, so regrouping the terms can change the last bits. x is stored before y
// because it still needs the old y.
void RotatePoint(double& x, double& y, double& z, uint8_t a, uint8_t b, uint8_t c) {
  const auto& cs = Intro().cos_table;
  const auto& sn = Intro().sin_table;
  const auto M = [](double p, double q) { return Real6(p * q); };
  const auto S = [](double p, double q) { return Real6(p - q); };
  const auto A = [](double p, double q) { return Real6(p + q); };
  const double t1 = S(M(x, cs[b]), M(z, sn[b]));
  const double t2 = S(M(y, cs[c]), M(t1, sn[c]));
  const double t3 = A(M(z, cs[b]), M(x, sn[b]));
  x = A(M(t1, cs[c]), M(y, sn[c]));
  y = A(M(t2, cs[a]), M(t3, sn[a]));
  z = S(M(t3, cs[a]), M(t2, sn[a]));
}

// The sign of the cross product tells the winding: (0,0), (10,0), (0,10) gives 100, clockwise on
// the screen and visible. A triangle of no area counts as visible too. Corners within a 108 x 100
// block keep the 16-bit products from wrapping.
bool FaceVisible(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3) {
  const auto d = [](int16_t p, int16_t q) { return static_cast<int16_t>(p - q); };
  const auto m = [](int16_t p, int16_t q) { return static_cast<int16_t>(p * q); };
  return static_cast<int16_t>(m(d(x2, x1), d(y3, y1)) - m(d(x3, x1), d(y2, y1))) >= 0;
}

void DrawTexturedTriangle(const std::array<ScreenPoint, 3>& points, const std::array<TexturePoint, 3>& tex,
                          const uint8_t* texture, uint8_t colour_offset) {
  std::array<ScreenPoint, 3> p = points;
  std::array<TexturePoint, 3> t = tex;
  const auto order = [&](int i, int j) {
    if (p[i].y > p[j].y) {
      std::swap(p[i], p[j]);
      std::swap(t[i], t[j]);
    }
  };
  // Three compare-and-swaps sort the corners from top to bottom, each taking its texture point
  // along. The long edge then runs the full height, opposite the two short ones.
  order(0, 1);
  order(1, 2);
  order(0, 1);
  uint8_t* screen = vpc::MemAt(SharedSegment(), 0);
  Edge along(p[0], t[0], p[2], t[2]);
  Edge upper(p[0], t[0], p[1], t[1]);
  Edge lower(p[1], t[1], p[2], t[2]);
  for (int y = p[0].y; y <= p[2].y; ++y) {
    // The middle corner's row belongs to the lower edge. With a flat top the upper edge is
    // therefore never used, and with a flat bottom the lower one stands still at the middle
    // corner.
    Edge& side = y < p[1].y ? upper : lower;
    FillSpan(screen + y * kScreenWidth, along.Now(), side.Now(), texture, colour_offset);
    along.Next();
    side.Next();
  }
}

ScreenPoint ProjectVertex(int k) {
  const IntroFrame& f = Intro().frame;
  double x = kCube[k].x, y = kCube[k].y, z = kCube[k].z;
  RotatePoint(x, y, z, f.A, f.B, f.C);
  // A corner is at most 17.4 from the cube's centre, so the depth stays above 42: the division is
  // never near zero, and the cube keeps within its 108 x 100 block.
  z = Real6(z + 60);
  const double sx = Real6(Real6(160 * x) / z);
  const double sy = Real6(Real6(Real6(y * 160) * Real6(0.8333)) / z);
  return {static_cast<int16_t>(54 + Nearest(sx)), static_cast<int16_t>(50 + Nearest(sy) + f.h1 / 256)};
}

void AdvanceDrop() {
  IntroFrame& f = Intro().frame;
  if (f.time < kFallTime) return;
  f.h1 = static_cast<uint16_t>(f.h1 + f.s1);
  f.h2 = static_cast<uint16_t>(f.h2 + f.s2);
  // The first height loses a quarter of its speed at the floor, while the second is thrown back at
  // full speed. A speed of 400 becomes -300 or -400, and gravity then adds 32.
  if (f.h1 > kFloor) {
    f.h1 = kFloor;
    f.s1 = static_cast<int16_t>(-3 * f.s1 / 4);
  }
  if (f.h2 > kFloor) {
    f.h2 = kFloor;
    f.s2 = static_cast<int16_t>(-f.s2);
  }
  f.s1 = static_cast<int16_t>(f.s1 + kGravity);
  f.s2 = static_cast<int16_t>(f.s2 + kGravity);
}

void ComposeIntroFrame() {
  IntroState& s = Intro();
  IntroFrame& f = s.frame;
  std::array<ScreenPoint, 8> screen;
  for (int k = 0; k < 8; ++k) screen[k] = ProjectVertex(k);
  Sprites().DrawTarget = SharedSegment();
  ClearDrawTarget();
  const uint8_t* texture = vpc::MemAt(s.texture, 0);
  for (int t = 0; t < 12; ++t) {
    const ScreenPoint &p = screen[kTriangles[t].p], &q = screen[kTriangles[t].q], &r = screen[kTriangles[t].r];
    if (FaceVisible(p.x, p.y, q.x, q.y, r.x, r.y)) DrawTexturedTriangle({p, q, r}, s.tex[t], texture, 0);
  }
  AdvanceDrop();
  // The left cube's block, to the middle at its own height and to the
  // right at the left one's. Offsets stay inside the 64 KB segment.
  uint8_t* buffer = vpc::MemAt(SharedSegment(), 0);
  // Neighbouring blocks share a column, and the right one's last column falls into the next row's
  // first. The cube leaves the block's edge columns empty, so only background meets there.
  const auto copy_block = [&](int dest_col, int dest_row) {
    const int src_row = f.h1 / 256;
    for (int r = 0; r < kBlockHeight; ++r)
      for (int c = 0; c < kBlockWidth; ++c)
        buffer[static_cast<uint16_t>((dest_row + r) * kScreenWidth + dest_col + c)] =
            buffer[static_cast<uint16_t>((src_row + r) * kScreenWidth + c)];
  };
  copy_block(107, f.h2 / 256);
  copy_block(213, f.h1 / 256);
  for (int k = 0; k < kCaptionLetters; ++k) {
    // Time grows by 2 a frame, so letters move 4 pixels left; the first appears at column 319 when
    // time is 38. Columns without a bounce entry are skipped.
    const int x = s.letter_x[k] + 395 - 2 * f.time;
    if (x >= kBounceFirstX && x < kScreenWidth)
      DrawSprite(static_cast<int16_t>(x), s.bounce[x - kBounceFirstX], Letter(k), kSpriteOpaque);
  }
}

void AdvancePulseAndAngles() {
  IntroState& s = Intro();
  IntroFrame& f = s.frame;
  f.pulse_index = static_cast<uint8_t>(f.pulse_index + 2);
  const int X = s.pulse[f.pulse_index];
  // The tile window breathes around texel 45, from 43..47 to 3..87, which zooms the texture. Index
  // and angles are bytes and wrap by themselves.
  SetTileWindows(45 - X, 45 + X);
  f.A = static_cast<uint8_t>(f.A + 2);
  f.B = static_cast<uint8_t>(f.B + 4);
  f.C = static_cast<uint8_t>(f.C + 4);
}

void LoadIntroTexture() {
  IntroState& s = Intro();
  // The GIF is decoded straight onto the screen, so the palette is kept black to hide it. The
  // shared buffer is the decoder's work area and later the frame buffer, hence the texture's own
  // memory, which RunIntro frees.
  BlackPalette();
  SeekArchive(IntroData);
  DecodeGif(Run().archive.program_file_handle, {SharedSegment(), 0}, kPaletteBlack);
  s.texture = vpc::DosAlloc((kTextureSize + 15) / 16);
  if (s.texture == 0) Halt(1);
  uint8_t* texture = vpc::MemAt(s.texture, 0);
  const uint8_t* screen = vpc::MemAt(kVideoSegment, 0);
  for (int y = 0; y < kTextureHeight; ++y)
    std::memcpy(texture + y * kTextureWidth, screen + y * kScreenWidth, kTextureWidth);
  SetTileWindows(0, kTileSize - 1);
}

void RunIntro() {
  IntroState& s = Intro();
  FadeState& fade = Run().fade;
  SetGraphicsMode();
  LoadIntroTexture();
  BuildPulseTable();
  BuildBounceTable();
  fade.base_palette = IntroPalette();
  fade.step = 2;
  fade.tick_counter = 0;
  s.frame = IntroFrame{};
  IntroFrame& f = s.frame;
  do {
    Sprites().DrawTarget = SharedSegment();
    if (fade.level != f.last_level) {
      f.last_level = fade.level;
      ApplyFade(f.last_level);
    }
    ComposeIntroFrame();
    CopyScreen(SharedSegment(), kVideoSegment);
    AdvancePulseAndAngles();
    while (static_cast<uint16_t>(fade.tick_counter - f.time) < 2) vpc::Hlt();
    // Time moves by exactly 2 however late the frame was, and the counter is set back to it: with
    // time 100 and counter 105 both become 102. A slow machine slows the motion instead of
    // skipping frames.
    f.time = static_cast<uint16_t>(f.time + 2);
    fade.tick_counter = f.time;
    // Frames go on being drawn during the fade-out; the loop ends once the fade has stopped and
    // level 2 has been applied.
    if (FadeInComplete() && (vpc::KeyPressed() || f.time >= kEndTime)) fade.step = -2;
  } while (!(fade.step == 0 && f.last_level == 2));
  vpc::DosFree(s.texture);
  s.texture = 0;
  while (vpc::KeyPressed()) vpc::ReadKey();
  SetTextMode();
}

}  // namespace mag
