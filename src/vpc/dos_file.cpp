/*
 * Backs a DOS handle either with a plain descriptor for reading or with an AtomicFile for writing,
 * and writing_ chooses between them in each operation. An Open call comes first; Close ends the
 * use and, for a writer, commits or aborts depending on failed_.
 */
#include "vpc/dos_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "io/read_file.h"
#include "vpc/dos.h"

namespace vpc {

DosHostFile::~DosHostFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The members' default initialisers run first, so the assignment finds fd_ at -1 and closes
// nothing.
DosHostFile::DosHostFile(DosHostFile&& o) noexcept { *this = std::move(o); }

DosHostFile& DosHostFile::operator=(DosHostFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    out_ = std::move(o.out_);
    writing_ = o.writing_;
    failed_ = o.failed_;
  }
  return *this;
}

int DosHostFile::OpenRead(const std::string& path) {
  io::ReadResult r;
  fd_ = io::OpenRegular(path, UINT32_MAX, &r, /*follow_links=*/false);
  if (fd_ >= 0) return 0;
  struct stat st {};
  // Looks at the name itself to tell a missing file from one that is there but was refused.
  return ::lstat(path.c_str(), &st) != 0 ? kDosFileNotFound : kDosAccessDenied;
}

int DosHostFile::OpenWrite(const std::string& path, bool keep_content) {
  if (!io::RefusedTarget(path).empty()) return kDosAccessDenied;
  writing_ = true;
  return out_.Open(path, keep_content) ? 0 : kDosAccessDenied;
}

size_t DosHostFile::Read(uint64_t pos, uint8_t* dst, size_t n) {
  if (writing_) return out_.ReadAt(pos, dst, n);
  if (fd_ < 0) return 0;
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd_, dst + done, n - done, static_cast<off_t>(pos + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

bool DosHostFile::Write(uint64_t pos, const uint8_t* data, size_t n) {
  if (!writing_ || failed_) return false;
  // The failure sticks: later writes are refused and Close aborts, even if the host could take
  // bytes again.
  if (!out_.WriteAt(pos, data, n)) failed_ = true;
  return !failed_;
}

uint64_t DosHostFile::Size() const {
  if (writing_) return out_.size();
  struct stat st {};
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

bool DosHostFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!writing_) return true;
  // Cleared first, so a second Close does nothing and returns true.
  writing_ = false;
  if (failed_) {
    out_.Abort();
    return false;
  }
  return out_.Commit();
}

}  // namespace vpc
