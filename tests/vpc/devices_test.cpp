// The VGA, the mouse driver, the XMS driver and conventional memory.
#include <gtest/gtest.h>

#include <cstring>

#include "support/machine_fixture.h"
#include "vpc/clock.h"
#include "vpc/interrupts.h"
#include "vpc/memory.h"
#include "vpc/mouse.h"
#include "vpc/ports.h"
#include "vpc/vga.h"
#include "vpc/xms.h"

namespace {

using testing_support::MachineTest;
using testing_support::TestProfile;

// Drives the emulated devices as a DOS program would, through port reads and writes, interrupt
// calls on a register block and far calls, then checks the registers, memory and device state that
// result. Tests that need a device missing or resized change a profile and call PowerOnWith before
// asking. Timing tests measure with vpc::Now while polling a port, and mouse tests call
// vpc::Advance before looking at what the handler recorded. The conventional memory test uses no
// fixture and resets memory itself.
class VgaTest : public MachineTest {};

TEST_F(VgaTest, VerticalRetraceComesSeventyTimesASecond) {
  // Returns at the start of a retrace: the first loop leaves one already under way, and without it
  // several calls could return within the same pulse. The loops only read the port, so the clock
  // must move while they poll.
  auto wait_retrace = [] {
    while (vpc::inp(0x3DA) & 8) {
    }
    while (!(vpc::inp(0x3DA) & 8)) {
    }
  };
  // Lines the start up with a retrace edge, so that the 70 waits below span 70 whole frames.
  wait_retrace();
  const int64_t start = vpc::Now();
  for (int i = 0; i < 70; ++i) wait_retrace();
  // Now counts nanoseconds; 70 frames at 70.086 Hz take about 0.9988 s.
  EXPECT_NEAR(static_cast<double>(vpc::Now() - start) / 1e9, 70 / 70.086, 0.001);
}

TEST_F(VgaTest, HorizontalTimingIs31KHz) {
  // The same edge wait on bit 0, which ends where the next blanking starts.
  auto wait_blank = [] {
    while (vpc::inp(0x3DA) & 1) {
    }
    while (!(vpc::inp(0x3DA) & 1)) {
    }
  };
  wait_blank();
  const int64_t start = vpc::Now();
  for (int i = 0; i < 100; ++i) wait_blank();
  // Within the 400 displayed lines each wait is one line; a wait may span
  // the vertical blank, so allow one frame's blank on top.
  const double per_line_us = static_cast<double>(vpc::Now() - start) / 1e3 / 100;
  EXPECT_GE(per_line_us, 31.7);
  // The 49 lines of blank spread over 100 waits add 49 * 31.8 / 100, about 15.6, so the limit is
  // near 47.4 microseconds.
  EXPECT_LE(per_line_us, 31.8 + 49 * 31.8 / 100);
}

TEST_F(VgaTest, DacAutoIncrementsOverComponentsAndEntries) {
  // Three writes fill one entry, so the six values fill entries 10 and 11, and reading from 11
  // starts at 4.
  vpc::outp(0x3C8, 10);
  for (uint8_t v : {1, 2, 3, 4, 5, 6}) vpc::outp(0x3C9, v);
  vpc::outp(0x3C7, 11);
  EXPECT_EQ(vpc::inp(0x3C9), 4);
  EXPECT_EQ(vpc::inp(0x3C9), 5);
  EXPECT_EQ(vpc::inp(0x3C9), 6);
  vpc::outp(0x3C8, 0);
  vpc::outp(0x3C9, 0xFF);
  EXPECT_EQ(vpc::Vga().dac[0], 0x3F) << "six bits only";
}

TEST_F(VgaTest, ModeThreeClearsThePageAndLoadsTheTextPalette) {
  // Fills with 'A' well past the 4,000 bytes of one 80x25 page; the last cell, at 31998, must be
  // cleared too.
  std::memset(vpc::MemAt(0xB800, 0), 0x41, 32000);
  vpc::BiosSetMode(0x03);
  EXPECT_EQ(vpc::PeekB(0xB800, 31998), ' ');
  EXPECT_EQ(vpc::PeekB(0xB800, 31999), 0x07);
  // 0040:0049 is where the BIOS keeps the current video mode.
  EXPECT_EQ(vpc::PeekB(0x40, 0x49), 0x03);
  // EGA colour 3Fh is white, 14h (the palette's brown) is 42, 21, 0.
  EXPECT_EQ(vpc::Vga().dac[0x3F * 3], 63);
  // Three components an entry: 14h is entry 20, so its red is at index 60.
  EXPECT_EQ(vpc::Vga().dac[0x14 * 3 + 0], 42);
  EXPECT_EQ(vpc::Vga().dac[0x14 * 3 + 1], 21);
  EXPECT_EQ(vpc::Vga().dac[0x14 * 3 + 2], 0);
}

TEST_F(VgaTest, CursorShapeAndDisableBit) {
  vpc::BiosSetCursorShape(13, 14);
  EXPECT_TRUE(vpc::VgaCursorEnabled());
  EXPECT_EQ(vpc::VgaCursorStart(), 13);
  // Bit 5 of the start line (20h) turns the cursor off.
  vpc::BiosSetCursorShape(0x20, 0);
  EXPECT_FALSE(vpc::VgaCursorEnabled());
}

TEST_F(VgaTest, DisplayCombinationAnswersOnlyOnAVga) {
  for (bool vga : {true, false}) {
    vpc::Profile p = TestProfile();
    p.vga = vga;
    PowerOnWith(p);
    vpc::Regs r;
    r.ax = 0x1A00;
    vpc::Int10(r);
    // AL = 1Ah says the function exists and BL = 8 means a VGA with a colour display; without a
    // VGA the pair must not appear.
    EXPECT_EQ(r.al() == 0x1A && r.bl() == 8, vga);
  }
}

TEST_F(VgaTest, UserFontLoadsTheGivenCharacters) {
  for (int i = 0; i < 3 * 16; ++i) vpc::PokeB(0x5000, static_cast<uint16_t>(i), static_cast<uint8_t>(i + 1));
  vpc::Regs r;
  // Function 1110h: BH = 16 bytes a character, BL = block 0, CX = count, DX = first character,
  // ES:BP = the bitmaps.
  r.ax = 0x1110;
  r.bx = 0x1000;
  r.cx = 3;
  r.dx = 0x41;
  r.es = 0x5000;
  r.bp = 0;
  // Character 44h lies just past the three loaded, so it must keep this value.
  const uint8_t before = vpc::Vga().font[0x44 * 32];
  vpc::Int10(r);
  EXPECT_EQ(vpc::Vga().font[0x41 * 32], 1);
  // Each character has a 32-byte slot even when 16 rows are used; the last row of the third is
  // source byte 47, which holds 48.
  EXPECT_EQ(vpc::Vga().font[0x43 * 32 + 15], 48);
  EXPECT_EQ(vpc::Vga().font[0x44 * 32], before);
}

class MouseTest : public MachineTest {};

vpc::Regs g_last_event;
int g_events = 0;
// Runs as the driver's event handler. It is a plain function, so it leaves its results in globals,
// and a test must zero g_events before counting.
void OnMouse(vpc::Regs& r) {
  g_last_event = r;
  ++g_events;
}

TEST_F(MouseTest, ResetSaysWhetherADriverIsThere) {
  for (bool present : {true, false}) {
    vpc::Profile p = TestProfile();
    p.mouse = present;
    PowerOnWith(p);
    vpc::Regs r;
    r.ax = 0;
    vpc::Int33(r);
    EXPECT_EQ(r.ax, present ? 0xFFFF : 0x0000);
  }
}

TEST_F(MouseTest, EventHandlerGetsConditionsPositionAndCounters) {
  g_events = 0;
  const vpc::FarPtr h = vpc::PlaceCode(OnMouse);
  vpc::Regs r;
  // Function 0Ch installs the handler at ES:DX; mask 7Fh asks for all seven conditions.
  r.ax = 0x0C;
  r.cx = 0x7F;
  r.es = h.seg;
  r.dx = h.off;
  vpc::Int33(r);
  vpc::MouseMotion(16, 32);
  vpc::Advance(1);
  ASSERT_EQ(g_events, 1);
  EXPECT_EQ(g_last_event.ax, 1);
  EXPECT_EQ(g_last_event.cx, 336);  // 320 + 16, on a cell boundary
  EXPECT_EQ(g_last_event.dx, 112);  // 100 + 32 / 2, snapped to the cell
  EXPECT_EQ(g_last_event.si, 16);
  EXPECT_EQ(g_last_event.di, 32);
  vpc::MouseButton(0, true);
  vpc::Advance(1);
  // Only the new condition is reported: 02h for the left press, then 04h for its release, with no
  // movement bit left over.
  EXPECT_EQ(g_last_event.ax, 0x02);
  vpc::MouseButton(0, false);
  vpc::Advance(1);
  EXPECT_EQ(g_last_event.ax, 0x04);
  r = {};
  // Function 5 takes the button in BX and returns its press count there, with the place of the
  // last press in CX and DX.
  r.ax = 5;
  r.bx = 0;
  vpc::Int33(r);
  EXPECT_EQ(r.bx, 1) << "one press counted";
  EXPECT_EQ(r.cx, 336);
}

// A window reports where the pointer is, not how far it went: the driver
// turns each absolute move into mickeys, 1 a unit across and 2 a unit
// down, for the handler's SI/DI and function 0Bh.
TEST_F(MouseTest, AbsoluteMovesCountMickeys) {
  g_events = 0;
  const vpc::FarPtr h = vpc::PlaceCode(OnMouse);
  vpc::Regs r;
  r.ax = 0x0C;
  r.cx = 0x01;
  r.es = h.seg;
  r.dx = h.off;
  vpc::Int33(r);
  // Rows build on each other. SI/DI hold the total from the start, function 0Bh the change since
  // its last call: going from 336,140 to 300,120 gives -20,40 in the handler but -36,-40 from 0Bh.
  struct Case {
    int x, y;          // where the pointer goes (it starts at 320, 100)
    int16_t si, di;    // the counters the handler sees
    int16_t read_x, read_y;  // function 0Bh: mickeys since the last call
  } cases[] = {
      {336, 140, 16, 80, 16, 80},
      {300, 120, -20, 40, -36, -40},
      {300, 121, -20, 42, 0, 2},
      {0, 0, -320, -200, -300, -242},
      {639, 199, 319, 198, 639, 398},
  };
  for (const Case& c : cases) {
    vpc::MouseMoveTo(c.x, c.y);
    vpc::Advance(1);
    EXPECT_EQ(static_cast<int16_t>(g_last_event.si), c.si) << c.x << "," << c.y;
    EXPECT_EQ(static_cast<int16_t>(g_last_event.di), c.di) << c.x << "," << c.y;
    r = {};
    r.ax = 0x0B;
    vpc::Int33(r);
    EXPECT_EQ(static_cast<int16_t>(r.cx), c.read_x) << c.x << "," << c.y;
    EXPECT_EQ(static_cast<int16_t>(r.dx), c.read_y) << c.x << "," << c.y;
  }
  EXPECT_EQ(g_events, 5);
}

class XmsTest : public MachineTest {
 protected:
  // Gets the driver's entry point in ES:BX from function 4310h, then far-calls it. DS:SI always
  // points at 6000:0000, where Record puts the move record.
  vpc::Regs Call(uint16_t ax, uint16_t dx = 0, uint16_t bx = 0) {
    vpc::Regs q;
    q.ax = 0x4310;
    vpc::Int2F(q);
    vpc::Regs r;
    r.ax = ax;
    r.dx = dx;
    r.bx = bx;
    r.ds = 0x6000;
    r.si = 0;
    vpc::CallFar({q.es, q.bx}, r);
    return r;
  }
  // Writes the 16-byte move record byte by byte, low byte first; a plain struct would pad the
  // source offset from 6 to 8.
  static void Record(uint32_t len, uint16_t sh, uint32_t so, uint16_t dh, uint32_t d) {
    uint8_t* p = vpc::MemAt(0x6000, 0);
    auto put32 = [](uint8_t* at, uint32_t v) { for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i)); };
    put32(p, len);
    p[4] = static_cast<uint8_t>(sh);
    p[5] = static_cast<uint8_t>(sh >> 8);
    put32(p + 6, so);
    p[10] = static_cast<uint8_t>(dh);
    p[11] = static_cast<uint8_t>(dh >> 8);
    put32(p + 12, d);
  }
};

