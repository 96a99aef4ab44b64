// The front-ends that show the virtual PC: to a person (an SDL window, a
// terminal) or to a test (headless, scripted).
#pragma once
#include <memory>
#include <string>

#include "vpc/hostlink.h"
#include "vpc/machine.h"

namespace host {

class Host : public vpc::HostLink {
 public:
  // Prepares the front-end for a machine; false (with a message on
  // standard error) when it cannot run here.
  virtual bool Open(const vpc::Profile& profile) = 0;
  // The program ended with code: restores whatever the front-end changed
  // and gives the process's exit code (a scripted run may override it).
  virtual int Close(int code) = 0;
};

// Thrown out of the program's flow when the reader closes the window or
// the terminal goes away: the run ends at once with code.
struct HostQuit {
  int code;
};

// ZTG_HOST picks the front-end; without it: sdl when a display is there,
// else term when standard output is a terminal, else headless.
std::string ChooseHost(const vpc::Profile& profile);

// Opens the front-end to run on: the one ZTG_HOST names (and no other), or
// the window with a display, else the terminal, else headless when a
// script is given. nullptr, after one line on standard error saying why
// and how to run, when none can run here (the process then exits 2).
std::unique_ptr<Host> OpenFrontEnd(const vpc::Profile& profile);

std::unique_ptr<Host> MakeHeadlessHost();
std::unique_ptr<Host> MakeSdlHost();   // nullptr when not built in
std::unique_ptr<Host> MakeTermHost();  // nullptr when not built in

}  // namespace host
