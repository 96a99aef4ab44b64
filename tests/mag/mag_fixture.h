// A machine with the magazine's handlers for in-process tests.
#pragma once
#include <functional>

#include "mag/shell/exitpath.h"
#include "support/machine_fixture.h"
#include "vpc/dos.h"

namespace testing_support {

class MagTest : public MachineTest {
 protected:
  void TearDown() override { Ends([] { mag::Halt(0); }); }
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
