// The game's world stepped frame by frame with scripted keys: jumps and
// bumps, the shake button, turtles' entries, speeds, pipes and drift,
// contacts, lives and the edge wrap.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "mag/game/world.h"

namespace {

using mag::GameKey;
using mag::GameState;
using mag::Turtle;

// A world with held keys set by the test and the effects of each frame.
struct Sim {
  GameState g;
  bool left = false, right = false, space = false;
  std::vector<int> effects;  // every effect, in order
  mag::WorldIo io;

  Sim() {
    g.random_seed = 12345;
    mag::NewGame(g);
    // Both callbacks get this Sim back through context, so a Sim must stay where it was built: a
    // copy's io would still point at the first one.
    io.context = this;
    io.held = [](void* c, GameKey k) {
      const Sim& s = *static_cast<Sim*>(c);
      return k == GameKey::kLeft ? s.left : k == GameKey::kRight ? s.right : s.space;
    };
    io.effect = [](void* c, int n) { static_cast<Sim*>(c)->effects.push_back(n); };
  }
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) mag::UpdateWorld(g, io);
  }
  int Count(int effect) const { return int(std::count(effects.begin(), effects.end(), effect)); }
  // The player standing on the floor at x, done waiting.
  void PlayerOnFloor(int x) {
    // y is the sprite's top row: 167 + 21 rows puts the feet at row 188, where a turtle at 173, 15
    // rows high, stands too.
    g.player.x = int16_t(x);
    g.player.y = 167;
    g.player.waiting = false;
  }
  Turtle& Place(int slot, int x, int y, int heading = 0) {
    Turtle& t = g.turtles[size_t(slot)];
    // Clears whatever the slot held. The reference returned is to the world's own slot, so a test
    // can read the turtle through it after each step.
    t = Turtle{};
    t.active = true;
    t.x = int16_t(x);
    t.y = int16_t(y);
    t.heading = int16_t(heading);
    return t;
  }
  // Space for one frame, then frames until the player is back on his feet;
  // returns the highest row the head reached.
  int Jump() {
    space = true;
    Step();
    space = false;
    int top = g.player.y;
    for (int i = 0; i < 200; ++i) {
      Step();
      top = std::min<int>(top, g.player.y);
      // Speed 0 alone is not enough to stop on, as it also occurs at the top of the jump; he must
      // be on a platform as well. The limit of 200 frames ends the loop if he never lands.
      if (g.player.vertical_speed == 0 && mag::OnPlatform(g, g.player.x, g.player.y, 22, 21)) break;
    }
    return top;
  }
};

TEST(GameWorld, NewGameAndTheFirstEntries) {
  Sim s;
  EXPECT_EQ(s.g.lives, 3);
  EXPECT_EQ(s.g.player.x, 149);
  EXPECT_EQ(s.g.player.y, 167);
  EXPECT_TRUE(s.g.player.waiting);
  s.Step(150);
  EXPECT_EQ(s.Count(1), 0);
  s.Step();
  EXPECT_EQ(s.Count(1), 1) << "the first turtle enters on frame 151";
  const Turtle& t = s.g.turtles[0];
  ASSERT_TRUE(t.active);
  EXPECT_EQ(s.g.turtles_to_enter, 9);
  EXPECT_EQ(t.y, 8);
  // It walks on the frame it enters; frame 151 has an odd phase, so its
  // half pixel waits.
  EXPECT_EQ(t.x, t.heading == 0 ? 274 : 21);
}

TEST(GameWorld, AJumpUnderTheLowPlatformBumpsTheTurtleAbove) {
  struct Case {
    const char* what;
    int16_t flip_before, speed_before;
    bool flipped_after;
  };
  const Case cases[] = {
      {"a turtle on its feet is flipped", 0, 0, true},
      {"a flipped turtle is put back on its feet, keeping its speed", 300, 1, false},
  };
  for (const Case& c : cases) {
    Sim s;
    // The turtle's feet are on the platform's top at row 144 (129 + 15). The underside stops the
    // head at 152, well short of the 113 that a free jump reaches.
    s.PlayerOnFloor(60);
    Turtle& t = s.Place(0, 60, 129);
    // 300 frames outlast the jump. Had the timer run out by itself, the speed level would have
    // gone up, and the speed check below tells the two apart.
    t.flip_timer = c.flip_before;
    t.speed_level = c.speed_before;
    const int top = s.Jump();
    EXPECT_EQ(top, 152) << c.what << ": the head stops at the platform's underside";
    EXPECT_EQ(t.flip_timer != 0, c.flipped_after) << c.what;
    EXPECT_EQ(t.speed_level, c.speed_before) << c.what;
    EXPECT_EQ(s.Count(10), 1) << c.what;
    EXPECT_EQ(s.Count(3), 1) << c.what;
  }
}

