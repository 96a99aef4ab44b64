/*
 * Picks keys by looking ahead. ChooseKeys plays each plan of a fixed list on a copy of the world
 * for up to 110 frames, stepping it with StepWith, and rates the outcome with Value or, if a life
 * is lost, with a large penalty. Just the best plan's keys for the coming frame are returned, so
 * the search starts afresh at each call.
 */
#include "bot.h"

#include <climits>
#include <cstdlib>
#include <vector>

namespace testing_game {
namespace {

// One object per thread, pointing at the caller's keys: use it before they go out of scope and
// before the next call.
const mag::WorldIo& IoFor(const Keys* k) {
  static thread_local mag::WorldIo io;
  io.context = const_cast<Keys*>(k);
  io.held = [](void* c, mag::GameKey key) {
    const Keys& s = *static_cast<const Keys*>(c);
    return key == mag::GameKey::kLeft ? s.left : key == mag::GameKey::kRight ? s.right : s.space;
  };
  io.effect = nullptr;
  return io;
}

int Value(const mag::GameState& g, int lives_before) {
  if (g.lives < lives_before || g.player.state != 0) return -1000000;
  // A point outweighs 100 pixels of distance, so the distances below mainly steer between
  // positions of equal score.
  int v = g.score * 100;
  int floor_target = INT_MAX, bump_target = INT_MAX, exposed_on_floor = 0;
  for (const mag::Turtle& t : g.turtles) {
    if (!t.active || t.kicked) continue;
    if (t.flip_timer != 0) {
      v += t.y >= 160 ? 400 : 150;
      // The feet level with the turtle's; higher ones cost a climb.
      const int dy = std::abs(t.y + 15 - (g.player.y + 21));
      // A turtle 40 across and 30 up costs 40 + 3 * 30 = 130.
      floor_target = std::min(floor_target, std::abs(t.x - g.player.x) + 3 * dy);
    } else if (t.y == 129) {
      bump_target = std::min(bump_target, std::abs(t.x - g.player.x) + std::abs(167 - g.player.y));
    } else if (t.y == 173 && t.exposed) {
      ++exposed_on_floor;
    }
  }
  if (floor_target != INT_MAX) {
    v -= floor_target;
  } else if (exposed_on_floor >= 2 && g.shake_uses > 0) {
    v -= std::abs(g.player.x - 149) + std::abs(g.player.y - 167);
  } else if (bump_target != INT_MAX) {
    v -= bump_target / 2;
  }
  return v;
}

}  // namespace

void StepWith(mag::GameState& g, Keys k) { mag::UpdateWorld(g, IoFor(&k)); }

namespace {

// A plan: `first` held for `hold` frames, then `then` held.
struct Plan {
  Keys first;
  int hold;
  Keys then;
};

std::vector<Plan> Plans() {
  std::vector<Plan> plans;
  const Keys none, left{true, false, false}, right{false, true, false}, space{false, false, true};
  const Keys left_jump{true, false, true}, right_jump{false, true, true};
  for (const Keys& k : {none, left, right, space, left_jump, right_jump})
    for (int hold : {1, 6, 16, 40}) plans.push_back({k, hold, none});
  // Walk, then jump and keep going that way: onto a platform, or through
  // the turtles on it.
  for (int walk : {0, 8, 20, 36}) {
    plans.push_back({left, walk, left_jump});
    plans.push_back({right, walk, right_jump});
  }
  return plans;
}

}  // namespace

Keys ChooseKeys(const mag::GameState& g) {
  static const std::vector<Plan> kPlans = Plans();
  constexpr int kHorizon = 110;
  Keys best_keys;
  long best = LONG_MIN;
  for (const Plan& p : kPlans) {
    mag::GameState s = g;
    long worst = LONG_MAX;
    for (int f = 0; f < kHorizon; ++f) {
      // After the jump of a walk-and-jump plan, the direction alone.
      Keys k = f < p.hold ? p.first : p.then;
      // Space is held for one frame: after a walk of 8, frame 8 jumps and frame 9 on just steers.
      if (f > p.hold && p.then.space) k.space = false;
      StepWith(s, k);
      if (s.player.state != 0 || s.lives < g.lives) {
        worst = -1000000 + f;  // sooner is worse
        break;
      }
    }
    const long v = worst != LONG_MAX ? worst : Value(s, g.lives);
    // On a tie the earlier plan stays, which keeps the choice deterministic.
    if (v > best) {
      best = v;
      best_keys = p.hold > 0 ? p.first : p.then;
    }
  }
  return best_keys;
}

}  // namespace testing_game
