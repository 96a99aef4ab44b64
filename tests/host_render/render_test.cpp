// The screen as the front-ends see it: what changed, the text cells, the cursor and the pointer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "host/render.h"
#include "vpc/clock.h"
#include "vpc/interrupts.h"
#include "vpc/machine.h"
#include "vpc/memory.h"
#include "vpc/mouse.h"
#include "vpc/ports.h"
#include "vpc/vga.h"

namespace {

// Drives the emulated VGA through video memory, ports and BIOS calls, then checks what the host
// side reports: whether the picture changed, the text cells, the cursor and the rendered pixels.
// Each test begins on a freshly powered-on machine in text mode 3 and moves virtual time on
// itself, so blink phases come out the same on each run. A ScreenWatch compares with its own
// previous look, so tests first call Changed() once to take the starting picture and only then
// make the change they are about.
class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    vpc::PowerOn(vpc::Profile{});
    vpc::BiosSetMode(3);
  }
  // Function 0 resets the driver, which leaves the pointer hidden, so function 1 must follow it.
  // Coordinates are the driver's: 8 units a text column or row, and two units a pixel across in
  // mode 13h.
  static void ShowPointer(int x, int y) {
    vpc::Regs r;
    r.ax = 0x0000;
    vpc::Int33(r);
    r.ax = 0x0001;
    vpc::Int33(r);
    vpc::MouseMoveTo(x, y);
    vpc::Advance(vpc::kNsPerMs);
  }
  static void Frames(int n) { vpc::Advance(n * vpc::kFrameNs); }
};

