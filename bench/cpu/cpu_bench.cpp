// The processor of DOS programs: instructions a second of host time on a
// busy loop (with the machine's timer interrupts running), and how long a
// program takes from DosExec to its end when it ends at once.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "support/machine_fixture.h"
#include "vpc/cpu.h"
#include "vpc/dos_process.h"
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

void BM_ChildStartup(benchmark::State& state) {
  PowerOnWith("QUIT.COM");
  for (auto _ : state) benchmark::DoNotOptimize(vpc::DosExec("QUIT.COM", ""));
}
BENCHMARK(BM_ChildStartup)->Unit(benchmark::kMicrosecond);

}  // namespace
