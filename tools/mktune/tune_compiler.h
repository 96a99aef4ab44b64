// The tune source format (docs/TUNES.md) compiled to the player's module
// layout.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunec {

struct CompiledTune {
  std::string name;             // the display name, at most 30 characters
  std::vector<uint8_t> module;  // the module bytes, less than 64 KB
  int speed = 0;
  bool slow = false;
};

// Compiles a source; on failure returns nothing and sets error to
// "FILE:LINE: what is wrong".
std::optional<CompiledTune> CompileTune(std::string_view source, const std::string& file, std::string* error);

// Reads and compiles a file.
std::optional<CompiledTune> CompileTuneFile(const std::string& path, std::string* error);

}  // namespace tunec
