// Text-page cells as HTML: colours and blink as the screen shows them, every
// character as text, escaping, links and anchors, and the glyph sheets.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "host/html.h"
#include "host/render.h"
#include "vpc/cp437.h"
#include "vpc/machine.h"
#include "vpc/vga.h"

namespace {

// A look with a distinct colour per index and a glyph of one dot for every
// character but the blank ones (0, space, 255).
host::TextLook Look(bool blink) {
  host::TextLook look;
  for (int i = 0; i < 16; ++i) look.palette[i] = 0x010203u * static_cast<uint32_t>(i + 1);
  look.blink = blink;
  for (int ch = 1; ch < 255; ++ch)
    if (ch != ' ') look.glyphs[ch][7] = 0x100;
  return look;
}

std::vector<uint8_t> Row(const std::vector<std::pair<uint8_t, uint8_t>>& cells) {
  std::vector<uint8_t> row;
  for (auto [c, a] : cells) {
    row.push_back(c);
    row.push_back(a);
  }
  return row;
}

std::string Html(const std::vector<uint8_t>& cells, bool blink, const host::HtmlMarks& marks = {}) {
  return host::CellsToHtml(cells.data(), cells.size(), Look(blink), marks);
}

// The cells' boxes in order: their class attribute and their text.
struct Box {
  std::string cls, text;
};
std::vector<Box> Boxes(const std::string& html) {
  std::vector<Box> out;
  static const std::regex box("<i( class=\"([^\"]*)\")?>([^<]*)</i>");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), box); it != std::sregex_iterator(); ++it)
    out.push_back({(*it)[2].str(), (*it)[3].str()});
  return out;
}

TEST(CellsToHtml, ColoursBlinkAndBrightBackgroundAsTheScreenShowsThem) {
  struct Case {
    uint8_t attr;
    bool blink;
    const char* span;  // the background's class
    const char* box;   // the glyph's classes
  } cases[] = {
      {0x07, true, "b0", "g41 f7"},       {0x1E, true, "b1", "g41 f14"},
      {0x9E, true, "b1", "g41 f14 k"},    // bit 7 blinks the glyph, background 1
      {0x9E, false, "b9", "g41 f14"},     // or brightens the background
      {0xF0, false, "b15", "g41 f0"},     {0xF0, true, "b7", "g41 f0 k"},
      {0x4F, true, "b4", "g41 f15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.attr) << (c.blink ? " blink" : " bright"));
    const std::string html = Html(Row({{'A', c.attr}}), c.blink);
    EXPECT_NE(html.find(std::string("<span class=\"") + c.span + "\"><i class=\"" + c.box + "\">A</i></span>"),
              std::string::npos)
        << html;
  }
  // The style gives each colour class the palette's colour; the glyph
  // sheets are the background images of the foreground classes.
  const std::string css = host::TextPageCss(Look(true), "glyphs");
  EXPECT_NE(css.find(".b1{background-color:#020406}"), std::string::npos);
  EXPECT_NE(css.find(".b15{background-color:#10203"), std::string::npos);
  EXPECT_NE(css.find(".f14{background-image:url(\"glyphs-14.png\")}"), std::string::npos);
  EXPECT_NE(css.find(".g41{background-position:-9px -64px}"), std::string::npos);
  EXPECT_NE(css.find(".gff{background-position:-135px -240px}"), std::string::npos);
}

TEST(CellsToHtml, EveryCharacterIsItsCodePage437TextEscaped) {
  std::vector<std::pair<uint8_t, uint8_t>> cells;
  for (int ch = 0; ch < 256; ++ch) cells.push_back({static_cast<uint8_t>(ch), 0x07});
  const std::string html = Html(Row(cells), true);
  const std::vector<Box> boxes = Boxes(html);
  ASSERT_EQ(boxes.size(), 256u);
  for (int ch = 0; ch < 256; ++ch) {
    SCOPED_TRACE(ch);
    std::string text;
    switch (ch) {
      case 0: text = " "; break;
      case '<': text = "&lt;"; break;
      case '>': text = "&gt;"; break;
      case '&': text = "&amp;"; break;
      case '"': text = "&quot;"; break;
      default: vpc::AppendUtf8(text, vpc::Cp437ToUnicode(static_cast<uint8_t>(ch)));
    }
    EXPECT_EQ(boxes[size_t(ch)].text, text);
    // A blank glyph is a box of background only.
    const bool blank = ch == 0 || ch == ' ' || ch == 255;
    EXPECT_EQ(boxes[size_t(ch)].cls.empty(), blank) << boxes[size_t(ch)].cls;
  }
  // 256 cells are rows of 80 and a short last row of 16.
  EXPECT_EQ(std::count(html.begin(), html.end(), '\n'), 1 + 4 + 1);
  // An odd last byte is no cell.
  std::vector<uint8_t> odd = Row({{'A', 7}});
  odd.push_back('B');
  EXPECT_EQ(Boxes(Html(odd, true)).size(), 1u);
}

TEST(CellsToHtml, EscapesText) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"}, {"<b>", "&lt;b&gt;"}, {"a & b", "a &amp; b"}, {"\"x\"", "&quot;x&quot;"},
      {"\"><script>", "&quot;&gt;&lt;script&gt;"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(host::HtmlEscape(in), out);
}

