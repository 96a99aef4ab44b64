/*
 * Carries the mixer's sound to SDL's audio thread through a queue. Mix makes the frames up to a
 * given time and writes them to the capture; Queue then hands those same frames to the device, so
 * it has to follow Mix. SDL calls Callback to drain the queue. A long silence closes the device
 * but leaves on_ set, and the next mix with sound opens it again from the saved want_.
 */
#include "host/sdl/audio_out.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <iostream>

namespace host::sdl {
namespace {

// The sound libraries below SDL report a missing card at length on standard
// error; while the device is opened that goes nowhere, and our one line
// says what matters.
class QuietStderr {
 public:
  // Works on the descriptor itself, so output from C libraries is silenced too. If dup fails,
  // nothing is redirected, as there would be no way back.
  QuietStderr() : saved_(dup(STDERR_FILENO)) {
    const int null = open("/dev/null", O_WRONLY);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

}  // namespace

AudioOut::~AudioOut() { Close(); }

bool AudioOut::Open() {
  bool started;
  {
    QuietStderr quiet;
    started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  }
  if (!started) {
    std::cerr << "no sound: " << SDL_GetError() << "\n";
    return false;
  }
  // Set before the device is tried, so that Close on the failure path below also shuts the
  // subsystem down.
  subsystem_ = true;
  want_ = SDL_AudioSpec{};
  want_.freq = kAudioRate;
  want_.format = AUDIO_S16SYS;
  want_.channels = kAudioChannels;
  want_.samples = kDeviceFrames;
  if (const char* b = std::getenv("ZTG_AUDIO_BUFFER"); b && *b) want_.samples = static_cast<Uint16>(std::atoi(b));
  device_name_ = std::getenv("ZTG_AUDIO_DEVICE");
  if (device_name_ && !*device_name_) device_name_ = nullptr;
  want_.callback = Callback;
  want_.userdata = this;
  if (!OpenDevice()) {
    std::cerr << "no sound: " << SDL_GetError() << "\n";
    Close();
    return false;
  }
  on_ = true;
  return true;
}

bool AudioOut::OpenDevice() {
  SDL_AudioSpec have{};
  {
    QuietStderr quiet;
    // The last 0 allows no changes of format: SDL converts for the device, and Callback keeps the
    // layout asked for.
    device_ = SDL_OpenAudioDevice(device_name_, 0, &want_, &have, 0);
  }
  if (device_ == 0) return false;
  device_frames_ = have.samples;
  // SDL opens a device paused; it stays so until Queue has pushed the first mix.
  running_ = false;
  Prime();
  return true;
}

// 720 frames are 15 ms, midway between the marks of 480 and 960, so the pacing starts without a
// correction to make.
void AudioOut::Prime() {
  queue_.Clear();
  std::vector<int16_t> silence(kPrimeFrames * kAudioChannels, 0);
  queue_.Push(silence.data(), kPrimeFrames);
}

void AudioOut::Callback(void* self, Uint8* stream, int len) {
  auto* out = static_cast<AudioOut*>(self);
  out->queue_.Pull(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(len) / (2 * kAudioChannels));
}

bool AudioOut::CaptureTo(const std::string& wav_path) {
  wav_path_ = wav_path;
  if (wav_.Open(wav_path)) return true;
  std::cerr << "cannot write " << wav_path << "\n";
  return false;
}

void AudioOut::Mix(int64_t now_ns) {
  frames_ = 0;
  sound_ = false;
  if (!on_ && !wav_.is_open()) return;
  mix_.clear();
  // While the device is closed in a silence, a silent mix is only counted.
  const int64_t before_mix = mixer_.frames();
  const bool zeros = mixer_.MixTo(now_ns, mix_, device_ != 0 || wav_.is_open());
  if (wav_.is_open()) wav_.Write(mix_.data(), mix_.size() / kAudioChannels);
  if (!on_) return;
  // Counted by the mixer's own clock, because mix_ may hold nothing when a silent mix was only
  // counted.
  frames_ = static_cast<size_t>(mixer_.frames() - before_mix);
  sound_ = !zeros && std::any_of(mix_.begin(), mix_.end(), [](int16_t v) { return v != 0; });
  silent_ = sound_ ? 0 : silent_ + static_cast<int64_t>(frames_);
}

void AudioOut::Queue(Pacer& pacer) {
  if (!on_) return;
  if (!device_) {
    if (!sound_) return;
    if (!OpenDevice()) {  // the device went away: the run goes on silent
      std::cerr << "no sound: " << SDL_GetError() << "\n";
      on_ = false;
      return;
    }
  } else if (silent_ >= kIdleFrames) {
    // Everything queued is silence by now.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    ++suspends_;
    return;
  }
  size_t before = queue_.Queued();
  if (before > kMaxFrames) {
    Prime();
    before = kPrimeFrames;
  }
  // After a reopening this is the very mix whose sound caused it, so the sound's start is not
  // lost.
  queue_.Push(mix_.data(), frames_);
  if (!running_) {
    running_ = true;
    SDL_PauseAudioDevice(device_, 0);
    return;
  }
  pacer.Nudge(AudioNudge(before, kMarks));
  // For example, 960 frames queued and a device buffer of 480 make 1440 frames, or 30 ms.
  const double delay_ms = (queue_.Queued() + static_cast<size_t>(device_frames_)) * 1000.0 / kAudioRate;
  ++feeds_;
  delay_sum_ms_ += delay_ms;
  delay_max_ms_ = std::max(delay_max_ms_, delay_ms);
}

// May be called repeatedly, as each step checks its own state. The destructor relies on it to stop
// the callback before queue_ is destroyed.
void AudioOut::Close() {
  if (wav_.is_open() && !wav_.Close()) {
    capture_ok_ = false;
    std::cerr << "cannot write " << wav_path_ << "\n";
  }
  if (device_) SDL_CloseAudioDevice(device_);
  device_ = 0;
  on_ = false;
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  subsystem_ = false;
}

std::string AudioOut::Stats() const {
  char line[200];
  std::snprintf(line, sizeof line,
                "audio: %llu underruns, delay %.1f ms mean, %.1f ms max over %lld frames, closed %lld times in silence",
                static_cast<unsigned long long>(queue_.underruns()), feeds_ ? delay_sum_ms_ / feeds_ : 0.0,
                delay_max_ms_, static_cast<long long>(feeds_), static_cast<long long>(suspends_));
  return line;
}

}  // namespace host::sdl
