// The magazine's GIF decoder over the virtual PC: whatever the bytes, it
// writes nothing of conventional memory outside the video windows
// (A000h-BFFFFh), the shared buffer, the BIOS data area (a mode set keeps
// the mode there) and its controller information block.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mag/gfx/gif.h"
#include "mag/shell/image.h"
#include "mag/shell/run.h"
#include "vpc/dos.h"
#include "vpc/machine.h"
#include "vpc/memory.h"

namespace {

struct Range {
  uint32_t first, end;
};

// Whether memory outside the allowed ranges is as it was.
bool UnchangedOutside(const uint8_t* before, const uint8_t* now, std::vector<Range> allowed) {
  std::sort(allowed.begin(), allowed.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
  uint32_t at = 0;
  for (const Range& r : allowed) {
    if (r.first > at && std::memcmp(before + at, now + at, r.first - at) != 0) return false;
    at = std::max(at, r.end);
  }
  return at >= vpc::kMemorySize || std::memcmp(before + at, now + at, vpc::kMemorySize - at) == 0;
}

// The input as PIC.GIF (a DOS name) in a folder of this process.
std::string InputDir(const uint8_t* data, size_t size) {
  static std::string dir;
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/ztg-fuzz-gif-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::atexit([] { std::filesystem::remove_all(dir); });
  }
  FILE* f = std::fopen((dir + "/PIC.GIF").c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vpc::Profile profile;
  profile.current_dir = InputDir(data, size);
  profile.state_dir = profile.current_dir;
  profile.vesa = size % 2 == 0;  // both with and without the VESA BIOS
  mag::PowerOn(profile);
  mag::ReadCrtcPort();
  const uint16_t buffer = vpc::DosAlloc(4096);
  if (buffer == 0) std::abort();
  const vpc::FarPtr info = mag::CopyToImage(mag::Gif().vesa_info.data(), mag::Gif().vesa_info.size());

  // Every byte of the shared buffer and of the rest a known value, so a
  // stray write shows.
  static std::unique_ptr<uint8_t[]> before(new uint8_t[vpc::kMemorySize]);
  std::memcpy(before.get(), vpc::Memory(), vpc::kMemorySize);

  const vpc::DosResult f = vpc::DosOpen("PIC.GIF", vpc::OpenMode::kRead);
  if (!f.ok()) std::abort();
  const uint8_t status = mag::DecodeGif(f.value, {buffer, 0}, static_cast<uint8_t>(size % 3));
  vpc::DosClose(f.value);
  if (status > mag::kGifReadError) std::abort();

  const std::vector<Range> allowed = {
      {0xA0000, 0xC0000},
      {vpc::Linear(buffer, 0), vpc::Linear(buffer, 0) + 0x10000},
      {0x400, 0x500},
      {vpc::Linear(info), vpc::Linear(info) + 256},
  };
  if (!UnchangedOutside(before.get(), vpc::Memory(), allowed)) std::abort();
  return 0;
}
