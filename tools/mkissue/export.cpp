// mkissue export: the built issue read back through the magazine's layout
// code, its screens turned into HTML by the host's cell mapping in the
// colours and font the issue starts with.
#include "export.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>

#include "error.h"
#include "host/html.h"
#include "host/render.h"
#include "io/safe_write.h"
#include "mag/menu/menu_layout.h"
#include "mag/reader/viewer.h"
#include "mag/screen/fade.h"
#include "mag/screen/text.h"
#include "mag/shell/archive.h"
#include "mag/shell/archive_layout.h"
#include "mag/shell/export.h"
#include "mag/shell/run.h"
#include "mag/sound/options_layout.h"
#include "picture.h"
#include "vpc/cp437.h"
#include "vpc/machine.h"

namespace mkissue {
namespace {

using mag::EntryKind;
using mag::MenuRecord;

// The attribute of a menu's selection bar.
constexpr uint8_t kHighlight = 15;

// The record keeps an entry's kind as a raw number, so the enumerator is converted rather than the
// number. A value outside EntryKind then matches nothing and the entry is passed over.
bool Is(int16_t kind, EntryKind k) { return kind == static_cast<int16_t>(k); }
bool IsSubMenu(int16_t k) { return Is(k, EntryKind::SubMenu) || Is(k, EntryKind::LockedSubMenu); }
// Entries are numbered from 1, the left column first and then the right, and index 0 of a record's
// arrays describes the menu's own screen. The callers loop from 1 up to and including this result,
// so the clamp keeps a damaged count from driving them past kMaxEntries. A negative sum counts as
// no entries.
int Entries(const MenuRecord& r) {
  const int n = r.LeftCount + r.RightCount;
  return n < 0 ? 0 : n > mag::kMaxEntries ? mag::kMaxEntries : n;
}

// The built archive, read back with bounds checked.
class Archive {
 public:
  // Keeps a reference, so the Issue must outlive this object.
  explicit Archive(const Issue& s) : s_(s) {}

  // Returns a copy, so callers may change the bytes freely. The scrambled flag must match how the
  // piece is stored: menus, screens and texts are scrambled, pictures are plain.
  std::vector<uint8_t> Read(int32_t offset, int32_t length, bool scrambled) const {
    // The signs are tested first because a negative value would turn into a huge size_t. In an
    // archive of 1000 bytes, 100 bytes at 900 pass and 101 are refused; a length of 0 is allowed
    // even at the very end.
    if (offset < 0 || length < 0 || size_t(offset) + size_t(length) > s_.archive.size())
      throw BuildError("archive: " + std::to_string(length) + " bytes at @" + std::to_string(offset) +
                       " lie outside it");
    std::vector<uint8_t> b(s_.archive.begin() + offset, s_.archive.begin() + offset + length);
    if (scrambled) mag::XorScramble(b, s_.scramble_key);
    return b;
  }

  // For the menus inside the archive, whose records are scrambled. The main menu is held apart and
  // unscrambled in Issue::main_menu, so the callers decode that one directly.
  MenuRecord Menu(int32_t position) const {
    const auto r = mag::DecodeMenuRecord(Read(position, mag::kMenuRecordSize, true));
    if (!r) throw BuildError("archive: no menu record at @" + std::to_string(position));
    return *r;
  }

  // A sub-menu's record position; a locked one's follows its password.
  static int32_t SubMenuAt(const MenuRecord& r, int i) {
    // For a locked entry Offset points at the password and Length is the password's size: 5000 and
    // 9 give a record at 5009. The result is not checked here; Menu's read refuses a position
    // outside the archive.
    return r.Offset[size_t(i)] + (Is(r.Kind[size_t(i)], EntryKind::LockedSubMenu) ? r.Length[size_t(i)] : 0);
  }

  const Issue& issue() const { return s_; }

 private:
  const Issue& s_;
};

// Walks the menus from the main one; a sub-menu that leads back to a menu
// above it is refused, as the program refuses it.
class Path {
 public:
  // Pair each call with Leave for the same position once the sub-menu is done. The set holds just
  // the chain of menus now open, so two entries may lead to the same sub-menu one after the other,
  // while a loop back to an open one is refused before it can recurse without end.
  void Enter(int32_t pos) {
    if (!active_.insert(pos).second) throw BuildError("archive: the menu at @" + std::to_string(pos) + " contains itself");
  }
  void Leave(int32_t pos) { active_.erase(pos); }

