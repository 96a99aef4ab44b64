/*
 * Replaces a file by filling a temporary one in the same folder and renaming it over the target,
 * which keeps its old content until that rename. The order is Open, then writes, then Commit,
 * which runs Finish itself if the caller has not. A failure is remembered until the next Open and
 * makes Finish and Commit discard the temporary file. Opening the temporary file, writing,
 * syncing, closing in Finish and renaming go through one shared table of calls that SyscallTable
 * lets a caller change.
 */
#include "io/safe_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace io {
namespace {

// open is variadic, so this wrapper with three fixed parameters goes into the table instead.
int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

Syscalls& Table() {
  static Syscalls table = RealSyscalls();
  return table;
}

// Gives "." for "a.txt", "/" for "/a.txt" and "d" for "d/a.txt". The temporary file must be in
// this folder because rename does not work across file systems.
std::string DirOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Hex(uint64_t v) {
  static const char* digits = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) s[size_t(i)] = digits[v & 15];
  return s;
}

}  // namespace

Syscalls RealSyscalls() { return Syscalls{RealOpen, ::pwrite, ::fsync, ::close, ::rename}; }
Syscalls& SyscallTable() { return Table(); }

// An empty answer means the target may be replaced, and an absent one passes too. lstat looks at a
// link itself, not at what it points to.
std::string RefusedTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  return {};
}

// Drops a file that was not committed; after a successful rename temp_ is empty and nothing is
// removed.
AtomicFile::~AtomicFile() { Abort(); }

AtomicFile::AtomicFile(AtomicFile&& o) noexcept { *this = std::move(o); }

AtomicFile& AtomicFile::operator=(AtomicFile&& o) noexcept {
  if (this != &o) {
    Abort();
    fd_ = o.fd_;
    target_ = std::move(o.target_);
    temp_ = std::move(o.temp_);
    error_ = std::move(o.error_);
    size_ = o.size_;
    failed_ = o.failed_;
    // The source gives up the descriptor and the name, or its destructor would close and unlink
    // what now belongs here.
    o.fd_ = -1;
    o.temp_.clear();
  }
  return *this;
}

bool AtomicFile::Fail(const std::string& file, const std::string& cause) {
  error_ = file + ": " + cause;
  failed_ = true;
  return false;
}

// Reads errno, so no other call that may change it can come between the failure and this.
bool AtomicFile::FailErrno(const std::string& file, const char* what) {
  return Fail(file, std::string(what) + " (" + std::strerror(errno) + ")");
}

bool AtomicFile::Open(const std::string& target, bool keep_content) {
  Abort();
  target_ = target;
  error_.clear();
  failed_ = false;
  size_ = 0;
  if (const std::string why = RefusedTarget(target); !why.empty()) return Fail(target, "cannot be written: " + why);
  struct stat old {};
  const bool exists = ::lstat(target.c_str(), &old) == 0;
  const std::string dir = DirOf(target), base = BaseOf(target);
  std::random_device rd;
  // O_EXCL refuses a name already in use; only that case is worth another random name.
  for (int attempt = 0; attempt < 64 && fd_ < 0; ++attempt) {
    temp_ = dir + "/." + base + "." + Hex((uint64_t(rd()) << 32) ^ rd()) + ".tmp";
    fd_ = Table().open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    // The last name tried may be someone else's file, and Abort would unlink it.
    temp_.clear();
    return FailErrno(target, "cannot be written: cannot create a temporary file");
  }
  // The rename puts a new file in place, so the old one's permission bits are carried over here.
  if (exists) ::fchmod(fd_, old.st_mode & 07777);
  // The copy leaves size_ at the old length, so the caller's next Write appends.
  if (keep_content && exists) {
    const int in = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
      // The message is made before Abort, whose close and unlink may change errno.
      FailErrno(target, "cannot be read");
      Abort();
      return false;
    }
    char buf[1 << 16];
    for (;;) {
      const ssize_t got = ::read(in, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        FailErrno(target, "cannot be read");
        ::close(in);
        Abort();
        return false;
      }
      if (got == 0) break;
      if (!Write(buf, size_t(got))) {
        ::close(in);
        return false;
      }
    }
    ::close(in);
  }
  return true;
}

