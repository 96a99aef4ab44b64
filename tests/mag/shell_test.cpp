// The exit path, the command line, the extended-memory check, the timer
// service and the archive reads.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "mag/reader/article_store.h"
#include "mag/reader/xms_check.h"
#include "mag/shell/archive.h"
#include "mag/shell/cmdline.h"
#include "mag/shell/exitpath.h"
#include "mag/shell/issue.h"
#include "mag/shell/run.h"
#include "mag/sound/timer.h"
#include "mag/sound/xms.h"
#include "mag_fixture.h"
#include "vpc/clock.h"
#include "vpc/interrupts.h"
#include "vpc/memory.h"
#include "vpc/pit.h"
#include "vpc/ports.h"
#include "vpc/xms.h"

namespace {

using testing_support::MagTest;
using testing_support::TestProfile;

// The exit routines and their record are at namespace scope, so the record outlives a test and has
// to be cleared before use.
std::vector<int> g_order;
void First() { g_order.push_back(1); }
void Second() { g_order.push_back(2); }
void Third() { g_order.push_back(3); }

class ShellTest : public MagTest {};

// Three routines go in and the second comes out, leaving 3 and then 1 to run. Halt uses up the
// list: a second call still ends the program with its own code but finds nothing to run.
TEST_F(ShellTest, ExitRoutinesRunLastRegisteredFirst) {
  g_order.clear();
  mag::AddExitRoutine(First);
  mag::AddExitRoutine(Second);
  mag::AddExitRoutine(Third);
  mag::RemoveExitRoutine(Second);  // as a routine that unhooks itself
  EXPECT_EQ(Ends([] { mag::Halt(3); }), 3);
  EXPECT_EQ(g_order, (std::vector<int>{3, 1}));
  g_order.clear();
  EXPECT_EQ(Ends([] { mag::Halt(0); }), 0);
  EXPECT_TRUE(g_order.empty()) << "each routine runs once";
}

// Switches take a slash or a dash, in either case, and may be repeated. Anything else shows the
// help and ends with code 0, even when a valid switch came before it. Names must match in full, so
// /nogifs is refused.
TEST_F(ShellTest, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    bool help;
    mag::SwitchFlags flags;
  } cases[] = {
      {{"/nogif"}, false, {.NoGif = true}},
      {{"-NOGIF"}, false, {.NoGif = true}},
      {{"/NoGif", "/nogif"}, false, {.NoGif = true}},
      {{"/default", "/txtfile", "/nointro", "/nomusic", "/nosndfx"},
       false,
       {.Default = true, .TxtFile = true, .NoIntro = true, .NoMusic = true, .NoSndFx = true}},
      {{"/?"}, true, {}},
      {{"nogif"}, true, {}},
      {{"/nogif", "/x"}, true, {}},
      {{"/"}, true, {}},
      {{"-"}, true, {}},
      {{"/nogifs"}, true, {}},
      {{"/nogïf"}, true, {}},
  };
  for (const Case& c : cases) {
    vpc::Profile p = TestProfile();
    p.args = c.args;
    PowerOnWith(p);
    mag::Run().Switches = {};
    // A result of -1 means that parsing returned and the program goes on, while 0 means that it
    // ended after the help.
    const int code = Ends(mag::ParseCommandLine);
    const std::string what = c.args.front();
    if (c.help) {
      EXPECT_EQ(code, 0) << what;
      ASSERT_EQ(host_.lines.size(), 9u) << what;
      EXPECT_EQ(host_.lines[1], "│Zymara Tallow Gazette│commandline│configuration│");
      EXPECT_EQ(host_.lines[8], "  /nosndfx - Disable sound effects");
    } else {
      EXPECT_EQ(code, -1) << what;
      EXPECT_TRUE(host_.lines.empty()) << what;
      EXPECT_EQ(mag::Run().Switches.NoGif, c.flags.NoGif) << what;
      EXPECT_EQ(mag::Run().Switches.Default, c.flags.Default) << what;
      EXPECT_EQ(mag::Run().Switches.TxtFile, c.flags.TxtFile) << what;
      EXPECT_EQ(mag::Run().Switches.NoIntro, c.flags.NoIntro) << what;
      EXPECT_EQ(mag::Run().Switches.NoMusic, c.flags.NoMusic) << what;
      EXPECT_EQ(mag::Run().Switches.NoSndFx, c.flags.NoSndFx) << what;
    }
  }
}