TEST_F(XmsTest, PresenceFollowsTheProfile) {
  for (bool driver : {true, false}) {
    vpc::Profile p = TestProfile();
    p.xms_driver = driver;
    PowerOnWith(p);
    vpc::Regs r;
    r.ax = 0x4300;
    vpc::Int2F(r);
    EXPECT_EQ(r.al() == 0x80, driver);
  }
}

TEST_F(XmsTest, AllocationIsLimitedByFreeMemory) {
  vpc::Profile p = TestProfile();
  p.xms_kb = 300;
  PowerOnWith(p);
  EXPECT_EQ(Call(0x0800).dx, 300);
  const vpc::Regs a = Call(0x0900, 157);
  EXPECT_EQ(a.ax, 1);
  EXPECT_EQ(Call(0x0800).dx, 143);
  // 300 - 157 leaves 143, so 144 is one too many.
  const vpc::Regs b = Call(0x0900, 144);
  EXPECT_EQ(b.ax, 0);
  EXPECT_EQ(b.bl(), vpc::kXmsOutOfMemory);
  // With nothing left the free-memory query reports it as an error.
  const vpc::Regs rest = Call(0x0900, 143);
  EXPECT_EQ(rest.ax, 1);
  const vpc::Regs none = Call(0x0800);
  EXPECT_EQ(none.ax, 0);
  EXPECT_EQ(none.dx, 0);
  EXPECT_EQ(none.bl(), vpc::kXmsOutOfMemory);
  EXPECT_EQ(Call(0x0A00, rest.dx).ax, 1);
  EXPECT_EQ(Call(0x0800).bl(), 0);
  EXPECT_EQ(Call(0x0A00, a.dx).ax, 1);
  EXPECT_EQ(Call(0x0800).dx, 300);
  EXPECT_EQ(Call(0x0A00, a.dx).bl(), vpc::kXmsBadHandle);
}

