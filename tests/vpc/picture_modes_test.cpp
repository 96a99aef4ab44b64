// The VGA's picture modes: the unchained 256-colour mode, the VESA BIOS
// and its mode 101h, and the frame timing of 480-line modes.
#include <gtest/gtest.h>

#include <string>

#include "support/machine_fixture.h"
#include "vpc/clock.h"
#include "vpc/interrupts.h"
#include "vpc/memory.h"
#include "vpc/ports.h"
#include "vpc/vga.h"

namespace {

using testing_support::MachineTest;
using testing_support::TestProfile;

// Drives the video BIOS and the VGA's registers as a program would, then checks what the CPU's
// window shows against the card's own state. The VESA calls go through one helper that points
// ES:DI at a fixed block, so an information call writes over the answer of the one before. Frame
// rates are measured by running the clock and counting frames, which makes them depend on the mode
// set last.
constexpr uint16_t kBlock = 0x5000;  // ES of the information blocks

vpc::Regs Vesa(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  vpc::Regs r;
  r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx, r.es = kBlock, r.di = 0;
  vpc::Int10(r);
  return r;
}

// Counted over two seconds once the retrace the old timing scheduled is past.
double RetracesPerSecond() {
  vpc::Advance(vpc::kNsPerSecond / 10);
  const uint64_t f0 = vpc::Vga().frames;
  // Two seconds give steps of half a frame a second: 59.94 Hz counts 119 or 120 frames, so 59.5 or
  // 60, well within the tolerance of 1.
  vpc::Advance(2 * vpc::kNsPerSecond);
  return static_cast<double>(vpc::Vga().frames - f0) / 2;
}

class PictureModes : public MachineTest {};

TEST_F(PictureModes, VesaInformationListsMode101) {
  const vpc::Regs r = Vesa(0x4F00);
  ASSERT_EQ(r.ax, 0x004F);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(vpc::MemAt(kBlock, 0)), 4), "VESA");
  EXPECT_GE(vpc::PeekW(kBlock, 4), 0x0102);
  uint16_t off = vpc::PeekW(kBlock, 14);
  const uint16_t seg = vpc::PeekW(kBlock, 16);
  std::vector<uint16_t> modes;
  // The list ends at FFFFh; the limit of 100 entries makes a list without its end mark fail the
  // comparison instead of running on.
  for (uint16_t m; (m = vpc::PeekW(seg, off)) != 0xFFFF && modes.size() < 100; off = static_cast<uint16_t>(off + 2)) {
    modes.push_back(m);
  }
  EXPECT_EQ(modes, std::vector<uint16_t>{0x101});
  // The block gives memory in units of 64 KB, the constant in bytes, so both sides are brought to
  // KB.
  EXPECT_EQ(vpc::PeekW(kBlock, 18) * 64u, vpc::kVesaMemory / 1024);
  const vpc::Regs info = Vesa(0x4F01, 0, 0x101);
  ASSERT_EQ(info.ax, 0x004F);
  EXPECT_EQ(vpc::PeekW(kBlock, 4), 64);       // granularity, KB
  EXPECT_EQ(vpc::PeekW(kBlock, 8), 0xA000);   // window A
  EXPECT_EQ(vpc::PeekW(kBlock, 16), 640);     // bytes a line
  EXPECT_EQ(vpc::PeekB(kBlock, 25), 8);       // bits a pixel
}

TEST_F(PictureModes, PlainVgaHasNoVesaBios) {
  vpc::Profile p = TestProfile();
  p.vesa = false;
  PowerOnWith(p);
  for (uint16_t ax : {0x4F00, 0x4F02, 0x4F05}) {
    const vpc::Regs r = Vesa(ax, 0x101);
    EXPECT_EQ(r.ax, ax) << "a plain VGA returns AX as it was";
  }
  EXPECT_EQ(vpc::Vga().vesa_mode, 0);
  EXPECT_EQ(vpc::PeekB(0x40, 0x49), 3);
}

