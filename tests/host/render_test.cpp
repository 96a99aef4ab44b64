// The shared renderer: what a text page looks like on the VGA.
#include <gtest/gtest.h>

#include "host/render.h"
#include "support/machine_fixture.h"
#include "vpc/memory.h"
#include "vpc/ports.h"
#include "vpc/vga.h"

namespace {

using testing_support::MachineTest;

class RenderTest : public MachineTest {
 protected:
  // A font of our own in block 0: every glyph has its top scan line lit in
  // the last column only and scan line 5 lit fully.
  void SetUp() override {
    MachineTest::SetUp();
    for (int ch = 0; ch < 256; ++ch) {
      uint8_t glyph[16] = {};
      glyph[0] = 0x01;
      glyph[5] = 0xFF;
      for (int row = 0; row < 16; ++row) vpc::PokeB(0x5000, static_cast<uint16_t>(ch * 16 + row), glyph[row]);
    }
    vpc::Regs r;
    r.ax = 0x1110;
    r.bx = 0x1000;
    r.cx = 256;
    r.es = 0x5000;
    vpc::Int10(r);
    vpc::BiosSetCursorShape(0x20, 0);
  }
  static void Cell(int row, int col, uint8_t ch, uint8_t attr) {
    vpc::PokeB(0xB800, static_cast<uint16_t>((row * 80 + col) * 2), ch);
    vpc::PokeB(0xB800, static_cast<uint16_t>((row * 80 + col) * 2 + 1), attr);
  }
  static uint32_t Pixel(const host::Frame& f, int x, int y) { return f.pixels[static_cast<size_t>(y) * f.width + x]; }
  static constexpr uint32_t kWhite = 0xFFFFFF, kGrey = 0xAAAAAA, kBlack = 0, kBlue = 0x0000AA;
};

TEST_F(RenderTest, NinthColumnRepeatsTheEighthOnlyForLineCharacters) {
  struct Case {
    uint8_t ch;
    bool ninth_lit;
  } cases[] = {{0xC4, true}, {0xDF, true}, {0xC0, true}, {0xBF, false}, {0xE0, false}, {'A', false}};
  for (const Case& c : cases) {
    Cell(0, 0, c.ch, 0x0F);
    host::Frame f;
    host::RenderFrame(f);
    ASSERT_EQ(f.width, 720);
    EXPECT_EQ(Pixel(f, 7, 0), kWhite) << std::hex << int(c.ch);
    EXPECT_EQ(Pixel(f, 8, 0), c.ninth_lit ? kWhite : kBlack) << std::hex << int(c.ch);
  }
}

TEST_F(RenderTest, DisplayStartAndPresetRowScanMoveThePicture) {
  Cell(30, 0, 'x', 0x1F);  // row 30 of the page, white on blue
  vpc::outpw(0x3D4, 0x0C | ((30 * 80) & 0xFF00));
  vpc::outpw(0x3D4, 0x0D | (((30 * 80) & 0xFF) << 8));
  vpc::outpw(0x3D4, 0x08 | (3 << 8));
  host::Frame f;
  host::RenderFrame(f);
  // Scan line 5 of the glyph is shown on screen line 5 - 3 = 2.
  EXPECT_EQ(Pixel(f, 0, 2), kWhite);
  EXPECT_EQ(Pixel(f, 0, 3), kBlue);
  EXPECT_EQ(host::VisibleTextRows()[0].substr(0, 1), "x");
}

TEST_F(RenderTest, VisibleTextWrapsAtTheEndOfThePage) {
  // Display start 64 cells before the end of the 32 KB page: row 0 wraps
  // to the page's first cell.
  constexpr uint16_t kStart = 0x4000 - 64;
  vpc::PokeB(0xB800, 0x7FFE, 'a');
  vpc::PokeB(0xB800, 0, 'b');
  vpc::PokeB(0xB800, 2 * 16, 'c');  // row 1 starts 16 cells in
  vpc::outpw(0x3D4, 0x0C | (kStart & 0xFF00));
  vpc::outpw(0x3D4, 0x0D | ((kStart & 0xFF) << 8));
  const std::string codes = host::VisibleTextCodes();
  ASSERT_EQ(codes.size(), 25u * 80);
  EXPECT_EQ(codes[63], 'a');
  EXPECT_EQ(codes[64], 'b');
  EXPECT_EQ(codes[80], 'c');
  EXPECT_EQ(host::VisibleTextRows()[0].substr(63, 2), "ab");
}

TEST_F(RenderTest, BlinkHidesTheCharacterAndLimitsTheBackground) {
  Cell(0, 0, 'A', 0xCF);  // blinking white on red (bright red when blink is off)
  host::Frame f;
  host::RenderFrame(f);
  EXPECT_EQ(Pixel(f, 0, 1), 0xAA0000u) << "background limited to eight colours";
  bool hidden = false;
  for (int i = 0; i < 40 && !hidden; ++i) {
    while (!(vpc::inp(0x3DA) & 8)) {
    }
    while (vpc::inp(0x3DA) & 8) {
    }
    host::RenderFrame(f);
    hidden = Pixel(f, 0, 5) != kWhite;
  }
  EXPECT_TRUE(hidden) << "the character blinks off within 32 frames";
}

TEST_F(RenderTest, CursorCoversItsScanLines) {
  Cell(2, 3, ' ', 0x07);
  vpc::BiosSetCursorPos(2, 3);
  vpc::BiosSetCursorShape(13, 14);
  host::Frame f;
  host::RenderFrame(f);
  const int x = 3 * 9, y = 2 * 16;
  EXPECT_EQ(Pixel(f, x, y + 13), kGrey);
  EXPECT_EQ(Pixel(f, x, y + 14), kGrey);
  EXPECT_EQ(Pixel(f, x, y + 12), kBlack);
}

TEST_F(RenderTest, TextRowsAreUtf8OfTheGlyphs) {
  const char* text = "\xC9\xCD\xBB \x03\x7F\xE1";
  for (int i = 0; text[i]; ++i) Cell(24, i, static_cast<uint8_t>(text[i]), 7);
  EXPECT_EQ(host::VisibleTextRows()[24].substr(0, 18), "╔═╗ ♥⌂ß");
  EXPECT_EQ(host::VisibleCellRows()[24].substr(0, 9), "C907 CD07");
}

}  // namespace