TEST_F(XmsTest, MovesAreCheckedAsTheDriverChecksThem) {
  const uint16_t h = Call(0x0900, 1).dx;  // 1,024 bytes
  // Handle 0 makes the offset a segment:offset pair, here 5000:0000. The failing rows are an odd
  // length, ranges past byte 1,024 (1023 + 2 is 1025) and a handle that was not allocated.
  struct Case {
    uint32_t len;
    uint16_t sh;
    uint32_t so;
    uint16_t dh;
    uint32_t d;
    uint8_t error;
  } cases[] = {
      {1024, 0, 0x50000000, h, 0, 0},
      {1023, 0, 0x50000000, h, 0, vpc::kXmsBadLength},
      {1026, 0, 0x50000000, h, 0, vpc::kXmsBadDestOffset},
      {2, 0, 0x50000000, h, 1023, vpc::kXmsBadDestOffset},
      {2, h, 1024, 0, 0x50000000, vpc::kXmsBadSourceOffset},
      {2, 77, 0, 0, 0x50000000, vpc::kXmsBadSourceHandle},
      {2, 0, 0x50000000, 77, 0, vpc::kXmsBadDestHandle},
  };
  for (const Case& c : cases) {
    Record(c.len, c.sh, c.so, c.dh, c.d);
    const vpc::Regs r = Call(0x0B00);
    EXPECT_EQ(r.ax, c.error ? 0 : 1) << c.len << " " << c.d;
    if (c.error) {
      EXPECT_EQ(r.bl(), c.error);
    }
  }
}

