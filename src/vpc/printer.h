// The printer on the first parallel port, as the DOS device LPT1 (also
// PRN), bound to the host printer the machine profile names:
//   none (empty)      no printer: every write fails;
//   cups, cups:QUEUE  one CUPS job per printed document (the default or the
//                     named queue), as UTF-8 text with code page 437 mapped;
//   anything else     a host file that receives the raw bytes, appended.
// A printing session (one CUPS job, or one append to the file) ends when the
// printer has been idle for kPrinterIdleNs of virtual time, or when the
// machine powers off.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "vpc/dos.h"

namespace vpc {

inline constexpr int64_t kPrinterIdleNs = 2'000'000'000;

// True for the DOS names of the printer device.
bool IsPrinterName(std::string_view name);
// Sends bytes to the printer; fails with "write fault" when there is none
// or the host refuses them.
DosResult PrinterWrite(const uint8_t* data, uint16_t count);
// Ends the printing session in progress, if any.
void PrinterFlush();

// Device information of a handle (IOCTL functions 00h and 01h): bit 7 a
// device, bit 5 raw mode for devices; for files the drive number.
DosResult DosIoctlGetInfo(int handle);
DosResult DosIoctlSetInfo(int handle, uint16_t info);

// The text of a CUPS job: code page 437 bytes as UTF-8, carriage return,
// line feed, form feed and tab kept as controls, other control codes as
// spaces.
std::string PrinterText(std::string_view cp437);

}  // namespace vpc
