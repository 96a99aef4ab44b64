#include "host/sdl/sharp_scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host::sdl {
namespace {

// x and y mixed, y weighing w / 256, each channel of 0x00RRGGBB rounded.
inline uint32_t Lerp(uint32_t x, uint32_t y, uint32_t w) {
  const uint32_t v = 256 - w;
  const uint32_t rb = (((x & 0xFF00FF) * v + (y & 0xFF00FF) * w + 0x800080) >> 8) & 0xFF00FF;
  const uint32_t g = (((x & 0x00FF00) * v + (y & 0x00FF00) * w + 0x008000) >> 8) & 0x00FF00;
  return rb | g;
}

// Two rows mixed byte by byte, as Lerp does each channel; sixteen bytes a
// step in 16-bit lanes where the processor has SSE2.
void Blend(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n, uint32_t w) {
  const auto wb = static_cast<uint16_t>(w), wa = static_cast<uint16_t>(256 - w);
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), va = _mm_set1_epi16(static_cast<short>(wa)),
                vb = _mm_set1_epi16(static_cast<short>(wb)), half = _mm_set1_epi16(128);
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    auto mix = [&](__m128i xs, __m128i ys) {
      return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(xs, va), _mm_mullo_epi16(ys, vb)), half), 8);
    };
    const __m128i lo = mix(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
    const __m128i hi = mix(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < n; ++i) out[i] = static_cast<uint8_t>((a[i] * wa + b[i] * wb + 128) >> 8);
}

}  // namespace

std::vector<SharpScale::Tap> SharpScale::Taps(int src, int dst, bool sharp) {
  std::vector<Tap> taps(static_cast<size_t>(dst));
  // The whole multiple the nearest step goes up to; without the sharp look
  // the nearest step goes straight to the final size.
  const int k = sharp ? std::max(1, (dst + src - 1) / src) : 1;
  const int mid = k * src;
  for (int j = 0; j < dst; ++j) {
    Tap& t = taps[static_cast<size_t>(j)];
    if (!sharp || mid == dst) {
      t.a = t.b = static_cast<int>((static_cast<int64_t>(2 * j + 1) * src) / (2 * static_cast<int64_t>(dst)));
      continue;
    }
    // The linear step: output pixel j's centre in the whole multiple's
    // pixels, between two of them.
    const double p = std::clamp((j + 0.5) * mid / dst - 0.5, 0.0, mid - 1.0);
    const int m0 = static_cast<int>(p);
    const int m1 = std::min(m0 + 1, mid - 1);
    t.a = m0 / k;
    t.b = m1 / k;
    t.w = t.a == t.b ? 0 : static_cast<uint32_t>(std::lround((p - m0) * 256));
    if (t.w == 256) t.a = t.b, t.w = 0;
    if (t.w == 0) t.b = t.a;
  }
  return taps;
}

void SharpScale::Configure(int src_w, int src_h, int dst_w, int dst_h, bool sharp) {
  src_w_ = src_w, src_h_ = src_h, dst_w_ = dst_w, dst_h_ = dst_h, sharp_ = sharp;
  cols_ = Taps(src_w, dst_w, sharp);
  rows_ = Taps(src_h, dst_h, sharp);
  // The common shapes across: the source as it is, each pixel a whole
  // number of times, nearest only.
  nearest_x_ = std::all_of(cols_.begin(), cols_.end(), [](const Tap& t) { return t.w == 0; });
  repeat_x_ = 0;
  if (nearest_x_ && dst_w % src_w == 0) {
    const int k = dst_w / src_w;
    bool whole = true;
    for (int x = 0; whole && x < dst_w; ++x) whole = cols_[static_cast<size_t>(x)].a == x / k;
    if (whole) repeat_x_ = k;
  }
  identity_x_ = repeat_x_ == 1;
  for (auto& r : row_) r.assign(static_cast<size_t>(dst_w), 0);
  row_of_[0] = row_of_[1] = -1;
}

const uint32_t* SharpScale::Across(const uint32_t* src, int y, int keep) {
  const uint32_t* in = src + static_cast<size_t>(y) * static_cast<size_t>(src_w_);
  if (identity_x_) return in;
  for (int s = 0; s < 2; ++s)
    if (row_of_[s] == y) return row_[s].data();
  // The slot not holding the other row the output row needs.
  const int slot = row_of_[0] == keep ? 1 : 0;
  uint32_t* out = row_[slot].data();
  if (repeat_x_) {  // each source pixel repeat_x_ times
    uint32_t* to = out;
    for (int x = 0; x < src_w_; ++x)
      for (int k = 0; k < repeat_x_; ++k) *to++ = in[x];
  } else if (nearest_x_) {
    for (int x = 0; x < dst_w_; ++x) out[x] = in[cols_[static_cast<size_t>(x)].a];
  } else {
    for (int x = 0; x < dst_w_; ++x) {
      const Tap& t = cols_[static_cast<size_t>(x)];
      out[x] = t.w ? Lerp(in[t.a], in[t.b], t.w) : in[t.a];
    }
  }
  row_of_[slot] = y;
  return out;
}

void SharpScale::Scale(const uint32_t* src, uint32_t* dst, int dst_pitch) {
  // A new frame: the rows held are the last frame's.
  row_of_[0] = row_of_[1] = -1;
  auto* line = reinterpret_cast<uint8_t*>(dst);
  for (int y = 0; y < dst_h_; ++y, line += dst_pitch) {
    auto* out = reinterpret_cast<uint32_t*>(line);
    const Tap& t = rows_[static_cast<size_t>(y)];
    const uint32_t* a = Across(src, t.a, t.b);
    if (!t.w) {
      std::memcpy(out, a, static_cast<size_t>(dst_w_) * 4);
      continue;
    }
    const uint32_t* b = Across(src, t.b, t.a);
    Blend(reinterpret_cast<const uint8_t*>(a), reinterpret_cast<const uint8_t*>(b), reinterpret_cast<uint8_t*>(out),
          static_cast<size_t>(dst_w_) * 4, t.w);
  }
}

}  // namespace host::sdl
