#include "builder.h"

#include <spawn.h>
#include <sys/wait.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "error.h"
#include "markup.h"
#include "mag/menu/keyed_layout.h"
#include "mag/menu/menu_layout.h"
#include "mag/pages/page_layout.h"
#include "mag/shell/archive_layout.h"
#include "mag/sound/bank_layout.h"
#include "mag/sound/options_layout.h"
#include "picture.h"
#include "sound.h"
#include "textart.h"

extern char** environ;

namespace fs = std::filesystem;

namespace mkissue {
namespace {

constexpr int kMaxItem = mag::kMaxItemSize;
constexpr int kMaxPlainArticle = mag::kMaxPlainArticleSize;
constexpr int kMaxArticle = mag::kMaxArticleSize;
constexpr int kMaxGatePassword = 24;
constexpr int kMaxKey = 24;
constexpr int kAppFormRows = 44;  // list line 33 at row 41, then the last three rows

constexpr uint64_t kMaxManifestBytes = 4u << 20;
constexpr int kMaxKeyParts = 16;
constexpr int kMaxNesting = 16;

// The TOML library recurses once per dotted part of a key or table name and
// once per nested array or inline table; a manifest needs three or four of
// either. Deeper text is refused here, before the library sees it. Strings
// and comments are skipped; anything this scan misreads is left to the
// library's own errors.
void CheckManifestDepth(std::string_view t, const std::string& manifest) {
  size_t i = 0;
  int line = 1;
  auto at = [&](size_t k) { return k < t.size() ? t[k] : '\0'; };
  auto skipString = [&]() {  // at a quote; leaves i after the closing quote
    const char q = t[i];
    const bool multi = at(i + 1) == q && at(i + 2) == q;
    i += multi ? 3 : 1;
    while (i < t.size()) {
      const char c = t[i];
      if (c == '\n') {
        ++line;
        if (!multi) return;
      }
      if (c == '\\' && q == '"') {
        i += 2;
        continue;
      }
      if (c == q && (!multi || (at(i + 1) == q && at(i + 2) == q))) {
        i += multi ? 3 : 1;
        while (multi && at(i) == q) ++i;  // up to two quotes end the content
        return;
      }
      ++i;
    }
  };
  auto skipComment = [&]() {
    while (i < t.size() && t[i] != '\n') ++i;
  };
  // A key or table name up to one of the stop characters; counts its parts.
  auto key = [&](std::string_view stops) {
    int parts = 1;
    while (i < t.size() && stops.find(t[i]) == std::string_view::npos && t[i] != '\n') {
      if (t[i] == '"' || t[i] == '\'') {
        skipString();
        continue;
      }
      if (t[i] == '.' && ++parts > kMaxKeyParts)
        Fail(manifest, line, "a key or table name of more than " + std::to_string(kMaxKeyParts) + " dotted parts");
      ++i;
    }
  };
  int depth = 0;                 // open arrays and inline tables
  std::vector<char> open;        // their brackets
  bool expectKey = true;         // at the start of a statement or inline-table entry
  while (i < t.size()) {
    const char c = t[i];
    if (c == '\n') {
      ++line;
      ++i;
      if (depth == 0) expectKey = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#') {
      skipComment();
      continue;
    }
    if (expectKey && depth == 0 && c == '[') {
      i += at(i + 1) == '[' ? 2 : 1;
      key("]");
      skipComment();
      continue;
    }
    if (expectKey && (depth == 0 || open.back() == '{') && c != '}' && c != ',') {
      key("=");
      if (at(i) == '=') ++i;
      expectKey = false;
      continue;
    }
    if (c == '"' || c == '\'') {
      skipString();
      continue;
    }
    if (c == '[' || c == '{') {
      if (++depth > kMaxNesting)
        Fail(manifest, line, "values nested more than " + std::to_string(kMaxNesting) + " deep");
      open.push_back(c);
      expectKey = c == '{';
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
      open.pop_back();
    } else if (c == ',' && depth > 0 && open.back() == '{') {
      expectKey = true;
    }
    ++i;
  }
}

// A count as the messages write it: 64000 -> "64,000".
std::string Num(long n) {
  const std::string digits = std::to_string(n);
  std::string s;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && digits[i - 1] != '-' && (digits.size() - i) % 3 == 0) s += ',';
    s += digits[i];
  }
  return s;
}

int LineOf(const toml::node& n) { return int(n.source().begin.line); }

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

std::string Extension(const std::string& p) {
  const auto dot = p.find_last_of('.');
  const auto slash = p.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Lower(p.substr(dot));
}

struct LoadedScreen {
  Screen screen;
  std::vector<MarkupSection> sections;
  bool from_text = false;
};

// One placed run of archive bytes.
struct Placed {
  int32_t offset = 0;
  int32_t length = 0;
};

class Builder {
 public:
  explicit Builder(const std::string& manifest) : manifest_(manifest) {
    dir_ = fs::path(manifest).parent_path();
    issue_.inputs.push_back(manifest);
    const std::vector<uint8_t> bytes = ReadFileBytes(manifest, manifest, kMaxManifestBytes);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    CheckManifestDepth(text, manifest);
    try {
      root_ = toml::parse(text, manifest);
    } catch (const toml::parse_error& e) {
      Fail(manifest, int(e.source().begin.line), std::string("TOML: ") + std::string(e.description()));
    }
  }

  Issue Run() {
    CheckKeys(root_, "", {"issue", "encoding", "options", "pictures", "effects", "search", "menus"});
    ReadIssueTable();
    ReadEncoding();
    const toml::table* menus = root_["menus"].as_table();
    if (!menus || !menus->contains("main")) Fail(manifest_, 0, "the manifest needs a [menus.main] table (the main menu)");
    menus_ = menus;
    ReadSearchBlocks();

    // The main menu's screen comes first, at archive offset 0.
    mag::MenuRecord mainRec = BuildMenu("main");
    PlaceOptions();
    PlaceEffects();
    PlacePictures();
    PlaceUnreferencedSearchBlocks();
    for (const auto& [name, tbl] : *menus_)
      if (!built_.count(std::string(name.str())))
        Fail(manifest_, LineOf(tbl), "menu '" + std::string(name.str()) + "' is not reached from the main menu");
    records_["main"] = mainRec;
    WriteRecords();
    ResolveTitles();
    mag::EncodeMenuRecord(mainRec, std::span<uint8_t, mag::kMenuRecordSize>(issue_.main_menu));
    FillSectionIndexes();
    if (issue_.archive.size() > 0x7FFFFFFF) Fail(manifest_, 0, "the archive exceeds 2 GB");
    return std::move(issue_);
  }

