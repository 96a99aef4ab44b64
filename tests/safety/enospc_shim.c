/* A full disk without a small filesystem to mount: preloaded, it lets the
   writes of a process to files under ZTG_FULL_DIR add up to ZTG_FULL_BYTES
   in all and fails every byte past that with ENOSPC, as a full disk does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static long long used;

/* How many of n bytes to fd still fit; -1 when fd is not under the folder. */
static long long Room(int fd, size_t n) {
  const char* dir = getenv("ZTG_FULL_DIR");
  const char* cap = getenv("ZTG_FULL_BYTES");
  if (!dir || !cap) return -1;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t len = readlink(link, path, sizeof path - 1);
  if (len < 0) return -1;
  path[len] = 0;
  const size_t dlen = strlen(dir);
  if (strncmp(path, dir, dlen) != 0 || path[dlen] != '/') return -1;
  const long long left = atoll(cap) - used;
  if (left <= 0) return 0;
  return (long long)n < left ? (long long)n : left;
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
  static ssize_t (*real)(int, const void*, size_t, off_t);
  if (!real) real = (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite");
  const long long room = Room(fd, n);
  if (room == 0 && n > 0) {
    errno = ENOSPC;
    return -1;
  }
  const ssize_t put = real(fd, buf, room < 0 ? n : (size_t)room, offset);
  if (room >= 0 && put > 0) used += put;
  return put;
}

ssize_t write(int fd, const void* buf, size_t n) {
  static ssize_t (*real)(int, const void*, size_t);
  if (!real) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  const long long room = Room(fd, n);
  if (room == 0 && n > 0) {
    errno = ENOSPC;
    return -1;
  }
  const ssize_t put = real(fd, buf, room < 0 ? n : (size_t)room);
  if (room >= 0 && put > 0) used += put;
  return put;
}