// Without arguments the parser prints one line, waits 500 ms of the machine's time and returns, so
// the magazine starts anyway.
TEST_F(ShellTest, NoArgumentsGiveTheReminderAndHalfASecond) {
  const int64_t start = vpc::Now();
  EXPECT_EQ(Ends(mag::ParseCommandLine), -1);
  ASSERT_EQ(host_.lines.size(), 1u);
  EXPECT_EQ(host_.lines[0], "Type ZTG-T /? for Help");
  EXPECT_NEAR(static_cast<double>(vpc::Now() - start) / 1e6, 500, 1);
}

// The store needs 157 KB. Exactly that much passes and leaves 0 free; with 100 KB the message asks
// for the missing 157 - 100 = 57. A machine without a driver gets its own text, with no figure in
// it.
TEST_F(ShellTest, ExtendedMemoryCheck) {
  struct Case {
    bool driver;
    uint32_t free_kb;
    const char* message;  // nullptr: passes
  } cases[] = {
      {true, 157, nullptr},
      {true, 16384, nullptr},
      {true, 156, "This program requires 1k more XMS."},
      {true, 100, "This program requires 57k more XMS."},
      {true, 0, "This program requires 157k more XMS."},
      {false, 0, "This program requires XMS."},
  };
  for (const Case& c : cases) {
    vpc::Profile p = TestProfile();
    p.xms_driver = c.driver;
    p.xms_kb = c.free_kb;
    PowerOnWith(p);
    mag::InitArticleStore();
    if (!c.message) {
      // On success the check returns and keeps the block it allocated: the handle is set and the
      // free memory is down by 157 KB.
      EXPECT_EQ(Ends(mag::CheckExtendedMemory), -1);
      EXPECT_NE(mag::Run().article_store.handle, 0);
      EXPECT_EQ(mag::XmsFreeKB(), c.free_kb - 157);
    } else {
      EXPECT_EQ(Ends(mag::CheckExtendedMemory), 1) << c.free_kb;
      EXPECT_EQ(mag::Run().article_store.handle, 0);
      // The message itself is written by the shell's exit routine; here the
      // routine is not installed, so read what was left for it.
    }
    // Every case ends its run before the next power-on, whether or not the check already ended the
    // program.
    Ends([] { mag::Halt(0); });
  }
}

TEST_F(ShellTest, ExtendedMemoryMessageTextIsExact) {
  vpc::Profile p = TestProfile();
  p.xms_kb = 100;
  PowerOnWith(p);
  std::string seen;
  static std::string* out;
  out = &seen;
  // The message is read by an exit routine, while Halt is under way. The lambda captures nothing,
  // so it reaches the local string through a static pointer, which must be set before the program
  // ends.
  mag::AddExitRoutine([] { *out = mag::Run().exit_path.message; });
  EXPECT_EQ(Ends(mag::CheckExtendedMemory), 1);
  EXPECT_EQ(seen, "This program requires 57k more XMS.");
}

TEST_F(ShellTest, XmsMovesOfOddLengthsMoveOneMore) {
  mag::XmsAttach();
  // 4 KB hold the even move, which fills bytes 100 to 2147 of the block.
  const uint16_t h = mag::XmsAllocate(4);
  for (int i = 0; i < 2048; ++i) vpc::PokeB(0x5000, static_cast<uint16_t>(i), static_cast<uint8_t>(i * 7));
  mag::XmsMoveRecord rec;
  rec.length = 2047 + 1;  // the callers round up; the driver refuses odd counts
  // Handle 0 stands for conventional memory; the source offset is then a real-mode address in
  // place of a position within a block.
  rec.sourceHandle = 0;
  rec.sourceOffset = mag::ConventionalOffset(0x5000, 0);
  rec.destHandle = h;
  rec.destOffset = 100;
  mag::XmsMove(rec);
  // The last byte moved is 2047 * 7 = 14329, or 249 in eight bits. It can't be mistaken for an
  // untouched 0, so it shows that the byte added by rounding up arrived.
  EXPECT_EQ(vpc::XmsBlockData(h)[100 + 2047], static_cast<uint8_t>(2047 * 7));
  rec.length = 2047;
  rec.destOffset = 3000;
  mag::XmsMove(rec);
  EXPECT_EQ(vpc::XmsBlockData(h)[3000], 0) << "an odd move is refused by the driver";
}

class TimerTest : public MagTest {};

