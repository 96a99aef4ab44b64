// The player's cost per tick with all nine channels busy: a new line with a
// note and an instrument on every channel, and ticks of slides and volume
// slides on every channel between lines. With the FM chip on the bus the
// time includes the chip's rendering of the time the writes take; without
// it, the player and the port bus alone.
#include <benchmark/benchmark.h>

#include <vector>

#include "mag/shell/run.h"
#include "mag/sound/timer.h"
#include "mag/sound/tracker.h"
#include "mag/sound/tunes.h"
#include "vpc/interrupts.h"

namespace {

// speed ticks a line; 64 lines, each with a note, instrument 1 and effect
// on all nine channels.
std::vector<uint8_t> BusyModule(uint8_t speed, uint8_t effect, uint8_t parameter) {
  std::vector<uint8_t> m = {speed, 1, 0x21, 0x21, 0x00, 0x1B, 0xF3, 0xD3, 0x25, 0x14, 0x0B, 0x00, 0x01, 0, 1, 0};
  const size_t table = m.size();
  m.resize(m.size() + 64, 0);
  const size_t start = m.size() + 17;
  m[table] = static_cast<uint8_t>(start & 0xFF);
  m[table + 1] = static_cast<uint8_t>(start >> 8);
  for (int line = 0; line < 64; ++line) {
    m.push_back(static_cast<uint8_t>(line | (line == 63 ? 0x80 : 0)));
    for (int c = 0; c < 9; ++c) {
      m.push_back(static_cast<uint8_t>(c | (c == 8 ? 0x80 : 0)));
      m.push_back(static_cast<uint8_t>(0x40 | ((line + c) % 12 + 1)));
      m.push_back(static_cast<uint8_t>(0x10 | effect));
      if (effect) m.push_back(parameter);
    }
  }
  return m;
}

void Start(bool chip, const std::vector<uint8_t>& module) {
  vpc::Profile p;
  p.fm = chip;
  mag::PowerOn(p, nullptr);
  mag::InstallMusicTimer();
  vpc::Cli();  // the benchmark steps the player itself
  mag::Run().timer.FmChipPresent = true;
  mag::PlayTune(module);
}

void Ticks(benchmark::State& state, bool chip, uint8_t speed, uint8_t effect, uint8_t parameter) {
  const std::vector<uint8_t> module = BusyModule(speed, effect, parameter);
  Start(chip, module);
  for (auto _ : state) mag::MusicTick();
  state.SetItemsProcessed(state.iterations());
}

// Every tick a new line: nine notes, each with its instrument loaded.
void BM_NewLineEveryTick_WithChip(benchmark::State& s) { Ticks(s, true, 1, 0, 0); }
void BM_NewLineEveryTick_NoChip(benchmark::State& s) { Ticks(s, false, 1, 0, 0); }
// A line every 6 ticks with a volume slide on all nine channels.
void BM_VolumeSlides_WithChip(benchmark::State& s) { Ticks(s, true, 6, 10, 1); }
void BM_VolumeSlides_NoChip(benchmark::State& s) { Ticks(s, false, 6, 10, 1); }
// A line every 6 ticks with a pitch slide on all nine channels.
void BM_Slides_WithChip(benchmark::State& s) { Ticks(s, true, 6, 1, 1); }
void BM_Slides_NoChip(benchmark::State& s) { Ticks(s, false, 6, 1, 1); }

// The largest tune, as it plays.
void BM_LargestTune(benchmark::State& state) {
  size_t largest = 0;
  for (int n = 1; n < mag::kTuneCount; ++n)
    if (mag::TuneTable[n].size() > mag::TuneTable[largest].size()) largest = static_cast<size_t>(n);
  const std::vector<uint8_t> m(mag::TuneTable[largest].begin(), mag::TuneTable[largest].end());
  Start(true, m);
  for (auto _ : state) mag::MusicTick();
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_NewLineEveryTick_WithChip);
BENCHMARK(BM_NewLineEveryTick_NoChip);
BENCHMARK(BM_VolumeSlides_WithChip);
BENCHMARK(BM_VolumeSlides_NoChip);
BENCHMARK(BM_Slides_WithChip);
BENCHMARK(BM_Slides_NoChip);
BENCHMARK(BM_LargestTune);
