// Refusals of the issue builder: one line naming the file, the place and the
// rule broken.
#pragma once
#include <stdexcept>
#include <string>

namespace mkissue {

struct BuildError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "file:line: rule", "file: rule" when line is 0.
[[noreturn]] inline void Fail(const std::string& file, int line, const std::string& rule) {
  std::string m = file;
  if (line > 0) m += ":" + std::to_string(line);
  throw BuildError(m + ": " + rule);
}

}  // namespace mkissue
