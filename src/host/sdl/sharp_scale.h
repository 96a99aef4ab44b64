// The window's picture in software: a frame scaled to the picture's size
// in one pass. The sharp look is nearest-neighbour up to the next whole
// multiple of the source and a linear step down from there to the final
// size; both are folded into one table of source indices and weights per
// column and per row, computed when the sizes change, so that a frame costs
// about a plain copy (two source rows blended where the output row falls
// between them, two columns likewise).
#pragma once
#include <cstdint>
#include <vector>

namespace host::sdl {

class SharpScale {
 public:
  // sharp: the two steps above; else nearest-neighbour only.
  void Configure(int src_w, int src_h, int dst_w, int dst_h, bool sharp);
  // src: src_w x src_h pixels 0x00RRGGBB; dst: dst_h rows of dst_w pixels,
  // dst_pitch bytes apart. Sizes as configured.
  void Scale(const uint32_t* src, uint32_t* dst, int dst_pitch);
  bool Matches(int src_w, int src_h, int dst_w, int dst_h, bool sharp) const {
    return src_w == src_w_ && src_h == src_h_ && dst_w == dst_w_ && dst_h == dst_h_ && sharp == sharp_;
  }

 private:
  // One output coordinate: the two source indices it lies between and the
  // weight of the second, 0..256.
  struct Tap {
    int a = 0, b = 0;
    uint32_t w = 0;
  };
  static std::vector<Tap> Taps(int src, int dst, bool sharp);
  // A source row scaled across into row_[slot].
  const uint32_t* Across(const uint32_t* src, int y, int slot);

  int src_w_ = 0, src_h_ = 0, dst_w_ = 0, dst_h_ = 0;
  bool sharp_ = false;
  bool identity_x_ = false, nearest_x_ = false;
  int repeat_x_ = 0;
  std::vector<Tap> cols_, rows_;
  std::vector<uint32_t> row_[2];
  int row_of_[2] = {-1, -1};  // the source row each slot holds
};

}  // namespace host::sdl
