// A whole headless run of the mini fixture issue, from the processor check
// through the main menu and the credits to the closing lines: how many
// virtual seconds pass per second of CPU time.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/headless/headless.h"
#include "host/run.h"
#include "mag/shell/main_sequence.h"
#include "mag/shell/run.h"
#include "support/machine_fixture.h"
#include "vpc/clock.h"
#include "vpc/dos.h"
#include "vpc/machine.h"

namespace {

// Esc leaves the picture after the introduction, the opened entry and its
// picture after, the main menu and the credits.
constexpr const char* kScript =
    "until-picture 320 240 10\nkey Esc\nwait 3\nkey Esc\nuntil-picture 320 200 10\nkey Esc\n"
    "wait 2\nkey Esc\nwait 2\nkey Esc\nwait 3\n";
constexpr const char* kLastLine = "Send comments to tests@ztg.invalid.";

void BM_StartToClosingLines(benchmark::State& state) {
  vpc::Profile profile = testing_support::TestProfile();
  profile.program_file = ZTG_BENCH_ISSUE;
  std::vector<host::ScriptCommand> script;
  std::string error;
  if (!host::ParseScript(kScript, script, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  double virtual_seconds = 0;
  for (auto _ : state) {
    host::HeadlessHost host(script, true, false);
    mag::PowerOn(profile, &host);
    const int code = host::RunProgram(mag::RunIssue);
    virtual_seconds += static_cast<double>(vpc::Now()) / 1e9;
    if (code != 0 || host.console().empty() || host.console().back() != kLastLine) {
      state.SkipWithError("the run did not end with the closing lines");
      break;
    }
  }
  state.counters["virtual_s_per_cpu_s"] = benchmark::Counter(virtual_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StartToClosingLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
