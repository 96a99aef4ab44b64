// The mini-game's art, compiled from the grids in data/game: the palette,
// the packed background, and the sprites as SpriteImage records (16-bit
// width, 16-bit height, then the pixels), one after another.
#pragma once
#include <cstddef>
#include <cstdint>

namespace gameart {

inline constexpr int kPlayerSpriteSize = 4 + 22 * 21;
inline constexpr int kButtonSpriteSize = 4 + 32 * 16;
inline constexpr int kTurtleSpriteSize = 4 + 24 * 15;
inline constexpr int kLogoSize = 4 + 202 * 21;

extern const uint8_t kPalette[768];  // 256 x (red, green, blue), 6-bit
extern const uint8_t kBackground[];  // the packed stream
extern const size_t kBackgroundSize;
extern const uint8_t kPlayerSprites[16 * kPlayerSpriteSize];
extern const uint8_t kButtonSprites[3 * kButtonSpriteSize];
extern const uint8_t kTurtleSprites[30 * kTurtleSpriteSize];
extern const uint8_t kLogo[kLogoSize];

}  // namespace gameart
