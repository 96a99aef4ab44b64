// Register logs of the FM chip: a DOSBox raw OPL capture (.dro, version 2)
// or a plain text log of `sample register value` lines.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oplrender {

struct OplWrite {
  uint64_t sample;  // the write takes effect before this output sample
  uint8_t reg;
  uint8_t value;
};

struct OplLog {
  std::vector<OplWrite> writes;       // in time order
  std::vector<std::string> warnings;  // things the render leaves out
};

// Each returns false with a message naming the place of the fault.
bool ParseTextLog(std::string_view text, OplLog& log, std::string& error);
bool ParseDro(const std::vector<uint8_t>& bytes, OplLog& log, std::string& error);
// Either format, told apart by the DRO signature.
bool ParseLog(const std::vector<uint8_t>& bytes, OplLog& log, std::string& error);

}  // namespace oplrender
