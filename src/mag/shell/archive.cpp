/*
 * Reads scrambled content from an archive that forms the tail of the program's own file.
 * OpenProgramFile has to come first, since it sets the handle and the base that SeekArchive adds
 * to offsets. Blocks go to the shared buffer, strings and menu records through a scratch area, and
 * a failed read ends the program.
 */
#include "mag/shell/archive.h"

#include "mag/shell/exitpath.h"
#include "mag/shell/image.h"
#include "mag/shell/issue.h"
#include "mag/shell/run.h"
#include "vpc/dos.h"
#include "vpc/memory.h"

namespace mag {

namespace {

ArchiveState& Archive() { return Run().archive; }

}  // namespace

uint8_t* SharedBuffer() { return vpc::MemAt(Archive().shared_buffer_segment, 0); }
uint32_t SharedBufferLinear() { return vpc::Linear(Archive().shared_buffer_segment, 0); }

bool AllocateSharedBuffer() {
  Archive().shared_buffer_segment = vpc::DosAlloc(kSharedBufferSize / 16);
  return Archive().shared_buffer_segment != 0;
}

void FreeSharedBuffer() {
  if (Archive().shared_buffer_segment != 0) vpc::DosFree(Archive().shared_buffer_segment);
  Archive().shared_buffer_segment = 0;
}

void ArchiveReadFailed() {
  // The program cannot go on without its content. It says so and ends
  // with a failure code rather than quietly with success.
  Run().exit_path.message = "File read error";
  // Callers carry on without a check after this, counting on Halt not to return.
  Halt(1);
}

bool OpenProgramFile() {
  const vpc::DosResult open = vpc::DosOpen(vpc::ProgramPath(), vpc::OpenMode::kReadWrite);
  if (!open.ok()) return false;
  Archive().program_file_handle = open.value;
  const vpc::DosResult size = vpc::DosSeek(Archive().program_file_handle, 0, vpc::SeekFrom::kEnd);
  if (!size.ok()) ArchiveReadFailed();
  // A file of 500,000 bytes with an archive of 300,000 gives base 200,000.
  Archive().base = size.value - ArchiveLength;
  return true;
}

void SeekArchive(int32_t offset) {
  // The sum is made in 64 bits so that a bad offset is caught by the range test instead of
  // overflowing.
  const int64_t position = static_cast<int64_t>(Archive().base) + offset;
  if (position < 0 || position > INT32_MAX) ArchiveReadFailed();
  if (!vpc::DosSeek(Archive().program_file_handle, static_cast<int32_t>(position), vpc::SeekFrom::kStart).ok())
    ArchiveReadFailed();
}

// Reads from the current file position, which lets LoadLargeArticle fetch consecutive pieces
// without seeking. A short read counts as a failure.
void ReadProgramFile(uint32_t linear, uint16_t count) {
  const vpc::DosResult r = vpc::DosRead(Archive().program_file_handle, linear, count);
  if (!r.ok() || r.value != count) ArchiveReadFailed();
}

void Descramble(uint8_t* buffer, uint16_t count) {
  // XOR undoes itself, so a second pass over the same bytes would scramble them again.
  for (uint16_t i = 0; i < count; ++i) buffer[i] ^= ScrambleKey;
}

void ReadArchiveBlock(int32_t offset, uint16_t length) {
  SeekArchive(offset);
  ReadProgramFile(SharedBufferLinear(), length);
  Descramble(SharedBuffer(), length);
}

std::string ReadArchiveString(int32_t offset, uint8_t length) {
  SeekArchive(offset);
  const uint32_t at = ImageScratch();
  ReadProgramFile(at, length);
  uint8_t* bytes = vpc::MemAt(at);
  Descramble(bytes, length);
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

void ReadMenuRecord(int32_t position, uint8_t* record) {
  // The position counts from the start of the file, not from the archive base, so SeekArchive is
  // not used.
  if (position < 0 || !vpc::DosSeek(Archive().program_file_handle, position, vpc::SeekFrom::kStart).ok())
    ArchiveReadFailed();
  const uint32_t at = ImageScratch();
  ReadProgramFile(at, kMenuRecordSize);
  for (int i = 0; i < kMenuRecordSize; ++i) record[i] = *vpc::MemAt(at + i);
  Descramble(record, kMenuRecordSize);
}

}  // namespace mag
