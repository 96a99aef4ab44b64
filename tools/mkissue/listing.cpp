// Reading a built issue back through the magazine's layout code.
#include <cstdio>
#include <set>
#include <sstream>

#include "builder.h"
#include "mag/menu/menu_layout.h"
#include "mag/screen/text.h"
#include "mag/shell/archive_layout.h"
#include "mag/sound/bank_layout.h"
#include "mag/sound/options_layout.h"
#include "vpc/cp437.h"

namespace mkissue {
namespace {

// Walks the built archive and gathers one report in o_. Menu recurses through the submenus; Bytes
// hands out copies of archive ranges, so unscrambling never alters the issue being listed.
class Lister {
 public:
  explicit Lister(const Issue& s) : s_(s) {}

  std::string Run() {
    o_ << "issue " << vpc::Cp437ToUtf8(s_.stem) << ", archive " << s_.archive.size() << " bytes\n";
    o_ << "contact " << vpc::Cp437ToUtf8(s_.contact) << "\n";
    o_ << "pictures: intro " << Off(s_.intro_data) << ", intro end " << Off(s_.intro_end_picture) << ", closing "
       << Off(s_.closing_picture) << ", form " << Off(s_.form_picture) << "\n";
    Options();
    Effects();
    Search();
    // The main menu's record comes from the issue itself, not from an archive range, so it is
    // decoded without Bytes. Position -1, which no archive offset can equal, stands for it in
    // active_ and in the title lookup.
    auto rec = mag::DecodeMenuRecord(s_.main_menu);
    if (rec) Menu(*rec, -1, "main", 0);
    return o_.str();
  }

 private:
  static std::string Off(int32_t v) { return "@" + std::to_string(v); }
  // Offset 0 means that no picture is set.
  static std::string Pic(int32_t v) { return v == 0 ? "-" : Off(v); }

  bool Bytes(int32_t off, int32_t len, std::vector<uint8_t>& out, bool scrambled) {
    // Negative values are refused before the casts, which would turn them into huge sizes. The sum
    // is made in size_t, so two large int32_t values cannot overflow. A range may end exactly at
    // the archive's end: with 100 bytes, offset 90 takes length 10 but not 11.
    if (off < 0 || len < 0 || size_t(off) + size_t(len) > s_.archive.size()) return false;
    out.assign(s_.archive.begin() + off, s_.archive.begin() + off + len);
    if (scrambled) mag::XorScramble(out, s_.scramble_key);
    return true;
  }

  void Options() {
    std::vector<uint8_t> b;
    // Two records lie back to back, the current options and then the factory copy, so one bounds
    // check covers both.
    if (!Bytes(s_.options_record_offset, 2 * mag::kOptionsRecordSize, b, false)) {
      o_ << "options: outside the archive\n";
      return;
    }
    auto show = [&](const char* what, std::span<const uint8_t> bytes) {
      auto r = mag::DecodeOptionsRecord(bytes);
      o_ << what << ": music " << int(r->MusicVolume) << ", effects " << int(r->EffectsVolume) << ", tune "
         << int(r->TuneNumber) << ", rotate " << (r->RotateMusic ? "on" : "off") << ", mouse "
         << (r->MouseSupport ? "on" : "off") << ", brightness " << int(r->TextBrightness) << ", font "
         << int(r->TextFont) << "\n";
    };
    o_ << "options record " << Off(s_.options_record_offset) << "\n";
    show("  current", std::span<const uint8_t>(b.data(), mag::kOptionsRecordSize));
    // Only the factory half is masked. It is unmasked in an array of its own, after the current
    // half has been shown as stored.
    std::array<uint8_t, mag::kOptionsRecordSize> copy{};
    std::copy(b.begin() + mag::kOptionsRecordSize, b.end(), copy.begin());
    mag::UnscrambleDefaultCopy(copy, s_.default_copy_mask);
    show("  factory", copy);
  }

  void Effects() {
    if (s_.effects_bank == 0) {
      o_ << "effects: none\n";
      return;
    }
    std::vector<uint8_t> b;
    Bytes(s_.effects_bank, int32_t(s_.archive.size()) - s_.effects_bank, b, false);
    auto bank = mag::DecodeEffectsBank(b, s_.bank_length_mask);
    o_ << "effects bank " << Off(s_.effects_bank) << ":";
    if (!bank) {
      o_ << " damaged\n";
      return;
    }
    for (const auto& e : *bank) o_ << " " << e.length;
    o_ << "\n";
  }

