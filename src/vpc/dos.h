// DOS: files in the current directory, the program's own file, the console,
// the environment, the command line and program termination.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vpc {

// DOS error codes.
inline constexpr int kDosFileNotFound = 2;
inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosTooManyFiles = 4;
inline constexpr int kDosAccessDenied = 5;
inline constexpr int kDosBadHandle = 6;
inline constexpr int kDosWriteFault = 0x1D;  // the host could not take the bytes
inline constexpr int kDosFileExists = 0x50;

enum class OpenMode : uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };
enum class SeekFrom : uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };

// A file operation's outcome: the value (handle, count, position) or a DOS
// error code.
struct DosResult {
  int32_t value = 0;
  int error = 0;
  bool ok() const { return error == 0; }
};

// Names are plain DOS names (8.3, no drive or directory) of files in the
// current directory, or the program's own path (argument 0). Anything else
// is refused with "path not found".
DosResult DosOpen(std::string_view name, OpenMode mode);
DosResult DosCreate(std::string_view name);
// Creates a file that does not exist yet (function 5Bh): refused with
// "file exists" when anything of that name is there, a link included.
DosResult DosCreateNew(std::string_view name);
DosResult DosClose(int handle);
// Reads into or writes from conventional memory.
DosResult DosRead(int handle, uint32_t linear, uint16_t count);
DosResult DosWrite(int handle, uint32_t linear, uint16_t count);
DosResult DosSeek(int handle, int32_t offset, SeekFrom from);
DosResult DosDelete(std::string_view name);
// Renames a file of the current directory (function 56h). A file of the new
// name is replaced in the same step, so that the name always holds either
// the old file or the new one; a link or a folder there is not replaced.
DosResult DosRename(std::string_view from, std::string_view to);
DosResult DosGetAttributes(std::string_view name);
DosResult DosSetAttributes(std::string_view name, uint16_t attributes);
// The host path of a plain DOS name of the current directory, or empty.
std::string DosHostPath(std::string_view name);
// Convenience for host-side data: writes bytes from a host buffer.
DosResult DosWriteBytes(int handle, const uint8_t* data, uint16_t count);

// The console (standard output): written to the text page at the BIOS
// cursor in the given attribute, scrolling at the bottom; carriage return,
// line feed, backspace (moves left without erasing) and bell are controls.
// Every completed line also goes to the host as UTF-8.
void DosConsoleWrite(std::string_view cp437, uint8_t attribute = 7);

// Argument 0 (the program's own path) and the arguments after it.
std::string ProgramPath();
int ArgCount();
std::string Arg(int i);  // 1-based, as the command line gives them
// The DOS environment.
std::string GetEnv(std::string_view name);

// Terminates the program with an exit code: unwinds to the caller of the
// program's main procedure.
[[noreturn]] void DosTerminate(int code);

struct ProgramExit {
  int code;
};

// Processor class: 0 8086, 1 80286, 2 80386 or later.
int ProcessorClass();

}  // namespace vpc