 private:
  std::set<int32_t> active_;
};

// The text version: the program's walk and line rules over the built bytes.
class TextWalk {
 public:
  explicit TextWalk(const Issue& s) : a_(s) {}

  // Two passes over the tree: first the screens of the menus, then the texts of the items, so the
  // menus stand together at the head of the text. The lines are moved out at the end, so call this
  // once per object.
  std::vector<std::string> Run() {
    const auto main = mag::DecodeMenuRecord(a_.issue().main_menu);
    if (!main) throw BuildError("archive: the main menu's record is damaged");
    Screens(*main);
    Contents(*main);
    return std::move(lines_);
  }

 private:
  void Line(std::string line) { lines_.push_back(mag::TrimmedLine(std::move(line))); }
  void ScreenLines(const std::vector<uint8_t>& b) {
    // A row is 80 cells of two bytes, character and attribute. The last row may be short: 400
    // bytes give rows of 160, 160 and 80 bytes.
    for (size_t at = 0; at < b.size(); at += 160) Line(mag::ScreenRowText(&b[at], uint32_t(std::min<size_t>(160, b.size() - at))));
  }

  // Depth first, each screen after an empty line. NoExport is not consulted here, so the screen of
  // a menu whose items are withheld still appears; Contents is what leaves the items out.
  void Screens(const MenuRecord& r) {
    Line({});
    ScreenLines(a_.Read(r.Offset[0], r.Length[0], true));
    for (int i = 1; i <= Entries(r); ++i) {
      if (!IsSubMenu(r.Kind[size_t(i)])) continue;
      const int32_t at = Archive::SubMenuAt(r, i);
      path_.Enter(at);
      Screens(a_.Menu(at));
      path_.Leave(at);
    }
  }

  void Item(const MenuRecord& r, int i) {
    const int16_t kind = r.Kind[size_t(i)];
    // Vote forms and quizzes begin with a header that is not screen text; the other kinds start
    // directly with their cells.
    const int32_t skip = Is(kind, EntryKind::VoteForm) ? mag::kVoteHeader : Is(kind, EntryKind::Quiz) ? mag::kQuizHeader : 0;
    int32_t at = r.Offset[size_t(i)] + skip, remaining = r.Length[size_t(i)] - skip;
    // In pieces as the program reads them: the quiz rule applies to the last.
    for (; remaining >= mag::kLargestRead; remaining -= mag::kLargestRead, at += mag::kLargestRead)
      ScreenLines(a_.Read(at, mag::kLargestRead, true));
    // Covers an entry shorter than its header, where remaining is negative, and a text that ended
    // exactly with a full piece, where it is 0.
    if (remaining <= 0) return;
    std::vector<uint8_t> b = a_.Read(at, remaining, true);
    // Has to come before ScreenLines, which turns the cells into finished lines.
    if (Is(kind, EntryKind::Quiz)) BlankQuizMarks(b);
    ScreenLines(b);
  }

  // Follows the order of the entries, going down into a sub-menu where it stands among the items.
  // Kinds without a branch below add no lines.
  void Contents(const MenuRecord& r) {
    for (int i = 1; i <= Entries(r); ++i) {
      const int16_t k = r.Kind[size_t(i)];
      if (IsSubMenu(k)) {
        const int32_t at = Archive::SubMenuAt(r, i);
        path_.Enter(at);
        const MenuRecord sub = a_.Menu(at);
        // Skips the sub-menu's items together with all menus below it, since the walk does not go
        // down from here.
        if (sub.NoExport == 0) Contents(sub);
        path_.Leave(at);
      } else if (Is(k, EntryKind::Article) || Is(k, EntryKind::IndexedArticle) || Is(k, EntryKind::VoteForm) ||
                 Is(k, EntryKind::Quiz) || Is(k, EntryKind::AppForm) || Is(k, EntryKind::FrmForm)) {
        Item(r, i);
      } else if (Is(k, EntryKind::PlainArticle) && r.Length[size_t(i)] >= 1 && r.Length[size_t(i)] <= mag::kLargestRead) {
        // A plain article has one byte per character and no attributes, so its rows are 80 bytes
        // instead of 160.
        const std::vector<uint8_t> b = a_.Read(r.Offset[size_t(i)], r.Length[size_t(i)], true);
        for (size_t at = 0; at < b.size(); at += 80)
          Line(std::string(b.begin() + long(at), b.begin() + long(std::min(b.size(), at + 80))));
      }
    }
  }

