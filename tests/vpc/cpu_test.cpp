// DOS programs run on the processor: loading, the DOS services, interrupts
// reaching native and program handlers while the program runs, and the
// ways a program ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/machine_fixture.h"
#include "vpc/clock.h"
#include "vpc/cpu.h"
#include "vpc/dos.h"
#include "vpc/dos_process.h"
#include "vpc/interrupts.h"
#include "vpc/keyboard.h"
#include "vpc/memory.h"
#include "vpc/ports.h"

namespace {

namespace fs = std::filesystem;
using testing_support::MachineTest;

// Puts an assembled fixture into the machine's current directory.
void Install(const std::string& built, const std::string& as) {
  const fs::path from = fs::path(ZTG_BINARY_DIR) / "tests" / "dos" / built;
  const fs::path to = fs::path(testing_support::ScratchDir()) / as;
  fs::remove(to);
  fs::copy_file(from, to);
}

// A key pressed and released at a virtual time from now.
void KeyAt(double seconds, uint16_t key) {
  const int64_t t = vpc::Now() + static_cast<int64_t>(seconds * 1e9);
  vpc::ScheduleEvent(t, [key] { vpc::KeyDown(key); });
  vpc::ScheduleEvent(t + 50 * vpc::kNsPerMs, [key] { vpc::KeyUp(key); });
}

int g_native_ticks = 0;
vpc::FarPtr g_bios_timer;
// Stands for the magazine's music: a timer handler that writes the FM chip
// and chains to the BIOS.
void MusicLikeTimer(vpc::Regs& r) {
  ++g_native_ticks;
  vpc::outp(0x388, 0xB0);
  vpc::outp(0x389, static_cast<uint8_t>(g_native_ticks));
  vpc::CallFar(g_bios_timer, r);
}

class CpuTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    g_native_ticks = 0;
  }
  bool ConsoleHas(const std::string& text) const {
    for (const auto& l : host_.lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(CpuTest, ProgramShowsItsScreenWhileTheMachinesHandlersRun) {
  Install("SHOW.COM", "SHOW.COM");
  g_bios_timer = vpc::GetIntVec(0x08);
  vpc::SetIntVec(0x08, vpc::PlaceCode(MusicLikeTimer));
  const vpc::FarPtr hook_before = vpc::GetIntVec(0x1C);
  std::vector<vpc::PortAccess> trace;
  vpc::SetPortTrace(&trace);

  bool text_seen = false, graphics_seen = false;
  int ticks_before_graphics = 0;
  vpc::ScheduleEvent(vpc::Now() + 400 * vpc::kNsPerMs, [&] {
    const std::string row(reinterpret_cast<const char*>(vpc::MemAt(0xB800, 0)), 160);
    std::string chars;
    for (size_t i = 0; i < row.size(); i += 2) chars += row[i];
    text_seen = chars.find("Fixture program running") != std::string::npos;
    ticks_before_graphics = g_native_ticks;
  });
  KeyAt(0.5, 0x39);  // Space: the character 20h colours the pattern
  vpc::ScheduleEvent(vpc::Now() + 1500 * vpc::kNsPerMs, [&] {
    // Pixel (x, y) holds ((x xor y) and 15) + 20h.
    graphics_seen = vpc::PeekB(0x40, 0x49) == 0x13 && vpc::PeekB(0xA000, 0) == 0x20 &&
                    vpc::PeekB(0xA000, 320 * 3 + 5) == 0x26 && vpc::PeekB(0xA000, 63999) == 0x20 + ((319 ^ 199) & 15);
  });
  KeyAt(2.0, 0x1C);  // Enter

  const vpc::DosResult r = vpc::DosExec("SHOW.COM", "");
  vpc::SetPortTrace(nullptr);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value, 42);  // the program's own tick hook counted
  EXPECT_EQ(vpc::DosChildReturnCode(), 42);
  EXPECT_TRUE(text_seen);
  EXPECT_TRUE(graphics_seen);
  EXPECT_TRUE(ConsoleHas("Fixture program running"));
  EXPECT_EQ(vpc::GetIntVec(0x1C), hook_before);  // unhooked by the program
  EXPECT_EQ(vpc::PeekB(0x40, 0x49), 0x13);       // it left its graphics mode set
  // The native timer handler ran all along, about 18 times a second, and
  // its FM writes reached the port bus while the program ran.
  EXPECT_GT(ticks_before_graphics, 3);
  EXPECT_GT(g_native_ticks, 30);
  int fm_writes = 0;
  for (const auto& a : trace) fm_writes += a.write && a.port == 0x389;
  EXPECT_GE(fm_writes, g_native_ticks - 1);
  EXPECT_GT(vpc::CpuInstructions(), 64000u);
}

TEST_F(CpuTest, DosServicesForFilesAndMemory) {
  Install("SERVICES.COM", "SERVICES.COM");
  const uint16_t free_before = vpc::DosLargestFree();
  const vpc::DosResult r = vpc::DosExec("services.com", "");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value, 0) << "the step that failed";
  EXPECT_FALSE(fs::exists(fs::path(testing_support::ScratchDir()) / "SVC-TEST.DAT"));
  EXPECT_EQ(vpc::DosLargestFree(), free_before);  // all its memory given back
}

