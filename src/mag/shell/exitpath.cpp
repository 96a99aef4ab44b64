#include "mag/shell/exitpath.h"

#include <algorithm>

#include "mag/shell/run.h"
#include "vpc/dos.h"

namespace mag {

void AddExitRoutine(ExitRoutine routine) { Run().exit_path.routines.push_back(routine); }

void RemoveExitRoutine(ExitRoutine routine) {
  std::vector<ExitRoutine>& routines = Run().exit_path.routines;
  routines.erase(std::remove(routines.begin(), routines.end(), routine), routines.end());
}

void RunExitRoutines() {
  // Each routine leaves the chain before it runs, so a routine that ends
  // the program itself does not run twice.
  ExitPathState& exit_path = Run().exit_path;
  while (!exit_path.routines.empty()) {
    const ExitRoutine routine = exit_path.routines.back();
    exit_path.routines.pop_back();
    routine();
  }
}

void Halt(int code) {
  RunExitRoutines();
  Run().exit_path.message.clear();
  vpc::DosTerminate(code);
}

}  // namespace mag
