#include "vpc/audio.h"

#include <utility>

#include "vpc/machine_state.h"

namespace vpc {
namespace {

AudioState& Audio() { return CurrentMachine().audio; }

}  // namespace

int AddAudioSource(AudioSource source) {
  const int id = Audio().next_id++;
  Audio().sources.emplace(id, std::move(source));
  return id;
}

void RemoveAudioSource(int id) { Audio().sources.erase(id); }

const std::map<int, AudioSource>& AudioSources() { return Audio().sources; }

void ResetAudio() { Audio().sources.clear(); }

}  // namespace vpc
