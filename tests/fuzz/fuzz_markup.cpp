// The article markup.
#include <string_view>

#include "error.h"
#include "fuzz_input.h"
#include "markup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const auto r = mkissue::RenderMarkup(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.txt");
    // Text that renders must yield whole screen rows, with no partial row at the end; a BuildError
    // counts as a normal refusal.
    if (r.screen.cells.size() % mkissue::kRowBytes != 0) std::abort();
  } catch (const mkissue::BuildError&) {
  }
  return 0;
}