TEST_F(CpuTest, ExeIsLoadedWithItsRelocations) {
  Install("RELOC.EXE", "RELOC.EXE");
  const vpc::DosResult r = vpc::DosExec("RELOC.EXE", "");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value, 0x33);
  EXPECT_TRUE(ConsoleHas("Relocated"));
}

TEST_F(CpuTest, UnsupportedFunctionEndsTheProgramWithALine) {
  Install("BADFN.COM", "BADFN.COM");
  const vpc::DosResult r = vpc::DosExec("BADFN.COM", "");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(ConsoleHas("Unsupported DOS function 57h; the program was ended."));
  EXPECT_EQ(vpc::DosChildReturnCode() >> 8, 1);
}

TEST_F(CpuTest, CtrlAltEndEndsAProgramThatNeverEnds) {
  Install("RUNAWAY.COM", "RUNAWAY.COM");
  const int64_t t = vpc::Now() + vpc::kNsPerSecond;
  vpc::ScheduleEvent(t, [] {
    vpc::KeyDown(0x1D);
    vpc::KeyDown(0x38);
    vpc::KeyDown(vpc::kExtended | 0x4F);
  });
  const vpc::DosResult r = vpc::DosExec("RUNAWAY.COM", "");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(ConsoleHas("Program ended with Ctrl+Alt+End"));
  EXPECT_GE(vpc::Now(), t);
  EXPECT_LT(vpc::Now(), t + vpc::kNsPerSecond);
}

// An exception with the machine's vector ends the program with its reason
// and where it happened; with a handler of the program's own, that handler
// runs with the failing instruction's address on its stack.
TEST_F(CpuTest, ExceptionsEndTheProgramOrReachItsHandler) {
  struct Case {
    const char* tail;
    const char* line;  // on the console, or nullptr
    const char* at;    // the failing instruction's offset, as the line gives it
    int code;          // the program's return code
  };
  const Case kCases[] = {
      {"0", "Divide error at ", ":0118", 0xFF},
      {"6", "Invalid instruction at ", ":011F", 0xFF},
      {"h", nullptr, nullptr, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tail);
    PowerOnWith(testing_support::TestProfile());
    Install("FAULTS.COM", "FAULTS.COM");
    const vpc::FarPtr vector0 = vpc::GetIntVec(0);
    const vpc::DosResult r = vpc::DosExec("FAULTS.COM", c.tail);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(vpc::DosChildReturnCode() & 0xFF, c.code);
    if (c.line) {
      EXPECT_TRUE(ConsoleHas(c.line));
      EXPECT_TRUE(ConsoleHas(c.at));
    } else {
      EXPECT_FALSE(ConsoleHas("Divide error"));
    }
    EXPECT_EQ(vpc::GetIntVec(0), vector0);
  }
}

TEST_F(CpuTest, RunnerGetsTheFilesHostPathAsItsLastArgument) {
  Install("SHOW.COM", "SHOW.COM");
  const fs::path copy = fs::path(testing_support::ScratchDir()) / "runner-copy";
  fs::remove(copy);
  vpc::Profile p = profile_;
  // One argument with spaces and quotes reaches the command whole: no shell
  // splits the vector on the way.
  p.dos_runner = {"/bin/sh", "-c", "cp \"$0\" '" + copy.string() + "'; exit 7"};
  PowerOnWith(p);
  const vpc::DosResult r = vpc::DosExec("SHOW.COM", "");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value, 7);
  EXPECT_EQ(vpc::DosChildReturnCode(), 7);
  EXPECT_EQ(vpc::CpuInstructions(), 0u);  // nothing ran here
  std::ifstream a(copy, std::ios::binary), b(fs::path(ZTG_BINARY_DIR) / "tests" / "dos" / "SHOW.COM", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));
}