TEST_F(PictureModes, Mode101WritesThroughItsWindow) {
  ASSERT_EQ(Vesa(0x4F02, 0x101).ax, 0x004F);
  EXPECT_EQ(vpc::Vga().vesa_mode, 0x101);
  EXPECT_NE(vpc::PeekB(0x40, 0x49), 3) << "the exit path must see a graphics mode";
  EXPECT_EQ(Vesa(0x4F03).bx, 0x101);
  struct Case {
    // In 64 KB steps. The 640x480 picture takes 307200 bytes and ends inside position 4; 7 is the
    // last position accepted.
    uint16_t position;
    bool ok;
  } cases[] = {{0, true}, {4, true}, {7, true}, {8, false}, {0xFFFF, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    // A refused move must leave the window where it was: after 7 is accepted, 8 and FFFFh both
    // still find 7, and the byte 47h goes to offset 71234h.
    const uint16_t before = vpc::Vga().vesa_window;
    EXPECT_EQ(Vesa(0x4F05, 0, 0, c.position).ax, c.ok ? 0x004F : 0x014F);
    const uint16_t now = c.ok ? c.position : before;
    EXPECT_EQ(Vesa(0x4F05, 0x0100).dx, now);
    vpc::VideoWrite(0x1234, static_cast<uint8_t>(0x40 + now));
    EXPECT_EQ(vpc::Vga().vesa_memory[now * 0x10000u + 0x1234], 0x40 + now);
    EXPECT_EQ(vpc::LinearWindow(), &vpc::Vga().vesa_memory[now * 0x10000u]);
    EXPECT_EQ(vpc::VideoRead(0x1234), 0x40 + now);
  }
  EXPECT_EQ(Vesa(0x4F05, 0x0001, 0, 0).ax, 0x014F) << "no window B";
  // The refusal must also leave mode 101h running, as the retrace count that follows expects its
  // timing.
  EXPECT_EQ(Vesa(0x4F02, 0x103).ax, 0x014F) << "an unlisted mode";
  // 480 lines: 60 retraces a second.
  EXPECT_NEAR(RetracesPerSecond(), 59.94, 1.0);
  // Back to the BIOS's text mode: the VESA mode is gone, 70 a second again.
  vpc::BiosSetMode(3);
  EXPECT_EQ(vpc::Vga().vesa_mode, 0);
  EXPECT_NEAR(RetracesPerSecond(), 70.09, 1.0);
}

TEST_F(PictureModes, Mode101ClearsItsMemoryUnlessAsked) {
  ASSERT_EQ(Vesa(0x4F02, 0x101).ax, 0x004F);
  vpc::VideoWrite(10, 7);
  // Bit 15 of the mode number asks the BIOS to keep the memory, so the 7 survives here and is
  // cleared by the plain 101h after it.
  ASSERT_EQ(Vesa(0x4F02, 0x8101).ax, 0x004F);
  EXPECT_EQ(vpc::VideoRead(10), 7);
  ASSERT_EQ(Vesa(0x4F02, 0x101).ax, 0x004F);
  EXPECT_EQ(vpc::VideoRead(10), 0);
}

TEST_F(PictureModes, UnchainedWritesGoToTheMaskedPlanes) {
  vpc::BiosSetMode(0x13);
  EXPECT_FALSE(vpc::VgaUnchained());
  vpc::VideoWrite(100, 9);
  EXPECT_EQ(*vpc::MemAt(0xA000, 100), 9) << "chained: conventional memory";
  // A word written to 3C4h puts its low byte in the index and its high byte in the data register:
  // index 4, value 06h, with the chain-4 bit (08h) clear.
  vpc::outpw(0x3C4, 0x0604);  // chain-4 off
  ASSERT_TRUE(vpc::VgaUnchained());
  EXPECT_EQ(vpc::LinearWindow(), nullptr);
  vpc::outpw(0x3C4, 0x0502);  // map mask: planes 0 and 2
  vpc::VideoWrite(100, 0x33);
  const auto& planes = vpc::Vga().planes;
  EXPECT_EQ(planes[0 * vpc::kPlaneSize + 100], 0x33);
  EXPECT_EQ(planes[1 * vpc::kPlaneSize + 100], 0);
  EXPECT_EQ(planes[2 * vpc::kPlaneSize + 100], 0x33);
  EXPECT_EQ(planes[3 * vpc::kPlaneSize + 100], 0);
  EXPECT_EQ(*vpc::MemAt(0xA000, 100), 9) << "conventional memory untouched";
  vpc::outpw(0x3CE, 0x0204);  // read map: plane 2
  EXPECT_EQ(vpc::VideoRead(100), 0x33);
  vpc::outpw(0x3CE, 0x0104);
  EXPECT_EQ(vpc::VideoRead(100), 0);
  vpc::outpw(0x3C4, 0x0802);
  // Only 16 of the 256 bytes fit between FFF0h and FFFFh. The map mask just set selects plane 3
  // alone, so plane 2 keeps its 0 at the same offset.
  vpc::VideoFill(0xFFF0, 0x77, 0x100);  // stops at the end of the window
  EXPECT_EQ(planes[3 * vpc::kPlaneSize + 0xFFFF], 0x77);
  EXPECT_EQ(planes[2 * vpc::kPlaneSize + 0xFFFF], 0);
}

}  // namespace
