// One game frame without its retrace wait: UpdateWorld with four turtles
// out, then DrawFrame (background copy, button, turtles, player, HUD, the
// copy to video memory), headless.
#include <benchmark/benchmark.h>

#include <cstring>

#include "game/game_art.h"
#include "harness.h"
#include "mag/game/screens.h"
#include "mag/screen/text.h"
#include "mag/shell/run.h"
#include "vpc/memory.h"

namespace {

using namespace testing_reader;

void BM_GameFrame(benchmark::State& state) {
  Archive a;
  Machine m(a);
  m.Run(
      [&] {
        mag::SetGraphicsMode();
        mag::GameRunState& game = mag::Run().game;
        game.background_block = vpc::DosAlloc(mag::kBackgroundBlockSize / 16 + 1);
        game.background = uint16_t(game.background_block + 1);
        mag::UnpackBackground(gameart::kBackground, vpc::MemAt(game.background, 0));
        mag::BuildHud();
        game.world.random_seed = 1996;
        mag::NewGame(game.world);
        const mag::WorldIo io{};  // no keys held, no sound
        // Four turtles out and walking.
        for (int i = 0; i < 700; ++i) mag::UpdateWorld(game.world, io);
        for (auto _ : state) {
          mag::UpdateWorld(game.world, io);
          mag::DrawFrame(true);
        }
      },
      1e9);
}
BENCHMARK(BM_GameFrame);

}  // namespace
