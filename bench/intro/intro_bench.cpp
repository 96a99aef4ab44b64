// One frame of the introduction (the cubes projected, rasterised and copied,
// the caption drawn, the frame moved to the screen) and one of the closing
// lens (three screen copies and the bend), both well inside the 20 ms of a
// tick. The texture is a pattern of the ramp's colours; the work does not
// depend on the pixels.
#include <benchmark/benchmark.h>

#include <cstring>

#include "mag/gfx/closing.h"
#include "mag/gfx/intro.h"
#include "mag/gfx/sprite.h"
#include "mag/shell/run.h"
#include "vpc/memory.h"

namespace {

uint16_t Machine() {
  mag::PowerOn(vpc::Profile{});
  const uint16_t shared = vpc::DosAlloc(4096);
  mag::Run().archive.shared_buffer_segment = shared;
  return shared;
}

void BM_IntroFrame(benchmark::State& state) {
  const uint16_t shared = Machine();
  mag::IntroState& s = mag::Intro();
  s.texture = vpc::DosAlloc((mag::kTextureSize + 15) / 16);
  if (shared == 0 || s.texture == 0) {
    state.SkipWithError("no memory for the frame");
    return;
  }
  for (int i = 0; i < mag::kTextureSize; ++i) *vpc::MemAt(s.texture, static_cast<uint16_t>(i)) = 128 + i % 103;
  mag::InitIntroTables();
  mag::BuildPulseTable();
  mag::BuildBounceTable();
  mag::SetTileWindows(0, mag::kTileSize - 1);
  // Frames from the busiest part of the show: the caption on screen, the
  // cubes falling; the time wraps back so each frame is a real one.
  uint16_t t = 300;
  for (auto _ : state) {
    s.frame.time = t;
    mag::ComposeIntroFrame();
    mag::CopyScreen(shared, mag::kVideoSegment);
    mag::AdvancePulseAndAngles();
    t = t >= 600 ? 300 : static_cast<uint16_t>(t + 2);
    benchmark::DoNotOptimize(vpc::MemAt(mag::kVideoSegment, 0)[32000]);
  }
}
BENCHMARK(BM_IntroFrame)->Unit(benchmark::kMicrosecond);

void BM_LensFrame(benchmark::State& state) {
  const uint16_t shared = Machine();
  const uint16_t warp = vpc::DosAlloc((64016 + 15) / 16);
  if (shared == 0 || warp == 0) {
    state.SkipWithError("no memory for the frame");
    return;
  }
  for (int i = 0; i < 64000; ++i) *vpc::MemAt(shared, static_cast<uint16_t>(i)) = static_cast<uint8_t>(i * 7);
  mag::Closing() = mag::ClosingState{};
  for (auto _ : state) {
    mag::CopyScreen(shared, warp);
    mag::BendUnderLens(vpc::MemAt(warp, 0), mag::Closing().x, mag::Closing().y);
    mag::CopyScreen(warp, mag::kVideoSegment);
    mag::MoveLens();
    benchmark::DoNotOptimize(vpc::MemAt(mag::kVideoSegment, 0)[32000]);
  }
}
BENCHMARK(BM_LensFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