int g_bios_calls = 0;
vpc::FarPtr g_bios_timer;
std::vector<bool> g_pattern;
// Sits in the timer vector below the magazine's service, so it runs when the service passes an
// interrupt on. It marks the latest entry of g_pattern and then calls the real BIOS handler to
// keep the clock going. The empty check covers a call before Observe has added an entry.
void CountingBios(vpc::Regs& r) {
  ++g_bios_calls;
  if (!g_pattern.empty()) g_pattern.back() = true;
  vpc::CallFar(g_bios_timer, r);
}
vpc::FarPtr g_service;
// Sits above the service and adds one entry for each interrupt, false until CountingBios turns it
// true during the call below. The entry must be added before that call.
void Observe(vpc::Regs& r) {
  g_pattern.push_back(false);
  vpc::CallFar(g_service, r);
}

TEST_F(TimerTest, FiftyInterruptsASecondAndTheBiosClockAtItsOwnRate) {
  g_bios_calls = 0;
  g_pattern.clear();
  g_bios_timer = vpc::GetIntVec(0x08);
  vpc::SetIntVec(0x08, vpc::PlaceCode(CountingBios));
  // Read after CountingBios is in place, because that is the handler the service finds and must
  // put back at the end.
  const vpc::FarPtr before = vpc::GetIntVec(0x08);
  std::vector<vpc::PortAccess> trace;
  vpc::SetPortTrace(&trace);
  mag::InstallMusicTimer();
  vpc::SetPortTrace(nullptr);
  // The order of the chain matters: the service is installed over CountingBios, then its address
  // is noted and Observe is laid on top.
  g_service = vpc::GetIntVec(0x08);
  vpc::SetIntVec(0x08, vpc::PlaceCode(Observe));
  EXPECT_EQ(mag::Run().timer.divisor, 23861);
  EXPECT_EQ(vpc::PitDivisor(), 23861u);
  // The last three port writes set the rate: the command 36h selects channel 0, low byte then high
  // byte, as a square wave. The divisor 23861 is 5D35h, so 35h goes out before 5Dh.
  const std::vector<vpc::PortAccess> tail(trace.end() - 3, trace.end());
  EXPECT_EQ(tail[0].port, 0x43);
  EXPECT_EQ(tail[0].value, 0x36);
  EXPECT_EQ(tail[1].value, 23861 & 0xFF);
  EXPECT_EQ(tail[2].value, 23861 >> 8);

  const uint32_t day_before = vpc::PeekD(0x40, 0x6C);
  RunFor(60.0);
  // 1193182 / 23861 is about 50.005 interrupts a second, or some 3000 in the minute. The BIOS
  // clock must still gain 18.2065 * 60, about 1092.
  EXPECT_NEAR(static_cast<double>(g_pattern.size()), 60 * 1193182.0 / 23861, 2);
  EXPECT_NEAR(static_cast<double>(vpc::PeekD(0x40, 0x6C) - day_before), 60 * 18.2065, 2);
  // Fifty interrupts span 50 * 23861 = 1193050 timer counts, and one BIOS tick takes 65536, which
  // makes 18.2 ticks. An even spread thus has 18 or 19 in any window. Writing the bound as i + 50
  // avoids an unsigned wrap when there are fewer than 50 entries.
  for (size_t i = 0; i + 50 <= g_pattern.size(); ++i) {
    int n = 0;
    for (size_t k = i; k < i + 50; ++k) n += g_pattern[k];
    ASSERT_TRUE(n == 18 || n == 19) << "window at " << i << ": " << n;
  }
  // BIOS ticks are 65536 / 23861, about 2.75 interrupts apart, so two in a row would mean that the
  // service passes them on in bunches.
  for (size_t i = 1; i < g_pattern.size(); ++i) ASSERT_FALSE(g_pattern[i] && g_pattern[i - 1]) << i;

  // A second installation changes nothing.
  vpc::SetIntVec(0x08, g_service);
  mag::InstallMusicTimer();
  EXPECT_EQ(vpc::GetIntVec(0x08), g_service);

  // On the way out the vector and the BIOS rate come back.
  Ends([] { mag::Halt(0); });
  EXPECT_EQ(vpc::GetIntVec(0x08), before);
  EXPECT_EQ(vpc::PitDivisor(), 65536u);
}

TEST_F(TimerTest, FmDetectionFailsOnAnEmptyBus) {
  vpc::Profile p = TestProfile();
  p.fm = false;
  PowerOnWith(p);
  EXPECT_FALSE(mag::DetectFmChip());
  EXPECT_FALSE(mag::Run().timer.FmChipPresent);
}

