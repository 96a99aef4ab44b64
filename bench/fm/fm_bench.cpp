// How fast the FM chip renders: nine busy channels (feedback, vibrato,
// tremolo, notes struck ten times a second) and a chip fallen silent,
// reported as a multiple of real time on one core.
#include <benchmark/benchmark.h>

#include <vector>

#include "vpc/fm_chip.h"

namespace {

constexpr int kMod[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

void Patch(vpc::FmChip& c) {
  c.WriteRegister(0x01, 0x20);
  c.WriteRegister(0xBD, 0xC0);  // deep tremolo and vibrato
  for (int ch = 0; ch < 9; ++ch) {
    int m = kMod[ch];
    c.WriteRegister(static_cast<uint8_t>(0x20 + m), static_cast<uint8_t>(0xE0 | (1 + ch % 3)));
    c.WriteRegister(static_cast<uint8_t>(0x23 + m), 0x61);
    c.WriteRegister(static_cast<uint8_t>(0x40 + m), static_cast<uint8_t>(0x40 | (10 + ch)));
    c.WriteRegister(static_cast<uint8_t>(0x43 + m), 0x00);
    c.WriteRegister(static_cast<uint8_t>(0x60 + m), 0xF4);
    c.WriteRegister(static_cast<uint8_t>(0x63 + m), 0xD3);
    c.WriteRegister(static_cast<uint8_t>(0x80 + m), 0x35);
    c.WriteRegister(static_cast<uint8_t>(0x83 + m), 0x27);
    c.WriteRegister(static_cast<uint8_t>(0xE0 + m), static_cast<uint8_t>(ch & 3));
    c.WriteRegister(static_cast<uint8_t>(0xC0 + ch), static_cast<uint8_t>(((ch % 7) << 1) | (ch == 4)));
  }
}

void Strike(vpc::FmChip& c, int step) {
  for (int ch = 0; ch < 9; ++ch) {
    int fnum = 0x158 + 23 * ((step + ch * 5) % 17);
    int block = 2 + (ch + step) % 4;
    c.WriteRegister(static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>((block << 2) | (fnum >> 8)));
    c.WriteRegister(static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(fnum & 0xFF));
    c.WriteRegister(static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>(0x20 | (block << 2) | (fnum >> 8)));
  }
}

void NineBusyChannels(benchmark::State& state) {
  vpc::FmChip chip;
  Patch(chip);
  constexpr size_t kStep = 4972;  // a tenth of a second
  std::vector<int16_t> out(kStep);
  chip.Generate(out.data(), 1);  // the patch lands on every slot before the first key-on
  int step = 0;
  for (auto _ : state) {
    Strike(chip, step++);
    chip.Generate(out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  double samples = double(state.iterations()) * kStep;
  state.counters["samples_per_s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
  state.counters["x_realtime"] =
      benchmark::Counter(samples / vpc::FmChip::kSampleRate, benchmark::Counter::kIsRate);
}
BENCHMARK(NineBusyChannels)->Unit(benchmark::kMicrosecond);

// The same music through the ports, as the player drives the chip: 50
// ticks a second, each a few dozen register writes with their 28 status
// reads of settle delay at a microsecond an access, the host pulling the
// samples once a tick.
void PortFaceMusic(benchmark::State& state) {
  vpc::FmChip chip;
  Patch(chip);
  int64_t now = 0;
  std::vector<int16_t> out(2048);
  auto write = [&](uint8_t reg, uint8_t v) {
    chip.WriteIndex(reg, now);
    now += 1000;
    for (int i = 0; i < 6; ++i) chip.ReadStatus(now), now += 1000;
    chip.WriteData(v, now);
    now += 1000;
    for (int i = 0; i < 22; ++i) chip.ReadStatus(now), now += 1000;
  };
  int tick = 0;
  for (auto _ : state) {
    int64_t start = now;
    for (int ch = 0; ch < 9; ++ch) {
      int fnum = 0x158 + 23 * ((tick + ch * 5) % 17);
      write(static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>(0x10 | (fnum >> 8)));
      write(static_cast<uint8_t>(0x43 + kMod[ch]), static_cast<uint8_t>(tick & 0x1F));
      write(static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(fnum & 0xFF));
      write(static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>(0x30 | (fnum >> 8)));
    }
    ++tick;
    now = start + 20'000'000;
    benchmark::DoNotOptimize(chip.Pull(out.data(), out.size(), now));
  }
  double seconds = double(state.iterations()) / 50;
  state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(PortFaceMusic)->Unit(benchmark::kMicrosecond);

// The chip while the magazine sits idle with sound on: the music has been
// played and released to silence, the phases and vibrato still turning,
// the host pulling a tick's worth of samples at a time.
void SilentChip(benchmark::State& state) {
  vpc::FmChip chip;
  Patch(chip);
  std::vector<int16_t> out(4972);
  chip.Generate(out.data(), 1);  // the patch lands on every slot before the key-on
  Strike(chip, 0);
  chip.Generate(out.data(), out.size());
  for (int ch = 0; ch < 9; ++ch) chip.WriteRegister(static_cast<uint8_t>(0xB0 + ch), 0x10);
  for (int i = 0; i < 20; ++i) chip.Generate(out.data(), out.size());  // release to the floor
  for (int ch = 0; ch < 9; ++ch)
    if (chip.Envelope(ch, false) != 511 || chip.Envelope(ch, true) != 511) {
      state.SkipWithError("the chip has not fallen silent");
      return;
    }
  constexpr size_t kTick = 994;  // a fiftieth of a second
  for (auto _ : state) {
    chip.Generate(out.data(), kTick);
    benchmark::DoNotOptimize(out.data());
  }
  double samples = double(state.iterations()) * kTick;
  state.counters["samples_per_s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
  state.counters["x_realtime"] =
      benchmark::Counter(samples / vpc::FmChip::kSampleRate, benchmark::Counter::kIsRate);
}
BENCHMARK(SilentChip)->Unit(benchmark::kMicrosecond);

}  // namespace
