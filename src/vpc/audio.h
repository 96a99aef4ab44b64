// The sound devices' outputs as the host sees them: each device registers a
// source with its own sample rate and a pull function that hands over the
// samples it produced up to a virtual time. The host pulls every source at
// each retrace, resamples and mixes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace vpc {

// Moves up to max frames (channels interleaved) produced up to now_ns into
// out; returns how many. Frame n of a source belongs to virtual time
// n / rate since power-on.
using AudioPull = std::function<size_t(int16_t* out, size_t max, int64_t now_ns)>;

struct AudioSource {
  std::string name;
  double rate = 0;   // frames a second
  int channels = 1;  // 1, or 2 interleaved left/right
  AudioPull pull;
  // The number of the first frame the source hands over: a source added
  // after power-on numbers its frames from power-on all the same.
  int64_t start_frame = 0;
};

// Returns an id for RemoveAudioSource.
int AddAudioSource(AudioSource source);
void RemoveAudioSource(int id);
const std::map<int, AudioSource>& AudioSources();

// The gain the host applies to the source of that name (a mixer chip's
// setting); 1 when never set.
void SetAudioLevel(const std::string& name, float level);
float AudioLevel(const std::string& name);

// Drops every source and level.
void ResetAudio();

}  // namespace vpc
