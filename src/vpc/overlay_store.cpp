#include "vpc/overlay_store.h"

#include <filesystem>

#include "io/read_file.h"
#include "io/safe_write.h"

namespace vpc {

bool LoadOverlayBytes(const std::string& path, uint64_t max, std::vector<uint8_t>& bytes) {
  // Only a regular file is read: a FIFO or device here is never waited on.
  return io::ReadFile(path, max, bytes).ok;
}

bool SaveOverlayBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  return io::WriteFileAtomic(path, bytes.data(), bytes.size(), nullptr);
}

void DosFilesChanged() {}

}  // namespace vpc