TEST_F(XmsTest, ResizeKeepsDataAndAZeroSizedBlockGrows) {
  const uint16_t h = Call(0x0900, 0).dx;
  EXPECT_EQ(Call(0x0F00, h, 2).ax, 1);
  uint32_t size = 0;
  uint8_t* data = vpc::XmsBlockData(h, &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 2048u);
  data[2047] = 0x5A;
  EXPECT_EQ(Call(0x0F00, h, 3).ax, 1);
  // Asks for the pointer again, so the check holds even if growing moves the block.
  EXPECT_EQ(vpc::XmsBlockData(h)[2047], 0x5A);
}

TEST(MemoryTest, DosBlocksAreFirstFit) {
  vpc::ResetMemory();
  const uint16_t total = vpc::DosLargestFree();
  const uint16_t a = vpc::DosAlloc(0x1000);
  const uint16_t b = vpc::DosAlloc(0x100);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  // Sizes are in paragraphs, so segments add up directly and the blocks are adjacent.
  EXPECT_EQ(b, a + 0x1000);
  EXPECT_TRUE(vpc::DosFree(a));
  EXPECT_FALSE(vpc::DosFree(a));
  EXPECT_EQ(vpc::DosAlloc(0x800), a) << "the freed hole is reused first";
  // The second block and the reused hole are still taken, so the first total cannot fit.
  EXPECT_EQ(vpc::DosAlloc(total), 0) << "more than is free";
}

}  // namespace
