/*
 * Hands out one temporary folder per prefix, made on the first request and remembered in a map
 * whose owner deletes the folders when the process exits.
 */
#include "support/scratch.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

namespace testsupport {
namespace {

// Owns the folders made in this process and removes them at exit.
struct ScratchFolders {
  std::map<std::string, std::string> by_prefix;
  ~ScratchFolders() {
    const char* keep = std::getenv("ZTG_KEEP_SCRATCH");
    if (keep && *keep && std::string(keep) != "0") return;
    for (const auto& [prefix, dir] : by_prefix) {
      std::error_code ec;
      // With an error code a failed removal does not throw, which would end the process from
      // inside a destructor.
      std::filesystem::remove_all(dir, ec);
    }
  }
};

ScratchFolders& Folders() {
  static ScratchFolders folders;
  return folders;
}

}  // namespace

const std::string& ProcessScratch(const std::string& prefix) {
  auto& folders = Folders().by_prefix;
  auto it = folders.find(prefix);
  if (it == folders.end()) {
    const auto dir = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    it = folders.emplace(prefix, dir.string()).first;
  }
  // A map's nodes stay in place, so this reference outlives later insertions.
  return it->second;
}

}  // namespace testsupport
