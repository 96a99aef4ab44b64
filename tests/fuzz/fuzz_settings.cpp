// The settings and the command line: ZTG_... variables and BLASTER from the
// input's lines ("N=value", N picking the variable), the arguments after a
// line "--"; the machine powers on with the profile they make and the
// magazine examines its command line.
#include <cstdlib>
#include <string>
#include <vector>

#include "host/pacing.h"
#include "mag/shell/cmdline.h"
#include "mag/shell/run.h"
#include "vpc/dos.h"
#include "vpc/machine.h"

namespace {

const char* const kNames[] = {"ZTG_CPU",    "ZTG_DISPLAY", "ZTG_VESA",      "ZTG_MOUSE", "ZTG_XMS",
                              "ZTG_XMS_KB", "ZTG_FM",      "ZTG_SB",        "ZTG_SB_DSP", "BLASTER",
                              "ZTG_PRINTER", "ZTG_HOST",   "ZTG_FREEZE_AT"};
constexpr size_t kCount = sizeof kNames / sizeof kNames[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const char* n : kNames) unsetenv(n);
  std::vector<std::string> args = {"/fuzz/ZTG-25"};
  bool in_args = false;
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.find('\0') != std::string::npos) continue;
    if (!in_args && line == "--") {
      in_args = true;
    } else if (in_args) {
      args.push_back(line);
    } else if (const auto eq = line.find('='); eq != std::string::npos && eq > 0) {
      const std::string name = kNames[size_t(std::strtoul(line.substr(0, eq).c_str(), nullptr, 10)) % kCount];
      if (name != "ZTG_PRINTER" && name != "ZTG_HOST") setenv(name.c_str(), line.substr(eq + 1).c_str(), 1);
    }
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  vpc::Profile p = vpc::ProfileFromEnvironment(int(args.size()), argv.data());
  if (p.cpu != 86 && p.cpu != 286 && p.cpu != 386) std::abort();
  if (p.args.size() != args.size() - 1) std::abort();
  p.state_dir = "/nonexistent/ztg-fuzz-state";
  p.current_dir = "/nonexistent/ztg-fuzz-cwd";
  (void)host::FreezeAtFromEnvironment();
  mag::PowerOn(p, nullptr);
  try {
    mag::ParseCommandLine();
  } catch (const vpc::ProgramExit&) {
  }
  return 0;
}
