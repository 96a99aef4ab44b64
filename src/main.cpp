// The issue executable: reads the front-end's settings, picks a front-end,
// powers on the virtual PC and runs the magazine's main sequence on it.
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "host/host.h"
#include "host/run.h"
#include "host/settings.h"
#include "host/version.h"
#include "mag/shell/main_sequence.h"
#include "mag/shell/run.h"
#include "vpc/machine.h"

namespace {

// Takes what follows the last slash: /opt/bin/issue gives issue, and a path without a slash comes
// back whole.
std::string BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

void PrintHelp(const std::string& name, const vpc::Profile& profile) {
  std::cout << "Usage: " << name << " [/default] [/txtfile] [/nointro] [/nogif] [/nomusic] [/nosndfx]\n"
            << "       " << name << " --help | --version\n"
            << "The issue's own switches are explained by " << name << " /?.\n\n"
            << "Front-ends (ZTG_HOST, or host in the settings file):\n"
            << "  sdl       a window; with a display this is the default\n"
            << "  term      the terminal (80x25 or larger); the default without a display\n"
            << "  headless  no screen, driven by a script: ZTG_HOST=headless ZTG_SCRIPT=FILE\n\n"
            << "In the window: a click gives the mouse to the issue, Ctrl+F10 takes it back;\n"
            << "Alt+Enter full screen; Ctrl+F5 saves a screenshot. Ctrl+C, SIGINT, SIGTERM\n"
            << "or closing the window end the run through its closing lines.\n\n"
            << "Settings (environment variable / settings file key: values):\n";
  for (const auto& s : host::Settings()) {
    std::cout << "  " << s.env << " / " << s.key << ": " << s.values << "\n      " << s.what << "\n";
  }
  // An empty path is printed below as (no HOME).
  const std::string file = host::SettingsFilePath();
  std::cout << "  ZTG_AUDIO_OUT=FILE.wav also writes the run's sound to a file.\n\n"
            << "Settings file: " << (file.empty() ? "(no HOME)" : file) << " (the environment overrides it)\n"
            << "State (the options and forms the issue saves): " << profile.state_dir << "\n"
            << "The virtual machine's own settings are in docs/MACHINE.md.\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = BaseName(argv[0]);
  std::string error;
  // Runs before the arguments are looked at, so a settings file that cannot be applied ends even
  // --help and --version with code 2.
  if (!host::ApplySettingsFile(host::SettingsFilePath(), error)) {
    std::cerr << name << ": " << error << "\n";
    return 2;
  }
  // Built ahead of the --help test because PrintHelp shows the profile's state directory.
  const vpc::Profile profile = vpc::ProfileFromEnvironment(argc, argv);
  // Just the first argument is compared: with /nointro --help the run goes on to the issue.
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
    PrintHelp(name, profile);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << name << " " << host::kVersion << "\n";
    return 0;
  }
  std::unique_ptr<host::Host> front = host::OpenFrontEnd(profile);
  if (!front) return 2;
  // The machine gets a bare pointer while front keeps ownership, so front has to outlive both runs
  // below; as a local of main it does.
  mag::PowerOn(profile, front.get());
  bool asked_to_end = false;
  // The flag decides whether a second run follows. That run captures the first one's code by value
  // and hands it to EndOnRequest, and its own result then replaces code.
  int code = host::RunProgram(mag::RunIssue, &asked_to_end);
  // Ended from outside: out through the magazine's own exit path.
  if (asked_to_end) code = host::RunProgram([code] { mag::EndOnRequest(code); });
  // What Close returns, not code itself, becomes the exit code of the process.
  return front->Close(code);
}
