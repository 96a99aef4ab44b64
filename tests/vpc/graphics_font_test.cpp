// The video BIOS's 8x8 character set in mode 13h: where it is found, and
// characters written through the BIOS in a colour.
#include <gtest/gtest.h>

#include "support/machine_fixture.h"
#include "vpc/interrupts.h"
#include "vpc/memory.h"
#include "vpc/vga.h"

namespace {

using testing_support::MachineTest;

// Asks the BIOS for its character tables through interrupt 10h, compares the answers with the
// interrupt vectors and the bytes in memory, then has it draw two characters and reads the pixels
// back. Both tests set mode 13h first, since the character height and pixel layout they check
// belong to that mode. The drawing test takes its expected pixels from the table behind vector
// 43h.
class GraphicsFont : public MachineTest {};

vpc::Regs Call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  vpc::Regs r;
  r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx;
  vpc::Int10(r);
  return r;
}

TEST_F(GraphicsFont, TheFontIsAtItsAddressesAndBehindItsVectors) {
  vpc::BiosSetMode(0x13);
  const vpc::Regs low = Call(0x1130, 0x0300);
  EXPECT_EQ(low.es, 0xF000);
  EXPECT_EQ(low.bp, 0xFA6E);
  EXPECT_EQ(low.cx, 8) << "bytes a character in mode 13h";
  const vpc::Regs high = Call(0x1130, 0x0400);
  const vpc::FarPtr vector = vpc::GetIntVec(0x1F);
  EXPECT_EQ(high.es, vector.seg);
  EXPECT_EQ(high.bp, vector.off);
  // 'A' has lit pixels, the space none; the upper half continues the set.
  int lit = 0;
  // Eight bytes a character, one for each row: 'A' (65) starts 520 bytes in, at F000:FC76.
  for (int r = 0; r < 8; ++r) lit += vpc::PeekB(0xF000, uint16_t(0xFA6E + 'A' * 8 + r)) != 0;
  EXPECT_GT(lit, 4);
  for (int r = 0; r < 8; ++r) EXPECT_EQ(vpc::PeekB(0xF000, uint16_t(0xFA6E + ' ' * 8 + r)), 0);
  // Vector 1Fh points at character 128 and vector 43h at character 0, so DBh lies 728 bytes into
  // one table and 1752 into the other.
  const vpc::FarPtr all = vpc::GetIntVec(0x43);
  for (int r = 0; r < 8; ++r)
    EXPECT_EQ(vpc::PeekB(vector.seg, uint16_t(vector.off + (0xDB - 128) * 8 + r)),
              vpc::PeekB(all.seg, uint16_t(all.off + 0xDB * 8 + r)));
}

TEST_F(GraphicsFont, TeletypeDrawsTheGlyphInTheColourAndMovesOn) {
  vpc::BiosSetMode(0x13);
  // Colour 5 is neither the text colour 31 nor the background 0, so a pixel left undrawn fails the
  // check below.
  std::fill_n(vpc::MemAt(0xA000, 0), 64000, uint8_t(5));
  vpc::BiosSetCursorPos(1, 2);  // pixel (16, 8)
  Call(0x0E00 | 'H', 31);
  Call(0x0E00 | 'i', 31);
  const vpc::FarPtr font = vpc::GetIntVec(0x43);
  for (int c = 0; c < 2; ++c) {
    const uint8_t ch = c == 0 ? 'H' : 'i';
    for (int y = 0; y < 8; ++y) {
      const uint8_t bits = vpc::PeekB(font.seg, uint16_t(font.off + ch * 8 + y));
      for (int x = 0; x < 8; ++x)
        EXPECT_EQ(*vpc::MemAt(0xA000, uint16_t((8 + y) * 320 + 16 + 8 * c + x)), (bits & (0x80 >> x)) ? 31 : 0)
            << ch << " " << x << "," << y;
    }
  }
  EXPECT_EQ(*vpc::MemAt(0xA000, uint16_t(8 * 320 + 32)), 5) << "the next cell is untouched";
  EXPECT_EQ(vpc::PeekB(0x40, 0x50), 4) << "the cursor moved on two columns";
}

}  // namespace
