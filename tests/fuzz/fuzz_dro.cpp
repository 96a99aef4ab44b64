// DOSBox raw OPL captures, version 2.
#include "fuzz_input.h"
#include "opl_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  oplrender::OplLog log;
  std::string error;
  oplrender::ParseDro(fuzz::Bytes(data, size), log, error);
  return 0;
}
