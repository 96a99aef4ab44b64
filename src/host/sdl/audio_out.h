// Sound through SDL: the mix of the virtual PC's sources, queued for the
// sound device at 48 kHz with a device buffer of 480 frames (10 ms). The
// queue is held between two marks by nudging the real-time pacing, so it
// neither runs dry nor builds up delay.
#pragma once
#include <SDL2/SDL_audio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/audio.h"
#include "host/pacing.h"

namespace host::sdl {

class AudioOut {
 public:
  static constexpr int kDeviceFrames = 480;
  // The queue before each retrace's frames go in: 10 to 20 ms.
  static constexpr AudioMarks kMarks{480, 960, 500000};
  static constexpr size_t kPrimeFrames = 720;
  // A queue this long means the device has stopped taking sound: start
  // afresh rather than let the delay grow.
  static constexpr size_t kMaxFrames = 9600;
  // After this much unbroken silence the device is closed, so that its
  // thread stops waking at every buffer; the first frame of sound opens it
  // again at the retrace that mixed it.
  static constexpr int64_t kIdleFrames = kAudioRate / 2;

  ~AudioOut();
  // False, with a message, when there is no sound device: the run goes on
  // silent. ZTG_AUDIO_DEVICE names the device, ZTG_AUDIO_BUFFER its buffer
  // in frames.
  bool Open();
  // Writes the same mix to a WAV file as well (with or without a device);
  // false with a message when the file cannot be opened.
  bool CaptureTo(const std::string& wav_path);
  // The frames up to now_ns into the queue; feedback to the pacing. In
  // two steps, so that a front-end can mix, wait, then hand it over:
  void Feed(int64_t now_ns, Pacer& pacer) {
    Mix(now_ns);
    Queue(pacer);
  }
  // The mix up to now_ns (and into the capture), not yet queued.
  void Mix(int64_t now_ns);
  // What Mix made to the device: opened for sound, closed after a long
  // silence; feedback to the pacing.
  void Queue(Pacer& pacer);
  // Nothing for the device: the sound is off, or its device is closed in
  // a silence that the last mix went on with.
  bool Quiet() const { return !on_ || (device_ == 0 && !sound_); }
  void Close();
  // The sound is on (its device may be closed through a silence).
  bool is_open() const { return on_; }
  // The device is closed for a silence.
  bool idle() const { return on_ && device_ == 0; }
  // The capture's file was written completely.
  bool capture_ok() const { return capture_ok_; }
  // Underruns since the sound started, and the queue's delay (frames
  // waiting plus the device buffer) after each feed.
  std::string Stats() const;

 private:
  static void Callback(void* self, Uint8* stream, int len);
  bool OpenDevice();
  // The queue afresh: the first device buffer's worth of silence.
  void Prime();
  SDL_AudioDeviceID device_ = 0;
  bool on_ = false;
  const char* device_name_ = nullptr;
  SDL_AudioSpec want_{};
  int64_t silent_ = 0;  // zero frames mixed since the last sound
  size_t frames_ = 0;   // frames of the last mix
  bool sound_ = false;  // the last mix holds sound
  int64_t suspends_ = 0;
  int device_frames_ = kDeviceFrames;
  bool subsystem_ = false;
  bool running_ = false;
  AudioMixer mixer_;
  WavWriter wav_;
  std::string wav_path_;
  bool capture_ok_ = true;
  AudioQueue queue_;
  std::vector<int16_t> mix_;
  int64_t feeds_ = 0;
  double delay_sum_ms_ = 0, delay_max_ms_ = 0;
};

}  // namespace host::sdl
