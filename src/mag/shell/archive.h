// The program file and the content archive at its end: the archive base,
// the shared buffer items are read into, and the read primitives.
#pragma once
#include <cstdint>
#include <string>

#include "mag/shell/archive_layout.h"

namespace mag {

inline constexpr uint32_t kSharedBufferSize = 65536;
inline constexpr uint16_t kLargestRead = kMaxItemSize;

struct ArchiveState {
  // The shared buffer: 4,096 paragraphs from DOS, kept for the whole run.
  uint16_t shared_buffer_segment = 0;
  // File position of the archive's first byte.
  int32_t base = 0;
  // DOS handle of the program file, or -1.
  int program_file_handle = -1;
};

uint8_t* SharedBuffer();
uint32_t SharedBufferLinear();
// Takes the shared buffer from DOS; false when DOS has no block that large.
bool AllocateSharedBuffer();
void FreeSharedBuffer();

// Opens the program file for reading and writing and finds the archive.
// False when the file cannot be opened.
bool OpenProgramFile();
void SeekArchive(int32_t offset);
// Reads length bytes of the item at offset into the start of the shared
// buffer and descrambles them there.
void ReadArchiveBlock(int32_t offset, uint16_t length);
std::string ReadArchiveString(int32_t offset, uint8_t length);
// Reads the 871 bytes of a menu record at an absolute file position.
void ReadMenuRecord(int32_t position, uint8_t* record);
// Reads count bytes from the current file position into conventional
// memory, ending the program when the file gives fewer.
void ReadProgramFile(uint32_t linear, uint16_t count);
void Descramble(uint8_t* buffer, uint16_t count);

// A failed seek or read of the program file: ends the program.
[[noreturn]] void ArchiveReadFailed();

}  // namespace mag
