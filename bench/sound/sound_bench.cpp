// The mixer's cost per second of sound with eight voices playing: the 87
// interrupts' worth of fetching from extended memory, summing and clipping
// alone (arg 0), and a whole second of the card running with the driver,
// the DMA and the host's pull of the card's output (arg 1).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "mag/shell/exitpath.h"
#include "mag/shell/run.h"
#include "mag/sound/blaster.h"
#include "mag/sound/xms.h"
#include "vpc/audio.h"
#include "vpc/clock.h"
#include "vpc/dos.h"
#include "vpc/ports.h"
#include "vpc/xms.h"

namespace {

// 1,000,000 / 90 samples a second in blocks of 128.
constexpr int kInterruptsPerSecond = 87;
constexpr uint32_t kSoundLength = 120 * 11112;  // two minutes, never run out

void SetUpVoices() {
  mag::XmsAttach();
  for (uint8_t id = 1; id <= mag::kVoices; ++id) {
    mag::SoundRecord s;
    s.handle = mag::XmsAllocate(static_cast<uint16_t>(kSoundLength / 1024 + 1));
    s.length = kSoundLength;
    uint8_t* data = vpc::XmsBlockData(s.handle);
    for (uint32_t i = 0; i < kSoundLength; ++i) data[i] = static_cast<uint8_t>((i * (id + 3)) & 0xFF);
    mag::StartVoice(s, id);
  }
}

void BM_MixerSecond(benchmark::State& state) {
  const bool whole_card = state.range(0) != 0;
  const auto dir = std::filesystem::temp_directory_path() / "ztg-sound-bench";
  std::filesystem::create_directories(dir);
  vpc::Profile p;
  p.program_file = (dir / "ZTG-T.EXE").string();
  p.program_name = "C:\\ZTG-T.EXE";
  p.current_dir = dir.string();
  p.state_dir = (dir / "state").string();
  std::ofstream(p.program_file, std::ios::binary) << std::string(64, '\0');
  p.environment["BLASTER"] = "A220 I5 D1 T4";
  mag::PowerOn(p);
  try {
    if (!mag::InitSoundBlaster(0x220, 5, 1)) {
      state.SkipWithError("no card");
      return;
    }
    mag::InitMixing();
    if (!whole_card) vpc::outp(0x21, vpc::inp(0x21) | 0x20);  // the bench calls the handler itself
    SetUpVoices();
    std::vector<int16_t> out(16384);
    for (auto _ : state) {
      if (whole_card) {
        vpc::Advance(vpc::kNsPerSecond);
        for (const auto& [id, src] : vpc::AudioSources()) {
          while (src.pull(out.data(), out.size(), vpc::Now()) == out.size()) {
          }
        }
      } else {
        vpc::Regs r;
        for (int i = 0; i < kInterruptsPerSecond; ++i) mag::SoundInterrupt(r);
      }
      for (const mag::Voice& v : mag::Run().blaster.voices) {
        if (!v.active) state.SkipWithError("a voice ran out");
      }
      if (mag::Run().blaster.voices[0].position > kSoundLength - 2 * 11112) {
        for (mag::Voice& v : mag::Run().blaster.voices) v.position = 0;
      }
    }
    state.SetItemsProcessed(state.iterations());  // seconds of sound
    mag::Halt(0);
  } catch (const vpc::ProgramExit&) {
  }
}
BENCHMARK(BM_MixerSecond)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
