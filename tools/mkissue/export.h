// mkissue export: a built issue as files to read without the program, a web
// page per screen and item (--html) and its text version (--text).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "builder.h"

namespace mkissue {

struct ExportChoice {
  bool html = false;  // index.html and a page per menu, item and search block
  bool text = false;  // STEM.TXT in code page 437 and STEM.utf8.txt
};

// Writes the chosen files into dir (made when missing) through the safe
// writer; throws BuildError naming the file on a failure.
void ExportIssue(const Issue& issue, const std::string& dir, const ExportChoice& choice);

// The lines of the text version, code page 437, without their ends: every
// menu screen, then the contents outside menus marked no-export.
std::vector<std::string> TextVersionLines(const Issue& issue);
// The text version as the program writes it with /txtfile (CR LF ends).
std::string Cp437Text(const std::vector<std::string>& lines);
// The same lines in UTF-8, each character through the code page 437 table,
// the same CR LF ends.
std::string Utf8Text(const std::vector<std::string>& lines);

// A file name for an item, from its title and its archive offset: the
// title's ASCII letters and digits in lower case, runs of anything else as
// one '-', at most 32 characters, then '-' and the number. It holds no '/',
// no '.' and no leading '-', so it names a file inside the folder.
std::string PageName(std::string_view title, int32_t number);

}  // namespace mkissue
