/*
 * Reads PNG and GIF pictures into palette images, cuts true-colour ones to at most 256 colours and
 * writes palette images out as GIF. LoadPicture picks the reader by file extension; a PNG with its
 * own palette keeps its colour numbers, other PNGs become RGB and go through Quantize. Both
 * readers refuse an unsupported size before they allocate pixel buffers, and a pixel beyond the
 * palette before they return. EncodeGif relies on that, since it uses colour numbers directly as
 * LZW codes. Its code widths must grow in step with those of DecodeGifFile, or the stream becomes
 * unreadable.
 */
#include "picture.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <unordered_map>

#include "error.h"
#include "io/read_file.h"
#include "textart.h"

namespace mkissue {
namespace {

// ---- PNG ----

IndexedImage LoadPng(const std::string& path, const std::string& shownAs) {
  io::ReadResult r;
  const int fd = io::OpenRegular(path, kMaxSourceBytes, &r);
  if (fd < 0) Fail(shownAs, 0, r.too_big ? r.cause : "cannot be read (" + r.cause + ")");
  // From here the stream owns the descriptor and closes it on every way out; if fdopen fails it
  // owns nothing, so fd is closed by hand.
  std::unique_ptr<FILE, int (*)(FILE*)> f(fdopen(fd, "rb"), std::fclose);
  if (!f) {
    close(fd);
    Fail(shownAs, 0, "cannot be read");
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // These are declared above setjmp so that an error jump out of libpng does not leap over their
  // construction and lose their memory.
  IndexedImage out;
  RgbImage rgb;
  std::vector<uint8_t> data;
  std::vector<png_bytep> rows;
  // libpng reports errors by jumping back here, so a damaged file found at any later read ends in
  // this branch.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    Fail(shownAs, 0, "is not a readable PNG file");
  }
  png_init_io(png, f.get());
  png_read_info(png, info);
  const int w = int(png_get_image_width(png, info));
  const int h = int(png_get_image_height(png, info));
  const int type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (!SupportedPictureSize(w, h)) {
    png_destroy_read_struct(&png, &info, nullptr);
    Fail(shownAs, 0, "picture of " + std::to_string(w) + "x" + std::to_string(h) +
                         ": must be 320x200, 320x240 or 640x480");
  }
  const bool palette = type == PNG_COLOR_TYPE_PALETTE;
  if (palette) {
    // Unpacks 1, 2 and 4-bit colour numbers to one byte per pixel, which the row copy below counts
    // on: a 640-pixel row at 1 bit grows from 80 to 640 bytes.
    if (depth < 8) png_set_packing(png);
  } else {
    // The steps in this branch bring every other colour type to 8-bit RGB, 3 bytes per pixel.
    // Transparency is dropped, not blended, so a transparent pixel shows its stored colour.
    if (depth == 16) png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
      if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
      png_set_gray_to_rgb(png);
    }
    if (type & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png), png_set_strip_alpha(png);
  }
  png_set_interlace_handling(png);
  // Must follow the transformations: it makes png_get_rowbytes report the converted row length,
  // from which the buffer is sized.
  png_read_update_info(png, info);
  const size_t stride = png_get_rowbytes(png, info);
  data.resize(stride * size_t(h));
  rows.resize(size_t(h));
  for (int y = 0; y < h; ++y) rows[size_t(y)] = data.data() + stride * size_t(y);
  png_read_image(png, rows.data());
  if (palette) {
    png_colorp pal = nullptr;
    int n = 0;
    png_get_PLTE(png, info, &pal, &n);
    out.width = w;
    out.height = h;
    out.indexed = true;
    // The palette belongs to libpng's structures, so it is copied before they are destroyed.
    for (int i = 0; i < n; ++i) out.palette.push_back({pal[i].red, pal[i].green, pal[i].blue});
    out.pixels.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
      std::copy_n(rows[size_t(y)], w, out.pixels.begin() + long(y) * w);
    png_destroy_read_struct(&png, &info, nullptr);
    // Checked after the libpng structures are released, because Fail does not come back here.
    for (uint8_t p : out.pixels)
      if (p >= out.palette.size()) Fail(shownAs, 0, "a pixel uses colour " + std::to_string(p) + " beyond the palette");
    return out;
  }
  rgb.width = w;
  rgb.height = h;
  rgb.rgb.resize(size_t(w) * size_t(h) * 3);
  for (int y = 0; y < h; ++y)
    std::copy_n(rows[size_t(y)], size_t(w) * 3, rgb.rgb.begin() + long(y) * w * 3);
  png_destroy_read_struct(&png, &info, nullptr);
  return Quantize(rgb);
}

// ---- GIF reading ----

struct GifReader {
  const std::vector<uint8_t>& b;
  const std::string& file;
  size_t pos = 0;
  uint8_t Byte() {
    // The one bounds check of the reader: skipping an extension may push pos past the end, and the
    // next Byte then refuses the file.
    if (pos >= b.size()) Fail(file, 0, "GIF file ends early");
    return b[pos++];
  }
  int Word() {
    // The low byte comes first, and two statements fix the reading order: 0x40 then 0x01 gives
    // 0x0140, 320.
    const int lo = Byte();
    return lo | (Byte() << 8);
  }
};

}  // namespace