 public:
  // The quiz's own check marks in column 7 are not part of its text.
  static void BlankQuizMarks(std::vector<uint8_t>& b) {
    // The division counts whole rows, so a short last row is never indexed beyond its end.
    for (size_t row = 0; row < b.size() / 160; ++row) {
      // Column 7 counted from 1 is cell 6 from 0, hence byte 12 of the row.
      uint8_t* cell = &b[row * 160 + 12];
      // Both character and attribute must match, so the same character in another colour stays as
      // part of the text. The attribute is left as it was.
      if (cell[0] == 0xFB && cell[1] == 15) cell[0] = ' ';
    }
  }

 private:
  Archive a_;
  Path path_;
  std::vector<std::string> lines_;
};

// The name of a text file from the stem: letters, digits, '-' and '_' kept.
std::string StemName(std::string_view stem) {
  std::string s;
  // isalnum may accept bytes above 127 in some locales, hence the second test. The callers pass
  // UTF-8, so a character of two bytes becomes two underscores: "ZTG é" gives "ZTG___".
  for (char c : stem) s += (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 128) || c == '-' || c == '_' ? c : '_';
  // An empty stem becomes "issue" and "-5" becomes "issue-5"; a file name with a leading dash
  // would be taken for an option by many command-line tools.
  return s.empty() || s[0] == '-' ? "issue" + s : s;
}

// The colours and font the issue starts with (its options record), as the
// VGA shows them after the magazine has set up its text screen.
host::TextLook StartingLook(const Issue& s) {
  // The defaults stay in force when the record lies outside the archive or does not decode, so a
  // damaged options record does not stop the export.
  mag::OptionsRecord options;
  if (s.options_record_offset >= 0 && size_t(s.options_record_offset) + mag::kOptionsRecordSize <= s.archive.size())
    if (auto r = mag::DecodeOptionsRecord(std::span<const uint8_t>(&s.archive[size_t(s.options_record_offset)], mag::kOptionsRecordSize)))
      options = *r;
  vpc::Profile profile;
  profile.program_name = "C:\\EXPORT.EXE";
  mag::PowerOn(profile);
  // This goes through the magazine's shared run state and the emulated machine, not through local
  // values. The font and brightness must be set before the screen setup calls, and the look is
  // taken last, when the result stands on the VGA.
  mag::Run().font.TextFont = options.TextFont;
  mag::Run().fade.TextBrightness = options.TextBrightness;
  mag::SetTextMode();
  mag::RestoreTextState();
  mag::WriteBasePalette();
  return host::ShownTextLook();
}

// Writes a folder of linked pages by walking the menus recursively. The members remember what has
// been written, keyed by archive position, so that pages and pictures reached by several entries
// are shared, and so that Search can link to the item pages that already show a search block.
class HtmlExport {
 public:
  HtmlExport(const Issue& s, std::string dir, bool text_link)
      : s_(s), a_(s), dir_(std::move(dir)), text_link_(text_link), look_(StartingLook(s)) {}

  // The order matters at the end: Menu walks the whole tree and fills block_pages_ and
  // block_titles_, which Search then reads. Run earlier, Search would write pages of its own for
  // blocks that articles already show.
  void Run() {
    // One sheet of glyphs for each of the 16 text colours. The prefix "font" in these names is the
    // one handed to TextPageCss below, so change both together.
    for (int colour = 0; colour < 16; ++colour) {
      std::string why;
      if (!host::WritePngAlpha(host::GlyphSheet(look_, colour), Target("font-" + std::to_string(colour) + ".png"), &why))
        throw BuildError(why);
    }
    Write("screen.css", host::TextPageCss(look_, "font", kHighlight) + kPageCss);
    const auto main = mag::DecodeMenuRecord(s_.main_menu);
    if (!main) throw BuildError("archive: the main menu's record is damaged");
    // Position -1 stands for the main menu, as in the keys of Issue::titles, and the empty parent
    // tells Entry that there is no menu above.
    Menu(*main, -1, "", true);
    Search();
    Closing();
  }

