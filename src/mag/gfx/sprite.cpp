/*
 * Moves pixels between sprites and 320 x 200 screens. Grabbing, drawing and clearing share one
 * draw target, while the copy and overlay functions take their segments as arguments and reset
 * that target. A caller composing off-screen must therefore set it again after any of those before
 * drawing more. Clipping shortens the source and the destination together, so what remains visible
 * keeps its place.
 */
#include "mag/gfx/sprite.h"

#include <algorithm>
#include <cstring>

#include "mag/shell/run.h"
#include "vpc/memory.h"

namespace mag {
namespace {

uint8_t* Screen(uint16_t seg) { return vpc::MemAt(seg, 0); }

}  // namespace

SpriteState& Sprites() { return Run().sprites; }

uint16_t SpriteWidth(const uint8_t* sprite) { return static_cast<uint16_t>(sprite[0] | sprite[1] << 8); }
uint16_t SpriteHeight(const uint8_t* sprite) { return static_cast<uint16_t>(sprite[2] | sprite[3] << 8); }

void GrabSprite(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t* dest) {
  // Both corners are included: x1 = 0 and x2 = 319 give 320, stored low byte first as 64, 1.
  const auto w = static_cast<uint16_t>(x2 - x1 + 1), h = static_cast<uint16_t>(y2 - y1 + 1);
  dest[0] = static_cast<uint8_t>(w);
  dest[1] = static_cast<uint8_t>(w >> 8);
  dest[2] = static_cast<uint8_t>(h);
  dest[3] = static_cast<uint8_t>(h >> 8);
  uint8_t* out = dest + kSpriteHeaderSize;
  for (uint16_t r = 0; r < h; ++r) {
    // Offsets wrap inside the segment, as on the real machine.
    const auto row = static_cast<uint16_t>((y1 + r) * kScreenWidth + x1);
    for (uint16_t c = 0; c < w; ++c) *out++ = vpc::PeekB(Sprites().DrawTarget, static_cast<uint16_t>(row + c));
  }
}

void DrawSprite(int16_t x, int16_t y, const uint8_t* sprite, uint8_t mode) {
  if (mode != kSpriteOpaque && mode != kSpriteMasked && mode != kSpriteBehind) return;
  // Together with the skip tests below, this leaves rows and cols at least 1, so the cast to
  // size_t never sees a negative count.
  if (y >= kScreenHeight || x >= kScreenWidth) return;
  const int width = SpriteWidth(sprite), height = SpriteHeight(sprite);
  int skip_rows = 0, skip_cols = 0;
  if (y < 0) skip_rows = -y;
  if (skip_rows >= height) return;
  const int y0 = std::max<int>(y, 0);
  const int rows = std::min(height - skip_rows, kScreenHeight - y0);
  if (x < 0) skip_cols = -x;
  if (skip_cols >= width) return;
  const int x0 = std::max<int>(x, 0);
  const int cols = std::min(width - skip_cols, kScreenWidth - x0);
  // With x = -10 and width 50, skip_cols is 10, x0 is 0 and cols is 40. The source still advances
  // by the full width, which steps over the hidden columns.
  const uint8_t* src = sprite + kSpriteHeaderSize + static_cast<size_t>(skip_rows) * width + skip_cols;
  uint8_t* dst = Screen(Sprites().DrawTarget) + y0 * kScreenWidth + x0;
  for (int r = 0; r < rows; ++r, src += width, dst += kScreenWidth) {
    switch (mode) {
      case kSpriteOpaque: std::memcpy(dst, src, static_cast<size_t>(cols)); break;
      case kSpriteMasked:
        for (int c = 0; c < cols; ++c) {
          if (src[c] != 0) dst[c] = src[c];
        }
        break;
      // Only kSpriteBehind gets here, as other modes returned at the top. Nearer sprites must be
      // drawn first.
      default:
        for (int c = 0; c < cols; ++c) {
          if (dst[c] == 0) dst[c] = src[c];
        }
        break;
    }
  }
}

void CopyScreen(uint16_t source, uint16_t dest) {
  std::memmove(Screen(dest), Screen(source), kScreenSize);
  Sprites().DrawTarget = kVideoSegment;
}

void CopyRows(uint16_t source, uint16_t dest, int16_t first, int16_t last, int16_t dest_row) {
  Sprites().DrawTarget = kVideoSegment;
  int from = first, to = dest_row, count = last - first + 1;
  // Rows 0 to 9 sent to row -3 become rows 3 to 9 sent to row 0, so count drops from 10 to 7.
  if (to < 0) {
    from -= to;
    count += to;
    to = 0;
  }
  // Rows stay inside both screens: a block of 64,000 bytes has nothing
  // after row 199.
  if (from < 0) {
    count += from;
    to -= from;
    from = 0;
  }
  count = std::min({count, kScreenHeight - from, kScreenHeight - to});
  // A range wholly off either screen leaves count zero or negative; cast to size_t, a negative one
  // would become huge.
  if (count <= 0) return;
  std::memmove(Screen(dest) + to * kScreenWidth, Screen(source) + from * kScreenWidth,
               static_cast<size_t>(count) * kScreenWidth);
}

void OverlayRect(uint16_t source, uint16_t dest, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  // Done before the early return, so the target is reset even when the rectangle misses the
  // screen.
  Sprites().DrawTarget = kVideoSegment;
  if (x2 < 0 || y2 < 0 || x1 > kScreenWidth - 1 || y1 > kScreenHeight - 1) return;
  const int right = std::min<int>(x2, kScreenWidth - 1), bottom = std::min<int>(y2, kScreenHeight - 1);
  const int left = std::max<int>(x1, 0), top = std::max<int>(y1, 0);
  const uint8_t* src = Screen(source);
  uint8_t* dst = Screen(dest);
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      const uint8_t v = src[y * kScreenWidth + x];
      if (v != 0) dst[y * kScreenWidth + x] = v;
    }
  }
}

void ClearDrawTarget() { std::memset(Screen(Sprites().DrawTarget), 0, kScreenSize); }

}  // namespace mag
