// The program's own file. The running executable cannot be rewritten in
// place on this host, so writes go to a small overlay kept per user (in the
// state directory, keyed to the executable by its build identity and the
// content appended to it) and are applied to every later read of the same
// file. To the program it is its own file, rewritten in place.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vpc {

// Opens the host file of the profile's program file and loads its overlay.
bool ProgramFileOpen();
uint32_t ProgramFileSize();
// Reads what the file holds now (overlay applied); returns the count read.
size_t ProgramFileRead(uint32_t pos, uint8_t* dst, size_t count);
// Writes within the file's size; the overlay is saved atomically.
bool ProgramFileWrite(uint32_t pos, const uint8_t* data, size_t count);
// Where the overlay of the current program file is kept.
std::string ProgramOverlayPath();

// The overlay's bytes read back: patches by start, within a file of
// file_size bytes; whatever does not fit ends the overlay there.
std::map<uint32_t, std::vector<uint8_t>> ParseOverlay(const std::vector<uint8_t>& bytes, uint32_t file_size);
// Largest overlay a file of file_size bytes can have.
uint64_t MaxOverlayBytes(uint32_t file_size);

}  // namespace vpc
