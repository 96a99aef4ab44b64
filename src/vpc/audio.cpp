#include "vpc/audio.h"

#include <utility>

namespace vpc {
namespace {

std::map<int, AudioSource> g_sources;
int g_next_id = 1;
std::map<std::string, float> g_levels;

}  // namespace

int AddAudioSource(AudioSource source) {
  const int id = g_next_id++;
  g_sources.emplace(id, std::move(source));
  return id;
}

void RemoveAudioSource(int id) { g_sources.erase(id); }

const std::map<int, AudioSource>& AudioSources() { return g_sources; }

void SetAudioLevel(const std::string& name, float level) { g_levels[name] = level; }

float AudioLevel(const std::string& name) {
  auto it = g_levels.find(name);
  return it == g_levels.end() ? 1.0f : it->second;
}

void ResetAudio() {
  g_sources.clear();
  g_levels.clear();
}

}  // namespace vpc