// The largest size, 640x480, bounds a picture at 307,200 pixels.
bool SupportedPictureSize(int w, int h) {
  return (w == 320 && h == 200) || (w == 320 && h == 240) || (w == 640 && h == 480);
}

// Reads the header, skips extensions up to the first image, joins its data blocks, undoes the LZW
// coding and puts interlaced rows in order. Anything after the first image is ignored.
IndexedImage DecodeGifFile(const std::vector<uint8_t>& bytes, const std::string& file) {
  GifReader r{bytes, file};
  std::string sig;
  for (int i = 0; i < 6; ++i) sig += char(r.Byte());
  if (sig != "GIF87a" && sig != "GIF89a") Fail(file, 0, "is not a GIF file (signature)");
  // The logical screen size is skipped; the image's own width and height decide.
  r.Word();
  r.Word();
  const uint8_t packed = r.Byte();
  r.Byte();
  r.Byte();
  std::vector<std::array<uint8_t, 3>> global;
  if (packed & 0x80) {
    // The low three bits give the table size as a power of two: 7 means 2 << 7, 256 colours.
    const int n = 2 << (packed & 7);
    // Braces evaluate their elements from left to right, so the three reads arrive as red, green,
    // blue.
    for (int i = 0; i < n; ++i) global.push_back({r.Byte(), r.Byte(), r.Byte()});
  }
  for (;;) {
    const uint8_t t = r.Byte();
    if (t == 0x21) {  // extension: skip its sub-blocks
      r.Byte();
      for (uint8_t n; (n = r.Byte()) != 0;) r.pos += n;
      continue;
    }
    if (t == 0x3B) Fail(file, 0, "GIF file holds no image");
    if (t != 0x2C) Fail(file, 0, "GIF file has an unknown block");
    break;
  }
  // The image's position on the logical screen is ignored.
  r.Word();
  r.Word();
  IndexedImage img;
  img.width = r.Word();
  img.height = r.Word();
  const uint8_t ip = r.Byte();
  img.palette = global;
  // A local colour table replaces the global one entirely.
  if (ip & 0x80) {
    img.palette.clear();
    const int n = 2 << (ip & 7);
    for (int i = 0; i < n; ++i) img.palette.push_back({r.Byte(), r.Byte(), r.Byte()});
  }
  if (img.palette.empty()) Fail(file, 0, "GIF image has no colour table");
  if (!SupportedPictureSize(img.width, img.height))
    Fail(file, 0, "picture of " + std::to_string(img.width) + "x" + std::to_string(img.height) +
                      ": must be 320x200, 320x240 or 640x480");
  img.indexed = true;
  const int m = r.Byte();
  // Codes start at m + 1 bits and may not exceed 12, hence the limit of 11.
  if (m < 1 || m > 11) Fail(file, 0, "GIF image has an invalid LZW code size");
  std::vector<uint8_t> data;
  // The sub-blocks are joined first because a code may straddle two of them.
  for (uint8_t n; (n = r.Byte()) != 0;)
    for (int i = 0; i < n; ++i) data.push_back(r.Byte());

  const size_t total = size_t(img.width) * size_t(img.height);
  std::vector<uint8_t> px;
  px.reserve(total);
  // With m = 8 the colours are codes 0 to 255, clear is 256, end is 257, and the first free table
  // entry is 258.
  const int clear = 1 << m, end = clear + 1;
  std::vector<int> prefix(4096), suffix(4096);
  // A table entry is a shorter string's code plus one more colour; the prefix -1 marks a single
  // colour and ends the walk in emit.
  for (int i = 0; i < clear; ++i) prefix[size_t(i)] = -1, suffix[size_t(i)] = i;
  int size = m + 1, next = clear + 2, prev = -1;
  size_t bit = 0;
  std::vector<uint8_t> stack;
  // Walks the string from its last colour to its first, writes it out reversed and returns the
  // first colour, which the next table entry needs. Pixels beyond the picture's size are dropped.
  auto emit = [&](int code) {
    stack.clear();
    for (int c = code; c >= 0; c = prefix[size_t(c)]) stack.push_back(uint8_t(suffix[size_t(c)]));
    for (auto it = stack.rbegin(); it != stack.rend() && px.size() < total; ++it) px.push_back(*it);
    return int(stack.back());
  };
  while (px.size() < total) {
    if (bit + size_t(size) > data.size() * 8) break;
    int code = 0;
    // Codes are packed from the lowest bit of each byte upwards.
    for (int k = 0; k < size; ++k, ++bit) code |= ((data[bit / 8] >> (bit % 8)) & 1) << k;
    if (code == clear) {
      size = m + 1;
      next = clear + 2;
      prev = -1;
      continue;
    }
    if (code == end) break;
    // The first code after a clear must be a plain colour and adds no table entry, as there is no
    // previous string to extend.
    if (prev < 0) {
      if (code >= clear) Fail(file, 0, "GIF image data is damaged");
      emit(code);
      prev = code;
      continue;
    }
    int first;
    if (code < next) {
      first = emit(code);
      // With all 4096 entries in use the table stays as it is until a clear code; decoding goes on
      // with 12-bit codes.
      if (next < 4096) {
        prefix[size_t(next)] = prev;
        suffix[size_t(next)] = first;
        ++next;
      }
    } else if (code == next && next < 4096) {
      // The code names the entry about to be made, so its string is the previous one plus that
      // string's own first colour. With m = 8, codes 256, 5, 258 give 5, then 5 5: entry 258 is
      // built from prev = 5 before it is emitted.
      int c = prev;
      while (prefix[size_t(c)] >= 0) c = prefix[size_t(c)];
      prefix[size_t(next)] = prev;
      suffix[size_t(next)] = suffix[size_t(c)];
      ++next;
      emit(code);
    } else {
      Fail(file, 0, "GIF image data is damaged");
    }
    // The width grows as soon as the next free entry needs another bit: when next reaches 512,
    // codes go from 9 to 10 bits.
    if (next == (1 << size) && size < 12) ++size;
    prev = code;
  }
  if (px.size() < total) Fail(file, 0, "GIF image data ends before the last pixel");
  if (ip & 0x40) {  // interlaced: put the rows in order
    std::vector<uint8_t> out(total);
    size_t src = 0;
    // The four passes cover each row once; for 200 rows they hold 25, 25, 50 and 100.
    const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = start[pass]; y < img.height; y += step[pass], src += size_t(img.width))
        std::copy_n(px.begin() + long(src), img.width, out.begin() + long(y) * img.width);
    px = std::move(out);
  }
  for (uint8_t p : px)
    if (p >= img.palette.size()) Fail(file, 0, "a pixel uses colour " + std::to_string(p) + " beyond the palette");
  img.pixels = std::move(px);
  return img;
}

