/*
 * Runs one page entry headless and hands back what it left on disk. A key script is turned into
 * scan codes, typed text and pauses on the test machine, all given before the run begins; the
 * entry then runs from a menu record over a small archive, and the bytes of the files in its
 * current directory are collected. Screen pictures are taken by probes placed between the keys, so
 * the vectors they fill must outlive the run.
 */
#include "pages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "mag/menu/menu.h"
#include "mag/menu/menu_layout.h"
#include "mag/screen/text.h"
#include "mag/shell/run.h"
#include "vpc/keyboard.h"
#include "vpc/vga.h"

namespace testing_pages {

using testing_reader::Machine;

void Keys(Machine& m, const std::string& script) {
  static const std::map<std::string, uint16_t> kScan = {
      {"Up", 0xE048},  {"Down", 0xE050}, {"Left", 0xE04B}, {"Right", 0xE04D}, {"Home", 0xE047},
      {"End", 0xE04F}, {"Del", 0xE053},  {"Bksp", 0x0E},   {"Tab", 0x0F},     {"Enter", 0x1C},
      {"Esc", 0x01},   {"Space", 0x39},  {"F8", 0x42},     {"F10", 0x44},
  };
  std::istringstream in(script);
  std::string token;
  while (in >> token) {
    if (token == "Wait") {
      m.Wait(1);
    } else if (token.size() >= 2 && token.front() == '\'' && token.back() == '\'') {
      // A quoted text holds no blank, since the script is split at blanks; a blank inside a text
      // is the token Space between two quoted parts, as in 'Hello' Space 'World'.
      m.Type(token.substr(1, token.size() - 2));
      m.Wait(0.3);
    } else if (token == "S-Tab") {
      // The left Shift key goes down before Tab and up after it; left down, it would shift the
      // keys that follow.
      m.Probe([] { vpc::KeyDown(0x2A); });
      m.Key(0x0F);
      m.Probe([] { vpc::KeyUp(0x2A); });
      m.Wait(0.3);
    } else {
      auto it = kScan.find(token);
      if (it == kScan.end()) {
        ADD_FAILURE() << "no key " << token;
        continue;
      }
      m.Key(it->second);
      // Room for a scroll of the page to end before the next key.
      m.Wait(0.3);
    }
  }
}

std::map<std::string, std::string> Files(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream f(e.path(), std::ios::binary);
    out[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(f), {});
  }
  return out;
}

EntryRun RunEntry(int16_t kind, const std::vector<uint8_t>& item, const std::map<std::string, std::string>& before,
                  const std::function<void(Machine&)>& script,
                  const std::function<void(const std::filesystem::path&)>& prepare,
                  const std::function<void(const std::filesystem::path&)>& after) {
  testing_reader::Archive archive;
  mag::MenuRecord r = testing_reader::Layout(1, 0);
  r.Offset[0] = archive.Add(std::vector<uint8_t>(4000, 0));
  r.Kind[1] = kind;
  r.Offset[1] = archive.Add(item);
  r.Length[1] = static_cast<int32_t>(item.size());
  Machine m(archive);
  const std::filesystem::path cwd = m.dir / "cwd";
  if (prepare) prepare(cwd);
  for (const auto& [name, bytes] : before) std::ofstream(cwd / name, std::ios::binary) << bytes;
  // The start-up steps of the run come first.
  m.Wait(2);
  script(m);
  EntryRun run;
  const int code = m.Run([&] {
    // The bare test issue has no pictures (its FormPicture is 0).
    mag::Run().Switches.NoGif = true;
    mag::OpenEntry(r, 1);
    // Reached only when OpenEntry comes back, so it stays false if the run ends in another way.
    run.returned = true;
  });
  EXPECT_EQ(code, -1) << "the entry did not return";
  run.files = Files(cwd);
  if (after) after(cwd);
  return run;
}

std::vector<uint8_t> Template(const std::vector<std::string>& rows) { return testing_reader::Rows(rows); }

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

void ShotAt(Machine& m, std::vector<std::string>* shot) {
  m.Probe([shot] { *shot = testing_reader::VisibleRows(); });
}

void AttrsAt(Machine& m, std::vector<std::string>* shot) {
  m.Probe([shot] {
    shot->clear();
    const uint32_t start = vpc::VgaStartAddress();
    for (int r = 0; r < 25; ++r) {
      std::string row;
      // A cell is two bytes, the attribute second, and the byte offset wraps at 32 KB: with a
      // start address of 80, row 0 column 0 is byte 161.
      for (int x = 0; x < 80; ++x) row.push_back(static_cast<char>(mag::TextPage()[((start + r * 80 + x) * 2 + 1) % 0x8000]));
      shot->push_back(row);
    }
  });
}

}  // namespace testing_pages
