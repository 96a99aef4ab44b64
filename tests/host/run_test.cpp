// Running a program to its exit code.
#include <gtest/gtest.h>

#include <functional>

#include "host/headless/headless.h"
#include "host/host.h"
#include "host/run.h"
#include "vpc/dos.h"

namespace {

// Runs small callables through host::RunProgram and checks that a plain return gives 0, while each
// of three thrown types is caught and gives the number it carries, so ProgramExit{3} comes back as
// 3.
TEST(RunProgramTest, EveryWayARunEndsGivesItsCode) {
  struct Case {
    const char* how;
    std::function<void()> program;
    int code;
  } cases[] = {
      {"returns", [] {}, 0},
      {"the program exits", [] { throw vpc::ProgramExit{3}; }, 3},
      {"the script cuts it short", [] { throw host::ScriptAbort{4}; }, 4},
      {"the reader closes the window", [] { throw host::HostQuit{5}; }, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(host::RunProgram(c.program), c.code) << c.how;
}

}  // namespace
