// The issue executable: picks a front-end, powers on the virtual PC and
// runs the magazine's main sequence on it.
#include <iostream>
#include <memory>

#include "host/headless/headless.h"
#include "host/host.h"
#include "host/run.h"
#include "mag/shell/main_sequence.h"
#include "mag/shell/run.h"
#include "vpc/dos.h"
#include "vpc/machine.h"

namespace {

// The front-end asked for, or the next one down (sdl, term, headless) when
// it is not built in or cannot open here.
std::unique_ptr<host::Host> OpenHost(const std::string& which, const vpc::Profile& profile) {
  if (which != "sdl" && which != "term" && which != "headless") {
    std::cerr << "unknown ZTG_HOST " << which << " (sdl, term, headless)\n";
    return nullptr;
  }
  if (which == "sdl") {
    if (auto h = host::MakeSdlHost()) {
      if (h->Open(profile)) return h;
      std::cerr << "cannot open the SDL window; trying the terminal\n";
    } else {
      std::cerr << "no SDL front-end in this build; trying the terminal\n";
    }
  }
  if (which == "sdl" || which == "term") {
    if (auto h = host::MakeTermHost()) {
      if (h->Open(profile)) return h;
      std::cerr << "cannot use the terminal; running headless\n";
    } else {
      std::cerr << "no terminal front-end in this build; running headless\n";
    }
  }
  auto h = host::MakeHeadlessHost();
  return h && h->Open(profile) ? std::move(h) : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const vpc::Profile profile = vpc::ProfileFromEnvironment(argc, argv);
  std::unique_ptr<host::Host> front = OpenHost(host::ChooseHost(profile), profile);
  if (!front) return 2;
  mag::PowerOn(profile, front.get());
  return front->Close(host::RunProgram(mag::RunIssue));
}
