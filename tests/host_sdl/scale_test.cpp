// The window's own one-pass scaler against SDL's two-step result it
// replaces (a nearest copy into a target at the whole multiple, then a
// linear copy to the final size, on SDL's software renderer), and against
// the frame itself where the scale is whole; and the choice of the
// renderer from the display's facts.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/sdl/renderer_choice.h"
#include "host/sdl/sharp_scale.h"

namespace {

using host::sdl::SharpScale;

// A frame with sharp edges everywhere: a cell pattern of text-like strokes
// in changing colours, so every row and column differs from the next.
std::vector<uint32_t> Pattern(int w, int h) {
  std::vector<uint32_t> p(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool ink = ((x * 7 + y * 3) % 11) < 4 || (x % 9 == 0) || (y % 16 == 15);
      const uint32_t fg = 0x00FFFFFFu - static_cast<uint32_t>((x / 9) * 0x030507 + (y / 16) * 0x0A0000);
      const uint32_t bg = static_cast<uint32_t>(((y / 16) % 4) * 0x000040 + ((x / 72) % 3) * 0x200000);
      p[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = ink ? (fg & 0xFFFFFF) : bg;
    }
  }
  return p;
}

std::vector<uint32_t> Ours(const std::vector<uint32_t>& src, int sw, int sh, int dw, int dh, bool sharp) {
  SharpScale s;
  s.Configure(sw, sh, dw, dh, sharp);
  std::vector<uint32_t> out(static_cast<size_t>(dw) * static_cast<size_t>(dh), 0xDEADBEEF);
  s.Scale(src.data(), out.data(), dw * 4);
  return out;
}

// SDL's software renderer drawing the picture the old way.
std::vector<uint32_t> Sdls(const std::vector<uint32_t>& src, int sw, int sh, int dw, int dh) {
  SDL_Surface* canvas = SDL_CreateRGBSurfaceWithFormat(0, dw, dh, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* r = SDL_CreateSoftwareRenderer(canvas);
  SDL_Texture* tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, sw, sh);
  SDL_SetTextureScaleMode(tex, SDL_ScaleModeNearest);
  SDL_UpdateTexture(tex, nullptr, src.data(), sw * 4);
  const int kx = (dw + sw - 1) / sw, ky = (dh + sh - 1) / sh;
  SDL_Texture* mid = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, kx * sw, ky * sh);
  SDL_SetTextureScaleMode(mid, SDL_ScaleModeLinear);
  SDL_SetRenderTarget(r, mid);
  SDL_RenderCopy(r, tex, nullptr, nullptr);
  SDL_SetRenderTarget(r, nullptr);
  SDL_RenderCopy(r, mid, nullptr, nullptr);
  SDL_RenderPresent(r);
  std::vector<uint32_t> out(static_cast<size_t>(dw) * static_cast<size_t>(dh));
  for (int y = 0; y < dh; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(canvas->pixels) + y * canvas->pitch);
    for (int x = 0; x < dw; ++x) out[static_cast<size_t>(y * dw + x)] = row[x] & 0xFFFFFF;
  }
  SDL_DestroyTexture(mid);
  SDL_DestroyTexture(tex);
  SDL_DestroyRenderer(r);
  SDL_FreeSurface(canvas);
  return out;
}

int ChannelDiff(uint32_t a, uint32_t b) {
  int d = 0;
  for (int s = 0; s < 24; s += 8) d = std::max(d, std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)));
  return d;
}

TEST(SharpScale, MatchesSdlsTwoStepSharpScaling) {
  // Text, mode 13h, the unchained mode and VESA, to the window sizes a
  // reader gets: 4:3 windows, a HiDPI one, a shrunk one, odd sizes.
  const struct {
    int sw, sh, dw, dh;
  } cases[] = {
      {720, 400, 720, 540},  {720, 400, 1440, 1080}, {720, 400, 1000, 750}, {720, 400, 2880, 2160},
      {320, 200, 720, 540},  {320, 200, 1024, 768},  {320, 240, 720, 540},  {640, 480, 1000, 750},
      {720, 400, 500, 375},  {720, 400, 721, 401},
  };
  for (const auto& c : cases) {
    const auto src = Pattern(c.sw, c.sh);
    const auto ours = Ours(src, c.sw, c.sh, c.dw, c.dh, true);
    const auto sdls = Sdls(src, c.sw, c.sh, c.dw, c.dh);
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, ChannelDiff(ours[i], sdls[i]));
    // The same picture up to how finely each renders a blend's position:
    // within 12 levels at a full-contrast edge is within a twentieth of a
    // pixel, where a pixel taken from the wrong place is off by up to 255.
    EXPECT_LE(worst, 12) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
  }
}