  void Search() {
    for (int r = 0; r < 4; ++r) {
      auto t = mag::DecodeSectionTable(s_.section_index[size_t(r)]);
      if (!t) continue;
      // The slot after the last section holds the length of the whole block; zero means there is
      // nothing to list.
      const uint16_t len = (*t)[mag::kMaxSections].offset;
      if (len == 0) continue;
      o_ << "search block " << r + 1 << " " << Off(s_.search_block[size_t(r)]) << " " << len << " bytes:";
      for (int j = 0; j < mag::kMaxSections; ++j)
        if (!(*t)[size_t(j)].label.empty())
          o_ << " [" << vpc::Cp437ToUtf8((*t)[size_t(j)].label) << " row " << (*t)[size_t(j)].offset / mag::kRowBytes << "]";
      o_ << "\n";
    }
  }

  void Menu(const mag::MenuRecord& r, int32_t pos, const std::string& name, int depth) {
    const std::string ind(size_t(depth) * 4, ' ');
    o_ << ind << "menu " << name << ": screen " << Off(r.Offset[0]) << " " << r.Length[0] << " bytes, left "
       << r.LeftCount << " at " << r.LeftX << " width " << r.LeftWidth << ", right " << r.RightCount << " at "
       << r.RightX << " width " << r.RightWidth << ", first row " << r.FirstRow << (r.NoExport ? ", no export" : "")
       << "\n";
    // active_ holds the menus on the path from the main menu to this one. A menu that links back
    // to one of them gets its header line and stops here, which ends the recursion. The mark
    // stays, as it belongs to the outer call.
    if (!active_.insert(pos).second) {
      o_ << ind << "    (entered above)\n";
      return;
    }
    const int n = r.LeftCount + r.RightCount;
    // Slot 0 describes the menu's own screen, so entries start at 1.
    for (int i = 1; i <= n && i <= mag::kMaxEntries; ++i) {
      // With LeftCount 3, entries 1 to 3 get the keys 1 to 3, and entries 4 and 5 get A and B.
      const char key = i <= r.LeftCount ? char('0' + i) : char('A' + i - r.LeftCount - 1);
      const int16_t k = r.Kind[size_t(i)];
      std::string kname(mag::EntryKindName(k));
      if (kname.empty()) kname = "code " + std::to_string(k);
      o_ << ind << "  " << key << " " << kname << " " << Off(r.Offset[size_t(i)]) << " " << r.Length[size_t(i)]
         << " before " << Pic(r.PictureBefore[size_t(i)]) << " after " << Pic(r.PictureAfter[size_t(i)]);
      std::vector<uint8_t> b;
      // The table number is the last byte of the article once unscrambled.
      if (k == int16_t(mag::EntryKind::IndexedArticle) && Bytes(r.Offset[size_t(i)], r.Length[size_t(i)], b, true) && !b.empty())
        o_ << " table " << int(b.back());
      // The password's length is the low byte of Length, and its text starts at the entry's
      // offset.
      if ((k == int16_t(mag::EntryKind::LockedSubMenu) || k == int16_t(mag::EntryKind::PasswordGame)) &&
          Bytes(r.Offset[size_t(i)], r.Length[size_t(i)] & 0xFF, b, true))
        o_ << " password \"" << vpc::Cp437ToUtf8(std::string(b.begin(), b.end())) << "\"";
      if (auto t = s_.titles.find({pos, i}); t != s_.titles.end()) o_ << "  " << t->second;
      o_ << "\n";
      int32_t sub = -1;
      if (k == int16_t(mag::EntryKind::SubMenu)) sub = r.Offset[size_t(i)];
      // A locked submenu's record follows its password: offset 5000 with a low length byte of 6
      // puts the record at 5006.
      if (k == int16_t(mag::EntryKind::LockedSubMenu)) sub = r.Offset[size_t(i)] + (r.Length[size_t(i)] & 0xFF);
      if (sub >= 0) {
        std::optional<mag::MenuRecord> rec;
        if (Bytes(sub, mag::kMenuRecordSize, b, true)) rec = mag::DecodeMenuRecord(b);
        if (!rec) {
          o_ << ind << "    (record outside the archive)\n";
          continue;
        }
        auto nm = s_.menu_names.find(sub);
        Menu(*rec, sub, nm == s_.menu_names.end() ? "?" : nm->second, depth + 1);
      }
    }
    // Unmarking on the way out lets a menu reached by a second route be listed in full again.
    active_.erase(pos);
  }

  const Issue& s_;
  std::ostringstream o_;
  std::set<int32_t> active_;
};

}  // namespace

std::string ListIssue(const Issue& issue) { return Lister(issue).Run(); }

}  // namespace mkissue
