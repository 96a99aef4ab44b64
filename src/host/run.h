// Runs a program on the powered-on virtual PC and takes its exit code.
#pragma once
#include <functional>

namespace host {

// Runs program until it returns (code 0) or the run ends early: the
// program's own exit (vpc::ProgramExit), a scripted run cut short
// (ScriptAbort) or the reader closing the window or the terminal
// (HostQuit). Gives that exit code; asked_to_end, when given, tells
// whether the run was ended from outside (HostQuit).
int RunProgram(const std::function<void()>& program, bool* asked_to_end = nullptr);

}  // namespace host