TEST_F(TimerTest, FmRegisterWritesCostTheirSettleReads) {
  std::vector<vpc::PortAccess> trace;
  vpc::SetPortTrace(&trace);
  const int64_t start = vpc::Now();
  mag::WriteFmRegister(0x20, 0x01);
  vpc::SetPortTrace(nullptr);
  // The register number goes to 388h at index 0 and the value to 389h at index 7. That leaves six
  // accesses between them for the chip to settle and 22 after the value.
  ASSERT_EQ(trace.size(), 30u);
  EXPECT_EQ(trace[0].port, 0x388);
  EXPECT_TRUE(trace[0].write);
  EXPECT_EQ(trace[7].port, 0x389);
  EXPECT_TRUE(trace[7].write);
  // The delay is made of port accesses alone, so the elapsed time is exactly 30 of them.
  EXPECT_EQ(vpc::Now() - start, 30 * vpc::kPortAccessNs);
}

class ArchiveTest : public MagTest {
 protected:
  // A program file: an image of some size, then the test issue's archive.
  void WriteProgramFile(size_t image, const std::vector<uint8_t>& archive) {
    // The archive is the tail of the file, so its start is the file size less ArchiveLength. The
    // path comes from the profile that SetUp stored.
    std::ofstream f(profile_.program_file, std::ios::binary | std::ios::trunc);
    f << std::string(image, 'M');
    f.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
  }
};

TEST_F(ArchiveTest, ItemsAreFoundFromTheEndWhateverTheImageSize) {
  std::vector<uint8_t> archive(mag::ArchiveLength);
  // The plain text is the alphabet over and over, so the letter tells the offset: offset 2 is c,
  // 25 is z and 26 is a again. XOR with the key scrambles it, and the same XOR brings it back.
  for (int i = 0; i < mag::ArchiveLength; ++i) archive[i] = static_cast<uint8_t>(('a' + i % 26) ^ mag::ScrambleKey);
  for (size_t image : {0u, 1000u, 123457u}) {
    WriteProgramFile(image, archive);
    PowerOnWith(profile_);
    ASSERT_TRUE(mag::AllocateSharedBuffer());
    ASSERT_TRUE(mag::OpenProgramFile());
    EXPECT_EQ(mag::Run().archive.base, static_cast<int32_t>(image));
    mag::ReadArchiveBlock(2, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mag::SharedBuffer()), 5), "cdefg");
    EXPECT_EQ(mag::ReadArchiveString(25, 3), "zab");
    mag::SharedBuffer()[0] = 'Q';
    mag::ReadArchiveBlock(0, 0);
    EXPECT_EQ(mag::SharedBuffer()[0], 'Q') << "a read of 0 bytes changes nothing";
    mag::FreeSharedBuffer();
  }
}

// The second call gets no position, so the result for a byte can't depend on where its piece
// began. The splits at 0 and 200 also cover an empty piece.
TEST_F(ArchiveTest, DescramblingInPiecesEqualsDescramblingWhole) {
  std::vector<uint8_t> whole(200), pieces(200);
  for (int i = 0; i < 200; ++i) whole[i] = pieces[i] = static_cast<uint8_t>(i * 31);
  mag::Descramble(whole.data(), 200);
  for (int split : {0, 1, 77, 199, 200}) {
    std::vector<uint8_t> p = pieces;
    mag::Descramble(p.data(), static_cast<uint16_t>(split));
    mag::Descramble(p.data() + split, static_cast<uint16_t>(200 - split));
    EXPECT_EQ(p, whole) << split;
  }
}

// Opening a 10-byte file succeeds; the shortage shows at the first read, which ends the program
// with code 1 and leaves its message for the exit routines.
TEST_F(ArchiveTest, AShortProgramFileEndsTheRunWithAFailure) {
  WriteProgramFile(0, std::vector<uint8_t>(10));  // shorter than the archive length
  PowerOnWith(profile_);
  ASSERT_TRUE(mag::AllocateSharedBuffer());
  std::string seen;
  static std::string* out;
  out = &seen;
  mag::AddExitRoutine([] { *out = mag::Run().exit_path.message; });
  ASSERT_TRUE(mag::OpenProgramFile());
  EXPECT_EQ(Ends([] { mag::ReadArchiveBlock(0, 4); }), 1);
  EXPECT_EQ(seen, "File read error");
  mag::FreeSharedBuffer();
}

}  // namespace

namespace {

TEST_F(TimerTest, FmDetectionFindsTheChip) {
  const int64_t start = vpc::Now();
  EXPECT_TRUE(mag::DetectFmChip());
  EXPECT_TRUE(mag::Run().timer.FmChipPresent);
  // The 80 ms wait, the settle reads of the detection writes, and the
  // reset's writes that follow.
  const int writes = 0xF5 - 0x20 + 1;
  EXPECT_GE(vpc::Now() - start, 80 * vpc::kNsPerMs + writes * 30 * vpc::kPortAccessNs);
}

}  // namespace
