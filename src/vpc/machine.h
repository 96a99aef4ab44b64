// The machine profile and power: which PC the virtual PC is.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vpc/hostlink.h"

namespace vpc {

struct Profile {
  int cpu = 386;                  // 86, 286 or 386
  bool vga = true;                // false: an EGA answers the video BIOS
  bool vesa = true;
  bool mouse = true;
  uint32_t xms_kb = 16384;        // free extended memory; 0 with a driver present
  bool xms_driver = true;
  bool fm = true;
  bool sound_blaster = true;
  uint16_t dsp_version = 0x0405;
  // Where the card sits: the A, I and D of the host's BLASTER when they
  // read as numbers, else 220h, 5, 1.
  uint16_t sb_port = 0x220;
  int sb_irq = 5;
  int sb_dma = 1;
  std::string printer;            // file that receives LPT1 output; empty: none
  std::vector<std::string> dos_runner;  // argument vector that runs a DOS program
  std::string state_dir;          // where the program file's overlay is kept
  std::string host;               // sdl, term or headless
  std::map<std::string, std::string> environment;  // the DOS environment
  std::string program_file;       // host path of the program's own file
  std::string program_name;       // its DOS name, argument 0
  std::vector<std::string> args;  // arguments after argument 0
  std::string current_dir = ".";  // host directory for DOS files
};

// The profile from ZTG_... environment variables, BLASTER, and the host's
// command line.
Profile ProfileFromEnvironment(int argc, char** argv);

// Builds the current machine anew from a profile: memory, clock, devices,
// BIOS. Nothing of an earlier power-on survives.
void PowerOn(const Profile& profile, HostLink* link = nullptr);
const Profile& CurrentProfile();
// The front-end the current machine shows on, or nullptr.
HostLink* CurrentHostLink();

}  // namespace vpc
