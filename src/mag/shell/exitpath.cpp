#include "mag/shell/exitpath.h"

#include <algorithm>
#include <vector>

#include "vpc/dos.h"

namespace mag {
namespace {

std::vector<ExitRoutine> g_routines;

}  // namespace

std::string ExitMessage;

void AddExitRoutine(ExitRoutine routine) { g_routines.push_back(routine); }

void RemoveExitRoutine(ExitRoutine routine) {
  g_routines.erase(std::remove(g_routines.begin(), g_routines.end(), routine), g_routines.end());
}

void Halt(int code) {
  // Each routine leaves the chain before it runs, so a routine that ends
  // the program itself does not run twice.
  while (!g_routines.empty()) {
    const ExitRoutine routine = g_routines.back();
    g_routines.pop_back();
    routine();
  }
  ExitMessage.clear();
  vpc::DosTerminate(code);
}

}  // namespace mag