TEST(GameWorld, AJumpFromRestRises435Eighths) {
  Sim s;
  s.PlayerOnFloor(180);  // under nothing within reach
  s.space = true;
  s.Step();
  s.space = false;
  EXPECT_EQ(s.g.player.vertical_speed, -30);
  int frames = 0;
  // Speed is in eighths of a pixel and loses 1 each frame: 29 + 28 and so on down to 1 makes 435
  // eighths, or 54 whole pixels, so the head reaches row 113.
  while (s.g.player.vertical_speed < 0) {
    s.Step();
    ++frames;
  }
  EXPECT_EQ(frames, 30);  // 29 rising frames, the 30th turns
  EXPECT_EQ(167 - s.g.player.y, 435 / 8);
}

TEST(GameWorld, TheShakeButtonsThreeUsesAndItsDisappearance) {
  Sim s;
  s.PlayerOnFloor(149);
  Turtle& walker = s.Place(0, 90, 41);   // on the top left platform
  Turtle& piped = s.Place(1, 10, 173);   // in the left floor pipe
  s.Step();
  ASSERT_TRUE(walker.exposed);
  ASSERT_FALSE(piped.exposed);
  for (int use = 3; use >= 1; --use) {
    const int effects3 = s.Count(3);
    EXPECT_TRUE(mag::OnPlatform(s.g, 150, 144 - 21, 22, 21)) << "the button is a platform while it has uses";
    // The button's underside is two rows higher after each use, so the head stops at 160, 158 and
    // then 156.
    EXPECT_EQ(s.Jump(), 154 + 2 * use) << "use " << use;
    EXPECT_EQ(s.g.shake_uses, use - 1);
    EXPECT_EQ(s.Count(3), effects3 + 1);
  }
  EXPECT_EQ(s.g.shake_timer, 7) << "the screen counts it down";
  EXPECT_FALSE(mag::OnPlatform(s.g, 150, 144 - 21, 22, 21)) << "no uses left: no platform";
  EXPECT_FALSE(mag::OnPlatform(s.g, 150, 144 - 15, 24, 15));
  EXPECT_EQ(s.Jump(), 167 - 435 / 8) << "the jump rises through the button's place";
}

TEST(GameWorld, ShakingFlipsExposedTurtlesOnly) {
  Sim s;
  s.PlayerOnFloor(149);
  Turtle& walker = s.Place(0, 90, 41);
  Turtle& piped = s.Place(1, 300, 8);  // in the right entry pipe
  s.Step();
  s.space = true;
  s.Step();
  s.space = false;
  // Stops on the very frame of the shake, so kick is seen as the shake left it: the turtle is
  // turned over with no push sideways. The button is only 7 rows above the head.
  for (int i = 0; i < 12 && s.g.shake_timer == 0; ++i) s.Step();
  EXPECT_EQ(s.g.shake_timer, 7);
  EXPECT_NE(walker.flip_timer, 0);
  EXPECT_EQ(walker.kick, 0);
  EXPECT_EQ(piped.flip_timer, 0);
}

TEST(GameWorld, SpeedLevelsRiseWhenTheFlipTimerRunsOut) {
  for (int16_t level : {0, 1, 2}) {
    Sim s;
    Turtle& t = s.Place(0, 100, 173);
    // One frame from the end, so a single update runs it out. The level goes up by one but not
    // past 2: 0 to 1, 1 to 2, 2 to 2.
    t.flip_timer = 1;
    t.speed_level = level;
    mag::UpdateTurtles(s.g, s.io);
    EXPECT_EQ(t.flip_timer, 0);
    EXPECT_EQ(t.speed_level, std::min(level + 1, 2)) << level;
  }
}

TEST(GameWorld, TurtlesWalkHalfAPixelPerSpeedLevel) {
  for (int16_t level : {0, 1, 2}) {
    Sim s;
    Turtle& t = s.Place(0, 150, 173, 1);
    t.speed_level = level;
    s.g.turtles_to_enter = 9;  // keeps the last-turtle rule out
    // A turtle walks (level + 1) / 2 pixels a frame. Eight frames give whole pixels, 4, 8 and 12,
    // whatever phase the half pixel starts in.
    for (int i = 0; i < 8; ++i) mag::UpdateTurtles(s.g, s.io);
    EXPECT_EQ(t.x, 150 + 4 * (level + 1)) << level;
  }
}

