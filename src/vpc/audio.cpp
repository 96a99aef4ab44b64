#include "vpc/audio.h"

#include <utility>

namespace vpc {
namespace {

std::map<int, AudioSource> g_sources;
int g_next_id = 1;

}  // namespace

int AddAudioSource(AudioSource source) {
  const int id = g_next_id++;
  g_sources.emplace(id, std::move(source));
  return id;
}

void RemoveAudioSource(int id) { g_sources.erase(id); }

const std::map<int, AudioSource>& AudioSources() { return g_sources; }

void ResetAudio() { g_sources.clear(); }

}  // namespace vpc