 private:
  static constexpr const char* kPageCss =
      "body{margin:0;background:#000;color:#aaa;font:15px/1.4 sans-serif}\n"
      ".nav{padding:8px 12px;max-width:696px}\n.nav a{color:#55ffff}\n.nav h1{font-size:18px;margin:4px 0}\n"
      ".nav h2{font-size:16px;margin:12px 0 4px}\n"
      ".pic{display:block;width:640px;height:480px;margin:0 40px;image-rendering:pixelated}\n";

  std::string Target(const std::string& name) const {
    // Names are made here from numbers and filtered titles; one with a
    // separator or a dot name would leave the folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
      throw BuildError(dir_ + ": refusing the file name '" + name + "'");
    return (std::filesystem::path(dir_) / name).string();
  }

  void Write(const std::string& name, const std::string& bytes) {
    std::string why;
    if (!io::WriteFileAtomic(Target(name), bytes, &why)) throw BuildError(why);
  }

  // Empty when the issue has no title for the entry; the callers then fall back on another name or
  // leave the title out.
  std::string Title(int32_t menu_pos, int i) const {
    auto t = s_.titles.find({menu_pos, i});
    return t == s_.titles.end() ? "" : t->second;
  }

  // The title is escaped here, but the body is inserted as it is, so callers must escape the text
  // they build into it.
  std::string Page(const std::string& title, const std::string& body) const {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" +
           host::HtmlEscape(vpc::Cp437ToUtf8(s_.stem) + (title.empty() ? "" : ": " + title)) +
           "</title>\n<link rel=\"stylesheet\" href=\"screen.css\"></head>\n<body>\n" + body + "</body></html>\n";
  }

  // WriteHintLine gets a bare pointer without a length, so cells that do not fill one row are left
  // alone.
  static void Hint(std::vector<uint8_t>& cells, std::string_view hint) {
    if (cells.size() >= size_t(mag::kRowBytes)) mag::WriteHintLine(cells.data(), hint);
  }

  std::string Cells(const std::vector<uint8_t>& cells, const host::HtmlMarks& marks = {}) const {
    return host::CellsToHtml(cells.data(), cells.size(), look_, marks);
  }

  // Returns the tag and, on the first call for an offset, decodes the picture and writes its PNG.
  // An offset of 0 or less means no picture and gives an empty string.
  std::string PictureTag(int32_t offset) {
    if (offset <= 0) return "";
    auto it = pictures_.find(offset);
    if (it == pictures_.end()) {
      const std::string name = "picture-" + std::to_string(offset) + ".png";
      // An entry gives a picture's position but no length, so the decoder receives everything up
      // to the end of the archive and has to find the end of the GIF itself.
      const std::vector<uint8_t> gif = a_.Read(offset, int32_t(s_.archive.size()) - offset, false);
      const IndexedImage img = DecodeGifFile(gif, "archive picture @" + std::to_string(offset));
      host::Frame f;
      f.width = img.width;
      f.height = img.height;
      f.pixels.resize(size_t(img.width) * size_t(img.height));
      for (size_t p = 0; p < f.pixels.size(); ++p) {
        // A pixel whose index lies beyond the palette takes colour 0 instead of reading past its
        // end.
        const auto& c = img.palette[img.pixels[p] < img.palette.size() ? img.pixels[p] : 0];
        // Packed as 0xRRGGBB: red 255, green 128 and blue 0 give 0xFF8000.
        f.pixels[p] = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
      }
      std::string why;
      if (!host::WritePng(f, Target(name), &why)) throw BuildError(why);
      it = pictures_.emplace(offset, name).first;
    }
    return "<img class=\"pic\" src=\"" + host::HtmlEscape(it->second) + "\" alt=\"\">\n";
  }

