#include "host/html.h"

#include <cstdio>

#include "vpc/cp437.h"

namespace host {
namespace {

constexpr int kGlyphW = 9, kGlyphH = 16, kPerRow = 16;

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

int Background(const TextLook& look, uint8_t attr) { return look.blink ? (attr >> 4) & 7 : attr >> 4; }

void AppendCell(std::string& out, const TextLook& look, uint8_t ch, uint8_t attr) {
  char cls[24];
  if (BlankGlyph(look, ch)) {
    out += "<i>";
  } else {
    std::snprintf(cls, sizeof cls, "<i class=\"g%02x f%d%s\">", ch, attr & 15,
                  look.blink && (attr & 0x80) ? " k" : "");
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
    // The link each cell of the row lies under, or null.
    const HtmlLink* under[kTextCols] = {};
    for (const HtmlLink& l : marks.links) {
      if (l.row != static_cast<int>(row)) continue;
      for (int c = l.col; c < l.col + l.width && c < n; ++c)
        if (c >= 0) under[c] = &l;
    }
    out += "<div class=\"r\"";
    if (auto a = marks.anchors.find(static_cast<int>(row)); a != marks.anchors.end())
      out += " id=\"" + HtmlEscape(a->second) + "\"";
    out += ">";
    const HtmlLink* link = nullptr;
    int bg = -1;
    for (int c = 0; c < n; ++c) {
      const uint8_t ch = cells[(first + c) * 2], attr = cells[(first + c) * 2 + 1];
      const int b = Background(look, attr);
      if (under[c] != link) {
        if (bg >= 0) out += "</span>";
        if (link) out += "</a>";
        bg = -1;
        link = under[c];
        if (link) out += "<a href=\"" + HtmlEscape(link->href) + "\">";
      }
      if (b != bg) {
        if (bg >= 0) out += "</span>";
        out += "<span class=\"b" + std::to_string(b) + "\">";
        bg = b;
      }
      AppendCell(out, look, ch, attr);
    }
    if (bg >= 0) out += "</span>";
    if (link) out += "</a>";
    out += "</div>\n";
  }
  out += "</div>\n";
  return out;
}

std::string TextPageCss(const TextLook& look, const std::string& glyphs_stem) {
  std::string css =
      ".s{width:720px;background:" + Hex(look.palette[0]) +
      "}\n"
      ".r{height:16px;white-space:nowrap;font-size:0;line-height:0}\n"
      ".r span{display:inline-block;height:16px;vertical-align:top}\n"
      ".r a{text-decoration:none;outline:none}\n"
      ".r a:hover span,.r a:focus span{filter:brightness(1.3)}\n"
      ".r i{display:inline-block;width:9px;height:16px;overflow:hidden;vertical-align:top;color:transparent;"
      "font:14px/16px monospace;font-style:normal;background-repeat:no-repeat}\n"
      // Bit 7 blinks every 32 frames of 70 Hz, shown the first half.
      ".k{animation:k .457s step-end infinite}\n"
      "@keyframes k{50%{visibility:hidden}}\n";
  for (int i = 0; i < 16; ++i) {
    css += ".f" + std::to_string(i) + "{background-image:url(\"" + glyphs_stem + "-" + std::to_string(i) + ".png\")}";
    css += ".b" + std::to_string(i) + "{background-color:" + Hex(look.palette[i]) + "}\n";
  }
  char rule[64];
  for (int ch = 0; ch < 256; ++ch) {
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
    for (int line = 0; line < kGlyphH; ++line)
      for (int x = 0; x < kGlyphW; ++x)
        if (look.glyphs[ch][line] & (0x100 >> x)) f.pixels[static_cast<size_t>(y0 + line) * f.width + x0 + x] = dot;
  }
  return f;
}

}  // namespace host
