/*
 * Turns a sound file into signed 8-bit mono samples at the effects' rate. Channels are averaged,
 * the result is resampled if its rate differs, and the samples are then scaled and clamped.
 */
#include "sound.h"

#include <samplerate.h>
#include <sndfile.h>

#include <cmath>

#include "error.h"
#include "io/read_file.h"
#include "textart.h"

namespace mkissue {

std::vector<uint8_t> LoadEffect(const std::string& path, const std::string& shownAs) {
  SF_INFO info{};
  io::ReadResult r;
  const int fd = io::OpenRegular(path, kMaxSourceBytes, &r);
  if (fd < 0) Fail(shownAs, 0, r.too_big ? r.cause : "cannot be read (" + r.cause + ")");
  // SF_TRUE hands the descriptor over, so sf_close closes it too.
  SNDFILE* f = sf_open_fd(fd, SFM_READ, &info, /*close_desc=*/SF_TRUE);
  if (!f) Fail(shownAs, 0, std::string("is not a readable sound file (") + sf_strerror(nullptr) + ")");
  if (info.channels < 1 || info.samplerate < 1) {
    sf_close(f);
    Fail(shownAs, 0, "sound file has no channels or no sample rate");
  }
  // Read in blocks: the frame count in the header is the file's claim, not
  // what it holds.
  std::vector<float> mono;
  std::vector<float> block(size_t(4096) * size_t(info.channels));
  for (sf_count_t got; (got = sf_readf_float(f, block.data(), 4096)) > 0;) {
    for (size_t i = 0; i < size_t(got); ++i) {
      // Averaging keeps the mix within the channels' range: 0.5 and -0.1 give 0.2.
      float s = 0;
      for (int c = 0; c < info.channels; ++c) s += block[i * size_t(info.channels) + size_t(c)];
      mono.push_back(s / float(info.channels));
    }
  }
  sf_close(f);
  std::vector<float> out(mono);
  if (std::fabs(info.samplerate - kEffectRate) > 0.5 && !mono.empty()) {
    const double ratio = kEffectRate / info.samplerate;
    if (!src_is_valid_ratio(ratio))
      Fail(shownAs, 0, "sample rate " + std::to_string(info.samplerate) +
                           " Hz cannot be resampled to the effects' 11,111 Hz (at most 256 times up or down)");
    // The 16 extra samples leave room for rounding; the buffer is cut to the generated count
    // afterwards.
    out.assign(size_t(double(mono.size()) * ratio) + 16, 0.0f);
    SRC_DATA d{};
    d.data_in = mono.data();
    d.input_frames = long(mono.size());
    d.data_out = out.data();
    d.output_frames = long(out.size());
    d.src_ratio = ratio;
    if (int e = src_simple(&d, SRC_SINC_MEDIUM_QUALITY, 1); e != 0)
      Fail(shownAs, 0, std::string("cannot be resampled: ") + src_strerror(e));
    out.resize(size_t(d.output_frames_gen));
  }
  std::vector<uint8_t> bytes(out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    // Full scale 1.0 becomes 127. Louder peaks are clamped instead of wrapping: 1.2 gives 152,
    // stored as 127.
    long v = std::lround(out[i] * 127.0f);
    v = v < -128 ? -128 : v > 127 ? 127 : v;
    bytes[i] = uint8_t(int8_t(v));
  }
  // Catches an empty source, which skips resampling, as well as a resampling that yields nothing.
  if (bytes.empty()) Fail(shownAs, 0, "effect holds no samples (every effect must be longer than 0)");
  return bytes;
}

}  // namespace mkissue
