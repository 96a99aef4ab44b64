// Reading outside input: only a regular file (not a directory, FIFO or
// device, which are never waited on), no larger than the caller's limit,
// read in bounded pieces.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace io {

struct ReadResult {
  bool ok = false;
  bool too_big = false;  // size holds the size found
  uint64_t size = 0;
  std::string cause;     // "is a directory", "is not a regular file", ...
};

// Reads the whole file at path if it is a regular file of at most limit
// bytes.
ReadResult ReadFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& out);

// Opens path for reading without blocking on a FIFO or device and checks
// it is a regular file of at most limit bytes; returns the descriptor (the
// caller closes it) or -1 with the reason in *r.
int OpenRegular(const std::string& path, uint64_t limit, ReadResult* r, bool follow_links = true);

}  // namespace io