 private:
  // ---- helpers ----

  std::string Shown(const std::string& rel) const { return (dir_ / rel).lexically_normal().string(); }

  void CheckKeys(const toml::table& t, const std::string& where, std::initializer_list<std::string_view> allowed) {
    for (const auto& [k, v] : t) {
      if (std::find(allowed.begin(), allowed.end(), k.str()) == allowed.end())
        Fail(manifest_, int(k.source().begin.line),
             "unknown key '" + std::string(k.str()) + "'" + (where.empty() ? "" : " in " + where));
    }
  }

  int64_t Int(const toml::table& t, std::string_view key, const std::string& where, int64_t lo, int64_t hi,
              std::optional<int64_t> def = std::nullopt) {
    const toml::node* n = t.get(key);
    if (!n) {
      if (def) return *def;
      Fail(manifest_, LineOf(t), where + ": '" + std::string(key) + "' is required");
    }
    auto v = n->value<int64_t>();
    if (!n->is_integer() || !v) Fail(manifest_, LineOf(*n), where + ": '" + std::string(key) + "' must be an integer");
    if (*v < lo || *v > hi)
      Fail(manifest_, LineOf(*n), where + ": '" + std::string(key) + "' is " + std::to_string(*v) + ", allowed " +
                                      std::to_string(lo) + " to " + std::to_string(hi));
    return *v;
  }

  bool Bool(const toml::table& t, std::string_view key, const std::string& where, bool def) {
    const toml::node* n = t.get(key);
    if (!n) return def;
    if (!n->is_boolean()) Fail(manifest_, LineOf(*n), where + ": '" + std::string(key) + "' must be true or false");
    return *n->value<bool>();
  }

  std::optional<std::string> OptStr(const toml::table& t, std::string_view key, const std::string& where) {
    const toml::node* n = t.get(key);
    if (!n) return std::nullopt;
    if (!n->is_string()) Fail(manifest_, LineOf(*n), where + ": '" + std::string(key) + "' must be a string");
    return *n->value<std::string>();
  }

  std::string Str(const toml::table& t, std::string_view key, const std::string& where) {
    auto s = OptStr(t, key, where);
    if (!s) Fail(manifest_, LineOf(t), where + ": '" + std::string(key) + "' is required");
    return *s;
  }

  int KeyLine(const toml::table& t, std::string_view key) {
    const toml::node* n = t.get(key);
    return n ? LineOf(*n) : LineOf(t);
  }

  const toml::table& Table(std::string_view key) {
    const toml::node* n = root_.get(key);
    if (!n) Fail(manifest_, 0, "the manifest needs an [" + std::string(key) + "] table");
    if (!n->is_table()) Fail(manifest_, LineOf(*n), "'" + std::string(key) + "' must be a table");
    return *n->as_table();
  }

  std::string Path(const std::string& rel) {
    const std::string full = (dir_ / rel).string();
    if (std::find(issue_.inputs.begin(), issue_.inputs.end(), full) == issue_.inputs.end())
      issue_.inputs.push_back(full);
    return full;
  }

  // A program's assembly source, assembled by nasm into a flat binary (a
  // .COM, or an .EXE whose header the source writes itself).
  std::vector<uint8_t> Assemble(const std::string& path, const std::string& shown) {
    char tmpl[] = "/tmp/mkissue-asm-XXXXXX";
    if (!mkdtemp(tmpl)) Fail(shown, 0, "no temporary directory for the assembler");
    const std::string out = std::string(tmpl) + "/program.bin";
    std::vector<std::string> args = {"nasm", "-f", "bin", "-o", out, path};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    const bool ran = posix_spawnp(&pid, "nasm", nullptr, nullptr, argv.data(), environ) == 0 &&
                     waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::vector<uint8_t> bytes;
    if (ran) bytes = ReadFileBytes(out, shown);
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    if (!ran) Fail(shown, 0, "nasm could not assemble this program (is nasm installed?)");
    return bytes;
  }

  std::string Cp437(const std::string& utf8, int line) { return ToCp437(utf8, manifest_, line); }

  Placed Append(std::vector<uint8_t> bytes, bool scrambled) {
    if (scrambled) mag::XorScramble(bytes, issue_.scramble_key);
    Placed p{int32_t(issue_.archive.size()), int32_t(bytes.size())};
    issue_.archive.insert(issue_.archive.end(), bytes.begin(), bytes.end());
    return p;
  }

