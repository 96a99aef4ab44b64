// Crafted GIF files for the decoder's tests: every header field, the LZW
// code stream and the sub-block layout under the test's control.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace gif_test {

// LZW codes with the widths a decoder reads them at: one entry added per
// code after the first following a clear, the width growing when the next
// free code reaches 2^width (at most 12 bits); no entries past 4,095.
class CodeWriter {
 public:
  explicit CodeWriter(int min_size) : m_(min_size) { Reset(); }
  void Put(int code) {
    acc_ |= static_cast<uint64_t>(code) << bits_;
    bits_ += size_;
    while (bits_ >= 8) {
      bytes.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
    if (code == (1 << m_)) {
      Reset();
      return;
    }
    if (fresh_) {
      fresh_ = false;
      return;
    }
    if (next_ < 4096) {
      ++next_;
      if (next_ >= (1 << size_) && size_ < 12) ++size_;
    }
  }
  void Flush() {
    if (bits_ > 0) bytes.push_back(static_cast<uint8_t>(acc_));
    acc_ = 0;
    bits_ = 0;
  }
  int NextFree() const { return next_; }
  int Size() const { return size_; }
  std::vector<uint8_t> bytes;

 private:
  void Reset() {
    size_ = m_ + 1;
    next_ = (1 << m_) + 2;
    fresh_ = true;
  }
  int m_;
  int size_ = 0, next_ = 0;
  bool fresh_ = true;
  uint64_t acc_ = 0;
  int bits_ = 0;
};

struct Encoded {
  std::vector<uint8_t> data;  // the LZW bytes, not yet in sub-blocks
  bool used_next_free = false;  // a code stood for the string being defined
  bool filled_table = false;    // codes went on after the table was full
};

// LZW-encodes pixels; with restart, a clear code follows a full table,
// without it the table stays full and codes stay 12 bits wide.
inline Encoded EncodeLzw(const std::vector<uint8_t>& pixels, int m, bool restart = true) {
  CodeWriter w(m);
  Encoded e;
  const int clear = 1 << m, end = clear + 1;
  std::map<std::pair<int, int>, int> table;
  int next = clear + 2;
  int last_added = -1;
  w.Put(clear);
  int cur = -1;
  auto emit = [&](int code) {
    if (code == last_added && code >= clear + 2) e.used_next_free = true;
    if (next >= 4096 && !restart) e.filled_table = true;
    w.Put(code);
  };
  for (uint8_t p : pixels) {
    if (cur < 0) {
      cur = p;
      continue;
    }
    auto it = table.find({cur, p});
    if (it != table.end()) {
      cur = it->second;
      continue;
    }
    emit(cur);
    last_added = -1;
    if (next < 4096) {
      table[{cur, p}] = next;
      last_added = next;
      ++next;
    } else if (restart) {
      w.Put(clear);
      table.clear();
      next = clear + 2;
    }
    cur = p;
  }
  if (cur >= 0) emit(cur);
  w.Put(end);
  w.Flush();
  e.data = std::move(w.bytes);
  return e;
}

struct GifFile {
  std::string signature = "GIF89a";
  uint16_t width = 320, height = 200;
  bool global_table = true;
  int colour_bits = 8;  // table of 2^colour_bits entries
  std::vector<uint8_t> palette;  // 8-bit RGB; missing entries are 0
  uint8_t image_flags = 0;       // 40h interlaced
  uint8_t min_code_size = 8;
  std::vector<uint8_t> lzw;      // the code stream
  int first_block = 255;         // size of the first sub-block (1..255)
  bool terminator = true;        // block terminator and trailer

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> o(signature.begin(), signature.end());
    auto word = [&](int v) {
      o.push_back(static_cast<uint8_t>(v));
      o.push_back(static_cast<uint8_t>(v >> 8));
    };
    word(width);
    word(height);
    o.push_back(static_cast<uint8_t>((global_table ? 0x80 : 0) | 0x70 | (colour_bits - 1)));
    o.push_back(0);
    o.push_back(0);
    if (global_table) {
      for (int i = 0; i < 3 * (1 << colour_bits); ++i) o.push_back(i < static_cast<int>(palette.size()) ? palette[i] : 0);
    }
    o.push_back(0x2C);
    word(0);
    word(0);
    word(width);
    word(height);
    o.push_back(image_flags);
    o.push_back(min_code_size);
    size_t at = 0;
    int block = first_block;
    while (at < lzw.size()) {
      const size_t n = std::min<size_t>(static_cast<size_t>(block), lzw.size() - at);
      o.push_back(static_cast<uint8_t>(n));
      o.insert(o.end(), lzw.begin() + static_cast<long>(at), lzw.begin() + static_cast<long>(at + n));
      at += n;
      block = 255;
    }
    if (terminator) {
      o.push_back(0);
      o.push_back(0x3B);
    }
    return o;
  }
  // Where the LZW data's first length byte lies.
  size_t DataStart() const { return 6 + 7 + (global_table ? 3u << colour_bits : 0) + 10 + 1; }
};

}  // namespace gif_test
