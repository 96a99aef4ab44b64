#include "vpc/audio.h"

#include <utility>

#include "vpc/machine_state.h"

namespace vpc {
namespace {

AudioState& Self() { return CurrentMachine().audio; }

}  // namespace

int AddAudioSource(AudioSource source) {
  const int id = Self().next_id++;
  Self().sources.emplace(id, std::move(source));
  return id;
}

void RemoveAudioSource(int id) { Self().sources.erase(id); }

const std::map<int, AudioSource>& AudioSources() { return Self().sources; }

void ResetAudio() { Self().sources.clear(); }

}  // namespace vpc
