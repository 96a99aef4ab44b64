// Embedded programs: a DOS executable of the issue, written to a temporary
// file in the current directory, run, and deleted.
#pragma once
#include <cstdint>

namespace mag {

inline constexpr const char* kTemporaryProgram = "ztg-temp.exe";

// Runs the program of length bytes held in the shared buffer; the text
// screen is put back when it ends.
void RunEmbeddedProgram(uint16_t length);

}  // namespace mag
