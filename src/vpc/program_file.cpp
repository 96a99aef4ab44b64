/*
 * Lets the emulated program rewrite its own executable while the host file stays untouched. Writes
 * are kept as patches, runs of bytes keyed by their start offset, and reads lay those patches over
 * what the host file holds. Opening comes first: it hashes the file, names the overlay after the
 * hash and loads the patches; until then reads give 0 bytes and writes are refused. A write merges
 * its bytes into the patch map and then saves the whole map. The state sits in the current
 * machine, and patches stay disjoint and inside the size measured at opening.
 */
#include "vpc/program_file.h"

#include <elf.h>
#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "vpc/machine.h"
#include "vpc/machine_state.h"
#include "vpc/overlay_store.h"

namespace vpc {
namespace {

ProgramFileState& ProgramFile() { return CurrentMachine().program_file; }

namespace fs = std::filesystem;

constexpr char kMagic[8] = {'Z', 'T', 'G', 'O', 'V', 'L', '1', '\n'};

bool ReadAt(std::FILE* f, uint64_t at, void* dst, size_t count) {
  return std::fseek(f, static_cast<long>(at), SEEK_SET) == 0 && std::fread(dst, 1, count, f) == count;
}

// Feeds bytes [from, to) of the file to the hash.
bool HashRange(XXH3_state_t* st, std::FILE* f, uint64_t from, uint64_t to) {
  std::vector<uint8_t> buf(1 << 16);
  if (from >= to) return true;
  if (std::fseek(f, static_cast<long>(from), SEEK_SET) != 0) return false;
  while (from < to) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), to - from));
    const size_t n = std::fread(buf.data(), 1, want, f);
    // A short read just goes round again, but no bytes at all means the file ended early or
    // failed; without this exit the loop would never finish.
    if (n == 0) return false;
    XXH3_64bits_update(st, buf.data(), n);
    from += n;
  }
  return true;
}

// The build identity the linker stamps into the executable, from its notes.
std::vector<uint8_t> BuildId(std::FILE* f, uint64_t size, const std::vector<Elf64_Phdr>& phdrs) {
  for (const Elf64_Phdr& ph : phdrs) {
    // The offset is tested before it is subtracted, so size - p_offset cannot wrap. The 64 KB cap
    // bounds the buffer allocated below.
    if (ph.p_type != PT_NOTE || ph.p_filesz > (1u << 16) || ph.p_offset > size || ph.p_filesz > size - ph.p_offset)
      continue;
    std::vector<uint8_t> notes(ph.p_filesz);
    if (!ReadAt(f, ph.p_offset, notes.data(), notes.size())) continue;
    size_t p = 0;
    while (notes.size() - p >= sizeof(Elf64_Nhdr)) {
      Elf64_Nhdr nh;
      std::memcpy(&nh, notes.data() + p, sizeof nh);
      p += sizeof nh;
      // Name and descriptor are each padded to 4 bytes: a length of 5 takes 8. Widening before the
      // + 3 keeps a length near 2^32 from wrapping to a small one.
      const size_t name = (static_cast<size_t>(nh.n_namesz) + 3) & ~size_t{3};
      const size_t desc = (static_cast<size_t>(nh.n_descsz) + 3) & ~size_t{3};
      if (name > notes.size() - p || desc > notes.size() - p - name) break;
      if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4 && std::memcmp(notes.data() + p, "GNU", 4) == 0 &&
          nh.n_descsz > 0)
        return {notes.begin() + static_cast<long>(p + name), notes.begin() + static_cast<long>(p + name + nh.n_descsz)};
      p += name + desc;
    }
  }
  return {};
}

