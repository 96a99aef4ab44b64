// The issue builder: a manifest and its sources in, the archive and the
// issue constants out.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mag/shell/issue.h"

namespace mkissue {

struct Issue {
  std::vector<uint8_t> archive;
  std::array<uint8_t, mag::kMenuRecordSize> main_menu{};  // plain
  std::string stem, contact;                              // code page 437
  int32_t form_picture = 0, intro_end_picture = 0, closing_picture = 0, intro_data = 0;
  int32_t effects_bank = 0, options_record_offset = 0;
  std::array<int32_t, 4> search_block{};
  std::array<std::array<uint8_t, mag::kSectionEntries * mag::kSectionEntrySize>, 4> section_index{};
  std::array<uint8_t, mag::kExitScreenSize> exit_screen{};
  uint8_t scramble_key = 0;
  uint16_t key_stream_start = 0;
  uint8_t default_copy_mask = 0;
  uint16_t bank_length_mask = 0;
  // What the author should know that does not stop the build, one line each.
  std::vector<std::string> warnings;
  // Every file the build read, the manifest first (for the build's depfile).
  std::vector<std::string> inputs;
  // For listings: titles by (menu record position, entry), position -1 for
  // the main menu; menu names by record position.
  std::map<std::pair<int32_t, int>, std::string> titles;
  std::map<int32_t, std::string> menu_names;
};

// Throws BuildError with a one-line message naming file, place and rule.
Issue BuildIssue(const std::string& manifestPath);

// The C++ source defining the constants declared in mag/shell/issue.h.
std::string ConstantsSource(const Issue& issue);

// The tree of menus and items, read back from the built bytes through the
// magazine's own layout code.
std::string ListIssue(const Issue& issue);

// The runnable issue: the reader program at reader (built with the issue
// constants in blocks, src/issue_block.h) with the issue's constants
// written into those blocks and the archive appended.
std::vector<uint8_t> ProgramBytes(const Issue& issue, const std::string& reader);
// The runnable issue's file name: the stem in lower case ("ztg-25").
std::string ProgramName(const Issue& issue);

// Writes archive.bin and issue_constants.cpp (and a depfile when asked) into
// dir, and with a reader program the runnable issue; every file is written
// under a temporary name first.
void WriteIssue(const Issue& issue, const std::string& dir, const std::string& depfile,
                const std::string& reader = "");

}  // namespace mkissue
