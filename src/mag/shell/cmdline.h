// The command line: six switches, the usage reminder and the help box.
#pragma once

namespace mag {

struct SwitchFlags {
  bool Default = false;
  bool TxtFile = false;
  bool NoIntro = false;
  bool NoGif = false;
  bool NoMusic = false;
  bool NoSndFx = false;
};

// Examines the arguments once: sets the switches, or writes the help box
// and ends the program; without arguments writes the usage reminder and
// waits half a second.
void ParseCommandLine();

}  // namespace mag