IndexedImage LoadPicture(const std::string& path, const std::string& shownAs) {
  // A path without a dot yields an empty extension, which the final Fail refuses. The contents are
  // not looked at to choose a reader.
  auto ext = path.substr(path.find_last_of('.') == std::string::npos ? path.size() : path.find_last_of('.'));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == ".png") return LoadPng(path, shownAs);
  if (ext == ".gif") return DecodeGifFile(ReadFileBytes(path, shownAs), shownAs);
  Fail(shownAs, 0, "a picture must be a .png or .gif file");
}

// ---- quantizing ----

IndexedImage Quantize(const RgbImage& img) {
  // First tries to keep the colours exactly; at the 257th distinct colour it gives up, builds a
  // palette by median cut and overwrites the pixels set so far.
  IndexedImage out;
  out.width = img.width;
  out.height = img.height;
  const size_t n = size_t(img.width) * size_t(img.height);
  out.pixels.resize(n);
  auto key = [&](size_t i) {
    return (uint32_t(img.rgb[3 * i]) << 16) | (uint32_t(img.rgb[3 * i + 1]) << 8) | img.rgb[3 * i + 2];
  };
  // At most 256 colours: each keeps its place in order of first use. One
  // pass with a hash table; a picture has up to 307,200 pixels.
  std::unordered_map<uint32_t, uint8_t> exact;
  exact.reserve(512);
  bool fits = true;
  for (size_t i = 0; i < n; ++i) {
    // The number is the map's size before insertion, so the first colour gets 0 and the 256th gets
    // 255. The 257th would wrap to 0, but the loop stops before using it.
    auto [it, added] = exact.try_emplace(key(i), uint8_t(exact.size() & 0xFF));
    if (added) {
      if (exact.size() > 256) {
        fits = false;
        break;
      }
      out.palette.push_back({img.rgb[3 * i], img.rgb[3 * i + 1], img.rgb[3 * i + 2]});
    }
    out.pixels[i] = it->second;
  }
  if (fits) {
    // A picture without pixels still gets one colour, as EncodeGif refuses an empty palette.
    if (out.palette.empty()) out.palette.push_back({0, 0, 0});
    return out;
  }
  // Median cut over the distinct colours, weighted by their counts.
  out.palette.clear();
  std::unordered_map<uint32_t, uint32_t> counts;
  counts.reserve(4096);
  for (size_t i = 0; i < n; ++i) ++counts[key(i)];
  std::vector<std::pair<uint32_t, uint32_t>> sorted(counts.begin(), counts.end());
  // A hash map's iteration order is unspecified; sorting by packed RGB value removes it from the
  // cut.
  std::sort(sorted.begin(), sorted.end());  // the cut starts from the colours in order
  struct Col { uint8_t c[3]; uint32_t w; };
  std::vector<Col> cols;
  cols.reserve(sorted.size());
  for (auto [k, w] : sorted) cols.push_back({{uint8_t(k >> 16), uint8_t(k >> 8), uint8_t(k)}, w});
  // Each box keeps the range of each channel over its colours, computed
  // once when the box is made.
  struct Box {
    // A box is the half-open range lo to hi of cols. The boxes always divide cols without gap or
    // overlap.
    size_t lo, hi;
    int range[3];
  };
  auto make = [&](size_t lo, size_t hi) {
    Box b{lo, hi, {0, 0, 0}};
    for (int ch = 0; ch < 3; ++ch) {
      uint8_t mn = 255, mx = 0;
      for (size_t i = lo; i < hi; ++i) mn = std::min(mn, cols[i].c[ch]), mx = std::max(mx, cols[i].c[ch]);
      b.range[ch] = int(mx) - int(mn);
    }
    return b;
  };
  std::vector<Box> boxes{make(0, cols.size())};
  // Each round splits the box with the widest single channel along that channel. On a tie the
  // strict comparison keeps the earlier box and channel.
  while (boxes.size() < 256) {
    int best = -1, bestCh = 0, bestRange = 0;
    for (size_t b = 0; b < boxes.size(); ++b) {
      if (boxes[b].hi - boxes[b].lo < 2) continue;
      for (int ch = 0; ch < 3; ++ch)
        if (int r = boxes[b].range[ch]; r > bestRange) best = int(b), bestCh = ch, bestRange = r;
    }
    if (best < 0) break;
    Box bx = boxes[size_t(best)];
    std::sort(cols.begin() + long(bx.lo), cols.begin() + long(bx.hi),
              [&](const Col& a, const Col& b) { return a.c[bestCh] < b.c[bestCh]; });
    uint64_t total = 0, acc = 0;
    for (size_t i = bx.lo; i < bx.hi; ++i) total += cols[i].w;
    // The cut falls where the running weight reaches half, but at least one colour stays on either
    // side. Weights 1, 1, 6 total 8: the sums 1 and 2 stay below half, so the loop ends with two
    // colours left and one right.
    size_t mid = bx.lo + 1;
    for (size_t i = bx.lo; i < bx.hi - 1; ++i) {
      acc += cols[i].w;
      mid = i + 1;
      if (acc * 2 >= total) break;
    }
    boxes[size_t(best)] = make(bx.lo, mid);
    boxes.push_back(make(mid, bx.hi));
  }
  for (const Box& b : boxes) {
    // No box is empty and each weight is at least 1, so w cannot be zero. The averages are rounded
    // down.
    uint64_t s[3] = {0, 0, 0}, w = 0;
    for (size_t i = b.lo; i < b.hi; ++i) {
      for (int ch = 0; ch < 3; ++ch) s[ch] += uint64_t(cols[i].c[ch]) * cols[i].w;
      w += cols[i].w;
    }
    out.palette.push_back({uint8_t(s[0] / w), uint8_t(s[1] / w), uint8_t(s[2] / w)});
  }
  // The nearest palette colour of each distinct colour (the lowest index
  // among equals): the palette in order of red, searched outwards from the
  // colour's red until red alone is farther than the best found.
  std::vector<int> byRed(out.palette.size());
  for (size_t p = 0; p < byRed.size(); ++p) byRed[p] = int(p);
  std::stable_sort(byRed.begin(), byRed.end(), [&](int a, int b) { return out.palette[size_t(a)][0] < out.palette[size_t(b)][0]; });
  // Remembers the answer for each distinct colour, so the search runs once per colour rather than
  // per pixel.
  std::unordered_map<uint32_t, uint8_t> nearest;
  nearest.reserve(cols.size());
  for (size_t i = 0; i < n; ++i) {
    const uint32_t k = key(i);
    auto it = nearest.find(k);
    if (it == nearest.end()) {
      const long c[3] = {long(k >> 16), long((k >> 8) & 0xFF), long(k & 0xFF)};
      int best = -1;
      long bestD = 0;
      auto consider = [&](int p) {
        const auto& q = out.palette[size_t(p)];
        long d = 0;
        for (int ch = 0; ch < 3; ++ch) {
          const long e = c[ch] - q[size_t(ch)];
          d += e * e;
        }
        if (best < 0 || d < bestD || (d == bestD && p < best)) bestD = d, best = p;
      };
      const auto start = std::lower_bound(byRed.begin(), byRed.end(), c[0],
                                          [&](int p, long red) { return long(out.palette[size_t(p)][0]) < red; });
      for (auto up = start; up != byRed.end(); ++up) {
        const long e = long(out.palette[size_t(*up)][0]) - c[0];
        // Red differences only grow in this direction. With a best distance of 25, a red 6 away
        // (36) ends the search, while one 5 away is still considered because it may tie with a
        // lower index.
        if (best >= 0 && e * e > bestD) break;
        consider(*up);
      }
      for (auto down = start; down != byRed.begin();) {
        --down;
        const long e = c[0] - long(out.palette[size_t(*down)][0]);
        if (best >= 0 && e * e > bestD) break;
        consider(*down);
      }
      it = nearest.emplace(k, uint8_t(best)).first;
    }
    out.pixels[i] = it->second;
  }
  return out;
}

