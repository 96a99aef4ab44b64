// A whole headless run, from the processor check to the closing lines:
// how many virtual seconds pass per second of CPU time.
#include <benchmark/benchmark.h>

#include <fstream>

#include "host/headless/headless.h"
#include "mag/shell/issue.h"
#include "mag/shell/main_sequence.h"
#include "support/machine_fixture.h"
#include "vpc/clock.h"
#include "vpc/dos.h"
#include "vpc/machine.h"

namespace {

void BM_StartToClosingLines(benchmark::State& state) {
  vpc::Profile profile = testing_support::TestProfile();
  {
    std::ofstream f(profile.program_file, std::ios::binary | std::ios::trunc);
    f << std::string(static_cast<size_t>(mag::ArchiveLength), '\0');
  }
  double virtual_seconds = 0;
  for (auto _ : state) {
    host::HeadlessHost host({}, false, false);
    vpc::PowerOn(profile, &host);
    try {
      mag::RunIssue();
    } catch (const vpc::ProgramExit&) {
    }
    virtual_seconds += static_cast<double>(vpc::Now()) / 1e9;
  }
  state.counters["virtual_s_per_cpu_s"] = benchmark::Counter(virtual_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StartToClosingLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
