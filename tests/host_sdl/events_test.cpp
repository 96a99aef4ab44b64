// The window's input path: SDL events as the front-end receives them, into
// the virtual keyboard, key buffer and mouse driver. Runs on SDL's
// off-screen video driver, so no display is needed.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "host/host.h"
#include "vpc/clock.h"
#include "vpc/interrupts.h"
#include "vpc/keyboard.h"
#include "vpc/machine.h"
#include "vpc/interrupts.h"
#include "vpc/memory.h"
#include "vpc/mouse.h"
#include "vpc/vga.h"

namespace {

// Each test gets a freshly opened host and a machine powered on with it. Tests push SDL events,
// let virtual time run with Frames, then look at what the BIOS buffer, the mouse driver or the
// window shows.
class SdlEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The environment has to be complete before the host is made and opened, so derived fixtures
    // change it through this hook and not after SetUp.
    SetUpEnvironment();
    host_ = host::MakeSdlHost();
    ASSERT_NE(host_, nullptr);
    profile_.fm = false;
    profile_.sound_blaster = false;
    profile_.program_name = "C:\\EVENTS.EXE";
    if (!host_->Open(profile_)) GTEST_SKIP() << "no off-screen SDL video here";
    vpc::PowerOn(profile_, host_.get());
    Frames(2);
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early, so host_ may still be null here.
    if (host_) host_->Close(0);
    unsetenv("ZTG_MOUSE_CAPTURE");
  }
  // The old pointer that follows the host's, unless a test asks otherwise.
  virtual void SetUpEnvironment() { setenv("ZTG_MOUSE_CAPTURE", "0", 1); }
  // Pushed events take effect only while virtual time advances, so a test calls this between
  // pushing and checking. An exception the host throws on the way, such as HostQuit, comes out of
  // here.
  static void Frames(int n) { vpc::Advance(n * vpc::kFrameNs); }

  // Queues one key event; SDL copies it, so the local may go. Pushing does not change SDL's own
  // keyboard state, so a hotkey's modifier has to travel in mod.
  static void Key(SDL_Scancode sc, SDL_Keycode sym, bool down, bool repeat = false, uint16_t mod = 0) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  }

  // Empties the BIOS key buffer, so a second call returns only what came since. Each word holds
  // the scan code in the high byte and the character in the low one: 0x1E61 is the A key with 'a'.
  static std::vector<uint16_t> Keys() {
    std::vector<uint16_t> keys;
    while (vpc::BiosKeyAvailable()) keys.push_back(vpc::BiosReadKey());
    return keys;
  }

  // The host does not hand out its window, so the low SDL ids are tried in turn. Null means none
  // was found, which callers assert against.
  static SDL_Window* Window() {
    for (Uint32 id = 1; id < 16; ++id) {
      if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
    }
    return nullptr;
  }

  vpc::Profile profile_;
  std::unique_ptr<host::Host> host_;
};

TEST_F(SdlEvents, KeysByScancodeWithoutTheHostsRepeat) {
  Key(SDL_SCANCODE_A, SDLK_a, true);
  Frames(3);
  Key(SDL_SCANCODE_A, SDLK_a, true, true);  // the host repeating: not a keystroke
  Key(SDL_SCANCODE_A, SDLK_a, true, true);
  Frames(3);
  Key(SDL_SCANCODE_A, SDLK_a, false);
  Key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true);
  Key(SDL_SCANCODE_UP, SDLK_UP, true);
  Frames(3);
  Key(SDL_SCANCODE_UP, SDLK_UP, false);
  Key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false);
  Key(SDL_SCANCODE_NONUSBACKSLASH, SDLK_LESS, true);
  Key(SDL_SCANCODE_NONUSBACKSLASH, SDLK_LESS, false);
  Frames(3);
  // One word per press despite the two repeats. The last, 0x565C, is a backslash although the
  // event's keysym says '<': the scancode decides, not the host's layout.
  EXPECT_EQ(Keys(), (std::vector<uint16_t>{0x1E61, 0x4800, 0x565C}));
}

