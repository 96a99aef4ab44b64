#include "support/machine_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vpc/clock.h"

namespace testing_support {

std::string ScratchDir() {
  static const std::string dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("ztg-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d.string();
  }();
  return dir;
}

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

void MachineTest::RunFor(double seconds) { vpc::Advance(static_cast<int64_t>(seconds * 1e9)); }

}  // namespace testing_support
