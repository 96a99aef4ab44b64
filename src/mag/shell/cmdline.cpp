/*
 * Turns the program's arguments into the switch flags of the run. Each argument is reduced to an
 * upper-case name, which is looked up in a table that leads to its flag. The first argument that
 * matches nothing brings up the help box and ends the program, so later ones are not looked at.
 */
#include "mag/shell/cmdline.h"

#include <string>

#include "mag/screen/text.h"
#include "mag/shell/exitpath.h"
#include "mag/shell/issue.h"
#include "mag/shell/run.h"
#include "vpc/clock.h"
#include "vpc/dos.h"

namespace mag {
namespace {

// The literals are split after \xB3 because the c of the next word is a hex digit and would be
// taken into the escape.
constexpr const char* kHelpBox[9] = {
    "\xDA\xC4-\xC4\xC4\xC4\xC4-\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4-\xC4\xC4\xC4\xC4\xBF\xC4\xC4\xC4\xC4\xC4-\xC4\xC4\xC4\xC4\xC4\xBF\xC4\xC4\xC4-\xC4\xC4\xC4\xC4\xC4-\xC4\xC4\xC4\xBF",
    "\xB3Zymara Tallow Gazette\xB3" "commandline\xB3" "configuration\xB3",
    "\xC0\xC4\xC4\xC4\xC4-\xC4\xC4\xC4\xC4\xC4\xC4\xC4-\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9\xC4\xC4\xC4-\xC4\xC4\xC4\xC4-\xC4\xC4\xD9\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4-\xC4\xC4-\xC4\xD9",
    "  /default - Restore options to default",
    "  /txtfile - Create text version",
    "  /nointro - Skip introduction",
    "  /nogif   - Disable VGA graphics",
    "  /nomusic - Disable music",
    "  /nosndfx - Disable sound effects",
};

// The switch name of an argument: the rest after a leading '-' or '/',
// letters a to z upper-cased; empty when it is no switch at all.
std::string SwitchName(const std::string& arg) {
  // A lone dash or slash also gives an empty name, which matches no switch.
  if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) return {};
  std::string name = arg.substr(1);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

bool SetSwitch(const std::string& name) {
  struct Entry {
    const char* name;
    bool SwitchFlags::*flag;
  };
  // Names must be upper case here, since the comparison is exact and SwitchName has already raised
  // the letters.
  static constexpr Entry kSwitches[] = {
      {"DEFAULT", &SwitchFlags::Default}, {"TXTFILE", &SwitchFlags::TxtFile}, {"NOINTRO", &SwitchFlags::NoIntro},
      {"NOGIF", &SwitchFlags::NoGif},     {"NOMUSIC", &SwitchFlags::NoMusic}, {"NOSNDFX", &SwitchFlags::NoSndFx},
  };
  for (const Entry& e : kSwitches) {
    if (name == e.name) {
      Run().Switches.*e.flag = true;
      return true;
    }
  }
  return false;
}

}  // namespace

void ParseCommandLine() {
  if (vpc::ArgCount() == 0) {
    WriteLn("Type " + std::string(IssueStem) + " /? for Help");
    vpc::DelayMs(500);
    return;
  }
  for (int i = 1; i <= vpc::ArgCount(); ++i) {
    // The /? of the reminder is not in the table; it reaches the help box as any unknown argument
    // does.
    if (!SetSwitch(SwitchName(vpc::Arg(i)))) {
      for (const char* line : kHelpBox) WriteLn(line);
      Halt(0);
    }
  }
}

}  // namespace mag