TEST(SharpScale, WholeMultiplesAreTheFramesOwnPixels) {
  // Integer scaling and the sizes the window opens at: every output pixel
  // is the source pixel under it, with either scaler.
  const struct {
    int sw, sh, kx, ky;
  } cases[] = {{720, 400, 1, 1}, {720, 400, 2, 3}, {320, 200, 2, 2}, {320, 200, 5, 6}, {320, 240, 1, 1}, {640, 480, 2, 2}};
  for (const auto& c : cases) {
    const auto src = Pattern(c.sw, c.sh);
    for (bool sharp : {true, false}) {
      const int dw = c.sw * c.kx, dh = c.sh * c.ky;
      const auto out = Ours(src, c.sw, c.sh, dw, dh, sharp);
      long wrong = 0;
      for (int y = 0; y < dh; ++y) {
        for (int x = 0; x < dw; ++x) {
          wrong += out[static_cast<size_t>(y * dw + x)] != src[static_cast<size_t>((y / c.ky) * c.sw + x / c.kx)];
        }
      }
      EXPECT_EQ(wrong, 0) << c.sw << "x" << c.sh << " at " << c.kx << "x" << c.ky << (sharp ? " sharp" : " nearest");
    }
  }
}

TEST(SharpScale, WritesOnlyThePictureAndFollowsChanges) {
  // Into a bigger surface: the pitch is kept, nothing beside the picture
  // is touched; a second frame through the same tables shows that frame.
  const int sw = 320, sh = 200, dw = 500, dh = 375, pitch_px = 640;
  auto a = Pattern(sw, sh);
  std::vector<uint32_t> b(a.size());
  std::transform(a.begin(), a.end(), b.begin(), [](uint32_t v) { return v ^ 0x00FFFFFFu; });
  SharpScale s;
  s.Configure(sw, sh, dw, dh, true);
  std::vector<uint32_t> surface(static_cast<size_t>(pitch_px) * (dh + 2), 0x12345678);
  uint32_t* at = surface.data() + pitch_px;  // one row down
  s.Scale(a.data(), at, pitch_px * 4);
  s.Scale(b.data(), at, pitch_px * 4);
  const auto want = Ours(b, sw, sh, dw, dh, true);
  for (int y = 0; y < dh + 2; ++y) {
    for (int x = 0; x < pitch_px; ++x) {
      const uint32_t got = surface[static_cast<size_t>(y * pitch_px + x)];
      const bool inside = y >= 1 && y <= dh && x < dw;
      const uint32_t expect = inside ? want[static_cast<size_t>((y - 1) * dw + x)] : 0x12345678u;
      ASSERT_EQ(got, expect) << x << "," << y;
    }
  }
}

TEST(RendererChoice, HardwareOnlyWhereAGpuDrawsTheWindow) {
  using host::sdl::DisplayFacts;
  const struct {
    const char* what;
    DisplayFacts facts;
    bool want;
  } cases[] = {
      {"X with a GPU and direct rendering", {"x11", true, true, true}, true},
      {"a virtual X server on a machine with a GPU", {"x11", true, false, true}, false},
      {"a virtual X server, no GPU", {"x11", false, false, true}, false},
      {"Wayland with a GPU", {"wayland", true, false, true}, true},
      {"Wayland without one", {"wayland", false, false, true}, false},
      {"SDL built without accelerated renderers", {"x11", true, true, false}, false},
      {"off-screen", {"offscreen", false, false, true}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(host::sdl::HardwareRendererLikely(c.facts), c.want) << c.what;
}

}  // namespace
