// Embedded programs opened from a menu: the temporary file, the program
// running with the magazine's handlers, and the text screen put back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "harness.h"
#include "mag/menu/menu.h"
#include "mag/shell/run.h"
#include "mag/sound/tracker.h"
#include "mag/sound/tunes.h"
#include "vpc/ports.h"
#include "vpc/machine_state.h"
#include "vpc/memory.h"

namespace testing_reader {
namespace {

namespace fs = std::filesystem;
using mag::MenuRecord;

// Reads a DOS program from the build tree. A missing file gives an empty vector and no error here,
// so the test shows it later as a program that did not run.
std::vector<uint8_t> Fixture(const std::string& name) {
  std::ifstream in(fs::path(ZTG_BINARY_DIR) / "tests" / "dos" / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A menu of one entry that runs the program.
MenuRecord ProgramMenu(Archive& a, const std::vector<uint8_t>& program) {
  MenuRecord r = Layout(1, 0);
  r.Offset[0] = a.Add(Rows({"", "  1   Run the program"}));
  r.Kind[1] = static_cast<int16_t>(mag::EntryKind::EmbeddedProgram);
  r.Offset[1] = a.Add(program);
  r.Length[1] = static_cast<int32_t>(program.size());
  return r;
}

bool Has(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

// Returns a copy of the VGA font memory, eight sets of 8192 bytes. A reference would follow later
// changes and make the comparison of before and after worthless.
std::array<uint8_t, 8 * 8192> Font() { return vpc::CurrentMachine().vga.font; }

// The script looks at four moments: the menu, the program in text mode, the program in graphics
// mode, and the menu again. Music starts before the menu, so the timer has work to do all through
// the program's run.
TEST(EmbeddedProgram, RunsWithTheMusicTimerAndComesBackToTheTextMenu) {
  Archive a;
  const MenuRecord r = ProgramMenu(a, Fixture("SHOW.COM"));
  Machine m(a);
  std::array<uint8_t, 8 * 8192> font_before{}, font_after{};
  uint16_t ticks_at_start = 0, ticks_in_graphics = 0;
  bool temp_exists_while_running = false, graphics = false, music_playing = false;
  std::vector<vpc::PortAccess> trace;
  std::vector<std::string> running, back;
  m.Wait(0.5).Probe([&] { font_before = Font(); });
  // Enter starts the program. This probe takes the starting tick count and begins the port trace,
  // so both measure time in which the program has control.
  m.Key(kEnter).Wait(1.5).Probe([&] {
    running = VisibleRows();
    ticks_at_start = mag::Run().fade.tick_counter;
    vpc::SetPortTrace(&trace);
    temp_exists_while_running = fs::exists(m.dir / "cwd" / "ZTG-TEMP.EXE");
  });
  // The space bar sends the fixture into graphics mode, where the magazine's handlers must still
  // be at work.
  m.Key(0x39).Wait(1.0).Probe([&] {
    // The byte at 0040:0049 is the BIOS's current video mode; 13h is the 256-colour graphics mode.
    graphics = vpc::PeekB(0x40, 0x49) == 0x13;
    ticks_in_graphics = mag::Run().fade.tick_counter;
    music_playing = mag::IsMusicPlaying();
    // The trace points to a local vector, so it is switched off inside the script, before the
    // vector's contents are counted.
    vpc::SetPortTrace(nullptr);
  });
  m.Key(kEnter).Wait(2.0).Probe([&] {
    back = VisibleRows();
    font_after = Font();
  });
  m.Key(kEsc);
  mag::Run().menu.auto_open = false;
  EXPECT_EQ(m.Run([&] {
    // The tune is started inside Run, where the machine is live. A failed ASSERT leaves just this
    // lambda, so the menu is not entered and the checks below fail in turn.
    ASSERT_EQ(mag::PlayTune(mag::TuneTable[1]), mag::kTuneStarted);
    mag::MenuLoop(r);
  }, 30), -1);
  ASSERT_FALSE(running.empty());
  EXPECT_TRUE(Has(running, "Fixture program running"));
  EXPECT_TRUE(temp_exists_while_running);
  EXPECT_TRUE(graphics);
  // The tick handler went on at 50 a second while the program ran, and so
  // did the music: the FM chip kept receiving writes.
  EXPECT_GE(ticks_in_graphics - ticks_at_start, 40);
  EXPECT_TRUE(music_playing);
  int fm_writes = 0;
  // 0x389 is the data port of the FM chip; writes to its index port are left out of the count.
  for (const auto& a : trace) fm_writes += a.write && a.port == 0x389;
  EXPECT_GT(fm_writes, 20);
  ASSERT_FALSE(back.empty());
  EXPECT_TRUE(Has(back, "Run the program"));
  // Mode 3 is the 80-column colour text mode the menu needs after the program's graphics mode.
  EXPECT_EQ(vpc::PeekB(0x40, 0x49), 0x03);
  EXPECT_EQ(font_after, font_before);  // the font, not the BIOS's
  EXPECT_FALSE(fs::exists(m.dir / "cwd" / "ZTG-TEMP.EXE"));
  EXPECT_TRUE(fs::is_empty(m.dir / "cwd"));
}

TEST(EmbeddedProgram, ReadOnlyLeftOverIsReplacedThenDeleted) {
  Archive a;
  const MenuRecord r = ProgramMenu(a, Fixture("RELOC.EXE"));
  Machine m(a);
  const fs::path left = m.dir / "cwd" / "ZTG-TEMP.EXE";
  // A file of that name from an earlier run. Its write permission is taken away next, so it can't
  // just be opened and overwritten.
  std::ofstream(left) << "old";
  fs::permissions(left, fs::perms::owner_read | fs::perms::group_read);
  m.Key(kEnter).Wait(2.0).Key(kEsc);
  mag::Run().menu.auto_open = false;
  EXPECT_EQ(m.Run([&] { mag::MenuLoop(r); }, 20), -1);
  // The fixture's own output shows that the new contents ran, and not the text "old".
  EXPECT_TRUE(Has(m.console, "Relocated"));
  EXPECT_FALSE(fs::exists(left));
}

TEST(EmbeddedProgram, SymbolicLinkOfThatNameIsLeftAlone) {
  Archive a;
  const MenuRecord r = ProgramMenu(a, Fixture("RELOC.EXE"));
  Machine m(a);
  const fs::path target = m.dir / "precious.txt";
  std::ofstream(target) << "keep me";
  // The target is read-only, so that making the left-over file writable through the link would
  // show in the permissions checked at the end.
  fs::permissions(target, fs::perms::owner_read);
  // The link is in lower case on purpose: DOS names ignore case, so it stands for ZTG-TEMP.EXE and
  // must be found under that name.
  const fs::path link = m.dir / "cwd" / "ztg-temp.exe";
  fs::create_symlink(target, link);
  m.Key(kEnter).Wait(2.0).Key(kEsc);
  mag::Run().menu.auto_open = false;
  EXPECT_EQ(m.Run([&] { mag::MenuLoop(r); }, 20), -1);
  EXPECT_FALSE(Has(m.console, "Relocated"));  // nothing ran
  EXPECT_TRUE(fs::is_symlink(link));
  std::ifstream in(target);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "keep me");
  // The contents alone would not show a permission changed through the link, so the owner's write
  // bit is checked too.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_write, fs::perms::none);
}

}  // namespace
}  // namespace testing_reader