TEST_F(CpuTest, VectorLeftPointingIntoFreedMemoryIsPutBack) {
  Install("HOOKLEAVE.COM", "HOOKLEFT.COM");
  const vpc::FarPtr before = vpc::GetIntVec(0x1C);
  ASSERT_TRUE(vpc::DosExec("HOOKLEFT.COM", "").ok());
  EXPECT_EQ(vpc::GetIntVec(0x1C), before);
  RunFor(1.0);  // the BIOS timer goes on calling 1Ch
}

TEST_F(CpuTest, LoadErrors) {
  EXPECT_EQ(vpc::DosExec("NOSUCH.COM", "").error, vpc::kDosFileNotFound);
  // A program needs a 64 KB block at least: with less free nothing runs.
  while (vpc::DosLargestFree() >= 0x1000) vpc::DosAlloc(0x800);
  Install("SHOW.COM", "SHOW.COM");
  EXPECT_EQ(vpc::DosExec("SHOW.COM", "").error, 8);
}

// A program's run as the machine sees it: every port access with its
// time, the screen at uneven moments, the instructions counted, the time
// and the code it ended with.
struct RunRecord {
  std::vector<vpc::PortAccess> ports;
  std::vector<std::string> screens;
  int native_ticks = 0;
  uint64_t instructions = 0;
  int64_t end = 0;
  int value = -1;
  bool operator==(const RunRecord&) const = default;
};

class CpuStepTest : public CpuTest {
 protected:
  RunRecord Record(const std::string& program, bool fast, const std::vector<std::pair<double, uint16_t>>& keys) {
    PowerOnWith(testing_support::TestProfile());
    g_native_ticks = 0;
    Install(program, program);
    vpc::CpuSetFastStep(fast);
    g_bios_timer = vpc::GetIntVec(0x08);
    vpc::SetIntVec(0x08, vpc::PlaceCode(MusicLikeTimer));
    RunRecord rec;
    vpc::SetPortTrace(&rec.ports);
    for (int k = 0; k < 16; ++k) {
      vpc::ScheduleEvent(vpc::Now() + 53'700'000 + k * 71'300'000LL, [&rec] {
        rec.screens.emplace_back(reinterpret_cast<const char*>(vpc::MemAt(0xA000, 0)), 64000);
        rec.screens.back().append(reinterpret_cast<const char*>(vpc::MemAt(0xB800, 0)), 4000);
      });
    }
    for (const auto& [at, key] : keys) KeyAt(at, key);
    const vpc::DosResult r = vpc::DosExec(program, "");
    vpc::SetPortTrace(nullptr);
    EXPECT_TRUE(r.ok()) << r.error;
    rec.value = r.value;
    rec.native_ticks = g_native_ticks;
    rec.instructions = vpc::CpuInstructions();
    rec.end = vpc::Now();
    return rec;
  }
};

// Stretches of instructions run in one go between events and port
// accesses give the very run of single steps with the work between
// instructions before each: the retrace waits of the candle and its
// frames, the timer's native handler with its port writes landing inside
// the program's loops, a hook of the program's own called from there.
TEST_F(CpuStepTest, QuietStretchesGiveTheSteppedRun) {
  struct Case {
    const char* program;
    std::vector<std::pair<double, uint16_t>> keys;
  };
  const Case cases[] = {
      {"FLAME.COM", {{1.3, 0x39}}},
      {"SHOW.COM", {{0.5, 0x39}, {2.0, 0x1C}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const RunRecord stepped = Record(c.program, false, c.keys);
    const RunRecord quiet = Record(c.program, true, c.keys);
    EXPECT_GT(stepped.instructions, 500'000u);
    EXPECT_GT(stepped.native_ticks, 15);
    EXPECT_EQ(stepped.screens.size(), 16u);
    EXPECT_EQ(quiet.instructions, stepped.instructions);
    EXPECT_EQ(quiet.end, stepped.end);
    EXPECT_EQ(quiet.value, stepped.value);
    EXPECT_EQ(quiet.native_ticks, stepped.native_ticks);
    EXPECT_EQ(quiet.ports.size(), stepped.ports.size());
    EXPECT_TRUE(quiet.ports == stepped.ports);
    EXPECT_TRUE(quiet.screens == stepped.screens);
  }
}

}  // namespace
