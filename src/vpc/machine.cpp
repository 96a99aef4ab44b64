/*
 * Decides which PC is emulated and builds it. ProfileFromEnvironment turns environment variables
 * and the command line into a Profile; PowerOn then resets the current machine, stores the profile
 * in it and starts the devices in a fixed order. The device code finds its state through the
 * current machine pointer, which SetCurrentMachine can move to another machine.
 */
#include "vpc/machine.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "vpc/adlib.h"
#include "vpc/audio.h"
#include "vpc/clock.h"
#include "vpc/dma.h"
#include "vpc/dos.h"
#include "vpc/dos_process.h"
#include "vpc/interrupts.h"
#include "vpc/keyboard.h"
#include "vpc/machine_state.h"
#include "vpc/memory.h"
#include "vpc/mouse.h"
#include "vpc/pit.h"
#include "vpc/sound_blaster.h"
#include "vpc/ports.h"
#include "vpc/vga.h"
#include "vpc/xms.h"

namespace vpc {
namespace {

// The process's own machine, current unless a test switches.
std::unique_ptr<Machine> own_machine = std::make_unique<Machine>();

// A variable that is set but empty counts as unset.
std::string Env(const char* name, const std::string& fallback = {}) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

bool EnvFlag(const char* name, bool fallback) {
  const std::string v = Env(name);
  if (v.empty()) return fallback;
  // Any other non-empty value switches the flag on.
  return !(v == "0" || v == "no" || v == "off" || v == "false");
}

std::string Upper(std::string s) {
  // The cast to unsigned char matters: toupper is undefined for negative values other than EOF,
  // which plain char can hold.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Runs of blanks yield no empty words. Quotes have no special meaning, so a word cannot contain a
// space.
std::vector<std::string> SplitWords(const std::string& s) {
  std::vector<std::string> out;
  std::string word;
  for (char c : s) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

// The BIOS data area as the BIOS leaves it at boot.
void InitBiosData() {
  PokeW(0x40, 0x08, 0x0378);  // LPT1
  PokeW(0x40, 0x10, 0x0027);  // equipment: floppy, coprocessor, 80x25 colour
  PokeW(0x40, 0x13, 640);     // conventional memory in KB
  PokeD(0x40, 0x6C, 0);
}

// The card's settings from a BLASTER value: each of A (hex), I and D
// (decimal) that reads as a number in range.
void CardSettingsFromBlaster(const std::string& blaster, Profile& p) {
  for (const std::string& w : SplitWords(Upper(blaster))) {
    if (w.size() < 2) continue;
    char* end = nullptr;
    const std::string num = w.substr(1);
    // "A220" is read in base 16 as 220h and "I5" in base 10 as 5.
    const long v = std::strtol(num.c_str(), &end, w[0] == 'A' ? 16 : 10);
    // Characters left after the number, as in "I5X", discard the whole word, and the setting keeps
    // the value it had.
    if (*end) continue;
    if (w[0] == 'A' && v > 0 && v < 0x10000) p.sb_port = static_cast<uint16_t>(v);
    if (w[0] == 'I' && v >= 2 && v <= 15) p.sb_irq = static_cast<int>(v);
    if (w[0] == 'D' && v >= 0 && v <= 3) p.sb_dma = static_cast<int>(v);
  }
}

}  // namespace

namespace internal {
// Must stay below own_machine in this file: globals of one source file are initialised in order of
// definition, so the machine exists by the time its address is taken.
Machine* current_machine = own_machine.get();
}  // namespace internal

// Pass the returned pointer back in to restore the earlier machine.
Machine* SetCurrentMachine(Machine* m) {
  Machine* previous = internal::current_machine;
  internal::current_machine = m ? m : own_machine.get();
  return previous;
}

Profile ProfileFromEnvironment(int argc, char** argv) {
  Profile p;
  const std::string cpu = Env("ZTG_CPU", "386");
  // A value not listed here selects the 386.
  p.cpu = cpu == "8086" || cpu == "86" || cpu == "88" ? 86 : cpu == "286" ? 286 : 386;
  p.vga = Env("ZTG_DISPLAY", "vga") != "ega";
  p.vesa = EnvFlag("ZTG_VESA", true);
  p.mouse = EnvFlag("ZTG_MOUSE", true);
  p.xms_driver = EnvFlag("ZTG_XMS", true);
  // Text that does not start with a number reads as 0 KB, which still leaves the driver present.
  p.xms_kb = static_cast<uint32_t>(std::strtoul(Env("ZTG_XMS_KB", "16384").c_str(), nullptr, 10));
  p.fm = EnvFlag("ZTG_FM", true);
  // ZTG_SB: 0 for no card, 1 for a card where BLASTER says, or the card's
  // own settings ("A220 I5 D1") to place it apart from what BLASTER says.
  const std::string sb = Upper(Env("ZTG_SB"));
  const bool sb_settings = sb.find_first_of("AID") != std::string::npos;
  p.sound_blaster = sb_settings || EnvFlag("ZTG_SB", true);
  const std::string dsp = Env("ZTG_SB_DSP", "4.05");
  const auto dot = dsp.find('.');
  const int major = std::atoi(dsp.substr(0, dot).c_str());
  const int minor = dot == std::string::npos ? 0 : std::atoi(dsp.substr(dot + 1).c_str());
  // Major version in the high byte, minor in the low one: "4.05" becomes 0405h. The minor part is
  // read as a whole number, so "4.5" gives the same.
  p.dsp_version = static_cast<uint16_t>((major << 8) | (minor & 0xFF));
  p.printer = Env("ZTG_PRINTER");
  p.dos_runner = SplitWords(Env("ZTG_DOS_RUNNER"));
  const std::string state_home = Env("XDG_STATE_HOME", Env("HOME", ".") + "/.local/state");
  p.state_dir = Env("ZTG_STATE_DIR", state_home + "/ztg");
  p.host = Env("ZTG_HOST");

  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Used when the link cannot be read: the path is then built from argument 0.
  if (ec || exe.empty()) exe = std::filesystem::absolute(argc > 0 ? argv[0] : "ztg", ec);
  p.program_file = exe.string();
  std::string stem = Upper(exe.filename().string());
  // A host file named "game" becomes C:\GAME.EXE; a name that already has a dot keeps its ending.
  if (stem.find('.') == std::string::npos) stem += ".EXE";
  p.program_name = "C:\\" + stem;
  for (int i = 1; i < argc; ++i) p.args.emplace_back(argv[i]);

  p.environment["COMSPEC"] = "C:\\COMMAND.COM";
  p.environment["PATH"] = "C:\\";
  p.environment["PROMPT"] = "$P$G";
  if (p.sound_blaster) {
    p.environment["BLASTER"] = Env("BLASTER", "A220 I5 D1 T4");
    // With ZTG_SB set to "A240 I7 D1" the card sits at 240h, while the program still sees the
    // unchanged BLASTER value. Settings the chosen text lacks keep the Profile defaults.
    CardSettingsFromBlaster(sb_settings ? sb : p.environment["BLASTER"], p);
  }
  return p;
}

void PowerOn(const Profile& profile, HostLink* link) {
  Machine& m = CurrentMachine();
  // Destroys the earlier state, including its scheduled events and open files. The profile
  // argument must live outside this machine, because it is read after the reset.
  m = Machine{};
  m.profile = profile;
  m.link = link;
  // Comes before the devices because it fills the whole vector table with defaults; run later, it
  // would undo the vectors PowerOnKeyboard installs.
  PowerOnInterrupts();
  InitBiosData();
  PowerOnPit();
  PowerOnKeyboard();
  PowerOnVga();
  PowerOnMouse();
  // Without a driver the capacity is 0, whatever size the profile names.
  PowerOnXms(profile.xms_driver ? profile.xms_kb : 0);
  PowerOnAdlib(profile.fm);
  PowerOnDma();
  PowerOnSoundBlaster(profile.sound_blaster,
                      {profile.sb_port, profile.sb_irq, profile.sb_dma, profile.dsp_version});
  PowerOnDosProcess();
}

const Profile& CurrentProfile() { return CurrentMachine().profile; }
HostLink* CurrentHostLink() { return CurrentMachine().link; }

}  // namespace vpc