TEST_F(SdlEvents, HeldKeysRepeatAtTheKeyboardsOwnRate) {
  Key(SDL_SCANCODE_DOWN, SDLK_DOWN, true);
  // Expected count: the press itself, a first repeat at 500 ms, then one about every 92 ms, which
  // makes five more by 959 ms. That is seven, and six is accepted for timing at the edges.
  vpc::Advance(vpc::kNsPerSecond);  // 500 ms delay, then 10.9 a second
  Key(SDL_SCANCODE_DOWN, SDLK_DOWN, false);
  Frames(2);
  const auto keys = Keys();
  EXPECT_GE(keys.size(), 6u);
  EXPECT_LE(keys.size(), 7u);
  for (uint16_t k : keys) EXPECT_EQ(k, 0x5000);
}

TEST_F(SdlEvents, CharactersBeyondAsciiComeAsTheirCodePage437Codes) {
  // On a layout whose '2' key types e-acute, the key itself stays out and
  // the text arrives.
  Key(SDL_SCANCODE_2, 0xE9, true);
  SDL_Event t{};
  t.type = SDL_TEXTINPUT;
  std::strcpy(t.text.text, "\xc3\xa9\xe2\x82\xac\xc2\xbd");  // e-acute, euro (none), one half
  SDL_PushEvent(&t);
  Key(SDL_SCANCODE_2, 0xE9, false);
  SDL_Event ascii{};
  ascii.type = SDL_TEXTINPUT;
  std::strcpy(ascii.text.text, "a");  // ASCII comes through its key, not twice
  SDL_PushEvent(&ascii);
  Frames(3);
  // The text arrives with scan code 0: e-acute is 0x82 and one half 0xAB in code page 437, while
  // the euro has no code there and is dropped. A word with scan code 03 would mean the '2' key had
  // come through too.
  EXPECT_EQ(Keys(), (std::vector<uint16_t>{0x0082, 0x00AB}));
}

TEST_F(SdlEvents, AltEnterTogglesFullscreenOnTheFirstPressOnly) {
  SDL_Window* w = Window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::string(SDL_GetWindowTitle(w)), "EVENTS");
  ASSERT_FALSE(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP);
  Key(SDL_SCANCODE_LALT, SDLK_LALT, true);
  Key(SDL_SCANCODE_RETURN, SDLK_RETURN, true, false, KMOD_LALT);
  Key(SDL_SCANCODE_RETURN, SDLK_RETURN, true, true, KMOD_LALT);  // held: no second toggle
  Key(SDL_SCANCODE_RETURN, SDLK_RETURN, false, false, KMOD_LALT);
  Key(SDL_SCANCODE_LALT, SDLK_LALT, false);
  Frames(3);
  EXPECT_TRUE(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP);
  EXPECT_TRUE(Keys().empty());  // Enter did not reach the program
  // Alt itself is not pressed this time; the modifier in the event is enough. This is a new press
  // and not a repeat, so it toggles back.
  Key(SDL_SCANCODE_RETURN, SDLK_RETURN, true, false, KMOD_LALT);
  Frames(2);
  EXPECT_FALSE(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP);
}

TEST_F(SdlEvents, TheMouseMovesTheDriversPointerAndPressesItsButtons) {
  SDL_Window* w = Window();
  ASSERT_NE(w, nullptr);
  int ww, wh;
  SDL_GetWindowSize(w, &ww, &wh);
  vpc::Regs r;
  r.ax = 0x0001;  // show the pointer
  vpc::Int33(r);
  SDL_Event m{};
  m.type = SDL_MOUSEMOTION;
  m.motion.x = ww / 2;
  m.motion.y = wh / 4;
  SDL_PushEvent(&m);
  SDL_Event b{};
  b.type = SDL_MOUSEBUTTONDOWN;
  b.button.button = SDL_BUTTON_RIGHT;
  b.button.x = ww / 2;
  b.button.y = wh / 4;
  SDL_PushEvent(&b);
  Frames(3);
  // The driver's coordinates span 640 x 200 here, whatever the window's size: half the width gives
  // 320, a quarter of the height 50. The tolerance of 2 takes up rounding in the scaling.
  EXPECT_NEAR(vpc::MouseX(), 320, 2);
  EXPECT_NEAR(vpc::MouseY(), 50, 2);
  r.ax = 0x0003;  // position and buttons
  vpc::Int33(r);
  // Bit 0 is the left button and bit 1 the right, so the right one alone reads 2.
  EXPECT_EQ(r.bx, 2);
}

