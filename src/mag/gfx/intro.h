// The introduction: three rotating cubes textured with tiles of the intro
// picture, the caption rolling in along the bottom, the cubes dropping at
// the end; mode 13h, paced by the 50 Hz tick counter.
#pragma once
#include <array>
#include <cstdint>

namespace mag {

// The texture: the top-left 270 x 180 pixels of the intro picture.
inline constexpr int kTextureWidth = 270;
inline constexpr int kTextureHeight = 180;
inline constexpr uint16_t kTextureSize = kTextureWidth * kTextureHeight;
inline constexpr int kTileSize = 89;
inline constexpr int kCaptionLetters = 16;
inline constexpr int kLetterHeight = 39;
// Bounce table rows: x = -50 .. 319.
inline constexpr int kBounceFirstX = -50;
inline constexpr int kBounceRows = 370;

struct TexturePoint {
  int16_t u = 0, v = 0;
  bool operator==(const TexturePoint&) const = default;
};
struct ScreenPoint {
  int16_t x = 0, y = 0;
};

// One frame's moving parts.
struct IntroFrame {
  uint8_t A = 0, B = 0, C = 0;  // rotation angles, 1/255 of a turn
  uint8_t pulse_index = 0;
  uint16_t time = 0;             // ticks
  uint16_t h1 = 0, h2 = 0;       // drop of the outer and the middle cube, 1/256 pixel
  int16_t s1 = 0, s2 = 0;        // their speeds
  uint8_t last_level = 0;        // fade level applied last
};

struct IntroState {
  // Built once at start-up: the trigonometric tables, in the precision of
  // a 6-byte real, and where each caption letter starts on the line.
  std::array<double, 256> cos_table{}, sin_table{};
  std::array<int16_t, kCaptionLetters> letter_x{};
  // The caption's sixteen SpriteImage records one after another; nullptr
  // for the compiled-in ones.
  const uint8_t* letters = nullptr;
  // Built at the start of the introduction.
  std::array<uint8_t, 256> pulse{};
  std::array<int16_t, kBounceRows> bounce{};  // row of a letter at x, index x + 50
  uint16_t texture = 0;                        // segment of the texture, 0 when none
  std::array<std::array<TexturePoint, 3>, 12> tex{};
  IntroFrame frame;
};
IntroState& Intro();  // the run's

// Rounds to the 40-bit significand of a 6-byte real, halves away from zero.
double Real6(double v);
// Rounds to the nearest integer, halves away from zero.
int16_t Nearest(double v);

// The palette of the introduction.
std::array<uint8_t, 768> IntroPalette();

void InitIntroTables();
void BuildPulseTable();
void BuildBounceTable();
// Sets every triangle's texture points to the square lo..hi of its tile.
void SetTileWindows(int lo, int hi);
// The intro picture decoded onto the screen and its top-left 270 x 180
// pixels kept as the texture; every triangle showing its whole tile.
void LoadIntroTexture();
// Sets mode 13h, runs the introduction and sets text mode 3.
void RunIntro();

void RotatePoint(double& x, double& y, double& z, uint8_t a, uint8_t b, uint8_t c);
bool FaceVisible(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3);
// Affine, unclipped: the points must lie on the screen. Writes texel +
// colour offset into the shared buffer; texture is 270 bytes a row.
void DrawTexturedTriangle(const std::array<ScreenPoint, 3>& p, const std::array<TexturePoint, 3>& t,
                          const uint8_t* texture, uint8_t colour_offset);
// Where vertex k (0..7) of the cube lands in the current frame.
ScreenPoint ProjectVertex(int k);
// Steps 2 to 7 of a frame, into the shared buffer: the cubes, the drop,
// the copies of the left cube, the letters.
void ComposeIntroFrame();
// The frame's changes after it is shown: the drop's heights and speeds
// (from time 391), the pulse, the angles.
void AdvanceDrop();
void AdvancePulseAndAngles();

}  // namespace mag
