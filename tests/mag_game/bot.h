// A player for the game's world: at every frame it tries each key choice
// on copies of the world for a short while and keeps the one that leads
// to the best position. Deterministic, so a fixed seed gives a fixed game.
#pragma once
#include "mag/game/world.h"

namespace testing_game {

struct Keys {
  bool left = false, right = false, space = false;
};

// The keys to hold for the next frame of g.
Keys ChooseKeys(const mag::GameState& g);

// Steps g one frame with the keys held.
void StepWith(mag::GameState& g, Keys k);

}  // namespace testing_game