TEST(CellsToHtml, LinksCoverTheirCellsAndAnchorsNameTheirRows) {
  std::vector<uint8_t> cells;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 80; ++col) {
      cells.push_back(static_cast<uint8_t>('a' + row));
      cells.push_back(col < 8 ? 0x17 : 0x07);  // the background changes inside the link
    }
  host::HtmlMarks marks;
  marks.links.push_back({1, 5, 6, "page.html?a=1&b=\"2\"", {}, false});
  marks.links.push_back({2, 76, 10, "end.html", {}, false});  // runs past the row's end
  marks.anchors[2] = "s1-3";
  const std::string html = Html(cells, true, marks);
  std::vector<std::string> rows;
  for (size_t at = 0, nl; (nl = html.find('\n', at)) != std::string::npos; at = nl + 1) rows.push_back(html.substr(at, nl - at));
  ASSERT_EQ(rows.size(), 5u);  // the screen's opening, three rows, its close
  EXPECT_EQ(rows[1].find("<a "), std::string::npos);

  // Row 1: five cells before the link, six in it across two backgrounds.
  const std::string& r1 = rows[2];
  const size_t open = r1.find("<a class=\"l0\" href=\"page.html?a=1&amp;b=&quot;2&quot;\">"), close = r1.find("</a>");
  ASSERT_NE(open, std::string::npos) << r1;
  ASSERT_NE(close, std::string::npos);
  EXPECT_EQ(Boxes(r1.substr(0, open)).size(), 5u);
  const std::string inside = r1.substr(open, close - open);
  EXPECT_EQ(Boxes(inside).size(), 6u);
  EXPECT_NE(inside.find("<span class=\"b1\">"), std::string::npos);
  EXPECT_NE(inside.find("<span class=\"b0\">"), std::string::npos);
  EXPECT_EQ(Boxes(r1.substr(close)).size(), 80u - 11u);

  // Row 2: the anchor, and a link clipped to the row's last four cells.
  const std::string& r2 = rows[3];
  EXPECT_EQ(r2.rfind("<div class=\"r\" id=\"s1-3\">", 0), 0u) << r2.substr(0, 40);
  const size_t end_link = r2.find("<a class=\"l0\" href=\"end.html\">");
  ASSERT_NE(end_link, std::string::npos);
  EXPECT_EQ(Boxes(r2.substr(0, end_link)).size(), 76u);
  EXPECT_EQ(Boxes(r2.substr(end_link)).size(), 4u);
  EXPECT_EQ(r2.substr(r2.size() - 10), "</a></div>");
}

