/*
 * Keeps sound sources under ids and gains under names, both in the current machine's audio state.
 */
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

void SetAudioLevel(const std::string& name, float level) { Audio().levels[name] = level; }

// Uses find, as indexing would store a gain of 0 for an unknown name.
float AudioLevel(const std::string& name) {
  auto it = Audio().levels.find(name);
  return it == Audio().levels.end() ? 1.0f : it->second;
}

// next_id keeps counting, so an id from before the reset does not match a later source.
void ResetAudio() {
  Audio().sources.clear();
  Audio().levels.clear();
}

}  // namespace vpc