TEST(GameWorld, TheLastTurtleRunsAtTopSpeed) {
  Sim s;
  s.g.turtles_to_enter = 0;
  Turtle& t = s.Place(2, 100, 173);
  mag::UpdateTurtles(s.g, s.io);
  EXPECT_EQ(t.speed_level, 2);
}

TEST(GameWorld, NoFifthTurtleAndTheTimerWaits) {
  Sim s;
  for (int k = 0; k < 4; ++k) s.Place(k, 40 + 60 * k, 173);
  s.g.turtles_to_enter = 6;
  s.g.entry_timer = 5;
  for (int i = 0; i < 100; ++i) mag::UpdateTurtles(s.g, s.io);
  EXPECT_EQ(s.Count(1), 0);
  EXPECT_EQ(s.g.entry_timer, 5);
  s.g.turtles[2].active = false;
  // With a slot free the timer runs again: five frames take it from 5 to 0 and the sixth brings
  // the turtle in.
  for (int i = 0; i < 5; ++i) mag::UpdateTurtles(s.g, s.io);
  EXPECT_EQ(s.Count(1), 0);
  mag::UpdateTurtles(s.g, s.io);
  EXPECT_EQ(s.Count(1), 1);
  EXPECT_TRUE(s.g.turtles[2].active) << "the lowest free slot";
  EXPECT_EQ(s.g.turtles[2].y, 8);
}

TEST(GameWorld, ContactsAndThePipeZones) {
  struct Case {
    const char* what;
    int x;
    bool flipped;
    int16_t state_after;
    int32_t score_after;
  };
  const Case cases[] = {
      {"on its feet outside a pipe: a hit", 30, false, 25, 0},
      {"on its back outside a pipe: a kick", 30, true, 0, 100},
      {"on its feet in a floor pipe: nothing", 10, false, 0, 0},
      {"on its back in a floor pipe: nothing", 10, true, 0, 0},
  };
  for (const Case& c : cases) {
    Sim s;
    // Both stand at the same x, so they overlap in each case, and what differs is the pipe zone, x
    // = 10 against x = 30, and the flip.
    s.PlayerOnFloor(c.x);
    s.g.player.direction = 1;
    Turtle& t = s.Place(0, c.x, 173);
    if (c.flipped) t.flip_timer = 200;
    mag::CheckContacts(s.g, s.io);
    EXPECT_EQ(s.g.player.state, c.state_after) << c.what;
    EXPECT_EQ(s.g.score, c.score_after) << c.what;
    if (c.score_after) {
      EXPECT_TRUE(t.kicked) << c.what;
      EXPECT_EQ(t.kick, 1) << c.what;
      EXPECT_EQ(s.effects, std::vector<int>{4}) << c.what;
    }
  }
}

TEST(GameWorld, KicksScoreOnceEachAndTheTenthWins) {
  Sim s;
  s.PlayerOnFloor(150);
  // Stands for eight kicks at 100 each. Both turtles here are touched in one call, as the ninth
  // and tenth, and bring the score to 1000.
  s.g.score = 800;
  s.Place(0, 150, 173).flip_timer = 100;
  s.Place(1, 152, 173).flip_timer = 100;
  mag::CheckContacts(s.g, s.io);
  EXPECT_EQ(s.g.score, 1000);
  EXPECT_EQ(s.effects, (std::vector<int>{4, 6})) << "effect 4 and effect 6 once each in the frame";
  mag::CheckContacts(s.g, s.io);
  EXPECT_EQ(s.g.score, 1000) << "a kicked turtle is not kicked again";
}

TEST(GameWorld, LivesAndTheLastLifesEffect) {
  for (int16_t lives : {2, 1}) {
    Sim s;
    s.PlayerOnFloor(100);
    s.g.lives = lives;
    s.g.turtles_to_enter = 0;
    s.Place(0, 100, 173);
    s.Step();
    EXPECT_EQ(s.effects.back(), lives == 1 ? 5 : 2);
    EXPECT_EQ(s.g.player.state, 25);
    // The turtle is taken away so that it cannot touch him again. state then counts down by one a
    // frame: 25 less 24 leaves 1.
    s.g.turtles[0].active = false;
    for (int i = 0; i < 24; ++i) s.Step();
    EXPECT_EQ(s.g.player.state, 1) << "frozen for 24 frames";
    // The life is taken after the fall, not at the contact; 400 frames limit the wait for it.
    for (int i = 0; i < 400 && s.g.lives == lives; ++i) s.Step();
    EXPECT_EQ(s.g.lives, lives - 1);
    if (lives == 1) {
      EXPECT_GE(s.g.player.y, 200) << "no one reappears after the last life";
    } else {
      EXPECT_EQ(s.g.player.x, 149);
      EXPECT_EQ(s.g.player.y, 8);
      EXPECT_TRUE(s.g.player.waiting);
      s.Step(30);
      EXPECT_EQ(s.g.player.y, 8) << "hangs until a key";
      s.right = true;
      s.Step();
      EXPECT_FALSE(s.g.player.waiting);
      EXPECT_EQ(s.g.player.direction, 1);
    }
  }
}

