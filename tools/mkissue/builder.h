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
  std::array<uint8_t, mag::kMenuRecordSize> mainMenu{};  // plain
  std::string stem, contact;                              // code page 437
  int32_t formPicture = 0, introEndPicture = 0, closingPicture = 0, introData = 0;
  int32_t effectsBank = 0, optionsRecordOffset = 0;
  std::array<int32_t, 4> searchBlock{};
  std::array<std::array<uint8_t, mag::kSectionEntries * mag::kSectionEntrySize>, 4> sectionIndex{};
  std::array<uint8_t, mag::kExitScreenSize> exitScreen{};
  uint8_t scrambleKey = 0;
  uint16_t keyStreamStart = 0;
  uint8_t defaultCopyMask = 0;
  uint16_t bankLengthMask = 0;
  // Every file the build read, the manifest first (for the build's depfile).
  std::vector<std::string> inputs;
  // For listings: titles by (menu record position, entry), position -1 for
  // the main menu; menu names by record position.
  std::map<std::pair<int32_t, int>, std::string> titles;
  std::map<int32_t, std::string> menuNames;
};

// Throws BuildError with a one-line message naming file, place and rule.
Issue BuildIssue(const std::string& manifestPath);

// The C++ source defining the constants declared in mag/shell/issue.h.
std::string ConstantsSource(const Issue& issue);

// The tree of menus and items, read back from the built bytes through the
// magazine's own layout code.
std::string ListIssue(const Issue& issue);

// Writes archive.bin and issue_constants.cpp (and a depfile when asked) into
// dir; every file is written under a temporary name first.
void WriteIssue(const Issue& issue, const std::string& dir, const std::string& depfile);

}  // namespace mkissue
