/*
 * Carries sound from the virtual PC's sources to the host. MixTo empties every source through
 * Feed, which resamples each channel into its track, then sums the output frames that are due and
 * drops them from the tracks. Positions are output frames since power-on: emitted_ is where the
 * mix ends and a track's first is the frame its oldest kept sample belongs to. The mixer takes no
 * lock, while the queue guards its ring with a mutex, so one thread can push as another pulls. The
 * WAV writer starts with a header whose sizes are zero and fills them in on Close.
 */
#include "host/audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/resampler.h"
#include "vpc/audio.h"

namespace host {

namespace {

// Whether n samples are all 0, without a branch a sample.
bool AllZero(const int16_t* v, size_t n) {
  // With n 0 the answer is true, so an empty pull counts as silence.
  int16_t any = 0;
  for (size_t i = 0; i < n; ++i) any |= v[i];
  return any == 0;
}

}  // namespace

// The constructor and destructor are defined here because the header only declares Resampler, and
// destroying a unique_ptr to it needs the full type.
AudioMixer::AudioMixer() = default;

// The reach is kHalfTaps + 1 source frames in nanoseconds, rounded up. At 8000 Hz a frame lasts
// 125000 ns, so more than 16 of them exceed kLagNs.
int64_t AudioMixer::LagFor(double rate) {
  if (rate <= 0) return kLagNs;
  const auto reach = static_cast<int64_t>(std::ceil((Resampler::kHalfTaps + 1) * 1e9 / rate));
  return std::max(kLagNs, reach);
}
AudioMixer::~AudioMixer() = default;

void AudioMixer::Feed(Track& tr, const int16_t* frames, size_t n) {
  const size_t ch = static_cast<size_t>(tr.channels);
  size_t from = 0;
  if (!tr.side[0]) {
    // In silence: skip to the first frame of sound, if any.
    if (AllZero(frames, n * ch)) {
      // Skipped frames are still counted, since this count places the sound when it returns.
      tr.pulled += static_cast<int64_t>(n);
      return;
    }
    while (from < n && std::all_of(frames + from * ch, frames + (from + 1) * ch, [](int16_t v) { return v == 0; })) {
      ++from;
    }
    // Fresh resamplers from here, their output 0 standing for the output
    // frame nearest this source frame.
    const int64_t start = tr.pulled + static_cast<int64_t>(from);
    for (size_t c = 0; c < ch; ++c) {
      tr.side[c] = std::make_unique<Resampler>(tr.rate, kAudioRate);
      tr.out[c].clear();
    }
    // Source frame 11025 at 22050 Hz, half a second in, becomes output frame 24000.
    tr.first = static_cast<int64_t>(std::llround(static_cast<double>(start) * kAudioRate / tr.rate));
    tr.silent = 0;
  }
  std::vector<int16_t> one;
  for (size_t c = 0; c < ch; ++c) {
    if (ch == 1) {
      tr.side[0]->Process(frames + from, n - from, tr.out[0]);
    } else {
      // A resampler takes a single channel, so stereo is pulled apart into a scratch buffer first.
      one.resize(n - from);
      for (size_t i = from; i < n; ++i) one[i - from] = frames[i * 2 + c];
      tr.side[c]->Process(one.data(), n - from, tr.out[c]);
    }
  }
  // The run of zero frames at the end.
  size_t zeros = 0;
  while (zeros < n - from && AllZero(frames + (n - 1 - zeros) * ch, ch)) ++zeros;
  // A chunk of nothing but zeros extends the run of the chunks before it: 100 and then 60 make
  // 160. After any sound the run counts only this chunk's tail.
  tr.silent = zeros == n - from ? tr.silent + static_cast<int64_t>(zeros) : static_cast<int64_t>(zeros);
  tr.pulled += static_cast<int64_t>(n);
  if (tr.silent >= kSilentFrames) {
    // Dropping the resamplers puts the track back in the silent state that the test of side[0]
    // looks for. What they have already made stays in out for the mix.
    for (auto& r : tr.side) r.reset();
  }
}

bool AudioMixer::MixTo(int64_t now_ns, std::vector<int16_t>& out, bool zeros) {
  const auto& sources = vpc::AudioSources();
  for (auto it = tracks_.begin(); it != tracks_.end();) {
    it = sources.count(it->first) ? std::next(it) : tracks_.erase(it);
  }
  // The lag has to be settled before the target is worked out from it.
  for (const auto& [id, src] : sources) lag_ns_ = std::max(lag_ns_, LagFor(src.rate));
  const int64_t t = now_ns - lag_ns_;
  // At 12 ms with a lag of 2 ms, the target is 10 ms * 48 = 480 frames.
  const int64_t target = t > 0 ? (t * kAudioRate) / 1000000000 : 0;
  // Pull everything the sources produced, even when no frame is due, so
  // that nothing piles up in the devices.
  int16_t chunk[2048];
  for (const auto& [id, src] : sources) {
    auto [it, fresh] = tracks_.try_emplace(id);
    Track& tr = it->second;
    if (fresh) {
      tr.rate = src.rate;
      tr.channels = src.channels == 2 ? 2 : 1;
      tr.silent = kSilentFrames;  // frame 0 of every source belongs to power-on
      // A source that appears late starts at its own frame number, so its sound lands at the right
      // time rather than at power-on.
      tr.pulled = src.start_frame;
    }
    const float level = vpc::AudioLevel(src.name);
    const size_t per = sizeof chunk / sizeof chunk[0] / static_cast<size_t>(tr.channels);
    for (;;) {
      const size_t n = src.pull(chunk, per, now_ns);
      // Scaling comes before Feed so that its silence test sees the result: a source at level 0
      // counts as silent.
      if (level != 1.0f && !AllZero(chunk, n * static_cast<size_t>(tr.channels))) {
        for (size_t i = 0; i < n * static_cast<size_t>(tr.channels); ++i) {
          chunk[i] = static_cast<int16_t>(std::lround(chunk[i] * level));
        }
      }
      Feed(tr, chunk, n);
      // A full chunk may mean that more is waiting; only a short one shows that the source is
      // empty.
      if (n < per) break;
    }
  }
  // Every source silent, nothing resampled left to play: zeros, as a block.
  const bool silent = std::all_of(tracks_.begin(), tracks_.end(), [](const auto& t) {
    return t.second.out[0].empty() && t.second.out[1].empty();
  });
  // The target can stand still or fall behind when the lag has just grown. Nothing is emitted
  // until it passes emitted_ again.
  if (target <= emitted_) return silent;
  const size_t count = static_cast<size_t>(target - emitted_);
  const size_t at = out.size();
  if (silent) {
    if (zeros) out.resize(at + count * 2, 0);
    emitted_ = target;
    return true;
  }
  // Sums are kept in 32 bits and clamped only at the end, so 30000 + 10000 - 15000 gives 25000 and
  // not a value bent by clamping halfway.
  std::vector<int32_t> acc(count * 2, 0);
  for (auto& [id, tr] : tracks_) {
    for (int c = 0; c < 2; ++c) {
      // A mono track feeds its one channel to both sides.
      const std::vector<int16_t>& side = tr.out[tr.channels == 2 ? c : 0];
      for (size_t k = 0; k < count; ++k) {
        const int64_t i = emitted_ + static_cast<int64_t>(k) - tr.first;
        // A source behind the mix gives silence for what it has not made.
        if (i >= 0 && i < static_cast<int64_t>(side.size())) acc[k * 2 + c] += side[static_cast<size_t>(i)];
      }
    }
    // Drop what the mix has passed (frames still to come for it are
    // dropped when they arrive, so the track stays in step).
    const int64_t n = std::min<int64_t>(std::max<int64_t>(0, target - tr.first), static_cast<int64_t>(tr.out[0].size()));
    for (int c = 0; c < tr.channels; ++c) tr.out[c].erase(tr.out[c].begin(), tr.out[c].begin() + n);
    tr.first += n;
  }
  out.resize(at + count * 2);
  for (size_t i = 0; i < count * 2; ++i) {
    out[at + i] = static_cast<int16_t>(std::clamp<int32_t>(acc[i], -32768, 32767));
  }
  emitted_ = target;
  return false;
}

void AudioQueue::Push(const int16_t* frames, size_t count) {
  // Before the first real push the ring has size 0, and the modulo below would divide by it.
  if (count == 0) return;
  std::lock_guard<std::mutex> lock(mu_);
  const size_t cap = ring_.size() / kAudioChannels;
  // The new ring has room for twice the frames needed, at least 4096, so growth is rare. On the
  // first push size_ is 0 and the copy loop, with its modulo by cap, does not run.
  if (size_ + count > cap) {
    // Grow, keeping the order.
    std::vector<int16_t> bigger(std::max<size_t>((size_ + count) * 2, 4096) * kAudioChannels);
    for (size_t i = 0; i < size_; ++i) {
      const size_t from = (head_ + i) % cap;
      bigger[i * 2] = ring_[from * 2];
      bigger[i * 2 + 1] = ring_[from * 2 + 1];
    }
    ring_.swap(bigger);
    head_ = 0;
  }
  // In at most two runs: to the end of the ring, then from its start.
  const size_t n = ring_.size() / kAudioChannels;
  const size_t tail = (head_ + size_) % n;
  // With 4096 frames in the ring and the tail at 4000, a push of 200 writes 96 at the end and 104
  // at the start.
  const size_t first = std::min(count, n - tail);
  std::memcpy(&ring_[tail * 2], frames, first * 2 * sizeof(int16_t));
  if (count > first) std::memcpy(ring_.data(), frames + first * 2, (count - first) * 2 * sizeof(int16_t));
  size_ += count;
  started_ = true;
}

void AudioQueue::Pull(int16_t* out, size_t count) {
  std::lock_guard<std::mutex> lock(mu_);
  const size_t n = ring_.size() / kAudioChannels;
  const size_t take = std::min(count, size_);
  if (take) {
    const size_t first = std::min(take, n - head_);
    std::memcpy(out, &ring_[head_ * 2], first * 2 * sizeof(int16_t));
    if (take > first) std::memcpy(out + first * 2, ring_.data(), (take - first) * 2 * sizeof(int16_t));
  }
  std::fill(out + take * 2, out + count * 2, int16_t{0});
  if (take) head_ = (head_ + take) % n;
  size_ -= take;
  // A call that falls short counts once, however many frames are missing, and not before the first
  // push.
  if (take < count && started_) ++underruns_;
}

size_t AudioQueue::Queued() const {
  std::lock_guard<std::mutex> lock(mu_);
  return size_;
}

uint64_t AudioQueue::underruns() const {
  std::lock_guard<std::mutex> lock(mu_);
  return underruns_;
}

// The ring's memory and the underrun count are kept. Resetting started_ keeps the empty queue from
// counting underruns until the next push.
void AudioQueue::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  head_ = size_ = 0;
  started_ = false;
}