  // The page an entry leads to, written on the way; empty for none.
  std::string Entry(const MenuRecord& r, int32_t pos, int i, const std::string& self, const std::string& parent,
                    bool contents) {
    const int16_t k = r.Kind[size_t(i)];
    const std::string title = Title(pos, i);
    if (IsSubMenu(k)) {
      const int32_t at = Archive::SubMenuAt(r, i);
      path_.Enter(at);
      const MenuRecord sub = a_.Menu(at);
      // The contents flag is handed down, so once a menu has NoExport set the menus below it are
      // withheld too. Their pages are still written and linked, but without links to their items.
      const std::string name = Menu(sub, at, self, contents && sub.NoExport == 0, title, r.PictureBefore[size_t(i)],
                                    r.PictureAfter[size_t(i)]);
      path_.Leave(at);
      return name;
    }
    if (Is(k, EntryKind::BackEntry)) return parent.empty() ? "closing.html" : parent;  // the main menu's leads out
    if (Is(k, EntryKind::SearchEntry)) return "search.html";
    // Placed after the sub-menu, back and search entries, so that a menu with its contents
    // withheld can still be moved through.
    if (!contents) return "";
    const int32_t off = r.Offset[size_t(i)], len = r.Length[size_t(i)];
    std::vector<uint8_t> cells;
    // As the viewer shows them: its hint over the first row; an indexed
    // article without its table byte, searchable when the byte names a table.
    if (Is(k, EntryKind::Article) || Is(k, EntryKind::IndexedArticle) || Is(k, EntryKind::AppForm) ||
        Is(k, EntryKind::FrmForm)) {
      cells = a_.Read(off, len, true);
      if (Is(k, EntryKind::IndexedArticle) && !cells.empty()) {
        // Taking the table byte off also restores whole pairs of character and attribute for
        // CellsToHtml.
        const uint8_t table = cells.back();
        cells.pop_back();
        Hint(cells, table >= 1 && table <= 4 ? mag::kSearchHint : mag::kOptionsHint);
      } else if (Is(k, EntryKind::Article)) {
        Hint(cells, mag::kOptionsHint);
      }
    } else if (Is(k, EntryKind::VoteForm) || Is(k, EntryKind::Quiz)) {
      const int32_t skip = Is(k, EntryKind::VoteForm) ? mag::kVoteHeader : mag::kQuizHeader;
      // An entry shorter than its header gets no page; without this the length below would be
      // negative and Read would stop the export.
      if (len < skip) return "";
      cells = a_.Read(off + skip, len - skip, true);
      // Applied to the whole text here, while the text version blanks the marks in its last piece
      // only.
      if (Is(k, EntryKind::Quiz)) TextWalk::BlankQuizMarks(cells);
    } else if (Is(k, EntryKind::PlainArticle) && len >= 1 && len <= mag::kLargestRead) {
      // Shown by the viewer in attribute 6, at most its plain-text room.
      for (uint8_t c : a_.Read(off, std::min(len, mag::kMaxPlainArticleSize), true)) {
        // Each character becomes a pair with its attribute, so 100 bytes of text make 200 bytes of
        // cells.
        cells.push_back(c);
        cells.push_back(6);
      }
      Hint(cells, mag::kOptionsHint);
    } else {
      return "";  // programs, the game and keyed articles have no text to show
    }
    // Entries that share one text share one page. The first to reach it decides its title, its
    // pictures and the menu its back link leads to.
    if (auto done = items_.find(off); done != items_.end()) return done->second;
    const std::string name = PageName(title, off) + ".html";
    items_[off] = name;
    host::HtmlMarks marks;
    for (int b = 0; b < 4; ++b) {
      // An item that starts where a search block starts is that block's page. It gets the section
      // anchors, and Search links to it instead of writing the block a second time.
      if (s_.search_block[size_t(b)] != off) continue;
      Anchors(b, marks);
      block_pages_[b] = name;
      block_titles_[b] = title;
    }
    std::string body = PictureTag(r.PictureBefore[size_t(i)]) + Cells(cells, marks) + PictureTag(r.PictureAfter[size_t(i)]);
    body += "<div class=\"nav\"><a href=\"" + host::HtmlEscape(self) + "\">Back to the menu</a></div>\n";
    Write(name, Page(title, body));
    return name;
  }