// The quit request surfaces as a HostQuit thrown through Advance. The code starts at -1, so a run
// in which nothing is thrown fails as well.
TEST_F(SdlEvents, ClosingTheWindowEndsTheRunOnceWithCodeZero) {
  SDL_Event q{};
  q.type = SDL_QUIT;
  SDL_PushEvent(&q);
  int code = -1;
  try {
    Frames(2);
  } catch (const host::HostQuit& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 0);
  // On its way out the program goes on running: not asked a second time.
  SDL_PushEvent(&q);
  EXPECT_NO_THROW(Frames(2));
}

// A mouse event handler that records what the driver called it with.
std::vector<uint16_t> g_conditions;
// The driver passes the conditions that caused the call in AX: bit 0 motion, bits 1 and 2 left
// press and release, bits 3 and 4 the same for the right button.
void RecordingHandler(vpc::Regs& r) { g_conditions.push_back(r.ax); }

// Function 0Ch takes the handler as a far address in ES:DX, so the C++ function is first given a
// place in the machine's memory. The record is cleared to drop calls from an earlier test.
void InstallRecordingHandler() {
  g_conditions.clear();
  const vpc::FarPtr handler = vpc::PlaceCode(RecordingHandler);
  vpc::Regs r;
  r.ax = 0x000C;
  r.cx = 0x001F;  // motion, left and right press and release
  r.es = handler.seg;
  r.dx = handler.off;
  vpc::Int33(r);
}

// Only queues the event; two calls without Frames between them reach the host in the same frame.
void Button(Uint32 type, Uint8 button, int x = 10, int y = 10) {
  SDL_Event b{};
  b.type = type;
  b.button.button = button;
  b.button.x = x;
  b.button.y = y;
  SDL_PushEvent(&b);
}

// A program that polls once a frame would miss a click whose press and release were both applied
// at once. The release therefore has to show up in a later frame, with each still counted once.
TEST_F(SdlEvents, AClickWithinOneFrameCountsOnce) {
  InstallRecordingHandler();
  Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
  Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
  Frames(1);
  vpc::Regs r;
  r.ax = 0x0003;
  vpc::Int33(r);
  EXPECT_EQ(r.bx, 1) << "the button is seen down after the frame that brought both events";
  Frames(6);
  r.ax = 0x0003;
  vpc::Int33(r);
  EXPECT_EQ(r.bx, 0);
  // Functions 5 and 6 take the button in BX, 0 for left, and return the count of presses or
  // releases in BX.
  vpc::Regs p;
  p.ax = 0x0005;
  p.bx = 0;
  vpc::Int33(p);
  EXPECT_EQ(p.bx, 1) << "presses";
  vpc::Regs q;
  q.ax = 0x0006;
  q.bx = 0;
  vpc::Int33(q);
  EXPECT_EQ(q.bx, 1) << "releases";
  std::vector<uint16_t> buttons;
  // Motion calls are left out by the mask. Press and release must come as separate calls, 0x02
  // then 0x04; a single merged call would leave 0x06.
  for (uint16_t c : g_conditions)
    if (c & 0x06) buttons.push_back(c & 0x06);
  EXPECT_EQ(buttons, (std::vector<uint16_t>{0x02, 0x04}));
}

TEST_F(SdlEvents, TheWheelPressesUpAndDownOncePerNotch) {
  SDL_Event w{};
  w.type = SDL_MOUSEWHEEL;
  w.wheel.y = -2;  // two notches towards the reader
  SDL_PushEvent(&w);
  // Time for both notches to be typed as separate keystrokes before the wheel turns the other way.
  Frames(20);
  w.wheel.y = 1;
  SDL_PushEvent(&w);
  Frames(10);
  EXPECT_EQ(Keys(), (std::vector<uint16_t>{0x5000, 0x5000, 0x4800}));
}