  LoadedScreen LoadScreen(const std::string& rel, int line) {
    const std::string ext = Extension(rel);
    const std::string path = Path(rel), shown = Shown(rel);
    LoadedScreen s;
    if (ext == ".bin") {
      s.screen = ImportBin(ReadFileBytes(path, shown), shown);
    } else if (ext == ".ans") {
      s.screen = ImportAnsi(ReadFileBytes(path, shown), shown, &issue_.warnings);
    } else if (ext == ".txt") {
      const auto b = ReadFileBytes(path, shown);
      auto r = RenderMarkup(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), shown);
      s.screen = std::move(r.screen);
      s.sections = std::move(r.sections);
      s.from_text = true;
    } else {
      Fail(manifest_, line, "'" + rel + "': a screen source must be .bin, .ans or .txt");
    }
    return s;
  }

  // The viewer writes its hint line over an article's first row. A text
  // source leaves that row empty; a .bin or .ans source gets an empty row
  // put before it unless the manifest says it leaves one of its own. True
  // when the row was added.
  bool HintRow(const toml::table& t, const std::string& where, LoadedScreen& s) {
    const auto v = OptStr(t, "hint_row", where);
    if (s.from_text) {
      if (v) Fail(manifest_, KeyLine(t, "hint_row"), where + ": 'hint_row' is for .bin and .ans sources; a .txt source always leaves its first row empty");
      return false;
    }
    if (v && *v != "own" && *v != "add")
      Fail(manifest_, KeyLine(t, "hint_row"), where + ": 'hint_row' is \"own\" (the source's first row is left for the hint line) or \"add\" (the default)");
    if (v && *v == "own") return false;
    std::vector<uint8_t> row;
    for (int c = 0; c < 80; ++c) {
      row.push_back(' ');
      row.push_back(0x07);
    }
    s.screen.cells.insert(s.screen.cells.begin(), row.begin(), row.end());
    return true;
  }

  // ---- top-level tables ----

  void ReadIssueTable() {
    const toml::table& t = Table("issue");
    CheckKeys(t, "[issue]", {"stem", "contact", "exit_screen"});
    const std::string stem = Str(t, "stem", "[issue]");
    issue_.stem = Cp437(stem, KeyLine(t, "stem"));
    if (issue_.stem.empty() || issue_.stem.size() > 8)
      Fail(manifest_, KeyLine(t, "stem"), "[issue]: 'stem' must have 1 to 8 characters");
    // The export writes STEM.TXT in the current directory: the stem must be a
    // plain DOS file name, with no path, drive, extension or wildcard.
    for (unsigned char c : issue_.stem)
      if (c < 33 || std::string_view("\"*+,./:;<=>?[\\]|").find(char(c)) != std::string_view::npos)
        Fail(manifest_, KeyLine(t, "stem"),
             "[issue]: 'stem' holds " + (c < 32 ? "code " + std::to_string(c) : "'" + std::string(1, char(c)) + "'") +
                 ", which a DOS file name cannot hold");
    issue_.contact = Cp437(Str(t, "contact", "[issue]"), KeyLine(t, "contact"));
    const std::string exitRel = Str(t, "exit_screen", "[issue]");
    LoadedScreen ex = LoadScreen(exitRel, KeyLine(t, "exit_screen"));
    const int rows = ex.screen.rows();
    if (Extension(exitRel) == ".bin" ? rows != mag::kExitScreenRows : rows > mag::kExitScreenRows)
      Fail(Shown(exitRel), 0, "the exit screen has " + std::to_string(rows) + " rows; it must have " +
                                  (Extension(exitRel) == ".bin" ? "exactly " + Num(mag::kExitScreenRows) + " (" + Num(mag::kExitScreenSize) + " bytes)"
                                                                   : "at most " + Num(mag::kExitScreenRows)));
    for (int i = 0; i < mag::kExitScreenSize; i += 2) {
      issue_.exit_screen[size_t(i)] = ' ';
      issue_.exit_screen[size_t(i) + 1] = 0x07;
    }
    std::copy(ex.screen.cells.begin(), ex.screen.cells.end(), issue_.exit_screen.begin());
  }

  void ReadEncoding() {
    const toml::table& t = Table("encoding");
    CheckKeys(t, "[encoding]", {"scramble_key", "key_stream_start", "default_copy_mask", "bank_length_mask"});
    issue_.scramble_key = uint8_t(Int(t, "scramble_key", "[encoding]", 0, 255));
    issue_.key_stream_start = uint16_t(Int(t, "key_stream_start", "[encoding]", 0, 65535));
    issue_.default_copy_mask = uint8_t(Int(t, "default_copy_mask", "[encoding]", 0, 255));
    issue_.bank_length_mask = uint16_t(Int(t, "bank_length_mask", "[encoding]", 0, 65535));
  }

  void PlaceOptions() {
    toml::table empty;
    const toml::node* n = root_.get("options");
    if (n && !n->is_table()) Fail(manifest_, LineOf(*n), "'options' must be a table");
    const toml::table& t = n ? *n->as_table() : empty;
    const std::string w = "[options]";
    CheckKeys(t, w, {"music_volume", "effects_volume", "tune", "rotate_music", "mouse_support", "text_brightness", "text_font"});
    mag::OptionsRecord r;
    r.MusicVolume = uint8_t(Int(t, "music_volume", w, 0, 16, 12));
    r.EffectsVolume = uint8_t(Int(t, "effects_volume", w, 0, 16, 12));
    r.TuneNumber = uint8_t(Int(t, "tune", w, 0, 12, 0));
    r.RotateMusic = Bool(t, "rotate_music", w, false);
    r.MouseSupport = Bool(t, "mouse_support", w, false);
    r.TextBrightness = uint8_t(Int(t, "text_brightness", w, 0, 15, 7));
    r.TextFont = uint8_t(Int(t, "text_font", w, 0, 11, 0));
    std::array<uint8_t, mag::kOptionsRecordSize> plain{};
    mag::EncodeOptionsRecord(r, plain);
    const auto copy = mag::ScrambleDefaultCopy(plain, issue_.default_copy_mask);
    std::vector<uint8_t> bytes(plain.begin(), plain.end());
    bytes.insert(bytes.end(), copy.begin(), copy.end());
    issue_.options_record_offset = Append(bytes, false).offset;
  }

  void PlaceEffects() {
    const toml::node* n = root_.get("effects");
    if (!n) return;  // no effects: EffectsBank stays 0
    if (!n->is_table()) Fail(manifest_, LineOf(*n), "'effects' must be a table");
    const toml::table& t = *n->as_table();
    CheckKeys(t, "[effects]", {"files"});
    const toml::array* files = t["files"].as_array();
    if (!files) Fail(manifest_, LineOf(t), "[effects]: 'files' must be an array of ten WAV files");
    if (files->size() != size_t(mag::kEffectCount))
      Fail(manifest_, LineOf(*files), "[effects]: 'files' lists " + std::to_string(files->size()) +
                                          " effects; there must be exactly ten");
    std::vector<std::vector<uint8_t>> fx;
    for (const auto& f : *files) {
      if (!f.is_string()) Fail(manifest_, LineOf(f), "[effects]: every file must be a string");
      const std::string rel = *f.value<std::string>();
      fx.push_back(LoadEffect(Path(rel), Shown(rel)));
    }
    size_t total = 0;
    for (const auto& e : fx) total += e.size();
    if (total > size_t(mag::kMaxEffectsBytes))
      Fail(manifest_, LineOf(*files), "[effects]: the ten effects hold " + std::to_string(total) +
                                          " samples; the magazine has room for " +
                                          std::to_string(mag::kMaxEffectsBytes) + " (" +
                                          std::to_string(mag::kEffectsMemoryKB) + " KB of extended memory)");
    issue_.effects_bank = Append(mag::EncodeEffectsBank(fx, issue_.bank_length_mask), false).offset;
  }

  Placed PlacePicture(const std::string& rel, int line, bool intro = false) {
    const std::string key = std::string(intro ? "intro:" : "pic:") + rel;
    if (auto it = placed_.find(key); it != placed_.end()) return it->second;
    const std::string shown = Shown(rel);
    const std::string ext = Extension(rel);
    if (ext != ".png" && ext != ".gif") Fail(manifest_, line, "'" + rel + "': a picture must be a .png or .gif file");
    IndexedImage img = LoadPicture(Path(rel), shown);
    if (intro) {
      if (img.width != 320 || img.height != 200)
        Fail(shown, 0, "the intro picture must be 320x200, not " + std::to_string(img.width) + "x" + std::to_string(img.height));
      if (!img.indexed)
        Fail(shown, 0, "the intro picture must be an indexed image (GIF or palette PNG): its colour numbers are used");
    }
    // The same picture under another name (or as the intro) is stored once.
    std::vector<uint8_t> gif = EncodeGif(img);
    auto [it, added] = gifs_.try_emplace(gif);
    if (added) it->second = Append(std::move(gif), false);
    placed_[key] = it->second;
    return it->second;
  }

  void PlacePictures() {
    const toml::table& t = Table("pictures");
    CheckKeys(t, "[pictures]", {"intro", "intro_end", "closing", "form"});
    issue_.intro_data = PlacePicture(Str(t, "intro", "[pictures]"), KeyLine(t, "intro"), true).offset;
    issue_.intro_end_picture = PlacePicture(Str(t, "intro_end", "[pictures]"), KeyLine(t, "intro_end")).offset;
    issue_.closing_picture = PlacePicture(Str(t, "closing", "[pictures]"), KeyLine(t, "closing")).offset;
    issue_.form_picture = PlacePicture(Str(t, "form", "[pictures]"), KeyLine(t, "form")).offset;
  }

  // ---- search blocks ----

  struct SearchBlockSrc {
    std::vector<uint8_t> text;  // plain cell rows
    mag::SectionTable table;
    int line = 0;
  };

  void ReadSearchBlocks() {
    const toml::node* n = root_.get("search");
    if (!n) return;
    const toml::array* arr = n->as_array();
    if (!arr || !arr->is_array_of_tables()) Fail(manifest_, LineOf(*n), "'search' must be written as [[search]] tables");
    if (arr->size() > 4) Fail(manifest_, LineOf(*arr->get(4)), "more than four [[search]] blocks");
    int b = 0;
    for (const auto& node : *arr) {
      ++b;
      const toml::table& t = *node.as_table();
      const std::string w = "search block " + std::to_string(b);
      CheckKeys(t, w, {"source", "sections", "hint_row"});
      const std::string rel = Str(t, "source", w);
      LoadedScreen s = LoadScreen(rel, KeyLine(t, "source"));
      const int added = HintRow(t, w, s) ? 1 : 0;
      const std::string shown = Shown(rel);
      if (s.screen.cells.size() > size_t(kMaxItem))
        Fail(shown, 0, w + " holds " + std::to_string(s.screen.cells.size()) + " bytes; at most " + Num(kMaxItem) + " are allowed");
      std::vector<std::pair<std::string, int>> secs;
      int secLine = KeyLine(t, "source");
      if (s.from_text) {
        if (t.get("sections")) Fail(manifest_, KeyLine(t, "sections"), w + ": a .txt source gives its sections with .section lines");
        for (auto& m : s.sections) secs.push_back({m.label, m.row});
        if (secs.empty()) Fail(shown, 0, w + " has no .section line; a search block needs 1 to " + Num(mag::kMaxSections) + " sections");
      } else {
        const toml::array* sa = t["sections"].as_array();
        if (!sa) Fail(manifest_, LineOf(t), w + ": 'sections' (1 to " + Num(mag::kMaxSections) + " { label, row }) is required for a .bin or .ans source");
        secLine = LineOf(*sa);
        for (const auto& e : *sa) {
          const toml::table* et = e.as_table();
          if (!et) Fail(manifest_, LineOf(e), w + ": every section is a { label = ..., row = ... } table");
          CheckKeys(*et, w + " section", {"label", "row"});
          const std::string label = Cp437(Str(*et, "label", w + " section"), LineOf(*et));
          if (label.empty() || label.size() > size_t(mag::kSectionLabelMax))
            Fail(manifest_, LineOf(*et), w + ": section label '" + label + "' must have 1 to " + Num(mag::kSectionLabelMax) + " characters");
          const int row = int(Int(*et, "row", w + " section", 0, 399));
          secs.push_back({label, row > 0 ? row + added : 0});  // rows of the source
        }
        if (secs.empty() || secs.size() > size_t(mag::kMaxSections))
          Fail(manifest_, secLine, w + ": there must be 1 to " + Num(mag::kMaxSections) + " sections");
        if (secs[0].second != 0) Fail(manifest_, secLine, w + ": the first section must start at row 0");
      }
      for (size_t i = 1; i < secs.size(); ++i)
        if (secs[i].second <= secs[i - 1].second)
          Fail(s.from_text ? shown : manifest_, s.from_text ? s.sections[i].line : secLine,
               w + ": section offsets must ascend (section '" + secs[i].first + "' at row " + std::to_string(secs[i].second) +
                   " does not follow row " + std::to_string(secs[i - 1].second) + ")");
      for (auto& [label, row] : secs)
        if (row >= s.screen.rows())
          Fail(s.from_text ? shown : manifest_, s.from_text ? 0 : secLine,
               w + ": section '" + label + "' starts at row " + std::to_string(row) + ", past the text's " +
                   std::to_string(s.screen.rows()) + " rows");
      SearchBlockSrc src;
      src.text = s.screen.cells;
      src.line = LineOf(t);
      const uint16_t len = uint16_t(src.text.size());
      for (int j = 0; j < mag::kSectionEntries; ++j) src.table[size_t(j)] = {"", len};
      for (size_t j = 0; j < secs.size(); ++j)
        src.table[j] = {secs[j].first, uint16_t(secs[j].second * kRowBytes)};
      blocks_[size_t(b - 1)] = std::move(src);
    }
  }

  Placed PlaceIndexed(int r) {
    const std::string key = "search:" + std::to_string(r);
    if (auto it = placed_.find(key); it != placed_.end()) return it->second;
    std::vector<uint8_t> item = blocks_[size_t(r - 1)]->text;
    item.push_back(uint8_t(r));
    Placed p = Append(item, true);
    placed_[key] = p;
    issue_.search_block[size_t(r - 1)] = p.offset;
    return p;
  }

  void PlaceUnreferencedSearchBlocks() {
    for (int r = 1; r <= 4; ++r)
      if (blocks_[size_t(r - 1)] && !placed_.count("search:" + std::to_string(r)))
        issue_.search_block[size_t(r - 1)] = Append(blocks_[size_t(r - 1)]->text, true).offset;
  }

  void FillSectionIndexes() {
    for (int r = 0; r < 4; ++r) {
      mag::SectionTable t;
      if (blocks_[size_t(r)]) t = blocks_[size_t(r)]->table;
      mag::EncodeSectionTable(t, std::span<uint8_t, mag::kSectionEntries * mag::kSectionEntrySize>(issue_.section_index[size_t(r)]));
    }
  }

  // ---- menus ----

  const toml::table& MenuTable(const std::string& name, int line) {
    const toml::node* n = menus_->get(name);
    if (!n) Fail(manifest_, line, "no menu named '" + name + "' ([menus." + name + "])");
    if (!n->is_table()) Fail(manifest_, LineOf(*n), "'menus." + name + "' must be a table");
    return *n->as_table();
  }

  // The archive position of a record slot for `name`, after `password`
  // (empty for a plain sub-menu). Slots are filled once every record is known.
  Placed RecordSlot(const std::string& name, const std::optional<std::string>& password, int line) {
    const std::string key = "menu:" + name + (password ? "\x01" + *password : "");
    if (auto it = placed_.find(key); it != placed_.end()) return it->second;
    MenuTable(name, line);
    std::vector<uint8_t> bytes(password ? password->begin() : std::string::const_iterator(),
                               password ? password->end() : std::string::const_iterator());
    mag::XorScramble(bytes, issue_.scramble_key);
    const size_t pw = bytes.size();
    bytes.resize(pw + size_t(mag::kMenuRecordSize), 0);
    Placed p = Append(bytes, false);
    p.length = int32_t(pw);
    placed_[key] = p;
    slots_.push_back({name, p.offset + int32_t(pw)});
    issue_.menu_names[p.offset + int32_t(pw)] = name;
    if (!built_.count(name)) records_[name] = BuildMenu(name);
    return p;
  }

  void WriteRecords() {
    for (const auto& [name, pos] : slots_) {
      std::array<uint8_t, mag::kMenuRecordSize> rec{};
      mag::EncodeMenuRecord(records_.at(name), rec);
      mag::XorScramble(rec, issue_.scramble_key);
      std::copy(rec.begin(), rec.end(), issue_.archive.begin() + pos);
    }
  }

  mag::MenuRecord BuildMenu(const std::string& name) {
    built_.insert(name);
    const toml::table& t = MenuTable(name, 0);
    const std::string w = "menu '" + name + "'";
    CheckKeys(t, w, {"screen", "first_row", "left_x", "left_width", "right_x", "right_width", "no_export", "left", "right"});
    mag::MenuRecord r;
    auto entries = [&](std::string_view side, int max) {
      std::vector<const toml::table*> out;
      const toml::node* n = t.get(side);
      if (!n) return out;
      const toml::array* a = n->as_array();
      if (!a || !a->is_array_of_tables())
        Fail(manifest_, LineOf(*n), w + ": '" + std::string(side) + "' entries are written as [[menus." + name + "." + std::string(side) + "]] tables");
      if (int(a->size()) > max)
        Fail(manifest_, LineOf(*a->get(size_t(max))), w + ": the " + std::string(side) + " column holds " + std::to_string(a->size()) +
                                                          " entries, at most " + std::to_string(max) + " are allowed");
      for (const auto& e : *a) out.push_back(e.as_table());
      return out;
    };
    const auto left = entries("left", mag::kMaxLeftEntries);
    const auto right = entries("right", mag::kMaxRightEntries);
    const int total = int(left.size() + right.size());
    if (total < 1) Fail(manifest_, LineOf(t), w + " has no entries; a menu needs 1 to " + Num(mag::kMaxEntries));
    r.LeftCount = int16_t(left.size());
    r.RightCount = int16_t(right.size());
    r.FirstRow = int16_t(Int(t, "first_row", w, 1, 25));
    r.LeftX = int16_t(Int(t, "left_x", w, 1, 80));
    r.LeftWidth = int16_t(Int(t, "left_width", w, mag::kMinEntryWidth, 80));
    r.RightX = int16_t(Int(t, "right_x", w, 1, 80));
    r.RightWidth = int16_t(Int(t, "right_width", w, mag::kMinEntryWidth, 80));
    if (r.LeftX + r.LeftWidth - 1 > 80) Fail(manifest_, KeyLine(t, "left_width"), w + ": the left entries reach past column 80");
    if (r.RightX + r.RightWidth - 1 > 80) Fail(manifest_, KeyLine(t, "right_width"), w + ": the right entries reach past column 80");
    if (r.FirstRow + std::max(r.LeftCount, r.RightCount) - 1 > 25)
      Fail(manifest_, KeyLine(t, "first_row"), w + ": the entries reach past screen row 25");
    r.NoExport = Bool(t, "no_export", w, false) ? 1 : 0;

    const std::string screenRel = Str(t, "screen", w);
    const std::string sk = "screen:" + screenRel;
    Placed sp;
    if (auto it = placed_.find(sk); it != placed_.end()) {
      sp = it->second;
    } else {
      LoadedScreen s = LoadScreen(screenRel, KeyLine(t, "screen"));
      if (s.screen.cells.size() > size_t(mag::kMaxMenuScreenSize))
        Fail(Shown(screenRel), 0, "a menu screen has " + std::to_string(s.screen.rows()) + " rows; at most " +
                                      Num(mag::kMaxMenuScreenSize / kRowBytes) + " (" + Num(mag::kMaxMenuScreenSize) + " bytes) are allowed");
      if (s.screen.cells.empty()) Fail(Shown(screenRel), 0, "a menu screen needs at least one row");
      sp = Append(s.screen.cells, true);
      placed_[sk] = sp;
    }
    r.Offset[0] = sp.offset;
    r.Length[0] = sp.length;
    // The highlight recolours the entries' rows on the screen; rows the
    // screen does not have would show whatever was read before it.
    const int last_entry_row = r.FirstRow + std::max(r.LeftCount, r.RightCount) - 1;
    if (last_entry_row > sp.length / kRowBytes)
      Fail(Shown(screenRel), 0, w + ": the entries reach row " + std::to_string(last_entry_row) + " but the screen has only " +
                                   std::to_string(sp.length / kRowBytes) + " rows");

    int i = 0;
    std::vector<std::pair<int, std::string>> titles;
    for (const auto* side : {&left, &right})
      for (const toml::table* e : *side) {
        ++i;
        Entry(*e, name, i, r, titles);
      }
    pendingTitles_[name] = titles;
    if (name == "main")
      for (auto& [k, v] : titles) issue_.titles[{-1, k}] = v;
    return r;
  }

  void Entry(const toml::table& e, const std::string& menu, int i, mag::MenuRecord& r,
             std::vector<std::pair<int, std::string>>& titles) {
    const std::string w = "menu '" + menu + "' entry " + std::to_string(i);
    const std::string kindName = Str(e, "kind", w);
    auto kind = mag::EntryKindFromName(kindName);
    if (!kind) Fail(manifest_, KeyLine(e, "kind"), w + ": unknown kind '" + kindName + "'");
    if (auto title = OptStr(e, "title", w)) titles.push_back({i, *title});
    r.Kind[size_t(i)] = int16_t(*kind);
    if (menu == "main" && i == 1 && *kind == mag::EntryKind::BackEntry)
      issue_.warnings.push_back(manifest_ + ":" + std::to_string(KeyLine(e, "kind")) + ": " + w +
                                " is a BackEntry: entry 1 of the main menu opens by itself at start-up, so the "
                                "issue would close as soon as it opens");
    const std::initializer_list<std::string_view> common = {"kind", "title", "picture_before", "picture_after"};
    auto keys = [&](std::initializer_list<std::string_view> extra) {
      std::vector<std::string_view> all(common);
      all.insert(all.end(), extra.begin(), extra.end());
      for (const auto& [k, v] : e)
        if (std::find(all.begin(), all.end(), k.str()) == all.end())
          Fail(manifest_, int(k.source().begin.line), w + ": key '" + std::string(k.str()) + "' does not belong to a " + kindName + " entry");
    };
    Placed item;
    using K = mag::EntryKind;
    switch (*kind) {
      case K::SubMenu: {
        keys({"menu"});
        Placed p = RecordSlot(Str(e, "menu", w), std::nullopt, KeyLine(e, "menu"));
        item = {p.offset, 0};
        break;
      }
      case K::LockedSubMenu: {
        keys({"menu", "password"});
        const std::string pw = Cp437(Str(e, "password", w), KeyLine(e, "password"));
        const int line = KeyLine(e, "password");
        if (pw.size() > size_t(kMaxGatePassword))
          Fail(manifest_, line, w + ": the password has " + std::to_string(pw.size()) + " characters; the gate compares at most " + Num(kMaxGatePassword));
        for (unsigned char c : pw) {
          if (c >= 'a' && c <= 'z')
            Fail(manifest_, line, w + ": the password holds the lower-case letter '" + std::string(1, char(c)) +
                                      "', which the upper-casing gate can never match");
          if (c < 32) Fail(manifest_, line, w + ": the password holds a control character; only codes 32 to 255 can be typed");
        }
        item = RecordSlot(Str(e, "menu", w), pw, KeyLine(e, "menu"));
        break;
      }
      case K::Article:
      case K::KeyedArticle: {
        const bool keyed = *kind == K::KeyedArticle;
        if (keyed) keys({"source", "key", "hint_row"}); else keys({"source", "hint_row"});
        const std::string rel = Str(e, "source", w);
        std::string key;
        if (keyed) {
          key = Cp437(Str(e, "key", w), KeyLine(e, "key"));
          if (key.empty() || key.size() > size_t(kMaxKey))
            Fail(manifest_, KeyLine(e, "key"), w + ": the key must have 1 to " + Num(kMaxKey) + " characters");
          for (unsigned char c : key)
            if (c < 32) Fail(manifest_, KeyLine(e, "key"), w + ": the key holds a control character; only codes 32 to 255 can be typed");
        }
        const std::string pk = (keyed ? "keyed:" + key + "\x01" : "article:") + OptStr(e, "hint_row", w).value_or("add") + ":" + rel;
        if (auto it = placed_.find(pk); it != placed_.end()) {
          item = it->second;
          break;
        }
        LoadedScreen s = LoadScreen(rel, KeyLine(e, "source"));
        HintRow(e, w, s);
        const size_t limit = keyed ? size_t(kMaxItem) : size_t(kMaxArticle);
        if (s.screen.cells.size() > limit)
          Fail(Shown(rel), 0, "a " + kindName + " holds at most " + Num(keyed ? kMaxItem : kMaxArticle) +
                                  " bytes; this one has " + std::to_string(s.screen.cells.size()));
        std::vector<uint8_t> bytes = s.screen.cells;
        if (keyed) mag::ApplyKeyStream(bytes, key, issue_.key_stream_start);
        item = placed_[pk] = Append(bytes, true);
        break;
      }
      case K::PlainArticle: {
        keys({"source"});
        const std::string rel = Str(e, "source", w);
        if (Extension(rel) != ".txt") Fail(manifest_, KeyLine(e, "source"), w + ": a PlainArticle source must be a .txt file");
        const std::string pk = "plain:" + rel;
        if (auto it = placed_.find(pk); it != placed_.end()) {
          item = it->second;
          break;
        }
        LoadedScreen s = LoadScreen(rel, KeyLine(e, "source"));
        std::vector<uint8_t> chars;
        for (size_t k = 0; k < s.screen.cells.size(); k += 2) chars.push_back(s.screen.cells[k]);
        if (chars.size() > size_t(kMaxPlainArticle))
          Fail(Shown(rel), 0, "a PlainArticle holds at most " + Num(kMaxPlainArticle) + " characters; this one has " + std::to_string(chars.size()));
        item = placed_[pk] = Append(chars, true);
        break;
      }
      case K::IndexedArticle: {
        keys({"search"});
        const int b = int(Int(e, "search", w, 1, 4));
        if (!blocks_[size_t(b - 1)]) Fail(manifest_, KeyLine(e, "search"), w + ": search block " + std::to_string(b) + " is not defined by a [[search]] table");
        if (blocks_[size_t(b - 1)]->text.size() + 1 > size_t(kMaxItem))
          Fail(manifest_, KeyLine(e, "search"), w + ": an IndexedArticle holds at most " + Num(kMaxItem) + " bytes with its table byte");
        item = PlaceIndexed(b);
        break;
      }
      case K::SearchEntry:
      case K::BackEntry:
        keys({});
        break;
      case K::EmbeddedProgram: {
        keys({"source"});
        const std::string rel = Str(e, "source", w);
        const std::string pk = "program:" + rel;
        if (auto it = placed_.find(pk); it != placed_.end()) {
          item = it->second;
          break;
        }
        const bool source = rel.size() > 4 && rel.compare(rel.size() - 4, 4, ".asm") == 0;
        const auto too_big = [](uint64_t n) {
          return "an EmbeddedProgram holds at most " + Num(kMaxItem) + " bytes; this one has " + std::to_string(n);
        };
        auto bytes = source ? Assemble(Path(rel), Shown(rel)) : ReadFileBytes(Path(rel), Shown(rel), kMaxItem, too_big);
        if (bytes.size() > size_t(kMaxItem)) Fail(Shown(rel), 0, too_big(bytes.size()));
        if (bytes.empty()) Fail(Shown(rel), 0, "an EmbeddedProgram cannot be empty");
        item = placed_[pk] = Append(bytes, true);
        break;
      }
      case K::PasswordGame: {
        keys({"password"});
        const std::string pw = Cp437(Str(e, "password", w), KeyLine(e, "password"));
        if (pw.empty() || pw.size() > 255) Fail(manifest_, KeyLine(e, "password"), w + ": the password must have 1 to 255 characters");
        item = Append(std::vector<uint8_t>(pw.begin(), pw.end()), true);
        break;
      }
      case K::AppForm:
      case K::FrmForm: {
        keys({"source"});
        const std::string rel = Str(e, "source", w);
        LoadedScreen s = LoadScreen(rel, KeyLine(e, "source"));
        const int rows = s.screen.rows();
        if (*kind == K::AppForm && rows != kAppFormRows)
          Fail(Shown(rel), 0, "an AppForm template has " + std::to_string(rows) + " rows; it must have " + Num(kAppFormRows) + " (list line at row " + Num(kAppFormRows - 3) + ", "
                                  "three rows after it; the list adds at most " + Num(mag::kAppFormExtraRows) + " rows below row " +
                                  Num(mag::kPageMaxRows + 1) + ")");
        if (*kind == K::FrmForm && rows > mag::kPageMaxRows)
          Fail(Shown(rel), 0, "a FrmForm template has " + std::to_string(rows) + " rows; it must end above page row " +
                                  Num(mag::kPageMaxRows + 1) + " (at most " + Num(mag::kPageMaxRows) + ")");
        item = Append(s.screen.cells, true);
        break;
      }
      case K::Quiz:
        keys({"source", "box_column", "questions"});
        item = Quiz(e, w);
        break;
      case K::VoteForm:
        keys({"source", "box_column", "groups"});
        item = Vote(e, w);
        break;
    }
    r.Offset[size_t(i)] = item.offset;
    r.Length[size_t(i)] = item.length;
    if (auto p = OptStr(e, "picture_before", w)) r.PictureBefore[size_t(i)] = PlacePicture(*p, KeyLine(e, "picture_before")).offset;
    if (auto p = OptStr(e, "picture_after", w)) r.PictureAfter[size_t(i)] = PlacePicture(*p, KeyLine(e, "picture_after")).offset;
  }

  Placed Quiz(const toml::table& e, const std::string& w) {
    const std::string rel = Str(e, "source", w);
    LoadedScreen s = LoadScreen(rel, KeyLine(e, "source"));
    const int rows = s.screen.rows();
    if (rows > mag::kQuizMaxRows)
      Fail(Shown(rel), 0, "a quiz template has " + std::to_string(rows) + " rows; it must end above page row " + Num(mag::kQuizMaxRows + 1) +
                                  " (at most " + Num(mag::kQuizMaxRows) + ")");
    mag::QuizHeader h;
    h.rows = int16_t(rows);
    h.boxColumn = int16_t(Int(e, "box_column", w, 1, 80));
    const toml::array* qs = e["questions"].as_array();
    if (!qs) Fail(manifest_, LineOf(e), w + ": 'questions' (ten { boxes, offset, correct }) is required");
    if (qs->size() != size_t(mag::kQuizQuestions))
      Fail(manifest_, LineOf(*qs), w + ": a quiz has exactly ten questions, not " + std::to_string(qs->size()));
    int q = 0;
    for (const auto& n : *qs) {
      ++q;
      const toml::table* qt = n.as_table();
      const std::string qw = w + " question " + std::to_string(q);
      if (!qt) Fail(manifest_, LineOf(n), qw + ": must be a { boxes, offset, correct } table");
      CheckKeys(*qt, qw, {"boxes", "offset", "correct"});
      const toml::array* boxes = (*qt)["boxes"].as_array();
      if (!boxes || boxes->size() != 4) Fail(manifest_, LineOf(*qt), qw + ": 'boxes' must list the page rows of answers A to D (four)");
      int a = 0;
      for (const auto& bn : *boxes) {
        ++a;
        auto v = bn.value<int64_t>();
        if (!bn.is_integer() || !v || *v < 1 || *v > rows)
          Fail(manifest_, LineOf(bn), qw + ": box row must lie within the template's rows 1 to " + std::to_string(rows));
        h.boxRow[size_t(4 * (q - 1) + a)] = int16_t(*v);
      }
      h.questionOffset[size_t(q)] = int16_t(Int(*qt, "offset", qw, -15, 6));
      const std::string c = Str(*qt, "correct", qw);
      if (c.size() != 1 || c[0] < 'A' || c[0] > 'D') Fail(manifest_, KeyLine(*qt, "correct"), qw + ": 'correct' must be \"A\", \"B\", \"C\" or \"D\"");
      h.correct[size_t(q)] = int16_t(c[0] - 'A' + 1);
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(mag::kQuizHeaderSize));
    mag::EncodeQuizHeader(h, std::span<uint8_t, mag::kQuizHeaderSize>(bytes.data(), mag::kQuizHeaderSize));
    bytes.insert(bytes.end(), s.screen.cells.begin(), s.screen.cells.end());
    return Append(bytes, true);
  }

  Placed Vote(const toml::table& e, const std::string& w) {
    const std::string rel = Str(e, "source", w);
    LoadedScreen s = LoadScreen(rel, KeyLine(e, "source"));
    const int rows = s.screen.rows();
    if (rows > mag::kPageMaxRows)
      Fail(Shown(rel), 0, "a vote template has " + std::to_string(rows) + " rows; it must end above page row " +
                                  Num(mag::kPageMaxRows + 1) + " (at most " + Num(mag::kPageMaxRows) + ")");
    mag::VoteHeader h;
    h.rows = int16_t(rows);
    h.boxColumn = int16_t(Int(e, "box_column", w, 1, 80));
    const toml::array* gs = e["groups"].as_array();
    if (!gs) Fail(manifest_, LineOf(e), w + ": 'groups' (the page rows of each group's boxes) is required");
    if (gs->size() > size_t(mag::kVoteMaxGroups))
      Fail(manifest_, LineOf(*gs), w + ": a vote has at most " + Num(mag::kVoteMaxGroups) + " groups, not " + std::to_string(gs->size()));
    int box = 0, g = 0;
    for (const auto& gn : *gs) {
      ++g;
      const toml::array* ga = gn.as_array();
      if (!ga || ga->empty()) Fail(manifest_, LineOf(gn), w + ": group " + std::to_string(g) + " must be a non-empty list of page rows");
      for (const auto& bn : *ga) {
        auto v = bn.value<int64_t>();
        if (!bn.is_integer() || !v || *v < 1 || *v > rows)
          Fail(manifest_, LineOf(bn), w + ": box row must lie within the template's rows 1 to " + std::to_string(rows));
        if (++box > mag::kVoteMaxBoxes) Fail(manifest_, LineOf(bn), w + ": a vote has at most " + Num(mag::kVoteMaxBoxes) + " boxes");
        h.boxRow[size_t(box)] = int16_t(*v);
      }
      h.groupEnd[size_t(g)] = int16_t(box);
    }
    h.groupCount = int16_t(g);
    std::vector<uint8_t> bytes(static_cast<size_t>(mag::kVoteHeaderSize));
    mag::EncodeVoteHeader(h, std::span<uint8_t, mag::kVoteHeaderSize>(bytes.data(), mag::kVoteHeaderSize));
    bytes.insert(bytes.end(), s.screen.cells.begin(), s.screen.cells.end());
    return Append(bytes, true);
  }

  // Titles of sub-menu entries are keyed by record positions, known only
  // after placement.
  void ResolveTitles() {
    for (const auto& [pos, name] : issue_.menu_names)
      for (const auto& [i, title] : pendingTitles_[name]) issue_.titles[{pos, i}] = title;
  }

  std::string manifest_;
  fs::path dir_;
  toml::table root_;
  const toml::table* menus_ = nullptr;
  Issue issue_;
  std::map<std::string, Placed> placed_;
  std::map<std::vector<uint8_t>, Placed> gifs_;
  std::set<std::string> built_;
  std::map<std::string, mag::MenuRecord> records_;
  std::vector<std::pair<std::string, int32_t>> slots_;
  std::map<std::string, std::vector<std::pair<int, std::string>>> pendingTitles_;
  std::array<std::optional<SearchBlockSrc>, 4> blocks_;
};

