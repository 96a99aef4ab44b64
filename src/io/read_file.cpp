/*
 * Checks the opened descriptor rather than the path, so what is tested is also what is read, even
 * if the name is replaced meanwhile. ReadFile takes the descriptor from OpenRegular, reads to the
 * end in pieces of up to 64 KiB and closes it, applying the limit a second time as the bytes come
 * in.
 */
#include "io/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace io {

int OpenRegular(const std::string& path, uint64_t limit, ReadResult* r, bool follow_links) {
  *r = ReadResult{};
  // Without O_NONBLOCK the open of a FIFO with no writer would wait here, before fstat can refuse
  // it.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    r->cause = errno == ELOOP ? "is a symbolic link" : std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    r->cause = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    r->cause = S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file";
    ::close(fd);
    return -1;
  }
  r->size = uint64_t(st.st_size);
  if (r->size > limit) {
    r->too_big = true;
    r->cause = "is " + std::to_string(r->size) + " bytes, more than the " + std::to_string(limit) + " allowed";
    ::close(fd);
    return -1;
  }
  // Reads from here on may block as a regular file's do.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  r->ok = true;
  return fd;
}

ReadResult ReadFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& out) {
  ReadResult r;
  out.clear();
  const int fd = OpenRegular(path, limit, &r);
  if (fd < 0) return r;
  out.reserve(size_t(r.size));
  uint8_t buf[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      r.ok = false;
      r.cause = std::strerror(errno);
      break;
    }
    if (got == 0) break;
    // Tested before the bytes are added, so out stays within limit: with limit 100 and 90 bytes
    // held, a read of 11 fails.
    if (out.size() + size_t(got) > limit) {  // grew while being read
      r.ok = false;
      r.too_big = true;
      r.size = out.size() + size_t(got);
      r.cause = "is more than the " + std::to_string(limit) + " bytes allowed";
      break;
    }
    out.insert(out.end(), buf, buf + got);
  }
  ::close(fd);
  // A failure leaves no partial content; on success size is the count read, which may differ from
  // fstat's.
  if (!r.ok) out.clear();
  r.size = r.ok ? out.size() : r.size;
  return r;
}

}  // namespace io
