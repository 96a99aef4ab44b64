// Text logs of FM chip register writes.
#include <string_view>

#include "fuzz_input.h"
#include "opl_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  oplrender::OplLog log;
  std::string error;
  // Only a successful parse is checked: sample positions may repeat but not go back. Logs with
  // fewer than two writes pass.
  if (oplrender::ParseTextLog(std::string_view(reinterpret_cast<const char*>(data), size), log, error))
    for (size_t i = 1; i < log.writes.size(); ++i)
      if (log.writes[i].sample < log.writes[i - 1].sample) std::abort();
  return 0;
}
