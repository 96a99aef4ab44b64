// gameshot: the mini-game's screens on a front-end, for comparing the window
// with the headless renderer. Each mode runs the game's own routines on the
// magazine's machine and holds one picture until a key:
//   title  the title screen, faded in (its logo's colour cycling on);
//   play   a game with a fixed seed and a fixed sequence of held keys,
//          stopped after kPlayFrames frames on the last one composed;
//   win    the win screen with a caption and a password.
// The game's routines need only the shared buffer, the 50 Hz timer and the
// tick handler (the fades) and the keyboard handler; no archive, no sound.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "game/game_art.h"
#include "host/host.h"
#include "host/run.h"
#include "mag/game/screens.h"
#include "mag/game/world.h"
#include "mag/screen/fade.h"
#include "mag/screen/input.h"
#include "mag/screen/text.h"
#include "mag/shell/archive.h"
#include "mag/shell/run.h"
#include "mag/sound/timer.h"
#include "vpc/clock.h"
#include "vpc/keyboard.h"
#include "vpc/machine.h"
#include "vpc/memory.h"

namespace {

constexpr int kPlayFrames = 420;  // past the first turtles' entry
constexpr uint32_t kSeed = 0x5EED1234;

// The held keys of the play mode: from frame `from` on (until the next row).
struct Held {
  int from;
  bool left, right, space;
};
constexpr Held kPlayKeys[] = {
    {0, false, true, false},   {45, false, true, true},   {60, false, false, false}, {90, true, false, false},
    {150, true, false, true},  {165, true, false, false}, {230, false, false, true}, {245, false, true, false},
    {320, false, false, false}, {340, true, false, true}, {355, true, false, false}, {400, false, false, false},
};

void GameScreenStart() {
  mag::SetGraphicsMode();
  mag::BlackPalette();
  mag::BuildHud();
  std::memcpy(mag::Run().fade.base_palette.data(), gameart::kPalette, 768);
  // As the menu leaves it: faded out.
  mag::Run().fade.level = 2;
  mag::Run().fade.step = 0;
}

void WaitForKey() {
  while (!vpc::KeyPressed()) vpc::Hlt();
  while (vpc::KeyPressed()) vpc::ReadKey();
}

void Play() {
  mag::GameRunState& game = mag::Run().game;
  game.background_block = vpc::DosAlloc(mag::kBackgroundBlockSize / 16 + 1);
  if (game.background_block == 0) return;
  game.background = uint16_t(game.background_block + 1);
  mag::UnpackBackground(gameart::kBackground, vpc::MemAt(game.background, 0));
  game.world.random_seed = kSeed;
  mag::NewGame(game.world);
  const mag::WorldIo io = mag::MachineWorldIo();
  mag::FadeState& fade = mag::Run().fade;
  fade.step = 2;
  uint8_t shown_level = 0;
  size_t next = 0;
  uint8_t* held = mag::Run().input.held_keys;
  for (int frame = 0; frame < kPlayFrames; ++frame) {
    bool synchronised = false;
    if (fade.level != shown_level) {
      shown_level = fade.level;
      mag::ApplyFade(shown_level);
      synchronised = true;
    }
    mag::DrawFrame(synchronised);
    while (next < std::size(kPlayKeys) && kPlayKeys[next].from <= frame) {
      held[mag::kHeldLeft] = kPlayKeys[next].left;
      held[mag::kHeldRight] = kPlayKeys[next].right;
      held[mag::kHeldSpace] = kPlayKeys[next].space;
      ++next;
    }
    mag::UpdateWorld(game.world, io);
  }
  WaitForKey();
  vpc::DosFree(game.background_block);
  game.background_block = game.background = 0;
}

}  // namespace

int main(int argc, char** argv) {
  const vpc::Profile profile = vpc::ProfileFromEnvironment(argc, argv);
  const std::string mode = argc >= 2 ? argv[1] : "";
  if (mode != "title" && mode != "play" && mode != "win") {
    std::fprintf(stderr, "usage: gameshot title|play|win\n");
    return 2;
  }
  std::unique_ptr<host::Host> front = host::OpenFrontEnd(profile);
  if (!front) return 2;
  mag::PowerOn(profile, front.get());
  return front->Close(host::RunProgram([&] {
    if (!mag::AllocateSharedBuffer()) return;
    mag::SaveKeyboardVector();
    mag::InstallMusicTimer();  // the 50 Hz tick the fades count
    mag::InstallTickHandler();
    mag::InstallKeyboardHandler();
    GameScreenStart();
    if (mode == "title") {
      mag::TitleScreen();
    } else if (mode == "play") {
      Play();
    } else {
      mag::WinScreen("The password is", "\"TURTLE SOUP\"");
    }
    mag::SetTextMode();
    mag::RemoveMusicTimer();
  }));
}
