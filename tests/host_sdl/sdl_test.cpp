/*
 * Checks two sets of plain functions by table, without opening a window: the mapping from SDL
 * scancodes to PC key codes, and the arithmetic that places the picture and sizes the window. The
 * key tests work from both ends, known scancodes to their codes and every printable character back
 * to some scancode. The placement test compares whole rectangles, so position and size are both
 * held to the pixel.
 */
#include <gtest/gtest.h>

#include "host/sdl/keys.h"
#include "host/sdl/placement.h"
#include "vpc/keyboard.h"

namespace {

using host::sdl::PcKeyFor;
using host::sdl::Place;
using host::sdl::Rect;
using host::sdl::ViewSettings;

// A result of 0 means the PC keyboard has no such key, as for F13. Pause is compared with its own
// constant instead of a scan code.
TEST(SdlKeys, PhysicalKeysGiveTheirSet1Codes) {
  constexpr uint16_t E = vpc::kExtended;
  const struct {
    SDL_Scancode sc;
    uint16_t key;
  } cases[] = {
      {SDL_SCANCODE_ESCAPE, 0x01},  {SDL_SCANCODE_1, 0x02},         {SDL_SCANCODE_0, 0x0B},
      {SDL_SCANCODE_Q, 0x10},       {SDL_SCANCODE_A, 0x1E},         {SDL_SCANCODE_Z, 0x2C},
      {SDL_SCANCODE_M, 0x32},       {SDL_SCANCODE_RETURN, 0x1C},    {SDL_SCANCODE_F1, 0x3B},
      {SDL_SCANCODE_F10, 0x44},     {SDL_SCANCODE_F11, 0x57},       {SDL_SCANCODE_F12, 0x58},
      {SDL_SCANCODE_GRAVE, 0x29},   {SDL_SCANCODE_BACKSLASH, 0x2B}, {SDL_SCANCODE_SLASH, 0x35},
      // The ISO key beside left Shift.
      {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
      // Grey keys and the right-hand modifiers carry the E0 prefix, their
      // keypad twins do not.
      {SDL_SCANCODE_UP, E | 0x48},  {SDL_SCANCODE_KP_8, 0x48},      {SDL_SCANCODE_PAGEDOWN, E | 0x51},
      {SDL_SCANCODE_KP_3, 0x51},    {SDL_SCANCODE_DELETE, E | 0x53}, {SDL_SCANCODE_KP_PERIOD, 0x53},
      {SDL_SCANCODE_KP_ENTER, E | 0x1C}, {SDL_SCANCODE_KP_DIVIDE, E | 0x35}, {SDL_SCANCODE_KP_MULTIPLY, 0x37},
      {SDL_SCANCODE_RCTRL, E | 0x1D}, {SDL_SCANCODE_LCTRL, 0x1D},   {SDL_SCANCODE_RALT, E | 0x38},
      {SDL_SCANCODE_RSHIFT, 0x36},  {SDL_SCANCODE_LSHIFT, 0x2A},    {SDL_SCANCODE_PAUSE, vpc::kPauseKey},
      {SDL_SCANCODE_F13, 0},        {SDL_SCANCODE_UNKNOWN, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(PcKeyFor(c.sc), c.key) << "scancode " << static_cast<int>(c.sc);
}

// KeyForCharacter names the key for a character, and the search then looks for a scancode that
// maps to it: 'a' gives 0x1E, found at SDL_SCANCODE_A. Shift is not compared, because it is a key
// of its own on the host.
TEST(SdlKeys, EveryCharacterKeyOfTheBiosLayoutIsReachable) {
  // Each ASCII character the virtual BIOS types must come from some
  // physical key of the host.
  for (char c = 0x20; c < 0x7F; ++c) {
    uint16_t key;
    bool shift;
    ASSERT_TRUE(vpc::KeyForCharacter(c, &key, &shift)) << c;
    bool found = false;
    for (int sc = 0; sc < SDL_NUM_SCANCODES && !found; ++sc) found = PcKeyFor(static_cast<SDL_Scancode>(sc)) == key;
    EXPECT_TRUE(found) << c;
  }
}

TEST(SdlPlacement, AspectIntegerAndWindowSizes) {
  // The first flag stretches the frame to 4:3, the second allows only whole multiples of its width
  // and height.
  const ViewSettings fit{true, false};
  const ViewSettings plain{false, false};
  const ViewSettings whole{true, true};
  const ViewSettings whole_plain{false, true};
  // Spare room is split evenly. At 4:3 a height of 1080 allows 1440 of the 1920 columns, leaving
  // 240 on each side. Without aspect, 720 x 400 doubles to 1440 x 800, leaving 140 above and
  // below. Whole multiples may differ by axis: 320 x 200 at 5 x 6 is 1600 x 1200.
  const struct {
    const char* what;
    int src_w, src_h, out_w, out_h;
    ViewSettings view;
    Rect want;
  } cases[] = {
      {"text at 4:3 fills a 4:3 window", 720, 400, 1440, 1080, fit, {0, 0, 1440, 1080}},
      {"mode 13h at 4:3 likewise", 320, 200, 1440, 1080, fit, {0, 0, 1440, 1080}},
      {"a wide window: pillars", 720, 400, 1920, 1080, fit, {240, 0, 1440, 1080}},
      {"a tall window: bands", 320, 200, 800, 1000, fit, {0, 200, 800, 600}},
      {"without aspect: the frame's own shape", 720, 400, 1440, 1080, plain, {0, 140, 1440, 800}},
      {"integer, no aspect", 720, 400, 1600, 1000, whole_plain, {80, 100, 1440, 800}},
      {"integer 13h at 5 x 6 is exactly 4:3", 320, 200, 1700, 1300, whole, {50, 50, 1600, 1200}},
      {"integer text at 2 x 3", 720, 400, 1500, 1200, whole, {30, 0, 1440, 1200}},
      {"integer on a window too small: fit instead", 720, 400, 600, 450, whole, {0, 0, 600, 450}},
      {"HiDPI drawable: twice the points", 720, 400, 2880, 2160, fit, {0, 0, 2880, 2160}},
  };
  for (const auto& c : cases) {
    const Rect r = Place(c.src_w, c.src_h, c.out_w, c.out_h, c.view);
    EXPECT_EQ(r, c.want) << c.what << ": got " << r.x << "," << r.y << " " << r.w << "x" << r.h;
  }
  int w, h;
  // Twice the size would need 1440 x 1080, which is too high, so the window opens at one.
  host::sdl::InitialWindowSize(fit, 1920, 1080, &w, &h);  // 1728 x 972 of room
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 540);
  // The room is nine tenths of the screen, 3456 x 1944: three times 720 x 540 fits, four times
  // would be 2160 high.
  host::sdl::InitialWindowSize(fit, 3840, 2160, &w, &h);
  EXPECT_EQ(w, 2160);
  EXPECT_EQ(h, 1620);
  host::sdl::InitialWindowSize(plain, 800, 600, &w, &h);  // 720 x 540 of room
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 400);
  // The room is 576 x 432, less than a single 720 x 540, so the whole-multiple rule gives way and
  // the window fills the room.
  host::sdl::InitialWindowSize(fit, 640, 480, &w, &h);  // smaller than one: fit
  EXPECT_EQ(w, 576);
  EXPECT_EQ(h, 432);
}

}  // namespace
