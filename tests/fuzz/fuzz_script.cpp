// The headless front-end's script language.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "host/headless/headless.h"

// Feeds the raw input bytes, embedded zeros included, to the script parser and ignores both
// verdict and message.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<host::ScriptCommand> script;
  std::string error;
  host::ParseScript(std::string(reinterpret_cast<const char*>(data), size), script, error);
  return 0;
}
