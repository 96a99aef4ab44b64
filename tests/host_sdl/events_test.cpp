// The window's input path: SDL events as the front-end receives them, into
// the virtual keyboard, key buffer and mouse driver. Runs on SDL's
// off-screen video driver, so no display is needed.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "vpc/clock.h"
#include "vpc/interrupts.h"
#include "vpc/keyboard.h"
#include "vpc/machine.h"
#include "vpc/mouse.h"
#include "vpc/vga.h"

namespace {

class SdlEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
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
    if (host_) host_->Close(0);
  }
  static void Frames(int n) { vpc::Advance(n * vpc::kFrameNs); }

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

  static std::vector<uint16_t> Keys() {
    std::vector<uint16_t> keys;
    while (vpc::BiosKeyAvailable()) keys.push_back(vpc::BiosReadKey());
    return keys;
  }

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
  EXPECT_EQ(Keys(), (std::vector<uint16_t>{0x1E61, 0x4800, 0x565C}));
}

TEST_F(SdlEvents, HeldKeysRepeatAtTheKeyboardsOwnRate) {
  Key(SDL_SCANCODE_DOWN, SDLK_DOWN, true);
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
  EXPECT_NEAR(vpc::MouseX(), 320, 2);
  EXPECT_NEAR(vpc::MouseY(), 50, 2);
  r.ax = 0x0003;  // position and buttons
  vpc::Int33(r);
  EXPECT_EQ(r.bx, 2);
}

TEST_F(SdlEvents, ClosingTheWindowEndsTheRun) {
  SDL_Event q{};
  q.type = SDL_QUIT;
  SDL_PushEvent(&q);
  EXPECT_THROW(Frames(2), host::HostQuit);
}

}  // namespace
