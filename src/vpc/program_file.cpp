#include "vpc/program_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "io/read_file.h"
#include "io/safe_write.h"
#include "vpc/machine.h"
#include "vpc/machine_state.h"

namespace vpc {
namespace {

ProgramFileState& ProgramFile() { return CurrentMachine().program_file; }

namespace fs = std::filesystem;

constexpr char kMagic[8] = {'Z', 'T', 'G', 'O', 'V', 'L', '1', '\n'};

uint64_t Fnv1a(std::FILE* f) {
  uint64_t h = 0xcbf29ce484222325ull;
  std::vector<uint8_t> buf(1 << 16);
  std::fseek(f, 0, SEEK_SET);
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
    for (size_t i = 0; i < n; ++i) h = (h ^ buf[i]) * 0x100000001b3ull;
  }
  return h;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void LoadOverlay() {
  ProgramFile().patches.clear();
  // Only a regular file is read: a FIFO or device here is never waited on.
  std::vector<uint8_t> bytes;
  if (!io::ReadFile(ProgramFile().overlay_path, MaxOverlayBytes(ProgramFile().size), bytes).ok) return;
  ProgramFile().patches = ParseOverlay(bytes, ProgramFile().size);
}

bool SaveOverlay() {
  std::vector<uint8_t> out(kMagic, kMagic + 8);
  for (const auto& [at, bytes] : ProgramFile().patches) {
    PutU32(out, at);
    PutU32(out, static_cast<uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  std::error_code ec;
  fs::create_directories(fs::path(ProgramFile().overlay_path).parent_path(), ec);
  return io::WriteFileAtomic(ProgramFile().overlay_path, out.data(), out.size(), nullptr);
}

}  // namespace

uint64_t MaxOverlayBytes(uint32_t file_size) {
  // The patches are disjoint runs of the file: its size in bytes, and a
  // header for each run of at least one byte.
  return 8 + 9 * static_cast<uint64_t>(file_size);
}

std::map<uint32_t, std::vector<uint8_t>> ParseOverlay(const std::vector<uint8_t>& bytes, uint32_t file_size) {
  std::map<uint32_t, std::vector<uint8_t>> patches;
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kMagic, 8) != 0) return patches;
  size_t p = 8;
  while (bytes.size() - p >= 8) {
    const uint8_t* head = bytes.data() + p;
    const uint32_t at = head[0] | head[1] << 8 | head[2] << 16 | static_cast<uint32_t>(head[3]) << 24;
    const uint32_t len = head[4] | head[5] << 8 | head[6] << 16 | static_cast<uint32_t>(head[7]) << 24;
    p += 8;
    if (at > file_size || len > file_size - at) break;  // not this file's: ignore the rest
    if (len > bytes.size() - p) break;
    // Runs the saver writes are disjoint; one that overlaps an earlier run
    // ends the overlay.
    auto next = patches.lower_bound(at);
    if (next != patches.end() && len > 0 && next->first < at + len) break;
    if (next != patches.begin()) {
      auto prev = std::prev(next);
      if (prev->first + prev->second.size() > at) break;
    }
    patches[at].assign(bytes.begin() + static_cast<long>(p), bytes.begin() + static_cast<long>(p + len));
    p += len;
  }
  return patches;
}

bool ProgramFileOpen() {
  if (ProgramFile().file) return true;
  const Profile& p = CurrentProfile();
  ProgramFile().file.reset(std::fopen(p.program_file.c_str(), "rb"));
  if (!ProgramFile().file) return false;
  std::fseek(ProgramFile().file.get(), 0, SEEK_END);
  ProgramFile().size = static_cast<uint32_t>(std::ftell(ProgramFile().file.get()));
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(Fnv1a(ProgramFile().file.get())));
  ProgramFile().overlay_path = (fs::path(p.state_dir) / (fs::path(p.program_file).filename().string() + "-" + name + ".ovl")).string();
  LoadOverlay();
  return true;
}

uint32_t ProgramFileSize() { return ProgramFile().size; }

size_t ProgramFileRead(uint32_t pos, uint8_t* dst, size_t count) {
  if (!ProgramFile().file || pos >= ProgramFile().size) return 0;
  if (count > ProgramFile().size - pos) count = ProgramFile().size - pos;
  std::fseek(ProgramFile().file.get(), pos, SEEK_SET);
  const size_t got = std::fread(dst, 1, count, ProgramFile().file.get());
  for (const auto& [at, bytes] : ProgramFile().patches) {
    const uint64_t end = static_cast<uint64_t>(at) + bytes.size();
    if (end <= pos || at >= pos + got) continue;
    const uint32_t from = std::max(at, pos);
    const uint64_t to = std::min<uint64_t>(end, pos + got);
    std::memcpy(dst + (from - pos), bytes.data() + (from - at), static_cast<size_t>(to - from));
  }
  return got;
}

bool ProgramFileWrite(uint32_t pos, const uint8_t* data, size_t count) {
  if (!ProgramFile().file || pos > ProgramFile().size || count > ProgramFile().size - pos) return false;
  // Merge the new bytes with every patch they touch or adjoin.
  uint32_t start = pos;
  uint64_t end = static_cast<uint64_t>(pos) + count;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> touched;
  for (auto it = ProgramFile().patches.begin(); it != ProgramFile().patches.end();) {
    const uint64_t pend = static_cast<uint64_t>(it->first) + it->second.size();
    if (pend >= pos && it->first <= end) {
      start = std::min(start, it->first);
      end = std::max(end, pend);
      touched.emplace_back(it->first, std::move(it->second));
      it = ProgramFile().patches.erase(it);
    } else {
      ++it;
    }
  }
  std::vector<uint8_t> merged(static_cast<size_t>(end - start));
  for (const auto& [at, bytes] : touched) std::memcpy(merged.data() + (at - start), bytes.data(), bytes.size());
  std::memcpy(merged.data() + (pos - start), data, count);
  ProgramFile().patches[start] = std::move(merged);
  return SaveOverlay();
}

std::string ProgramOverlayPath() { return ProgramFile().overlay_path; }

}  // namespace vpc
