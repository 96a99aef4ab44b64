/*
 * Advances the mini-game by one frame: the player moves, then the turtles, and contacts are judged
 * on the resulting positions. Vertical motion is counted in eighths of a pixel through sub_step,
 * so y changes by at most one pixel between two platform tests; that is what lets OnPlatform and
 * BlockedAbove compare heights for equality. A turtle enters a free slot, is flipped from below or
 * by the button, is kicked for points, and frees its slot once it has fallen off the screen.
 */
#include "mag/game/world.h"

#include <cstdlib>

namespace mag {
namespace {

constexpr int kFloorRow = 188;
constexpr int kNone = -100000;  // a span's open end

struct Span {
  int a, b;  // [a, b); kNone for an end at the screen's edge
};

struct Level {
  int top, underside;
  Span spans[2];
  int count;
};

constexpr Level kLevels[] = {
    {144, 152, {{kNone, 112}, {208, kNone}}, 2},  // low platforms
    {108, 116, {{kNone, 40}, {280, kNone}}, 2},   // side ledges
    {100, 108, {{69, 249}, {}}, 1},               // middle platform
    {56, 64, {{kNone, 136}, {184, kNone}}, 2},    // top platforms
};
constexpr Span kButton = {144, 176};
constexpr int kButtonTop = 144;

// The player's y at which the head meets the button: 160 with three uses left, then 158 and 156.
int ButtonUnderside(const GameState& g) { return 154 + 2 * g.shake_uses; }

// Four pixels at either side of the sprite do not count. On the middle platform [69, 249) a player
// 22 wide is held from x = 51 (51 + 18 = 69) to x = 244.
bool Over(int x, int w, Span s) {
  return (s.b == kNone || x + 4 < s.b) && (s.a == kNone || x + w - 4 >= s.a);
}

void Effect(const WorldIo& io, int n) {
  if (io.effect) io.effect(io.context, n);
}

bool Held(const WorldIo& io, GameKey k) { return io.held && io.held(io.context, k); }

// x moves by v half pixels: the whole pixels every frame, the half on
// frames of even phase.
void MoveHalfPixels(const GameState& g, int16_t& x, int v) {
  // Division truncates toward zero, so both directions behave alike: v = 3 moves 1 or 2 pixels and
  // v = -3 moves -1 or -2.
  x = int16_t(x + v / 2);
  if (g.frame_phase % 2 == 0) x = int16_t(x + v % 2);
}

void BumpFromBelow(GameState& g, const WorldIo& io) {
  const PlayerState& p = g.player;
  bool any = false;
  for (Turtle& t : g.turtles) {
    // 23 is the platform's thickness of 8 plus the turtle's height of 15: a head at 152 under a
    // low platform reaches turtles standing at y = 129.
    if (!t.active || t.y != p.y - 23 || t.x < p.x - 24 || t.x >= p.x + 22) continue;
    FlipTurtle(t, p.direction);
    any = true;
  }
  if (any) Effect(io, 3);
}

void ShakeScreen(GameState& g, const WorldIo& io) {
  // The use is spent first, so after the last one the button no longer blocks or carries anyone.
  --g.shake_uses;
  g.shake_timer = 7;
  Effect(io, 3);
  for (Turtle& t : g.turtles)
    if (t.active && t.exposed) FlipTurtle(t, 0);
}

}  // namespace

bool OnPlatform(const GameState& g, int x, int y, int w, int h) {
  const int bottom = y + h;
  if (bottom >= kFloorRow) return true;
  for (const Level& l : kLevels) {
    if (bottom != l.top) continue;
    for (int k = 0; k < l.count; ++k)
      if (Over(x, w, l.spans[k])) return true;
  }
  return g.shake_uses > 0 && bottom == kButtonTop && Over(x, w, kButton);
}

// The mouths of the upper pipes (y = 8) and the lower ones (y = 173). Turtles count as supported
// here, which lets them walk out of an upper pipe where there is no platform; they are also out of
// reach of the player and the button.
bool InPipeZone(int x, int y) {
  return (y == 8 && (x < 42 || x >= 254)) || (y == 173 && (x < 24 || x >= 272));
}

bool TurtleSupported(const GameState& g, const Turtle& t) {
  if (t.kicked) return false;
  if (InPipeZone(t.x, t.y)) return true;
  return OnPlatform(g, t.x, t.y, kTurtleWidth, kTurtleHeight);
}

bool BlockedAbove(const GameState& g) {
  const PlayerState& p = g.player;
  for (const Level& l : kLevels) {
    if (p.y != l.underside) continue;
    for (int k = 0; k < l.count; ++k)
      if (Over(p.x, kPlayerWidth, l.spans[k])) return true;
  }
  return UnderButton(g);
}

bool UnderButton(const GameState& g) {
  return g.shake_uses > 0 && g.player.y == ButtonUnderside(g) && Over(g.player.x, kPlayerWidth, kButton);
}

// Toggles: a turtle on its back that is hit again gets straight up, without the extra speed it
// gains when the timer runs out. The hop rises about 13 pixels, 14 + 13 + ... + 1 = 105 eighths.
void FlipTurtle(Turtle& t, int16_t drift) {
  t.flip_timer = t.flip_timer == 0 ? kFlipFrames : 0;
  t.kick = drift;
  t.vertical_speed = -15;
}

int GameRandom(GameState& g, int n) {
  g.random_seed = g.random_seed * 134775813u + 1u;
  // Taking the high half of the product scales the 32-bit seed to 0 .. n-1; for n = 2 the result
  // is the seed's top bit.
  return int((uint64_t(g.random_seed) * uint32_t(n)) >> 32);
}

void RespawnPlayer(GameState& g) {
  g.player = PlayerState{};
  g.player.waiting = true;
  g.player.x = 149;
  g.player.y = 8;
}

void NewGame(GameState& g) {
  // The seed has to survive the reset, or the caller's clock seed would be lost and each game
  // would send the same turtles.
  const uint32_t seed = g.random_seed;
  g = GameState{};
  g.random_seed = seed;
  RespawnPlayer(g);
  // 167 + 21 = 188, the floor row.
  g.player.y = 167;
}

void UpdatePlayer(GameState& g, const WorldIo& io) {
  PlayerState& p = g.player;
  // A hit player hangs still while the state counts down from 25; at 1 the fall begins.
  if (p.state > 1) {
    --p.state;
    return;
  }
  if (p.direction != 0) {
    p.facing = p.direction > 0 ? 1 : 0;
    if (p.vertical_speed == 0) {
      p.walk_counter = int16_t((p.walk_counter + 1) % 4);
      if (p.walk_counter == 0) p.frame = int16_t(p.frame % 6 + 1);
    }
    p.x = int16_t(p.x + p.direction);
    if (p.x >= 314) {
      p.x = -16;
    } else if (p.x <= -16) {
      p.x = 314;
    }
  }
  if (p.state == 1 && p.vertical_speed < 0) p.vertical_speed = 0;
  // A waiting player gets no gravity. Left and right held together do not release him, but a hit
  // does, since he must be able to fall.
  if (p.waiting) {
    if (p.state > 0) p.waiting = false;
    const bool left = Held(io, GameKey::kLeft), right = Held(io, GameKey::kRight);
    if (Held(io, GameKey::kSpace) || left != right) {
      p.waiting = false;
      if (left && !right) p.direction = -1;
      if (right && !left) p.direction = 1;
    }
  } else {
    // Gravity is added on the ground too. The loop below cancels it while there is support, so
    // walking off an edge starts a fall by itself.
    ++p.vertical_speed;
  }
  for (int k = 0; k < p.vertical_speed; ++k) {
    // In state 1 platforms are ignored, so the player drops through them and off the screen.
    if (p.state != 1 && OnPlatform(g, p.x, p.y, kPlayerWidth, kPlayerHeight)) {
      p.vertical_speed = 0;
      p.sub_step = 0;
      break;
    }
    p.sub_step = int16_t((p.sub_step + 1) % 8);
    if (p.sub_step != 0) continue;
    ++p.y;
    // The test on lives keeps the count from going below zero while the screen fades out after the
    // last fall.
    if (p.state == 1 && p.y >= 200 && g.lives > 0) {
      --g.lives;
      if (g.lives > 0) RespawnPlayer(g);
      break;
    }
  }
  for (int k = 0; k < -p.vertical_speed; ++k) {
    if (BlockedAbove(g)) {
      p.vertical_speed = 0;
      p.sub_step = 0;
      if (UnderButton(g)) {
        ShakeScreen(g, io);
      } else {
        BumpFromBelow(g, io);
      }
      break;
    }
    p.sub_step = int16_t((p.sub_step + 7) % 8);
    if (p.sub_step == 0) --p.y;
  }
  // Direction changes only here and when waiting ends, so a jump keeps the direction it started
  // with. Space is tested before the arrows.
  if (p.vertical_speed == 0 && OnPlatform(g, p.x, p.y, kPlayerWidth, kPlayerHeight)) {
    const bool left = Held(io, GameKey::kLeft), right = Held(io, GameKey::kRight);
    if (Held(io, GameKey::kSpace)) {
      Effect(io, 10);
      // The next frame's gravity makes this -29, so an unhindered jump climbs 29 + 28 + ... + 1 =
      // 435 eighths, or 54 pixels.
      p.vertical_speed = -30;
      p.frame = 7;
    } else if (left && !right) {
      p.direction = -1;
    } else if (right && !left) {
      p.direction = 1;
    } else {
      p.direction = 0;
      p.frame = 0;
    }
  } else {
    p.frame = 7;
  }
}

void UpdateTurtles(GameState& g, const WorldIo& io) {
  g.frame_phase = int16_t((g.frame_phase + 1) % 4);
  auto active_count = [&] {
    int n = 0;
    for (const Turtle& t : g.turtles) n += t.active;
    return n;
  };
  // The entry timer stands still while all four slots are taken.
  if (g.turtles_to_enter > 0 && active_count() < kTurtleSlots) {
    if (g.entry_timer > 0) {
      --g.entry_timer;
    } else {
      Effect(io, 1);
      for (Turtle& t : g.turtles) {
        if (t.active) continue;
        --g.turtles_to_enter;
        t = Turtle{};
        t.active = true;
        t.y = 8;
        t.heading = int16_t(GameRandom(g, 2));
        // Left-walkers start in the right pipe and right-walkers in the left one, both inside
        // InPipeZone.
        t.x = t.heading == 0 ? 274 : 21;
        break;
      }
      g.entry_timer = kEntryDelay;
    }
  }
  // The last turtle of the game runs at top speed.
  if (g.turtles_to_enter == 0 && active_count() == 1) {
    for (Turtle& t : g.turtles)
      if (t.active) t.speed_level = 2;
  }
  for (Turtle& t : g.turtles) {
    if (!t.active) continue;
    if (t.flip_timer == 0) {
      const int16_t old_x = t.x;
      int v;
      if (TurtleSupported(g, t) && t.vertical_speed >= 0) {
        t.kick = 0;
        // Half pixels a frame: 1, 2 or 3 by speed level, so 0.5 to 1.5 pixels.
        v = (t.speed_level + 1) * (t.heading == 0 ? -1 : 1);
        if (g.frame_phase == 0) t.step = int16_t((t.step + 1) % 4);
        t.exposed = !InPipeZone(t.x, t.y);
      } else {
        v = t.kick > 0 ? t.kick : (t.heading == 0 ? -1 : 1);
        t.step = 3;
        t.exposed = false;
      }
      MoveHalfPixels(g, t.x, v);
      if (t.y == 173) {
        // Leaving through a lower pipe brings the turtle back in the upper pipe on the same side,
        // facing inward.
        if (t.x >= 308 || t.x < -12) {
          t.y = 8;
          t.heading = int16_t(1 - t.heading);
        }
      } else if (t.x > 314) {
        t.x = -18;
      } else if (t.x < -18) {
        t.x = 314;
      }
      for (const Turtle& o : g.turtles) {
        if (&o == &t || !o.active || o.kicked || o.y != t.y) continue;
        // True when the other turtle is 24 or 25 pixels ahead, that is, touching. This turtle
        // takes back its step and turns; the other one turns in its own pass, if it meets
        // something.
        const bool meets = t.heading == 0 ? (o.x + 24 <= t.x && t.x <= o.x + 25) : (t.x + 24 <= o.x && o.x <= t.x + 25);
        if (meets) {
          t.x = old_x;
          t.heading = int16_t(1 - t.heading);
          break;
        }
      }
    } else {
      t.exposed = TurtleSupported(g, t);
      if (t.kick != 0) {
        if (t.exposed && t.vertical_speed >= 0) t.kick = 0;
        MoveHalfPixels(g, t.x, t.kick);
      }
      // A turtle left to recover by itself gets up one level faster, up to level 2.
      if (--t.flip_timer == 0 && t.speed_level < 2) ++t.speed_level;
    }
    ++t.vertical_speed;
    for (int k = 0; k < t.vertical_speed; ++k) {
      if (!t.kicked && TurtleSupported(g, t)) {
        t.vertical_speed = 0;
        t.sub_step = 0;
        break;
      }
      t.sub_step = int16_t((t.sub_step + 1) % 8);
      if (t.sub_step != 0) continue;
      ++t.y;
      // Falling off frees the slot, which lets the entry timer run again.
      if (t.kicked && t.y >= 200) {
        t.active = false;
        break;
      }
    }
    for (int k = 0; k < -t.vertical_speed; ++k) {
      t.sub_step = int16_t((t.sub_step + 7) % 8);
      if (t.sub_step == 0) --t.y;
    }
  }
}

void CheckContacts(GameState& g, const WorldIo& io) {
  PlayerState& p = g.player;
  if (p.state != 0) return;
  bool kicked_this_frame = false, won_this_frame = false;
  for (Turtle& t : g.turtles) {
    // The boxes are narrowed by 4 pixels at the sides: 20 is the turtle's width less 4, and 18 the
    // player's.
    if (!t.active || t.y < p.y - 15 || t.y >= p.y + 21 || t.x < p.x - 20 || t.x >= p.x + 18) continue;
    if (InPipeZone(t.x, t.y)) continue;
    if (t.flip_timer == 0) {
      Effect(io, g.lives <= 1 ? 5 : 2);
      p.state = kFrozenFrames;
      // Returning at once means that turtles in later slots cannot be kicked in the frame of the
      // hit.
      return;
    }
    // A kicked turtle scores once, however long it overlaps the player. Ten turtles at 100 points
    // make exactly the winning score, so all of them are needed.
    if (t.kicked) continue;
    g.score += 100;
    if (!kicked_this_frame) Effect(io, 4);
    kicked_this_frame = true;
    if (g.score >= kWinningScore && !won_this_frame) {
      Effect(io, 6);
      won_this_frame = true;
    }
    t.kicked = true;
    t.kick = p.direction;
  }
}

void UpdateWorld(GameState& g, const WorldIo& io) {
  UpdatePlayer(g, io);
  UpdateTurtles(g, io);
  CheckContacts(g, io);
}

}  // namespace mag