TEST(TextLook, TheVgaGivesTheNinthColumnOfLineGraphicsOnly) {
  vpc::PowerOn(vpc::Profile{});
  vpc::BiosSetMode(3);
  const host::TextLook look = host::ShownTextLook();
  EXPECT_TRUE(look.blink);
  EXPECT_EQ(look.palette[1], 0x0000AAu);
  EXPECT_EQ(look.palette[14], 0xFFFF55u);
  auto ninth = [&](int ch) {
    int dots = 0, copies = 0;
    for (uint16_t line : look.glyphs[ch]) {
      dots += line & 1;
      copies += (line & 1) == ((line >> 1) & 1);
    }
    return std::make_pair(dots, copies);
  };
  // The horizontal line (C4h) and the full block (DBh) reach into the 9th
  // column; 'A', a shade (B0h) and the block E0h-range character do not.
  EXPECT_GT(ninth(0xC4).first, 0);
  EXPECT_EQ(ninth(0xC4).second, 16);
  EXPECT_EQ(ninth(0xDB).first, 16);
  for (int ch : {int('A'), 0xB0, 0xB2, 0xE0}) EXPECT_EQ(ninth(ch).first, 0) << ch;

  // The sheet of a colour has the glyph's dots in it, opaque, the rest clear.
  const host::Frame sheet = host::GlyphSheet(look, 14);
  ASSERT_EQ(sheet.width, 144);
  ASSERT_EQ(sheet.height, 256);
  const int x0 = (0xDB % 16) * 9, y0 = (0xDB / 16) * 16;
  for (int x = 0; x < 9; ++x) EXPECT_EQ(sheet.pixels[size_t(y0 + 8) * 144 + size_t(x0 + x)], 0xFFFFFF55u) << x;
  EXPECT_EQ(sheet.pixels[size_t((' ' / 16) * 16 + 8) * 144 + size_t((' ' % 16) * 9 + 4)] >> 24, 0u);
}

}  // namespace

namespace {

TEST(CellsToHtml, ASelectionBarLightsItsCellsWhileItsLinkIsChosen) {
  // Two entries on one row, as in a menu of two columns: the left one's bar
  // covers its key and reaches past its link; the right one opens focused.
  std::vector<uint8_t> cells;
  for (int col = 0; col < 80; ++col) {
    cells.push_back('x');
    cells.push_back(0x9E);  // blinking yellow on blue
  }
  host::HtmlMarks marks;
  marks.links.push_back({0, 2, 10, "left.html", {{2, 1}, {6, 20}}, false});
  marks.links.push_back({0, 40, 10, "right.html", {{40, 1}}, true});
  const std::string html = Html(cells, true, marks);
  EXPECT_NE(html.find("<a class=\"l0\" href=\"left.html\">"), std::string::npos);
  EXPECT_NE(html.find("<a class=\"l1\" href=\"right.html\" autofocus>"), std::string::npos);
  const std::vector<Box> boxes = Boxes(html);
  ASSERT_EQ(boxes.size(), 80u);
  for (int c = 0; c < 80; ++c) {
    const std::string& cls = boxes[size_t(c)].cls;
    const int want = c == 2 || (c >= 6 && c < 26) ? 0 : c == 40 ? 1 : -1;
    SCOPED_TRACE(c);
    EXPECT_EQ(cls.find(" h0") != std::string::npos, want == 0) << cls;
    EXPECT_EQ(cls.find(" h1") != std::string::npos, want == 1) << cls;
  }
  EXPECT_NE(html.find("<span class=\"b1 h0\">"), std::string::npos);
  // Lit, a cell shows the highlight's glyph sheet and background, unblinking.
  const std::string css = host::TextPageCss(Look(true), "glyphs", 0x4F);
  EXPECT_NE(css.find(".r:has(.l1:hover) i.h1,.r:has(.l1:focus) i.h1{background-image:url(\"glyphs-15.png\");animation:none}"),
            std::string::npos);
  EXPECT_NE(css.find(".r:has(.l0:focus) span.h0{background-color:#050a0f}"), std::string::npos);
}

}  // namespace