  // Writes a menu's page and the pages below it; returns its name.
  // The cells the menu's selection bar lights for entry i on row (0-based
  // columns): the key's cell and the title from its 5th cell up to a cell of
  // character FFh; in a menu of one column also the right column's place,
  // for the entry's description.
  static std::vector<std::pair<int, int>> Selection(const MenuRecord& r, int i, int row, const std::vector<uint8_t>& screen) {
    std::vector<std::pair<int, int>> lit;
    if (i <= r.LeftCount) {
      // Screen columns in the record count from 1. With LeftX 5 and LeftWidth 30 the key is at
      // column 4, and the title runs from column 8 for at most 26 cells.
      lit.push_back({r.LeftX - 1, 1});
      int n = 0;
      while (n < r.LeftWidth - 4) {
        const size_t at = size_t(row) * mag::kRowBytes + size_t(r.LeftX - 1 + 4 + n) * 2;
        if (at < screen.size() && screen[at] == 0xFF) break;
        ++n;
      }
      lit.push_back({r.LeftX - 1 + 4, n});
      // With no entries on the right, that column is free for the description of the selected
      // entry.
      if (r.RightCount == 0) lit.push_back({r.RightX - 1, r.RightWidth});
    } else {
      // The right column takes its full width less the key's 4 cells; no FFh end mark is looked
      // for here.
      lit.push_back({r.RightX - 1, 1});
      lit.push_back({r.RightX - 1 + 4, r.RightWidth - 4});
    }
    return lit;
  }

  // Pictures shown on the way into and out of a sub-menu head and end its
  // page.
  std::string Menu(const MenuRecord& r, int32_t pos, const std::string& parent, bool contents,
                   const std::string& title = "", int32_t before = 0, int32_t after = 0) {
    // The archive position ends the name, so menus with the same title get different files: "News"
    // at 5009 becomes "news-5009.html".
    const std::string self = pos < 0 ? "index.html" : PageName(Name(pos, title), pos) + ".html";
    if (!menus_.insert(pos).second) return self;
    std::vector<uint8_t> screen = a_.Read(r.Offset[0], r.Length[0], true);
    Hint(screen, mag::kOptionsHint);  // as the menu writes it
    host::HtmlMarks marks;
    std::string list;
    for (int i = 1; i <= Entries(r); ++i) {
      // Writes the pages below this entry first; this menu's own page follows when the loop is
      // done and all its links are known.
      const std::string href = Entry(r, pos, i, self, parent, contents);
      const std::string t = Title(pos, i);
      const bool left = i <= r.LeftCount;
      // The right column starts again at FirstRow, and the final 1 turns a row counted from 1 into
      // one from 0. With FirstRow 5 and LeftCount 10, entries 1 and 11 are both on row 4 and entry
      // 12 is on row 5.
      const int row = (left ? r.FirstRow + i - 1 : r.FirstRow + (i - r.LeftCount) - 1) - 1;
      const auto lit = Selection(r, i, row, screen);
      if (href.empty()) {
        // The menu opens with its first entry selected, linked or not.
        if (i == 1)
          for (auto [col, width] : lit)
            for (int c = col; c < col + width; ++c)
              if (size_t(row * mag::kRowBytes + c * 2 + 1) < screen.size()) screen[size_t(row * mag::kRowBytes + c * 2 + 1)] = kHighlight;
        // An entry that leads nowhere is still listed by its title, without a link.
        if (!t.empty()) list += "<li>" + host::HtmlEscape(t) + "</li>\n";
        continue;
      }
      host::HtmlLink link;
      link.row = row;
      link.col = (left ? r.LeftX : r.RightX) - 1;
      link.width = left ? r.LeftWidth : r.RightWidth;
      link.href = href;
      link.lit = lit;
      link.focus = i == 1;
      marks.links.push_back(link);
      // The same links again as a plain list below the screen; an entry without a title shows its
      // file name.
      list += "<li><a href=\"" + host::HtmlEscape(href) + "\">" + host::HtmlEscape(t.empty() ? href : t) + "</a></li>\n";
    }
    std::string body = PictureTag(before) + Cells(screen, marks) + PictureTag(after);
    body += "<div class=\"nav\"><ul>\n" + list + "</ul>\n";
    if (pos < 0) {
      // The issue's own pictures: the title after the introduction, the
      // closing picture and the one behind the reader forms.
      std::string pictures;
      const std::pair<const char*, int32_t> own[] = {
          {"title", s_.intro_end_picture}, {"closing", s_.closing_picture}, {"forms", s_.form_picture}};
      for (auto [what, at] : own) {
        if (at <= 0) continue;
        // Called for its effect: it writes the PNG if needed and fills pictures_[at], which the
        // next statement reads. The tag itself is dropped.
        PictureTag(at);
        pictures += std::string(pictures.empty() ? "" : ", ") + "<a href=\"" + host::HtmlEscape(pictures_[at]) + "\">" +
                    what + "</a>";
      }
      if (!pictures.empty()) body += "<p>Pictures: " + pictures + ".</p>\n";
      body += "<p><a href=\"search.html\">The search blocks</a>; <a href=\"closing.html\">the closing</a>.</p>\n";
    }
    if (pos < 0 && text_link_) {
      // Must be made just as ExportIssue makes it, or the links would miss the text files.
      const std::string stem = StemName(vpc::Cp437ToUtf8(s_.stem));
      body += "<p>The text version: <a href=\"" + host::HtmlEscape(stem) + ".utf8.txt\">UTF-8</a>, <a href=\"" +
              host::HtmlEscape(stem) + ".TXT\">code page 437</a>.</p>\n";
    }
    body += "</div>\n";
    Write(self, Page(pos < 0 ? "" : Name(pos, title), body));
    return self;
  }