TEST_F(Screen, WatchSeesWhatIsShownAndNothingElse) {
  struct Case {
    const char* what;
    std::function<void()> change;
    bool shown;
  };
  const Case cases[] = {
      {"a character on the page", [] { *vpc::MemAt(0xB8000 + 2 * (24 * 80 + 79)) = 'x'; }, true},
      {"an attribute on the page", [] { *vpc::MemAt(0xB8001) = 0x1F; }, true},
      {"the row below the page, reached by the row scan", [] { *vpc::MemAt(0xB8000 + 2 * 25 * 80) = 'x'; }, true},
      {"memory two rows below the page", [] { *vpc::MemAt(0xB8000 + 2 * 27 * 80) = 'x'; }, false},
      {"a DAC entry", [] { vpc::outp(0x3C8, 7); vpc::outp(0x3C9, 1); vpc::outp(0x3C9, 2); vpc::outp(0x3C9, 3); }, true},
      {"the display start", [] { vpc::outp(0x3D4, 0x0C); vpc::outp(0x3D5, 0x01); }, true},
      {"the cursor position", [] { vpc::BiosSetCursorPos(5, 5); }, true},
      {"the glyph of a character", [] {
         vpc::Regs r;
         uint8_t glyph[16] = {0xFF};
         // Int 10h takes the font as a segment and offset, so the glyph must lie in the machine's
         // memory, not in a local array. No 'A' is written to the page here, yet the changed font
         // has to count.
         std::memcpy(vpc::MemAt(0x5000, 0), glyph, 16);
         r.ax = 0x1110, r.bx = 0x1000, r.cx = 1, r.dx = 'A', r.es = 0x5000, r.bp = 0;
         vpc::Int10(r);
       }, true},
      {"the mouse pointer", [] { ShowPointer(100, 40); }, true},
      {"a timer tick", [] { vpc::Advance(30 * vpc::kNsPerMs); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a new machine, since the one before may have left its palette, display start
    // or pointer behind.
    SetUp();
    vpc::BiosSetCursorShape(0x20, 0);  // cursor off: no blink phase
    host::ScreenWatch watch;
    EXPECT_TRUE(watch.Changed());  // the first look always counts
    EXPECT_FALSE(watch.Changed());
    c.change();
    EXPECT_EQ(watch.Changed(), c.shown);
    EXPECT_FALSE(watch.Changed());
  }
}

TEST_F(Screen, BlinkPhasesCountOnlyWhenSomethingBlinks) {
  vpc::BiosSetCursorShape(0x20, 0);
  host::ScreenWatch watch;
  watch.Changed();
  int changes = 0;
  for (int i = 0; i < 64; ++i) {
    Frames(1);
    changes += watch.Changed();
  }
  EXPECT_EQ(changes, 0);
  *vpc::MemAt(0xB8001) = 0x87;  // a blinking character
  // Takes in the attribute write itself, so that the loop counts the blink's flips alone.
  watch.Changed();
  for (int i = 0; i < 64; ++i) {
    Frames(1);
    changes += watch.Changed();
  }
  // 64 frames are two periods of 32 with two flips each. The count was still 0 from the first
  // loop.
  EXPECT_EQ(changes, 4);  // 32-frame period
  *vpc::MemAt(0xB8001) = 0x07;
  vpc::BiosSetCursorShape(14, 15);
  watch.Changed();
  changes = 0;
  for (int i = 0; i < 64; ++i) {
    Frames(1);
    changes += watch.Changed();
  }
  // Four periods of 16 frames, two flips each; the character no longer blinks, so these are the
  // cursor's.
  EXPECT_EQ(changes, 8);  // 16-frame period
}

TEST_F(Screen, WatchInMode13SeesPixels) {
  vpc::BiosSetMode(0x13);
  host::ScreenWatch watch;
  watch.Changed();
  *vpc::MemAt(0xA0000 + 320 * 199 + 319) = 5;
  // Offset 320 * 199 + 319 = 63999 is the last of the 64000 bytes shown, so this checks the very
  // end of the watched range.
  EXPECT_TRUE(watch.Changed());
  *vpc::MemAt(0xA0000 + 64000) = 5;  // beyond the picture
  EXPECT_FALSE(watch.Changed());
}

TEST_F(Screen, CellsCarryColoursBlinkAndThePointer) {
  vpc::outp(0x3C8, 1);  // colour 1 (blue) made pure green in the DAC
  for (int v : {0, 63, 0}) vpc::outp(0x3C9, static_cast<uint8_t>(v));
  auto put = [](int col, int row, uint8_t ch, uint8_t attr) {
    *vpc::MemAt(0xB8000 + 2 * (row * 80 + col)) = ch;
    *vpc::MemAt(0xB8001 + 2 * (row * 80 + col)) = attr;
  };
  put(0, 0, 0xDB, 0x1E);  // yellow on blue
  put(1, 0, 'B', 0x9F);   // blinking white on blue
  put(12, 5, 'P', 0x07);  // under the pointer
  ShowPointer(12 * 8, 5 * 8);
  std::vector<host::TextCell> cells;
  host::ShownTextCells(cells);
  ASSERT_EQ(cells.size(), 80u * 25u);
  EXPECT_EQ(cells[0], (host::TextCell{0xDB, 0xFFFF55, 0x00FF00}));
  // With blinking on, bit 7 of 9Fh is no part of the background, which is colour 1 and not 9.
  EXPECT_EQ(cells[1], (host::TextCell{'B', 0xFFFFFF, 0x00FF00}));
  EXPECT_EQ(cells[5 * 80 + 12], (host::TextCell{'P', 0x000000, 0xAAAAAA}));  // 07h ^ 77h = 70h
  Frames(16);  // the blink's off phase
  host::ShownTextCells(cells);
  EXPECT_EQ(cells[1].ch, ' ');
  EXPECT_EQ(cells[1].bg, 0x00FF00u);
}

TEST_F(Screen, CursorOnlyWhereThePageShowsIt) {
  int col = -1, row = -1;
  // The BIOS call takes row then column, while ShownCursor gives back column then row.
  vpc::BiosSetCursorPos(3, 7);
  ASSERT_TRUE(host::ShownCursor(&col, &row));
  EXPECT_EQ(col, 7);
  EXPECT_EQ(row, 3);
  vpc::outp(0x3D4, 0x0C);  // display start one row on
  vpc::outp(0x3D5, 0x00);
  vpc::outp(0x3D4, 0x0D);
  vpc::outp(0x3D5, 80);
  ASSERT_TRUE(host::ShownCursor(&col, &row));
  EXPECT_EQ(row, 2);
  vpc::BiosSetCursorPos(0, 7);  // scrolled off the top
  EXPECT_FALSE(host::ShownCursor(&col, &row));
  // Back on a visible row first, so that only the cursor shape can make the next answer false.
  vpc::BiosSetCursorPos(10, 7);
  vpc::BiosSetCursorShape(0x20, 0);
  EXPECT_FALSE(host::ShownCursor(&col, &row));
}

TEST_F(Screen, Mode13ShowsTheGraphicsPointer) {
  vpc::BiosSetMode(0x13);
  ShowPointer(200, 50);  // driver x counts two a pixel
  host::Frame f;
  host::RenderFrame(f);
  ASSERT_EQ(f.width, 320);
  EXPECT_EQ(f.pixels[50 * 320 + 100], 0x000000u);       // outline at the hot spot
  EXPECT_EQ(f.pixels[55 * 320 + 102], 0xFFFFFFu);       // inside the arrow
  EXPECT_EQ(f.pixels[50 * 320 + 110], 0x000000u);       // background (colour 0)
  vpc::Regs r;
  r.ax = 0x0002;  // hide
  vpc::Int33(r);
  *vpc::MemAt(0xA0000 + 50 * 320 + 100) = 15;  // white under the hot spot's outline
  // A pointer still drawn would leave its black outline here instead of the white pixel.
  host::RenderFrame(f);
  EXPECT_EQ(f.pixels[50 * 320 + 100], 0xFFFFFFu);
}

// The unchained 320x240 mode as the picture code sets it up.
void SetPlanar() {
  vpc::BiosSetMode(0x13);
  vpc::outpw(0x3C4, 0x0604);
  vpc::outp(0x3C2, 0xE3);
  // The low byte is the CRTC register, the high byte its value. 4013h sets the line offset to 64
  // words, which is 128 bytes a plane or 512 pixels.
  const uint16_t pairs[] = {0x0D06, 0x3E07, 0x4109, 0xEA10, 0xAC11, 0xDF12, 0x0014, 0xE715, 0x0616, 0xE317, 0x4013};
  for (uint16_t p : pairs) vpc::outpw(0x3D4, p);
}

void GreyRamp() {
  // The DAC moves to the next entry after three components, so one index write serves all 256.
  vpc::outp(0x3C8, 0);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) vpc::outp(0x3C9, static_cast<uint8_t>(i / 4));
}

uint32_t Grey(int i) {
  // Widens the DAC's six bits to eight by repeating the top two: entry 100 holds 25, which gives
  // 100 | 1 = 101.
  const uint32_t v = static_cast<uint32_t>(((i / 4) << 2) | ((i / 4) >> 4));
  return v << 16 | v << 8 | v;
}

TEST_F(Screen, PlanarModeShows240RowsOf320From512PixelLines) {
  SetPlanar();
  GreyRamp();
  for (int y = 0; y < 250; ++y) {
    for (int x = 0; x < 512; ++x) {
      // Opens only the plane that holds this pixel: x = 5 is plane 1, byte 1 of the line.
      vpc::outpw(0x3C4, static_cast<uint16_t>((1 << (x & 3)) << 8 | 2));
      vpc::VideoWrite(static_cast<uint16_t>(128 * y + x / 4), static_cast<uint8_t>(x + 3 * y));
    }
  }
  EXPECT_FALSE(host::ShowsText());
  host::Frame f;
  for (int start_row : {0, 10}) {
    SCOPED_TRACE(start_row);
    // The start counts bytes in a plane: row 10 is 1280 = 0500h, high byte first. The last row
    // shown is then 249, which is why 250 rows are filled.
    vpc::outpw(0x3D4, static_cast<uint16_t>(((128 * start_row) >> 8) << 8 | 0x0C));
    vpc::outpw(0x3D4, static_cast<uint16_t>(((128 * start_row) & 0xFF) << 8 | 0x0D));
    host::RenderFrame(f);
    ASSERT_EQ(f.width, 320);
    ASSERT_EQ(f.height, 240);
    for (int y : {0, 1, 239}) {
      for (int x : {0, 1, 2, 3, 4, 319}) {
        EXPECT_EQ(f.pixels[static_cast<size_t>(y) * 320 + x], Grey((x + 3 * (y + start_row)) & 0xFF)) << x << "," << y;
      }
    }
  }
  int w = 0, h = 0;
  EXPECT_TRUE(host::ShownSize(&w, &h));
  EXPECT_EQ(w * 1000 + h, 320240);
}

TEST_F(Screen, VesaModeShows640x480AcrossItsBanks) {
  vpc::Regs r;
  r.ax = 0x4F02, r.bx = 0x101;
  vpc::Int10(r);
  ASSERT_EQ(r.ax, 0x004F);
  GreyRamp();
  for (uint16_t bank = 0; bank < 5; ++bank) {
    r.ax = 0x4F05, r.bx = 0, r.dx = bank;
    vpc::Int10(r);
    for (uint32_t off = 0; off < 0x10000; ++off) {
      const uint32_t at = bank * 0x10000u + off;
      // 307200 pixels fill four banks and part of the fifth, so the rest of the last bank is left
      // alone.
      if (at < 640 * 480) vpc::VideoWrite(static_cast<uint16_t>(off), static_cast<uint8_t>(at / 640 + at % 640));
    }
  }
  host::Frame f;
  host::RenderFrame(f);
  ASSERT_EQ(f.width, 640);
  ASSERT_EQ(f.height, 480);
  // The second bank begins at pixel 65536, which is row 102, x 256, so these samples lie on both
  // sides of the seam.
  for (int y : {0, 102, 103, 479})
    for (int x : {0, 255, 256, 639}) EXPECT_EQ(f.pixels[static_cast<size_t>(y) * 640 + x], Grey((x + y) & 0xFF)) << x << "," << y;
}

TEST_F(Screen, WatchSeesPlanesAndVesaMemory) {
  SetPlanar();
  host::ScreenWatch watch;
  watch.Changed();
  vpc::outpw(0x3C4, 0x0402);
  // With the mask at plane 2 alone, this is pixel 7 * 4 + 2 = 30 of row 200.
  vpc::VideoWrite(128 * 200 + 7, 5);
  EXPECT_TRUE(watch.Changed());
  EXPECT_FALSE(watch.Changed());
  vpc::Regs r;
  r.ax = 0x4F02, r.bx = 0x101;
  vpc::Int10(r);
  EXPECT_TRUE(watch.Changed());
  r.ax = 0x4F05, r.bx = 0, r.dx = 4;
  vpc::Int10(r);
  EXPECT_FALSE(watch.Changed()) << "moving the window shows nothing new";
  // In bank 4 this is pixel 262244, row 409, x 484, so it is on the screen.
  vpc::VideoWrite(100, 9);
  EXPECT_TRUE(watch.Changed());
}

}  // namespace