TEST(GameWorld, WalkingAndTheEdgeWrap) {
  struct Case {
    bool left, right;
    int16_t x, want_x, want_direction;
  };
  const Case cases[] = {
      {true, false, -15, 314, -1},   // off the left edge at -16
      {false, true, 313, -16, 1},    // off the right edge at 314
      {true, false, 100, 99, -1},
  };
  for (const Case& c : cases) {
    Sim s;
    s.PlayerOnFloor(c.x);
    s.left = c.left;
    s.right = c.right;
    s.Step();  // takes the direction
    // The first step may already have moved him, so he is put back and the second step alone is
    // measured: from -15 one pixel left is -16, which wraps to 314.
    s.g.player.x = c.x;
    s.Step();  // walks
    EXPECT_EQ(s.g.player.x, c.want_x) << c.x;
    EXPECT_EQ(s.g.player.direction, c.want_direction) << c.x;
  }
}

TEST(GameWorld, LeftAndRightTogetherStop) {
  Sim s;
  s.PlayerOnFloor(100);
  s.right = true;
  s.Step(8);
  EXPECT_GT(s.g.player.frame, 0);
  s.left = true;
  s.Step();
  const int16_t x = s.g.player.x;
  EXPECT_EQ(s.g.player.direction, 0);
  EXPECT_EQ(s.g.player.frame, 0);
  s.Step(5);
  EXPECT_EQ(s.g.player.x, x);
}

TEST(GameWorld, DriftInTheAirAndOnTheBack) {
  struct Case {
    const char* what;
    int16_t flip_timer, heading, kick, want_dx;
  };
  const Case cases[] = {
      {"on its feet, kick +1: by the kick", 0, 0, 1, 2},
      {"on its feet, kick -1: by its heading left", 0, 0, -1, -2},
      {"on its feet, kick -1: by its heading right", 0, 1, -1, 2},
      {"on its feet, no kick: by its heading", 0, 1, 0, 2},
      {"on its back, kick -1, heading right: by the kick", 300, 1, -1, -2},
      {"on its back, kick +1: by the kick", 300, 0, 1, 2},
  };
  for (const Case& c : cases) {
    Sim s;
    s.g.turtles_to_enter = 9;
    Turtle& t = s.Place(0, 150, 30, c.heading);
    t.flip_timer = c.flip_timer;
    t.kick = c.kick;
    t.vertical_speed = -15;  // rising, in the air
    // At level 0 four frames are two pixels. A kick of +1 counts on its feet and on its back, a
    // kick of -1 only on its back; otherwise the heading decides.
    for (int i = 0; i < 4; ++i) mag::UpdateTurtles(s.g, s.io);
    EXPECT_EQ(t.x - 150, c.want_dx) << c.what;
  }
}

TEST(GameWorld, TurtlesMeetingTurnBack) {
  Sim s;
  s.g.turtles_to_enter = 9;
  // Turtles are 24 wide, so 2 pixels lie between these two; closing at a pixel a frame, they meet
  // within the four frames.
  Turtle& a = s.Place(0, 100, 173, 1);
  Turtle& b = s.Place(1, 126, 173, 0);
  for (int i = 0; i < 4; ++i) mag::UpdateTurtles(s.g, s.io);
  EXPECT_EQ(a.heading, 0);
  EXPECT_EQ(b.heading, 1);
}

TEST(GameWorld, AFloorPipeLeadsToTheTopPipeOnItsSide) {
  Sim s;
  s.g.turtles_to_enter = 9;
  Turtle& t = s.Place(0, 307, 173, 1);
  // At level 2 one update moves it 1.5 pixels from 307, far enough into the right floor pipe to
  // come out at the top, turned to walk left.
  t.speed_level = 2;
  mag::UpdateTurtles(s.g, s.io);
  EXPECT_EQ(t.y, 8);
  EXPECT_EQ(t.heading, 0);
  EXPECT_GE(t.x, 254);
}

}  // namespace
