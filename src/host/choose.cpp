/*
 * Decides which front-end shows the virtual PC, from the host name in the profile or, when that is
 * empty, from the environment. ChooseHost only gives a name and opens nothing; OpenFrontEnd builds
 * the host, opens it and hands its ownership to the caller. A named host is tried alone, so its
 * failure ends the search; without a name, a window that fails falls through to the terminal and
 * then to a scripted headless run.
 */
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "host/host.h"

namespace host {
namespace {

bool HasDisplay() {
  // A variable that is set but empty counts as no display.
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (display && *display) || (wayland && *wayland);
}

bool OnTerminal() { return isatty(STDOUT_FILENO) && isatty(STDIN_FILENO); }

bool HasScript() {
  const char* script = std::getenv("ZTG_SCRIPT");
  return script && *script;
}

// Gives the headless host for a name it does not know, so OpenFrontEnd rejects unknown names
// before it calls.
std::unique_ptr<Host> Make(const std::string& which) {
  if (which == "sdl") return MakeSdlHost();
  if (which == "term") return MakeTermHost();
  return MakeHeadlessHost();
}

}  // namespace

std::string ChooseHost(const vpc::Profile& profile) {
  if (!profile.host.empty()) return profile.host;
  if (HasDisplay()) return "sdl";
  if (OnTerminal()) return "term";
  return "headless";
}

std::unique_ptr<Host> OpenFrontEnd(const vpc::Profile& profile) {
  const std::string& asked = profile.host;
  if (!asked.empty()) {
    if (asked != "sdl" && asked != "term" && asked != "headless") {
      std::cerr << "unknown ZTG_HOST " << asked << " (sdl, term, headless)\n";
      return nullptr;
    }
    std::unique_ptr<Host> h = Make(asked);
    if (!h) {
      std::cerr << "ZTG_HOST=" << asked << ": this build has no " << (asked == "sdl" ? "window" : "terminal")
                << " front-end\n";
      return nullptr;
    }
    if (h->Open(profile)) return h;
    std::cerr << "ZTG_HOST=" << asked << ": cannot open the " << (asked == "sdl" ? "window" : asked == "term" ? "terminal" : "headless")
              << " front-end here\n";
    return nullptr;
  }
  // Nothing asked for: the window with a display, the terminal on one,
  // headless only for a script.
  if (HasDisplay()) {
    if (auto h = MakeSdlHost()) {
      if (h->Open(profile)) return h;
      std::cerr << "cannot open the SDL window; trying the terminal\n";
    }
  }
  if (OnTerminal()) {
    if (auto h = MakeTermHost()) {
      if (h->Open(profile)) return h;
    }
  }
  if (HasScript()) {
    auto h = MakeHeadlessHost();
    // A unique_ptr cannot be copied, and a local inside a conditional expression is not moved by
    // itself.
    return h && h->Open(profile) ? std::move(h) : nullptr;
  }
  std::cerr << "no display and no terminal: run it in a window (DISPLAY), in a terminal (ZTG_HOST=term), or "
               "headless with a script (ZTG_HOST=headless ZTG_SCRIPT=FILE)\n";
  return nullptr;
}

}  // namespace host
