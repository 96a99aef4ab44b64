/*
 * Holds the single state object of the run and renews it at power-on.
 */
#include "mag/shell/run.h"

namespace mag {
namespace {

RunState g_run;

}  // namespace

RunState& Run() { return g_run; }

void PowerOn(const vpc::Profile& profile, vpc::HostLink* host) {
  vpc::PowerOn(profile, host);
  g_run = RunState{};
}

}  // namespace mag
