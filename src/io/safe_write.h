// The one way this project writes a file: a temporary file beside the
// target (created with O_EXCL|O_NOFOLLOW), every write checked, fsync,
// checked close, rename over the target, fsync of the directory. On any
// failure the temporary file is removed and the target left as it was.
// A target that is a symbolic link or not a regular file is refused.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace io {

// A file being written under a temporary name; it reaches its own name
// only through Commit(). Destroying an uncommitted file aborts it.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  AtomicFile(AtomicFile&& o) noexcept;
  AtomicFile& operator=(AtomicFile&& o) noexcept;

  // Checks the target and creates the temporary file (readable too, so
  // what was written can be read back before the commit). With
  // keep_content, the target's current bytes are copied in first.
  bool Open(const std::string& target, bool keep_content = false);
  bool is_open() const { return !temp_.empty(); }

  // The permission bits the file will have (a program: 0755).
  bool SetMode(mode_t mode);

  // Appends at the end; WriteAt writes anywhere (a gap reads as zeros).
  bool Write(const void* data, size_t n);
  bool WriteAt(uint64_t offset, const void* data, size_t n);
  // Reads back what the file holds now; returns the count read.
  size_t ReadAt(uint64_t offset, void* dst, size_t n);
  uint64_t size() const { return size_ ; }

  // Syncs and closes the temporary file; nothing can be written after.
  // Several files meant to change together are all finished before the
  // first is committed, so a failure leaves every target as it was.
  bool Finish();
  // Finishes, renames over the target, then syncs the directory.
  bool Commit();
  // Removes the temporary file; the target stays as it was.
  void Abort();

  const std::string& target() const { return target_; }
  // Why the last operation failed: "<file>: <cause>".
  const std::string& error() const { return error_; }

 private:
  bool Fail(const std::string& file, const std::string& cause);
  bool FailErrno(const std::string& file, const char* what);

  int fd_ = -1;
  std::string target_, temp_, error_;
  uint64_t size_ = 0;
  bool failed_ = false;
};

// Writes a whole buffer to path through an AtomicFile; false with the
// reason in *error ("<file>: <cause>") on failure.
bool WriteFileAtomic(const std::string& path, const void* data, size_t n, std::string* error);
inline bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error) {
  return WriteFileAtomic(path, bytes.data(), bytes.size(), error);
}

// Why a target may not be written: "is a symbolic link", "is not a
// regular file"; empty when it is absent or a regular file.
std::string RefusedTarget(const std::string& path);

// The system calls the writer makes, replaceable by tests to fail any step.
struct Syscalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*pwrite)(int fd, const void* buf, size_t n, off_t offset);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
};
// The table in use; tests swap entries and restore them.
Syscalls& SyscallTable();
Syscalls RealSyscalls();

}  // namespace io
