// The manifest loader: the input is the manifest of a folder that holds the
// sources of both fixture issues.
#include <filesystem>
#include <string>

#include "builder.h"
#include "error.h"
#include "fuzz_input.h"

namespace fs = std::filesystem;

namespace {
std::string g_dir;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  g_dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/ztg-fuzz-manifest-" + std::to_string(getpid());
  fs::remove_all(g_dir);
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_dir, ec);
  });
  const fs::path fixtures = fs::path(ZTG_SOURCE_DIR) / "tests" / "fixtures";
  for (const char* issue : {"mini", "tiny"})
    fs::copy(fixtures / issue, g_dir, fs::copy_options::recursive | fs::copy_options::skip_existing);
  // The large photo takes seconds to quantize; a small picture keeps the
  // runs fast (the picture reader has targets of its own).
  fs::copy_file(fs::path(ZTG_SOURCE_DIR) / "tests" / "fuzz" / "seeds" / "fuzz_png" / "palette8.png",
                fs::path(g_dir) / "pictures" / "photo.png", fs::copy_options::overwrite_existing);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string manifest = g_dir + "/issue.toml";
  FILE* f = std::fopen(manifest.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  try {
    mkissue::BuildIssue(manifest);
  } catch (const mkissue::BuildError&) {
  }
  return 0;
}
