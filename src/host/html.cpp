/*
 * Turns text-mode cells into HTML whose characters are drawn from glyph images, and makes the
 * stylesheet and images that go with it. CellsToHtml gives the cells classes for glyph, colours
 * and link highlight, TextPageCss says what these classes look like, and GlyphSheet draws the
 * image they cut glyphs from. The three need the same TextLook to agree. The page expects one
 * sheet per foreground colour, named by the stem given to TextPageCss with -0 to -15 and .png
 * added.
 */
#include "host/html.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "vpc/cp437.h"

namespace host {
namespace {

constexpr int kGlyphW = 9, kGlyphH = 16, kPerRow = 16;

// The mask keeps the number to six digits, so the #, the digits and the terminator fill the eight
// bytes exactly.
std::string Hex(uint32_t rgb) {
  char s[8];
  std::snprintf(s, sizeof s, "#%06x", rgb & 0xFFFFFF);
  return s;
}

bool BlankGlyph(const TextLook& look, uint8_t ch) {
  for (uint16_t line : look.glyphs[ch])
    if (line) return false;
  return true;
}

// With blink on, bit 7 of the attribute means blinking and leaves three bits for the background:
// 0x9F gives 1 with blink and 9 without.
int Background(const TextLook& look, uint8_t attr) { return look.blink ? (attr >> 4) & 7 : attr >> 4; }

// lit: the number of the row's link whose highlight covers the cell, or -1.
void AppendCell(std::string& out, const TextLook& look, uint8_t ch, uint8_t attr, int lit) {
  char cls[40];
  // A glyph with no dots shows only the background of its span, so outside a highlight it needs no
  // class.
  if (BlankGlyph(look, ch) && lit < 0) {
    out += "<i>";
  } else {
    std::snprintf(cls, sizeof cls, "<i class=\"g%02x f%d%s%s\">", ch, attr & 15,
                  look.blink && (attr & 0x80) ? " k" : "", lit >= 0 ? (" h" + std::to_string(lit)).c_str() : "");
    out += cls;
  }
  out += HtmlEscape(CellText(ch));
  out += "</i>";
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string CellText(uint8_t ch) {
  std::string s;
  vpc::AppendUtf8(s, ch == 0 ? U' ' : vpc::Cp437ToUnicode(ch));
  return s;
}

std::string CellsToHtml(const uint8_t* cells, size_t bytes, const TextLook& look, const HtmlMarks& marks) {
  std::string out = "<div class=\"s\">\n";
  const size_t count = bytes / 2;
  for (size_t first = 0, row = 0; first < count; first += kTextCols, ++row) {
    const int n = static_cast<int>(count - first < size_t(kTextCols) ? count - first : kTextCols);
    // The link each cell of the row lies under, or null; the number of the
    // link (in the row) whose highlight covers it, or -1.
    const HtmlLink* under[kTextCols] = {};
    int lit[kTextCols];
    std::fill(std::begin(lit), std::end(lit), -1);
    std::vector<const HtmlLink*> row_links;
    for (const HtmlLink& l : marks.links) {
      // Links past kHtmlLinksPerRow on a row are dropped, because TextPageCss writes hover and
      // focus rules for only that many numbers.
      if (l.row != static_cast<int>(row) || static_cast<int>(row_links.size()) == kHtmlLinksPerRow) continue;
      const int k = static_cast<int>(row_links.size());
      row_links.push_back(&l);
      // Clipped to the row, so a link that starts left of it or runs past its end marks only real
      // cells; where links overlap, the later one wins.
      for (int c = std::max(l.col, 0); c < l.col + l.width && c < n; ++c) under[c] = &l;
      for (auto [col, width] : l.lit)
        for (int c = std::max(col, 0); c < col + width && c < n; ++c) lit[c] = k;
    }
    out += "<div class=\"r\"";
    if (auto a = marks.anchors.find(static_cast<int>(row)); a != marks.anchors.end())
      out += " id=\"" + HtmlEscape(a->second) + "\"";
    out += ">";
    const HtmlLink* link = nullptr;
    int bg = -1, bg_lit = -1;
    for (int c = 0; c < n; ++c) {
      const uint8_t ch = cells[(first + c) * 2], attr = cells[(first + c) * 2 + 1];
      const int b = Background(look, attr);
      // The background span lies inside the link, so it is closed first. Setting bg to -1 then
      // forces a new span for this cell even when the colour stays the same.
      if (under[c] != link) {
        if (bg >= 0) out += "</span>";
        if (link) out += "</a>";
        bg = -1;
        link = under[c];
        if (link) {
          // The number is the link's place in row_links, the same k that lit holds, which ties the
          // anchor's l class to the h class of the cells it lights.
          const int k = static_cast<int>(std::find(row_links.begin(), row_links.end(), link) - row_links.begin());
          out += "<a class=\"l" + std::to_string(k) + "\" href=\"" + HtmlEscape(link->href) + "\"" +
                 (link->focus ? " autofocus" : "") + ">";
        }
      }
      if (b != bg || lit[c] != bg_lit) {
        if (bg >= 0) out += "</span>";
        out += "<span class=\"b" + std::to_string(b) + (lit[c] >= 0 ? " h" + std::to_string(lit[c]) : "") + "\">";
        bg = b;
        bg_lit = lit[c];
      }
      AppendCell(out, look, ch, attr, lit[c]);
    }
    if (bg >= 0) out += "</span>";
    if (link) out += "</a>";
    out += "</div>\n";
  }
  out += "</div>\n";
  return out;
}

std::string TextPageCss(const TextLook& look, const std::string& glyphs_stem, uint8_t highlight) {
  std::string css =
      ".s{width:720px;background:" + Hex(look.palette[0]) +
      "}\n"
      ".r{height:16px;white-space:nowrap;font-size:0;line-height:0}\n"
      ".r span{display:inline-block;height:16px;vertical-align:top}\n"
      ".r a{text-decoration:none;outline:none}\n"

      ".r i{display:inline-block;width:9px;height:16px;overflow:hidden;vertical-align:top;color:transparent;"
      "font:14px/16px monospace;font-style:normal;background-repeat:no-repeat}\n"
      // Bit 7 blinks every 32 frames of 70 Hz, shown the first half.
      ".k{animation:k .457s step-end infinite}\n"
      "@keyframes k{50%{visibility:hidden}}\n";
  // A link with the pointer or the focus lights its cells as the menu's
  // selection does.
  for (int k = 0; k < kHtmlLinksPerRow; ++k) {
    const std::string on = ".r:has(.l" + std::to_string(k) + ":hover) ", focus = ".r:has(.l" + std::to_string(k) + ":focus) ";
    const std::string h = ".h" + std::to_string(k);
    // Stops the blinking as well, so a highlighted cell stays visible throughout.
    css += on + "i" + h + "," + focus + "i" + h + "{background-image:url(\"" + glyphs_stem + "-" +
           std::to_string(highlight & 15) + ".png\");animation:none}\n";
    css += on + "span" + h + "," + focus + "span" + h + "{background-color:" +
           Hex(look.palette[Background(look, highlight)]) + "}\n";
  }
  for (int i = 0; i < 16; ++i) {
    css += ".f" + std::to_string(i) + "{background-image:url(\"" + glyphs_stem + "-" + std::to_string(i) + ".png\")}";
    css += ".b" + std::to_string(i) + "{background-color:" + Hex(look.palette[i]) + "}\n";
  }
  char rule[64];
  for (int ch = 0; ch < 256; ++ch) {
    // Shifts the sheet so that the glyph's tile falls into the 9 by 16 box: character 65 is in
    // column 1, row 4, which gives -9px -64px.
    std::snprintf(rule, sizeof rule, ".g%02x{background-position:-%dpx -%dpx}\n", ch, (ch % kPerRow) * kGlyphW,
                  (ch / kPerRow) * kGlyphH);
    css += rule;
  }
  return css;
}

Frame GlyphSheet(const TextLook& look, int colour) {
  Frame f;
  f.width = kGlyphW * kPerRow;
  f.height = kGlyphH * (256 / kPerRow);
  f.pixels.assign(static_cast<size_t>(f.width) * f.height, 0);
  const uint32_t dot = 0xFF000000 | (look.palette[colour & 15] & 0xFFFFFF);
  for (int ch = 0; ch < 256; ++ch) {
    const int x0 = (ch % kPerRow) * kGlyphW, y0 = (ch / kPerRow) * kGlyphH;
    // Bit 8 of a glyph line is its leftmost dot, so bits 8 down to 0 give the nine columns.
    for (int line = 0; line < kGlyphH; ++line)
      for (int x = 0; x < kGlyphW; ++x)
        if (look.glyphs[ch][line] & (0x100 >> x)) f.pixels[static_cast<size_t>(y0 + line) * f.width + x0 + x] = dot;
  }
  return f;
}

}  // namespace host