bool AtomicFile::SetMode(mode_t mode) {
  // Must come between Open and Finish: a call after Finish marks the file failed, and Commit then
  // discards it.
  if (fd_ < 0) return Fail(target_, "not open");
  if (::fchmod(fd_, mode & 07777) != 0) return FailErrno(temp_, "chmod");
  return true;
}

// size_ is the highest end written so far: after WriteAt puts 10 bytes at 100, the next Write
// starts at 110.
bool AtomicFile::Write(const void* data, size_t n) { return WriteAt(size_, data, n); }

bool AtomicFile::WriteAt(uint64_t offset, const void* data, size_t n) {
  if (failed_) return false;
  if (fd_ < 0) return Fail(target_, "cannot be written: not open");
  const auto* p = static_cast<const uint8_t*>(data);
  uint64_t at = offset;
  // pwrite may take only part of the data, so the loop goes on from where it stopped.
  while (n > 0) {
    const ssize_t put = Table().pwrite(fd_, p, n, off_t(at));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A return of 0 sets no errno, so one is supplied for the message.
      if (put == 0) errno = ENOSPC;
      FailErrno(target_, "cannot be written");
      Abort();
      return false;
    }
    p += put;
    at += uint64_t(put);
    n -= size_t(put);
  }
  if (at > size_) size_ = at;
  return true;
}

size_t AtomicFile::ReadAt(uint64_t offset, void* dst, size_t n) {
  if (fd_ < 0 || offset >= size_) return 0;
  // With size_ 10 and offset 8, a request for 5 bytes is cut to 2. A read error also shows only as
  // a short count.
  if (n > size_ - offset) n = size_t(size_ - offset);
  size_t done = 0;
  auto* p = static_cast<uint8_t*>(dst);
  while (done < n) {
    const ssize_t got = ::pread(fd_, p + done, n - done, off_t(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += size_t(got);
  }
  return done;
}

bool AtomicFile::Finish() {
  if (failed_) {
    Abort();
    return false;
  }
  // No descriptor but a name left means Finish has already succeeded, so Commit may follow it.
  if (fd_ < 0) return temp_.empty() ? Fail(target_, "cannot be written: not open") : true;
  bool ok = true;
  // The content must be on disk before the rename, or a crash could leave the target's name on
  // incomplete data.
  if (Table().fsync(fd_) != 0) ok = FailErrno(target_, "cannot be written");
  const int fd = fd_;
  // Cleared before the close, so that Abort does not close the same number again.
  fd_ = -1;
  if (Table().close(fd) != 0 && ok) ok = FailErrno(target_, "cannot be written");
  if (!ok) Abort();
  return ok;
}

bool AtomicFile::Commit() {
  if (!Finish()) return false;
  // The target must still be absent or a regular file now.
  bool ok = true;
  if (const std::string why = RefusedTarget(target_); !why.empty()) ok = Fail(target_, "cannot be written: " + why);
  if (ok && Table().rename(temp_.c_str(), target_.c_str()) != 0) ok = FailErrno(target_, "cannot be written");
  if (!ok) {
    Abort();
    return false;
  }
  temp_.clear();
  const std::string dir = DirOf(target_);
  const int dfd = Table().open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  // From here on false no longer means the old file is still there: the new content is in place.
  if (dfd < 0) return FailErrno(target_, "is in place but its folder cannot be synced");
  // Syncing the folder makes the rename itself last; EINVAL, from a file system that cannot sync
  // folders, counts as done.
  const bool synced = Table().fsync(dfd) == 0 || errno == EINVAL;
  const int saved = errno;
  ::close(dfd);
  errno = saved;
  if (!synced) return FailErrno(target_, "is in place but its folder cannot be synced");
  return true;
}

// May be called at any stage and more than once. It leaves error_ and failed_ alone, so the cause
// can still be read afterwards.
void AtomicFile::Abort() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool WriteFileAtomic(const std::string& path, const void* data, size_t n, std::string* error) {
  AtomicFile f;
  if (f.Open(path) && f.Write(data, n) && f.Commit()) return true;
  if (error) *error = f.error();
  return false;
}

}  // namespace io
