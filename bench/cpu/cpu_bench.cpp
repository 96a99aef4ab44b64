// The processor of DOS programs: instructions a second of host time on a
// busy loop (with the machine's timer interrupts running), and how long a
// program takes from DosExec to its end when it ends at once; the issue's
// candle stepped one instruction at a time and in quiet stretches.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "support/machine_fixture.h"
#include "vpc/clock.h"
#include "vpc/cpu.h"
#include "vpc/dos_process.h"
#include "vpc/keyboard.h"
#include "vpc/machine.h"

namespace {

namespace fs = std::filesystem;

void PowerOnWith(const char* fixture) {
  vpc::Profile p = testing_support::TestProfile();
  vpc::PowerOn(p);
  const fs::path to = fs::path(p.current_dir) / fixture;
  fs::copy_file(fs::path(ZTG_BINARY_DIR) / "tests" / "dos" / fixture, to, fs::copy_options::overwrite_existing);
}

void BM_BusyLoop(benchmark::State& state) {
  PowerOnWith("BUSY.COM");
  uint64_t instructions = 0;
  for (auto _ : state) {
    const uint64_t before = vpc::CpuInstructions();
    benchmark::DoNotOptimize(vpc::DosExec("BUSY.COM", ""));
    instructions += vpc::CpuInstructions() - before;
  }
  state.counters["instructions/s"] =
      benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BusyLoop)->Unit(benchmark::kMillisecond);

// The candle for one virtual second (a key then puts it out), with
// the work between instructions before every one (0) or quiet stretches
// run in one go (1): instructions and virtual seconds a second of host
// time.
void BM_Candleflame(benchmark::State& state) {
  PowerOnWith("FLAME.COM");
  vpc::CpuSetFastStep(state.range(0) != 0);
  uint64_t instructions = 0;
  int64_t virtual_ns = 0;
  for (auto _ : state) {
    const uint64_t before = vpc::CpuInstructions();
    const int64_t start = vpc::Now();
    vpc::ScheduleEvent(start + vpc::kNsPerSecond, [] { vpc::KeyDown(0x39); });
    vpc::ScheduleEvent(start + vpc::kNsPerSecond + 50 * vpc::kNsPerMs, [] { vpc::KeyUp(0x39); });
    benchmark::DoNotOptimize(vpc::DosExec("FLAME.COM", ""));
    instructions += vpc::CpuInstructions() - before;
    virtual_ns += vpc::Now() - start;
  }
  state.counters["instructions/s"] =
      benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
  state.counters["virtual s/s"] = benchmark::Counter(static_cast<double>(virtual_ns) / 1e9, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Candleflame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ChildStartup(benchmark::State& state) {
  PowerOnWith("QUIT.COM");
  for (auto _ : state) benchmark::DoNotOptimize(vpc::DosExec("QUIT.COM", ""));
}
BENCHMARK(BM_ChildStartup)->Unit(benchmark::kMicrosecond);

}  // namespace
