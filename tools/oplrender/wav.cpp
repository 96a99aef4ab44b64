/*
 * Streams samples into a WAV file through a buffer. The constructor writes a header with a data
 * size of zero to hold its 44 bytes; Close flushes the buffer, overwrites that header with the
 * real sizes and commits.
 */
#include "wav.h"

namespace oplrender {
namespace {

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// The first size leaves out the 8 bytes up to its own end, hence 36 plus the data: three samples
// give 42 here and 6 in the data chunk.
void Header(uint8_t* h, uint32_t rate, uint32_t data_bytes) {
  std::copy_n("RIFF", 4, h);
  Put32(h + 4, 36 + data_bytes);
  std::copy_n("WAVEfmt ", 8, h + 8);
  Put32(h + 16, 16);        // fmt chunk size
  Put16(h + 20, 1);         // PCM
  Put16(h + 22, 1);         // mono
  Put32(h + 24, rate);
  Put32(h + 28, rate * 2);  // bytes a second
  Put16(h + 32, 2);         // bytes a frame
  Put16(h + 34, 16);        // bits a sample
  std::copy_n("data", 4, h + 36);
  Put32(h + 40, data_bytes);
}

// Samples go out 64 KiB at a time.
constexpr size_t kBufBytes = 64 << 10;

}  // namespace

WavWriter::WavWriter(const std::string& path, uint32_t rate) : rate_(rate) {
  uint8_t h[44];
  Header(h, rate_, 0);
  if (out_.Open(path)) out_.Write(h, sizeof h);
  buf_.reserve(kBufBytes);
}

void WavWriter::Write(const int16_t* s, size_t n) {
  while (n > 0) {
    // A full buffer is emptied only when more samples come, which keeps k at least 1; Close
    // flushes the rest.
    if (buf_.size() == kBufBytes) Flush();
    const size_t k = std::min(n, (kBufBytes - buf_.size()) / 2);
    const size_t at = buf_.size();
    buf_.resize(at + 2 * k);
    for (size_t i = 0; i < k; ++i) Put16(buf_.data() + at + 2 * i, uint16_t(s[i]));
    samples_ += k;
    s += k;
    n -= k;
  }
}

void WavWriter::Flush() {
  if (!buf_.empty()) out_.Write(buf_.data(), buf_.size());
  buf_.clear();
}

bool WavWriter::Close() {
  Flush();
  // Past this limit the sizes would not fit the 32-bit header fields, so the file is given up.
  if (samples_ > kMaxWavSamples) {
    out_.Abort();
    return false;
  }
  uint8_t h[44];
  Header(h, rate_, static_cast<uint32_t>(samples_ * 2));
  return out_.WriteAt(0, h, sizeof h) && out_.Commit();
}

}  // namespace oplrender
