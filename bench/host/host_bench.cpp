// What a front-end spends per retrace: the look for screen changes (every
// frame, so it sets the idle cost), rendering a text frame and a mode 13h
// frame, the window's software scaler, the terminal's redraw, and mixing one frame's worth of sound.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "host/audio.h"
#include "host/render.h"
#ifdef ZTG_HAVE_SDL
#include "host/sdl/sharp_scale.h"
#endif
#include "host/term/screen.h"
#include "vpc/audio.h"
#include "vpc/machine.h"
#include "vpc/memory.h"
#include "vpc/vga.h"

namespace {

void TextScreen() {
  vpc::PowerOn(vpc::Profile{});
  vpc::BiosSetMode(3);
  for (int i = 0; i < 80 * 25; ++i) {
    *vpc::MemAt(0xB8000 + i * 2) = static_cast<uint8_t>('A' + i % 50);
    *vpc::MemAt(0xB8001 + i * 2) = static_cast<uint8_t>(i % 127);
  }
}

void BM_ScreenWatchUnchangedText(benchmark::State& state) {
  TextScreen();
  host::ScreenWatch watch;
  watch.Changed();
  for (auto _ : state) benchmark::DoNotOptimize(watch.Changed());
}
BENCHMARK(BM_ScreenWatchUnchangedText);

void BM_ScreenWatchUnchanged13h(benchmark::State& state) {
  vpc::PowerOn(vpc::Profile{});
  vpc::BiosSetMode(0x13);
  host::ScreenWatch watch;
  watch.Changed();
  for (auto _ : state) benchmark::DoNotOptimize(watch.Changed());
}
BENCHMARK(BM_ScreenWatchUnchanged13h);

void BM_RenderText(benchmark::State& state) {
  TextScreen();
  host::Frame f;
  for (auto _ : state) {
    host::RenderFrame(f);
    benchmark::DoNotOptimize(f.pixels.data());
  }
}
BENCHMARK(BM_RenderText);

void BM_Render13h(benchmark::State& state) {
  vpc::PowerOn(vpc::Profile{});
  vpc::BiosSetMode(0x13);
  host::Frame f;
  for (auto _ : state) {
    host::RenderFrame(f);
    benchmark::DoNotOptimize(f.pixels.data());
  }
}
BENCHMARK(BM_Render13h);

#ifdef ZTG_HAVE_SDL
// The window's software picture path for one frame: the text frame to
// 720 x 540 (the window's first size) and to 1440 x 1080, with the sharp
// look; a plain copy of the same output for comparison.
void BM_SharpScaleText(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = w * 3 / 4;
  std::vector<uint32_t> src(720 * 400);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  host::sdl::SharpScale scale;
  scale.Configure(720, 400, w, h, true);
  for (auto _ : state) {
    scale.Scale(src.data(), out.data(), w * 4);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SharpScaleText)->Arg(720)->Arg(1440);

void BM_CopyOfTheSameSize(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = w * 3 / 4;
  std::vector<uint32_t> src(static_cast<size_t>(w) * h, 0x123456), out(src.size());
  for (auto _ : state) {
    std::copy(src.begin(), src.end(), out.begin());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_CopyOfTheSameSize)->Arg(720)->Arg(1440);
#endif

// A terminal redraw of the whole page, the worst a scroll step costs.
void BM_TerminalFullRedraw(benchmark::State& state) {
  TextScreen();
  std::vector<host::TextCell> cells;
  std::vector<host::term::Cell> grid;
  host::ShownTextCells(cells);
  host::term::TextGrid(cells, grid);
  host::term::ScreenWriter w(true);
  size_t bytes = 0;
  for (auto _ : state) {
    w.Invalidate();
    bytes = w.Draw(grid, 80, 25, -1, -1).size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TerminalFullRedraw);

// One retrace of sound (14.27 ms) from a source at the FM chip's rate.
void BM_MixOneFrame(benchmark::State& state) {
  vpc::ResetAudio();
  int64_t produced = 0;
  const double rate = 3579545.0 / 72.0;
  vpc::AddAudioSource({"saw", rate, 1, [&](int16_t* out, size_t max, int64_t now) {
                         const auto due = static_cast<int64_t>(static_cast<double>(now) * rate / 1e9) + 1;
                         size_t n = 0;
                         for (; produced < due && n < max; ++produced, ++n) out[n] = static_cast<int16_t>(produced * 64);
                         return n;
                       }});
  host::AudioMixer mixer;
  std::vector<int16_t> mix;
  int64_t now = 0;
  for (auto _ : state) {
    now += vpc::kFrameNs;
    mix.clear();
    mixer.MixTo(now, mix);
    benchmark::DoNotOptimize(mix.data());
  }
  vpc::ResetAudio();
}
BENCHMARK(BM_MixOneFrame);

}  // namespace
