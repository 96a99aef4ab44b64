// Drawing in 320 x 200 screens of a byte a pixel: the mode 13h screen at
// A000h or an off-screen copy of it in a 64,000-byte block. A screen is
// given by its segment; row y starts at byte 320 * y.
#pragma once
#include <cstdint>

namespace mag {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr uint16_t kScreenSize = kScreenWidth * kScreenHeight;
inline constexpr uint16_t kVideoSegment = 0xA000;

struct SpriteState {
  // Where GrabSprite, DrawSprite and ClearDrawTarget work.
  uint16_t DrawTarget = kVideoSegment;
};
SpriteState& Sprites();  // the run's

// A SpriteImage in its layout: 16-bit width, 16-bit height (little-endian),
// then width x height bytes, top row first. Colour 0 is transparent for
// the modes that skip it.
uint16_t SpriteWidth(const uint8_t* sprite);
uint16_t SpriteHeight(const uint8_t* sprite);
inline constexpr int kSpriteHeaderSize = 4;

enum SpriteMode : uint8_t {
  kSpriteOpaque = 0,   // every byte
  kSpriteMasked = 1,   // bytes other than 0
  kSpriteBehind = 3,   // only onto bytes that are still 0
};

// Stores the rectangle x1..x2, y1..y2 of the draw target into dest (room
// for the header and the pixels); no clipping.
void GrabSprite(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t* dest);
// Draws with the top-left corner at (x, y), clipped to the screen. A mode
// other than those above draws nothing.
void DrawSprite(int16_t x, int16_t y, const uint8_t* sprite, uint8_t mode);
// These three set the draw target back to A000h.
void CopyScreen(uint16_t source, uint16_t dest);
void CopyRows(uint16_t source, uint16_t dest, int16_t first, int16_t last, int16_t dest_row);
void OverlayRect(uint16_t source, uint16_t dest, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void ClearDrawTarget();

}  // namespace mag