// ---- GIF writing ----

std::vector<uint8_t> EncodeGif(const IndexedImage& img) {
  if (img.palette.empty() || img.palette.size() > 256) throw BuildError("a GIF palette holds 1 to 256 colours");
  // The smallest table that holds the palette: 5 colours need 3 bits, 256 need 8, and a single
  // colour still takes 1.
  int bits = 1;
  while ((1 << bits) < int(img.palette.size())) ++bits;
  std::vector<uint8_t> o = {'G', 'I', 'F', '8', '7', 'a'};
  auto word = [&](int v) {
    o.push_back(uint8_t(v & 0xFF));
    o.push_back(uint8_t(v >> 8));
  };
  word(img.width);
  word(img.height);
  // Announces a global table and gives its size as bits - 1; 256 colours make 0xF7.
  o.push_back(uint8_t(0x80 | ((bits - 1) << 4) | (bits - 1)));
  o.push_back(0);
  o.push_back(0);
  // The format allows only powers of two, so unused entries are filled with black.
  for (int i = 0; i < (1 << bits); ++i)
    for (int ch = 0; ch < 3; ++ch)
      o.push_back(i < int(img.palette.size()) ? img.palette[size_t(i)][size_t(ch)] : 0);
  o.push_back(0x2C);
  word(0);
  word(0);
  word(img.width);
  word(img.height);
  o.push_back(0);
  // GIF has no code size below 2, even for two colours.
  const int m = std::max(2, bits);
  o.push_back(uint8_t(m));

  std::vector<uint8_t> data;
  uint32_t acc = 0;
  int accBits = 0;
  const int clear = 1 << m, end = clear + 1;
  int size = m + 1, next = clear + 2;
  // Appends a code above the bits still waiting, lowest bit first as the decoder reads them. At
  // most 7 bits wait, so 12 more fit easily in acc.
  auto put = [&](int code) {
    acc |= uint32_t(code) << accBits;
    accBits += size;
    while (accBits >= 8) {
      data.push_back(uint8_t(acc & 0xFF));
      acc >>= 8;
      accBits -= 8;
    }
  };
  // The code width covers the largest code the decoder can meet next.
  auto widen = [&] {
    while (size < 12 && (1 << size) < next) ++size;
  };
  // One row per string code and one column per following colour; the entry is the longer string's
  // code, or -1 if there is none yet.
  std::vector<int> table(size_t(4096) * 256, -1);
  auto reset = [&] {
    std::fill(table.begin(), table.end(), -1);
    next = clear + 2;
    size = m + 1;
  };
  put(clear);
  reset();
  int cur = -1;
  for (uint8_t p : img.pixels) {
    if (cur < 0) {
      cur = p;
      continue;
    }
    // cur is the longest known string matching the pixels not yet written; it grows until the
    // table has no entry for the next pixel.
    const int t = table[size_t(cur) * 256 + p];
    if (t >= 0) {
      cur = t;
      continue;
    }
    put(cur);
    // The decoder makes this entry one code later, so its next lags by one. That is why widen
    // waits for next to pass 512, at 513, where the decoder widens at 512.
    table[size_t(cur) * 256 + p] = next++;
    if (next == 4096) {  // table full: start over
      widen();
      put(clear);
      reset();
      // Pixel p is in no written code yet, so it starts the first string after the clear.
      cur = p;
      continue;
    }
    widen();
    cur = p;
  }
  if (cur >= 0) put(cur);
  // The decoder adds one more entry on reading the last string; counting it here keeps the end
  // code at the width the decoder expects.
  ++next;
  widen();
  put(end);
  if (accBits > 0) data.push_back(uint8_t(acc & 0xFF));
  // A length byte allows at most 255 bytes per sub-block: 600 bytes go out as 255, 255 and 90. A
  // zero length ends the data.
  for (size_t i = 0; i < data.size(); i += 255) {
    const size_t n = std::min<size_t>(255, data.size() - i);
    o.push_back(uint8_t(n));
    o.insert(o.end(), data.begin() + long(i), data.begin() + long(i + n));
  }
  o.push_back(0);
  o.push_back(0x3B);
  return o;
}

}  // namespace mkissue
