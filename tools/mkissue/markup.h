// The article markup: UTF-8 text laid out into 80-column text-screen rows.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "textart.h"

namespace mkissue {

struct MarkupSection {
  std::string label;  // code page 437
  int row = 0;
  int line = 0;  // source line of the .section command
};

struct MarkupResult {
  Screen screen;
  std::vector<MarkupSection> sections;
};

// Lays out the text; the first row is always left empty for the hint line.
MarkupResult RenderMarkup(std::string_view text, const std::string& file);

// UTF-8 to code page 437; refuses a character the code page lacks, naming
// file and line.
std::string ToCp437(std::string_view utf8, const std::string& file, int line);

}  // namespace mkissue
