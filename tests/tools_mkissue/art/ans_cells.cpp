// ans_cells IN.ans OUT.bin: the cells the issue builder stores for an ANSI
// file, as raw text-screen rows, for comparing with another program's reading.
// Prints "ice" when the SAUCE record asks for iCE colours; warnings go to
// standard error.
#include <fstream>
#include <iostream>

#include "error.h"
#include "textart.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: ans_cells IN.ans OUT.bin\n";
    return 2;
  }
  try {
    const auto bytes = mkissue::ReadFileBytes(argv[1], argv[1]);
    std::vector<std::string> warnings;
    const mkissue::Screen s = mkissue::ImportAnsi(bytes, argv[1], &warnings);
    for (const auto& w : warnings) std::cerr << "warning: " << w << "\n";
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(s.cells.data()), std::streamsize(s.cells.size()));
    out.close();
    if (!out) {
      std::cerr << argv[2] << ": cannot be written\n";
      return 1;
    }
    const mkissue::Sauce sauce = mkissue::ReadSauce(bytes);
    if (sauce.present && (sauce.flags & 1)) std::cout << "ice\n";
  } catch (const mkissue::BuildError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
