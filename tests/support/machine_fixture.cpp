/*
 * Describes the test machine around the process's scratch folder, giving it a 64-byte program file
 * only if none is there yet, and lets its virtual clock run.
 */
#include "support/machine_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/scratch.h"
#include "vpc/clock.h"

namespace testing_support {

std::string ScratchDir() { return testsupport::ProcessScratch("ztg-test"); }

vpc::Profile TestProfile() {
  vpc::Profile p;
  p.state_dir = ScratchDir() + "/state";
  p.current_dir = ScratchDir();
  p.program_file = ScratchDir() + "/ZTG-T.EXE";
  p.program_name = "C:\\ZTG-T.EXE";
  if (!std::filesystem::exists(p.program_file)) {
    std::ofstream(p.program_file, std::ios::binary) << std::string(64, '\0');
  }
  p.environment["BLASTER"] = "A220 I5 D1 T4";
  return p;
}

// Virtual time counts in nanoseconds: RunFor(0.5) advances it by 500,000,000.
void MachineTest::RunFor(double seconds) { vpc::Advance(static_cast<int64_t>(seconds * 1e9)); }

}  // namespace testing_support
