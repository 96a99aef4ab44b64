// The runnable issue: the reader program with the issue's constants
// written over its constant blocks and the archive appended.
#include <cstring>
#include <fstream>
#include <iterator>

#include "builder.h"
#include "error.h"
#include "issue_block.h"

namespace mkissue {
namespace {

// The one place of mark in program; refuses a file without it or with it
// twice (not a reader program, or not one this builder knows).
size_t FindMark(const std::vector<uint8_t>& program, const char* mark, const std::string& reader) {
  const auto* m = reinterpret_cast<const uint8_t*>(mark);
  // The largest size_t value serves as "not found yet".
  size_t found = std::string::npos;
  // The bound keeps the comparison inside the file. The scan goes on after a match, since a second
  // one must be refused.
  for (size_t i = 0; i + issue_block::kMarkSize <= program.size(); ++i) {
    if (program[i] != m[0] || std::memcmp(&program[i], m, issue_block::kMarkSize) != 0) continue;
    if (found != std::string::npos) Fail(reader, 0, std::string("holds the mark '") + mark + "' twice");
    found = i;
  }
  if (found == std::string::npos) Fail(reader, 0, "is not a reader program (no '" + std::string(mark) + "' block)");
  return found;
}

// Overwrites a block of room bytes from its mark onwards and clears what the data does not fill,
// so no reader bytes remain there. Data longer than the block is refused, not cut.
void Put(std::vector<uint8_t>& program, size_t at, const void* data, size_t n, size_t room, const std::string& reader) {
  if (at + room > program.size() || n > room) Fail(reader, 0, "a constant block runs past the end of the file");
  std::memcpy(&program[at], data, n);
  std::memset(&program[at + n], 0, room - n);
}

// Writes no terminator: out must already be zeroed, and the text must leave at least one byte
// free. A 9-byte field takes up to 8 characters.
void CopyText(char* out, size_t room, const std::string& text, const std::string& what) {
  if (text.size() >= room) Fail(what, 0, "longer than " + std::to_string(room - 1) + " characters");
  std::memcpy(out, text.data(), text.size());
}

}  // namespace

// Works on a copy of the reader in memory; the reader file itself stays unchanged.
std::vector<uint8_t> ProgramBytes(const Issue& issue, const std::string& reader) {
  std::ifstream in(reader, std::ios::binary);
  if (!in) Fail(reader, 0, "cannot read the reader program");
  std::vector<uint8_t> program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) Fail(reader, 0, "cannot read the reader program");

  issue_block::Scalars s{};  // the mark goes: a finished issue has no blocks left to fill
  CopyText(s.stem, sizeof s.stem, issue.stem, "the issue's stem");
  CopyText(s.contact, sizeof s.contact, issue.contact, "the contact address");
  s.form_picture = issue.form_picture;
  s.intro_end_picture = issue.intro_end_picture;
  s.closing_picture = issue.closing_picture;
  s.intro_data = issue.intro_data;
  s.effects_bank = issue.effects_bank;
  s.options_record_offset = issue.options_record_offset;
  s.archive_length = static_cast<int32_t>(issue.archive.size());
  for (int i = 0; i < 4; ++i) s.search_block[i] = issue.search_block[static_cast<size_t>(i)];
  s.key_stream_start = issue.key_stream_start;
  s.bank_length_mask = issue.bank_length_mask;
  s.scramble_key = issue.scramble_key;
  s.default_copy_mask = issue.default_copy_mask;

  // All four marks are located before anything is written, so issue data that happens to contain a
  // mark's bytes cannot be taken for a block.
  const size_t scalars = FindMark(program, ZTG_BLOCK_MARK_SCALARS, reader);
  const size_t menu = FindMark(program, ZTG_BLOCK_MARK_MAIN_MENU, reader);
  const size_t sections = FindMark(program, ZTG_BLOCK_MARK_SECTIONS, reader);
  const size_t exit_screen = FindMark(program, ZTG_BLOCK_MARK_EXIT_SCREEN, reader);
  Put(program, scalars, &s, sizeof s, sizeof s, reader);
  Put(program, menu, issue.main_menu.data(), issue.main_menu.size(), issue_block::kMainMenuSize, reader);
  // The section entries are laid end to end in their order, and Put checks their total length
  // against the block.
  std::vector<uint8_t> index;
  for (const auto& t : issue.section_index) index.insert(index.end(), t.begin(), t.end());
  Put(program, sections, index.data(), index.size(), issue_block::kSectionsSize, reader);
  Put(program, exit_screen, issue.exit_screen.data(), issue.exit_screen.size(), issue_block::kExitScreenSize,
      reader);
  // Appending comes last and moves nothing, so the block offsets hold and the archive begins where
  // the reader program ended.
  program.insert(program.end(), issue.archive.begin(), issue.archive.end());
  return program;
}

// Lowers ASCII capitals only and falls back to "issue" for an empty stem. WriteIssue uses the
// result as the file name.
std::string ProgramName(const Issue& issue) {
  std::string name;
  for (char c : issue.stem) name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return name.empty() ? "issue" : name;
}

}  // namespace mkissue
