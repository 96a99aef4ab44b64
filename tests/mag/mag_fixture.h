// A machine with the magazine's handlers for in-process tests.
#pragma once
#include <functional>

#include "mag/shell/exitpath.h"
#include "mag/shell/run.h"
#include "support/machine_fixture.h"
#include "vpc/dos.h"

namespace testing_support {

class MagTest : public MachineTest {
 protected:
  void SetUp() override { PowerOnWith(TestProfile()); }
  void TearDown() override { Ends([] { mag::Halt(0); }); }
  // Powers the machine on with a fresh run of the magazine.
  void PowerOnWith(const vpc::Profile& profile) {
    profile_ = profile;
    host_.lines.clear();
    mag::PowerOn(profile_, &host_);
  }
  // Runs fn, which must end the program; gives the exit code, or -1 when
  // it returned instead.
  static int Ends(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const vpc::ProgramExit& e) {
      return e.code;
    }
    return -1;
  }
};

}  // namespace testing_support
