#include "wav.h"

namespace oplrender {
namespace {

void Put32(std::ofstream& o, uint32_t v) {
  char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  o.write(b, 4);
}
void Put16(std::ofstream& o, uint16_t v) {
  char b[2] = {char(v), char(v >> 8)};
  o.write(b, 2);
}

void Header(std::ofstream& o, uint32_t rate, uint32_t data_bytes) {
  o.write("RIFF", 4);
  Put32(o, 36 + data_bytes);
  o.write("WAVEfmt ", 8);
  Put32(o, 16);        // fmt chunk size
  Put16(o, 1);         // PCM
  Put16(o, 1);         // mono
  Put32(o, rate);
  Put32(o, rate * 2);  // bytes a second
  Put16(o, 2);         // bytes a frame
  Put16(o, 16);        // bits a sample
  o.write("data", 4);
  Put32(o, data_bytes);
}

}  // namespace

WavWriter::WavWriter(const std::string& path, uint32_t rate)
    : out_(path, std::ios::binary | std::ios::trunc), rate_(rate) {
  if (out_) Header(out_, rate_, 0);
}

void WavWriter::Write(const int16_t* s, size_t n) {
  char buf[2 * 1024];
  while (n > 0) {
    size_t k = std::min<size_t>(n, 1024);
    for (size_t i = 0; i < k; ++i) {
      buf[2 * i] = static_cast<char>(s[i] & 0xFF);
      buf[2 * i + 1] = static_cast<char>((s[i] >> 8) & 0xFF);
    }
    out_.write(buf, static_cast<std::streamsize>(2 * k));
    samples_ += k;
    s += k;
    n -= k;
  }
}

bool WavWriter::Close() {
  if (!out_ || samples_ > kMaxWavSamples) return false;
  out_.seekp(0);
  Header(out_, rate_, static_cast<uint32_t>(samples_ * 2));
  out_.close();
  return !out_.fail();
}

}  // namespace oplrender