  // The title of the entry that led here comes first, then the menu's recorded name, then the
  // plain word "menu".
  std::string Name(int32_t pos, const std::string& title) const {
    auto n = s_.menu_names.find(pos);
    return !title.empty() ? title : n == s_.menu_names.end() ? "menu" : n->second;
  }

  void Anchors(int block, host::HtmlMarks& marks) const {
    const auto t = mag::DecodeSectionTable(s_.section_index[size_t(block)]);
    if (!t) return;
    // An anchor sits on the row that holds the section's offset, so an offset of three rows gives
    // row 3. The third section of the second block is "s2-3", the form Search uses in its links.
    for (int j = 0; j < mag::kMaxSections; ++j)
      if (!(*t)[size_t(j)].label.empty())
        marks.anchors.emplace((*t)[size_t(j)].offset / mag::kRowBytes, "s" + std::to_string(block + 1) + "-" + std::to_string(j + 1));
  }

  // The way out: the closing picture, then the exit screen as the viewer
  // shows it.
  void Closing() {
    // Copied because Hint writes into the cells and the issue is read-only here.
    std::vector<uint8_t> screen(s_.exit_screen.begin(), s_.exit_screen.end());
    Hint(screen, mag::kOptionsHint);
    Write("closing.html", Page("closing", PictureTag(s_.closing_picture) + Cells(screen) +
                                              "<div class=\"nav\"><a href=\"index.html\">Back to the main menu</a></div>\n"));
  }