namespace {

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

}  // namespace

bool WavWriter::Open(const std::string& path, int rate, int channels) {
  // Drops a file still being written, so that the writer can be opened again.
  out_.Abort();
  channels_ = channels;
  data_bytes_ = 0;
  uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, static_cast<uint32_t>(channels));
  Put32(h + 24, static_cast<uint32_t>(rate));
  Put32(h + 28, static_cast<uint32_t>(rate * channels * 2));
  Put16(h + 32, static_cast<uint32_t>(channels * 2));
  Put16(h + 34, 16);
  h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
  return out_.Open(path) && out_.Write(h, sizeof h);
}

void WavWriter::Write(const int16_t* frames, size_t count) {
  if (!out_.is_open()) return;
  std::vector<uint8_t> bytes(count * static_cast<size_t>(channels_) * 2);
  for (size_t i = 0; i < count * static_cast<size_t>(channels_); ++i) {
    Put16(&bytes[i * 2], static_cast<uint16_t>(frames[i]));
  }
  // Only bytes that were written are counted, as Close puts this total in the header.
  if (out_.Write(bytes.data(), bytes.size())) data_bytes_ += static_cast<uint32_t>(bytes.size());
}

bool WavWriter::Close() {
  if (!out_.is_open()) return out_.error().empty();
  uint8_t b[4];
  // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36. For 480 stereo frames the
  // data size is 1920 and this one 1956.
  Put32(b, 36 + data_bytes_);
  bool ok = out_.WriteAt(4, b, 4);
  Put32(b, data_bytes_);
  return ok && out_.WriteAt(40, b, 4) && out_.Commit();
}

}  // namespace host
