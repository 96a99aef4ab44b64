// The program file's overlay as read back at start-up: every patch it keeps
// lies within the file and none overlaps another.
#include <cstdlib>
#include <vector>

#include "vpc/program_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint32_t file_size = data[0] | data[1] << 8 | uint32_t(data[2]) << 16;  // up to 16 MB
  const std::vector<uint8_t> bytes(data + 3, data + size);
  const auto patches = vpc::ParseOverlay(bytes, file_size);
  uint64_t end = 0;
  for (const auto& [at, run] : patches) {
    if (at < end || uint64_t(at) + run.size() > file_size) std::abort();
    end = uint64_t(at) + run.size();
  }
  return 0;
}