// What identifies the program file, hashed: its size, the linker's build
// identity (or, for an executable without one, the bytes the loader maps)
// and everything appended after the executable image, which is the issue's
// content. The debug information, most of the file, is left out: it adds
// nothing the build identity does not already tell. A file that is not a
// 64-bit ELF executable is hashed whole.
uint64_t ProgramKey(std::FILE* f, uint64_t size) {
  XXH3_state_t* st = XXH3_createState();
  XXH3_64bits_reset(st);
  XXH3_64bits_update(st, &size, sizeof size);
  bool ok = false;
  Elf64_Ehdr eh;
  // The tests run in order, each making the next possible: the table offsets, for one, are bounded
  // before they are subtracted. Dividing the space left by the entry size avoids a product that
  // could overflow.
  if (size >= sizeof eh && ReadAt(f, 0, &eh, sizeof eh) && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
      eh.e_ident[EI_CLASS] == ELFCLASS64 && eh.e_ident[EI_DATA] == ELFDATA2LSB &&
      eh.e_phentsize == sizeof(Elf64_Phdr) && eh.e_shentsize == sizeof(Elf64_Shdr) && eh.e_phoff <= size &&
      eh.e_phnum <= (size - eh.e_phoff) / sizeof(Elf64_Phdr) && eh.e_shoff <= size &&
      eh.e_shnum <= (size - eh.e_shoff) / sizeof(Elf64_Shdr)) {
    std::vector<Elf64_Phdr> phdrs(eh.e_phnum);
    std::vector<Elf64_Shdr> shdrs(eh.e_shnum);
    ok = ReadAt(f, eh.e_phoff, phdrs.data(), phdrs.size() * sizeof(Elf64_Phdr)) &&
         ReadAt(f, eh.e_shoff, shdrs.data(), shdrs.size() * sizeof(Elf64_Shdr));
    // The image ends after the last byte any header, segment or section
    // claims; what follows was appended to it.
    uint64_t image_end = std::max<uint64_t>(eh.e_phoff + phdrs.size() * sizeof(Elf64_Phdr),
                                            eh.e_shoff + shdrs.size() * sizeof(Elf64_Shdr));
    for (const Elf64_Phdr& ph : phdrs) {
      if (ph.p_offset > size || ph.p_filesz > size - ph.p_offset) ok = false;
      else image_end = std::max(image_end, ph.p_offset + ph.p_filesz);
    }
    for (const Elf64_Shdr& sh : shdrs) {
      // Such a section has a size but no bytes in the file; counting it would push image_end past
      // appended data, which would then go unhashed.
      if (sh.sh_type == SHT_NOBITS) continue;
      if (sh.sh_offset > size || sh.sh_size > size - sh.sh_offset) ok = false;
      else image_end = std::max(image_end, sh.sh_offset + sh.sh_size);
    }
    if (ok) {
      const std::vector<uint8_t> id = BuildId(f, size, phdrs);
      if (!id.empty()) {
        XXH3_64bits_update(st, id.data(), id.size());
      } else {
        XXH3_64bits_update(st, &eh, sizeof eh);
        for (const Elf64_Phdr& ph : phdrs)
          if (ph.p_type == PT_LOAD && ok) ok = HashRange(st, f, ph.p_offset, ph.p_offset + ph.p_filesz);
      }
      if (ok) ok = HashRange(st, f, image_end, size);
    }
  }
  if (!ok) {
    // Drops whatever the failed attempt had fed in, so the fallback key depends on the size and
    // the plain contents alone.
    XXH3_64bits_reset(st);
    XXH3_64bits_update(st, &size, sizeof size);
    HashRange(st, f, 0, size);
  }
  const uint64_t key = XXH3_64bits_digest(st);
  XXH3_freeState(st);
  return key;
}

// Lowest byte first, as ParseOverlay reads it: 0x00012345 becomes 45 23 01 00.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Clearing first means that an overlay which cannot be loaded leaves no patches behind. Path and
// size have to be set already, since both are used here.
void LoadOverlay() {
  ProgramFile().patches.clear();
  std::vector<uint8_t> bytes;
  if (!LoadOverlayBytes(ProgramFile().overlay_path, MaxOverlayBytes(ProgramFile().size), bytes)) return;
  ProgramFile().patches = ParseOverlay(bytes, ProgramFile().size);
}

// The magic, then for each patch its start, its length and its bytes. The map yields them by
// rising start, and the whole overlay is written anew on each call.
bool SaveOverlay() {
  std::vector<uint8_t> out(kMagic, kMagic + 8);
  for (const auto& [at, bytes] : ProgramFile().patches) {
    PutU32(out, at);
    PutU32(out, static_cast<uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return SaveOverlayBytes(ProgramFile().overlay_path, out);
}

}  // namespace

// For a 10-byte file the worst case is ten runs of one byte: 8 + 10 * (8 + 1) = 98. The sum is
// done in 64 bits because nine times a 32-bit size may not fit in 32.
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
      // After a run of 10 bytes at 10, a run at 15 is refused because 20 > 15, while one at 20
      // merely adjoins and is taken.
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
  // Sixteen hex digits and the terminator fill the 17 bytes. As the key is part of the name, a
  // rebuilt executable looks for another overlay and does not pick up patches made for the old
  // one.
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(ProgramKey(ProgramFile().file.get(), ProgramFile().size)));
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
  // Only the bytes actually read are patched. With pos 100, got 50 and a patch of 20 bytes at 90,
  // from is 100 and to is 110, so 10 bytes go from offset 10 of the patch to the start of dst.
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
    // Both comparisons admit equality, so adjoining runs join too: 5 bytes written at 20 beside a
    // patch covering 10 to 19 give one run from 10 to 24.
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
  // After the old bytes, so that the new ones win where they overlap.
  std::memcpy(merged.data() + (pos - start), data, count);
  ProgramFile().patches[start] = std::move(merged);
  return SaveOverlay();
}

std::string ProgramOverlayPath() { return ProgramFile().overlay_path; }

}  // namespace vpc
