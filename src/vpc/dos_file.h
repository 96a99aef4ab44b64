// A host file behind a DOS handle. Read-only handles read the file itself.
// Handles that write go through the safe writer: the bytes go to a
// temporary file beside the target (holding the file's old bytes first when
// it was opened rather than created) and the file reaches its name, complete,
// only when the handle is closed. Reads, seeks and sizes while it is open see
// the temporary file, so the program reads back what it wrote, as on DOS.
// Two handles writing one file each keep their own copy; the last closed
// wins.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "io/safe_write.h"

namespace vpc {

class DosHostFile {
 public:
  DosHostFile() = default;
  ~DosHostFile();
  DosHostFile(DosHostFile&& o) noexcept;
  DosHostFile& operator=(DosHostFile&& o) noexcept;
  DosHostFile(const DosHostFile&) = delete;
  DosHostFile& operator=(const DosHostFile&) = delete;

  // Both return a DOS error code, 0 when open. A FIFO, device or folder is
  // refused without being waited on; a link is never written through.
  int OpenRead(const std::string& path);
  int OpenWrite(const std::string& path, bool keep_content);

  size_t Read(uint64_t pos, uint8_t* dst, size_t n);
  // False when the host could not take the bytes; the handle then stays
  // failed and its file is left as it was.
  bool Write(uint64_t pos, const uint8_t* data, size_t n);
  uint64_t Size() const;
  // Puts a written file in place; false when that failed.
  bool Close();
  bool is_open() const { return fd_ >= 0 || out_.is_open(); }
  bool writes() const { return writing_; }

 private:
  int fd_ = -1;         // read-only handles
  io::AtomicFile out_;  // handles that write
  bool writing_ = false;
  bool failed_ = false;
};

}  // namespace vpc