  // The four search blocks: a list of their sections, each a link to its
  // anchor in the page that shows the block.
  void Search() {
    std::string body = "<div class=\"nav\"><h1>Search blocks</h1>\n";
    for (int b = 0; b < 4; ++b) {
      const auto t = mag::DecodeSectionTable(s_.section_index[size_t(b)]);
      if (!t) continue;
      // The table has one more element than there are sections, and its offset is the length of
      // the block. A length of 0 marks a block without text, which is left out.
      const uint16_t len = (*t)[mag::kMaxSections].offset;
      if (len == 0) continue;
      // A reference into the map, so the name assigned below is kept there. It is empty when no
      // exported item showed this block, and the block then gets a page of its own.
      std::string& page = block_pages_[b];
      if (page.empty()) {
        page = "search-" + std::to_string(b + 1) + ".html";
        host::HtmlMarks marks;
        Anchors(b, marks);
        Write(page, Page("search block " + std::to_string(b + 1),
                         Cells(a_.Read(s_.search_block[size_t(b)], len, true), marks) +
                             "<div class=\"nav\"><a href=\"search.html\">Back to the search blocks</a></div>\n"));
      }
      body += "<h2 id=\"block-" + std::to_string(b + 1) + "\"><a href=\"" + host::HtmlEscape(page) + "\">Search block " +
              std::to_string(b + 1) + (block_titles_[b].empty() ? "" : ": " + host::HtmlEscape(block_titles_[b])) +
              "</a></h2>\n<ul>\n";
      for (int j = 0; j < mag::kMaxSections; ++j) {
        const std::string& label = (*t)[size_t(j)].label;
        // Unlabelled sections are passed over without renumbering, so j + 1 still agrees with the
        // ids made by Anchors.
        if (label.empty()) continue;
        body += "<li><a href=\"" + host::HtmlEscape(page + "#s" + std::to_string(b + 1) + "-" + std::to_string(j + 1)) +
                "\">" + host::HtmlEscape(vpc::Cp437ToUtf8(label)) + "</a></li>\n";
      }
      body += "</ul>\n";
    }
    body += "<p><a href=\"index.html\">Back to the main menu</a></p></div>\n";
    Write("search.html", Page("search", body));
  }

  const Issue& s_;
  Archive a_;
  std::string dir_;
  bool text_link_;
  host::TextLook look_;
  Path path_;
  std::set<int32_t> menus_;
  // File names by archive offset: items_ for pages of articles and forms, pictures_ for PNG files.
  std::map<int32_t, std::string> items_, pictures_;
  // By block number from 0 to 3. Entry fills them during the menu walk, and Search adds the pages
  // it writes itself.
  std::map<int, std::string> block_pages_, block_titles_;
};

}  // namespace

// Makes a lower-case name of ASCII letters and digits, with a run of other characters turned into
// one dash and none at either end: "What's New?" with 12 gives "what-s-new-12".
std::string PageName(std::string_view title, int32_t number) {
  std::string s;
  for (char c : title) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 128 && std::isalnum(u)) {
      // Cuts the title part at 32 characters; the number is added afterwards and is never cut.
      if (s.size() >= 32) break;
      s += static_cast<char>(std::tolower(u));
    } else if (!s.empty() && s.back() != '-') {
      s += '-';
    }
  }
  while (!s.empty() && s.back() == '-') s.pop_back();
  // For a title without a single ASCII letter or digit, or no title at all.
  if (s.empty()) s = "item";
  return s + "-" + std::to_string(number);
}

std::vector<std::string> TextVersionLines(const Issue& issue) { return TextWalk(issue).Run(); }

// The lines are already in code page 437 and are written unchanged, each with a DOS line end, the
// last one included.
std::string Cp437Text(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// Converts line by line, so both text files have the same lines in the same places.
std::string Utf8Text(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += vpc::Cp437ToUtf8(l) + "\r\n";
  return out;
}

// Throws BuildError when the folder or a file cannot be written. Files written before the failure
// stay in place.
void ExportIssue(const Issue& issue, const std::string& dir, const ExportChoice& choice) {
  std::error_code ec;
  // A folder that already exists is no error, so an export can be repeated into the same place.
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir)) throw BuildError(dir + ": cannot be made a folder");
  if (choice.text) {
    const std::vector<std::string> lines = TextVersionLines(issue);
    const std::string stem = StemName(vpc::Cp437ToUtf8(issue.stem));
    std::string why;
    if (!io::WriteFileAtomic((std::filesystem::path(dir) / (stem + ".TXT")).string(), Cp437Text(lines), &why) ||
        !io::WriteFileAtomic((std::filesystem::path(dir) / (stem + ".utf8.txt")).string(), Utf8Text(lines), &why))
      throw BuildError(why);
  }
  // The text choice is passed on so that the main page links to the text files just when this call
  // has written them.
  if (choice.html) HtmlExport(issue, dir, choice.text).Run();
}

}  // namespace mkissue
