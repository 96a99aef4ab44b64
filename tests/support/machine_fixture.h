// A powered-on virtual PC for in-process tests.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vpc/hostlink.h"
#include "vpc/machine.h"

namespace testing_support {

// Collects the console lines instead of printing them.
class RecordingHost : public vpc::HostLink {
 public:
  void ConsoleLine(std::string_view utf8) override { lines.emplace_back(utf8); }
  std::vector<std::string> lines;
};

// The default machine of the tests: a 386 with VGA, mouse, 16 MB of XMS,
// its program file a scratch file and its state in a scratch directory.
vpc::Profile TestProfile();

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override { PowerOnWith(TestProfile()); }
  void PowerOnWith(const vpc::Profile& profile) {
    profile_ = profile;
    host_.lines.clear();
    vpc::PowerOn(profile_, &host_);
  }
  // Lets virtual time pass with interrupts served.
  static void RunFor(double seconds);

  vpc::Profile profile_;
  RecordingHost host_;
};

// A scratch directory of this test process, created on first use.
std::string ScratchDir();

}  // namespace testing_support
