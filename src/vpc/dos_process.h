// DOS programs run as children of the magazine: loading .COM and MZ .EXE
// files with their PSP, environment and command tail, the interrupt 21h
// and 20h services such a program calls, and its termination.
#pragma once
#include <cstdint>
#include <string_view>

#include "vpc/dos.h"

namespace vpc {

// Runs a program file of the current directory with a command tail and
// waits until it ends (function 4B00h). value: the program's return code.
// Errors: file not found, not enough memory (8), bad format (11). With a
// runner in the machine profile the file is run by that host command
// instead (an argument vector with the file's host path appended).
DosResult DosExec(std::string_view name, std::string_view tail);

// The return code and termination type of the last program (function 4Dh:
// type 0 normal, 1 ended by the reader or by a fault).
uint16_t DosChildReturnCode();

// Power-on, on fresh state: the DOS vectors 20h and 21h.
void PowerOnDosProcess();

}  // namespace vpc
