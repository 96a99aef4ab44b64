// Shared by the fuzz targets: the input as the readers take it.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

inline std::vector<uint8_t> Bytes(const uint8_t* data, size_t size) { return {data, data + size}; }

// For readers that take a path: the input written to a file of this process
// (one name per process, so parallel jobs do not share it).
inline std::string AsFile(const uint8_t* data, size_t size, const std::string& ext) {
  static std::string path;
  if (path.empty()) {
    const char* dir = std::getenv("TMPDIR");
    path = std::string(dir && *dir ? dir : "/tmp") + "/ztg-fuzz-" + std::to_string(getpid()) + ext;
    std::atexit([] { std::remove(path.c_str()); });
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

}  // namespace fuzz