TEST_F(SdlEvents, CtrlF5WritesAScreenshotAndKeepsTheOneBefore) {
  char dir[] = "/tmp/ztg-shot-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("XDG_PICTURES_DIR", dir, 1);
  // The second round must take the next free number and leave the first file alone.
  for (int i = 0; i < 2; ++i) {
    Key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, true);
    Key(SDL_SCANCODE_F5, SDLK_F5, true, false, KMOD_LCTRL);
    Key(SDL_SCANCODE_F5, SDLK_F5, false, false, KMOD_LCTRL);
    Key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, false);
    Frames(2);
  }
  unsetenv("XDG_PICTURES_DIR");
  for (const char* name : {"/EVENTS-0001.png", "/EVENTS-0002.png"}) {
    const std::string path = std::string(dir) + name;
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    unsigned char sig[8] = {};
    EXPECT_EQ(std::fread(sig, 1, 8, f), 8u);
    std::fclose(f);
    EXPECT_EQ(std::memcmp(sig, "\x89PNG\r\n\x1a\n", 8), 0) << path;
    // The files have to go before rmdir, which removes only an empty directory.
    std::remove(path.c_str());
  }
  EXPECT_TRUE(Keys().empty()) << "the hotkey does not reach the program";
  rmdir(dir);
}

// The mouse as the reader meets it first: the window's until a click.
class SdlCapture : public SdlEvents {
 protected:
  // With the variable unset the host uses its default, in which a click captures the mouse.
  void SetUpEnvironment() override { unsetenv("ZTG_MOUSE_CAPTURE"); }
};

TEST_F(SdlCapture, TheMouseIsTheMachinesAfterAClickUntilCtrlF10) {
  SDL_Window* w = Window();
  ASSERT_NE(w, nullptr);
  InstallRecordingHandler();
  SDL_Event m{};
  m.type = SDL_MOUSEMOTION;
  m.motion.x = 300;
  m.motion.y = 200;
  m.motion.xrel = 40;
  m.motion.yrel = 40;
  SDL_PushEvent(&m);
  Frames(2);
  EXPECT_TRUE(g_conditions.empty()) << "passing over the window moves nothing";
  Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
  Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
  // A quick click is spread over several frames, so the wait is long enough for a late release to
  // show up in the record as well.
  Frames(6);
  EXPECT_TRUE(g_conditions.empty()) << "the click that takes the mouse is not the program's";
  EXPECT_NE(std::string(SDL_GetWindowTitle(w)).find("Ctrl+F10"), std::string::npos);
  SDL_PushEvent(&m);
  Frames(2);
  ASSERT_FALSE(g_conditions.empty());
  EXPECT_EQ(g_conditions.back() & 1, 1) << "captured, motion reaches the driver";
  Key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, true);
  Key(SDL_SCANCODE_F10, SDLK_F10, true, false, KMOD_LCTRL);
  Key(SDL_SCANCODE_F10, SDLK_F10, false, false, KMOD_LCTRL);
  Key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, false);
  Frames(2);
  EXPECT_EQ(std::string(SDL_GetWindowTitle(w)), "EVENTS");
  // Forgets the captured motion, so the check below sees only what arrives after the release.
  g_conditions.clear();
  SDL_PushEvent(&m);
  Frames(2);
  EXPECT_TRUE(g_conditions.empty()) << "released, the mouse is the window's again";
  EXPECT_TRUE(Keys().empty()) << "Ctrl+F10 does not reach the program";
}

}  // namespace

namespace {

class SdlFullscreenAtStart : public SdlEvents {
 protected:
  void SetUpEnvironment() override {
    // Keeps the base's mouse setting, which an override alone would lose.
    SdlEvents::SetUpEnvironment();
    setenv("ZTG_FULLSCREEN", "1", 1);
  }
  void TearDown() override {
    // The host is closed first; the variable is then removed so that later tests open in a window
    // again.
    SdlEvents::TearDown();
    unsetenv("ZTG_FULLSCREEN");
  }
};

TEST_F(SdlFullscreenAtStart, TheWindowOpensFullScreenAndAltEnterLeavesIt) {
  SDL_Window* w = Window();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP);
  Key(SDL_SCANCODE_RETURN, SDLK_RETURN, true, false, KMOD_LALT);
  Frames(2);
  EXPECT_FALSE(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP);
}

}  // namespace
