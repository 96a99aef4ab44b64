// The issue executable: picks a front-end, powers on the virtual PC and
// runs the magazine's main sequence on it.
#include <iostream>
#include <memory>

#include "host/headless/headless.h"
#include "host/host.h"
#include "mag/shell/main_sequence.h"
#include "vpc/dos.h"
#include "vpc/machine.h"

namespace {

std::unique_ptr<host::Host> MakeHost(const std::string& which) {
  if (which == "sdl") {
    if (auto h = host::MakeSdlHost()) return h;
    std::cerr << "no SDL front-end in this build; trying the terminal\n";
  }
  if (which == "sdl" || which == "term") {
    if (auto h = host::MakeTermHost()) return h;
    std::cerr << "no terminal front-end in this build; running headless\n";
  } else if (which != "headless") {
    std::cerr << "unknown ZTG_HOST " << which << " (sdl, term, headless)\n";
    return nullptr;
  }
  return host::MakeHeadlessHost();
}

}  // namespace

int main(int argc, char** argv) {
  const vpc::Profile profile = vpc::ProfileFromEnvironment(argc, argv);
  std::unique_ptr<host::Host> front = MakeHost(host::ChooseHost(profile));
  if (!front || !front->Open(profile)) return 2;
  vpc::PowerOn(profile, front.get());
  int code = 0;
  try {
    mag::RunIssue();
  } catch (const vpc::ProgramExit& e) {
    code = e.code;
  } catch (const host::ScriptAbort& e) {
    code = e.code;
  }
  return front->Close(code);
}