std::string CString(const std::string& s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') o += '\\', o += char(c);
    else if (c >= 32 && c < 127 && c != '?') o += char(c);
    else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      o += buf;
    }
  }
  return o + "\"";
}

template <typename C>
void Bytes(std::ostringstream& o, const C& bytes) {
  o << "{";
  size_t n = 0;
  for (uint8_t b : bytes) {
    if (n % 16 == 0) o << "\n    ";
    o << unsigned(b) << ",";
    ++n;
  }
  o << "\n}";
}

std::string Hex(uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

}  // namespace

Issue BuildIssue(const std::string& manifestPath) {
  Builder b(manifestPath);
  return b.Run();
}

std::string ConstantsSource(const Issue& s) {
  std::ostringstream o;
  o << "// Issue constants written by mkissue from the issue's manifest. Do not edit.\n"
    << "#include \"mag/shell/issue.h\"\n\nnamespace mag {\n\n";
  o << "const uint8_t MainMenu[kMenuRecordSize] = ";
  Bytes(o, s.main_menu);
  o << ";\n";
  o << "const std::string_view IssueStem = " << CString(s.stem) << ";\n";
  o << "const std::string_view ContactAddress = " << CString(s.contact) << ";\n";
  o << "const int32_t FormPicture = " << s.form_picture << ";\n";
  o << "const int32_t IntroEndPicture = " << s.intro_end_picture << ";\n";
  o << "const int32_t ClosingPicture = " << s.closing_picture << ";\n";
  o << "const int32_t IntroData = " << s.intro_data << ";\n";
  o << "const int32_t EffectsBank = " << s.effects_bank << ";\n";
  o << "const int32_t OptionsRecordOffset = " << s.options_record_offset << ";\n";
  o << "const int32_t ArchiveLength = " << s.archive.size() << ";\n";
  o << "const int32_t SearchBlock[4] = {" << s.search_block[0] << ", " << s.search_block[1] << ", "
    << s.search_block[2] << ", " << s.search_block[3] << "};\n";
  o << "const uint8_t SectionIndex[4][kSectionEntries * kSectionEntrySize] = {";
  for (const auto& t : s.section_index) {
    o << "\n";
    Bytes(o, t);
    o << ",";
  }
  o << "\n};\n";
  o << "const uint8_t ExitScreen[kExitScreenSize] = ";
  Bytes(o, s.exit_screen);
  o << ";\n";
  o << "const uint8_t ScrambleKey = 0x" << Hex(s.scramble_key, 2) << ";\n";
  o << "const uint16_t KeyStreamStart = 0x" << Hex(s.key_stream_start, 4) << ";\n";
  o << "const uint8_t DefaultCopyMask = 0x" << Hex(s.default_copy_mask, 2) << ";\n";
  o << "const uint16_t BankLengthMask = 0x" << Hex(s.bank_length_mask, 4) << ";\n";
  o << "\n}  // namespace mag\n";
  return o.str();
}

}  // namespace mkissue
