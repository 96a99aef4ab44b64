// Text-page cells as HTML: each cell a 9 x 16 box showing its glyph from a
// sheet of the shown font, in the colours the screen gives it, with its
// character as UTF-8 text (for copying and finding). One way for every page
// of cells the export writes: menu screens, articles, pages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/render.h"

namespace host {

// A link over cells of one row (all 0-based, the row counted in the cells
// given).
struct HtmlLink {
  int row = 0, col = 0, width = 0;
  std::string href;
  // Cells of the same row, (column, count), shown in the highlight
  // attribute while the link has the pointer or the focus: a menu's
  // selection bar, which may reach beyond the link.
  std::vector<std::pair<int, int>> lit;
  // The link the page opens focused (the selection a menu opens with).
  bool focus = false;
};
// Links of one row at most, for the highlight's style rules.
inline constexpr int kHtmlLinksPerRow = 4;

// What a page of cells carries besides them: links over cells and ids of
// rows (anchors).
struct HtmlMarks {
  std::vector<HtmlLink> links;
  std::map<int, std::string> anchors;
};

// Text with < > & " as entities.
std::string HtmlEscape(std::string_view text);

// Rows of 80 (character, attribute) cells as a <div class="s"> of one
// <div class="r"> per row; a short last row keeps the cells it has (an odd
// last byte is no cell).
std::string CellsToHtml(const uint8_t* cells, size_t bytes, const TextLook& look, const HtmlMarks& marks = {});

// The style sheet CellsToHtml's markup needs: the cell boxes, the colour
// classes from the look's palette, the glyph positions, blink. The glyphs
// of colour N are the image glyphs_stem + "-N.png" (a background image, so
// that the pages also work opened as files).
// highlight is the attribute of lit cells.
std::string TextPageCss(const TextLook& look, const std::string& glyphs_stem, uint8_t highlight = 15);

// The glyph sheet of one colour: the 256 glyphs 16 to a row (144 x 256),
// dots in the colour, the rest transparent (alpha in bits 24-31).
Frame GlyphSheet(const TextLook& look, int colour);

// The character a cell shows, as the UTF-8 text inside its box: code page
// 437 through the shared table, 0 as a space.
std::string CellText(uint8_t ch);

}  // namespace host
