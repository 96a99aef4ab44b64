// The exit path: routines registered by the parts in order and run last
// registered first on every way out, ending in one termination.
#pragma once
#include <string>
#include <vector>

namespace mag {

using ExitRoutine = void (*)();

// Registers a routine to run on the way out.
void AddExitRoutine(ExitRoutine routine);
// Takes a registered routine out of the chain again.
void RemoveExitRoutine(ExitRoutine routine);

struct ExitPathState {
  // In the order registered; run from the back.
  std::vector<ExitRoutine> routines;
  // Text written on its own line by the shell's exit routine once the text
  // screen is back; empty at start-up.
  std::string message;
};

// Runs the exit routines, last registered first, each once.
void RunExitRoutines();

// Runs the exit routines, last registered first, and ends the program.
[[noreturn]] void Halt(int code);

}  // namespace mag
