// The host's side of the sound: the sources of the virtual PC resampled to
// 48 kHz and mixed into stereo, a queue between the mix and the sound
// device, and a WAV file of the same mix.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "io/safe_write.h"

namespace host {

inline constexpr int kAudioRate = 48000;
inline constexpr int kAudioChannels = 2;

class Resampler;

// Turns the virtual PC's audio sources into one 48 kHz stereo stream in
// step with virtual time: output frame k belongs to k / 48000 s after
// power-on. Each source goes through the band-limited resampler; the mix
// stays behind the time asked for, so that every source has produced the
// samples the resampler needs around each output frame: kLagNs, or more
// for a source so slow that the resampler's reach ahead is longer (the
// Sound Blaster at 11 kHz). The lag only grows, so the stream never has to
// go back.
class AudioMixer {
 public:
  static constexpr int64_t kLagNs = 2000000;
  // The lag a source of this rate needs.
  static int64_t LagFor(double rate);

  AudioMixer();
  ~AudioMixer();

  // Appends the frames up to now_ns (interleaved left, right) to out;
  // true when every source was silent, so that they are all zeros. With
  // zeros false such frames are only counted, not appended.
  bool MixTo(int64_t now_ns, std::vector<int16_t>& out, bool zeros = true);
  // Output frames emitted so far.
  int64_t frames() const { return emitted_; }
  int64_t lag_ns() const { return lag_ns_; }

 private:
  // A source in silence needs no resampling: after kSilentFrames zero
  // frames its resamplers are dropped, and fresh ones start at the first
  // frame of sound again.
  static constexpr int64_t kSilentFrames = 256;
  struct Track {
    double rate = 0;
    int channels = 1;
    std::unique_ptr<Resampler> side[2];  // one a channel; none in silence
    std::vector<int16_t> out[2];         // resampled, from output frame `first` on
    int64_t first = 0;
    int64_t pulled = 0;                  // source frames taken so far
    int64_t silent = 0;                  // zero frames at the end of them
  };
  void Feed(Track& tr, const int16_t* frames, size_t n);
  std::map<int, Track> tracks_;
  int64_t emitted_ = 0;
  int64_t lag_ns_ = kLagNs;
};

// The frames between the mix and the sound device's callback. The callback
// side takes what it needs and counts an underrun when the queue runs dry
// while sound has been flowing.
class AudioQueue {
 public:
  void Push(const int16_t* frames, size_t count);
  // Fills count frames; missing ones are silence.
  void Pull(int16_t* out, size_t count);
  size_t Queued() const;
  uint64_t underruns() const;
  void Clear();

 private:
  mutable std::mutex mu_;
  std::vector<int16_t> ring_;
  size_t head_ = 0, size_ = 0;  // in frames
  bool started_ = false;
  uint64_t underruns_ = 0;
};

// A 16-bit PCM WAV file, written as the frames come under a temporary name
// and put in place, complete, on Close. One never closed is removed.
class WavWriter {
 public:
  bool Open(const std::string& path, int rate = kAudioRate, int channels = kAudioChannels);
  void Write(const int16_t* frames, size_t count);
  bool Close();
  bool is_open() const { return out_.is_open(); }
  // Why Open or Close failed: "<file>: <cause>".
  const std::string& error() const { return out_.error(); }

 private:
  io::AtomicFile out_;
  int channels_ = kAudioChannels;
  uint32_t data_bytes_ = 0;
};

}  // namespace host
