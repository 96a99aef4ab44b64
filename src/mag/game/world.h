// The mini-game's world: the level, the player, four turtle slots, scoring
// and lives, and one step of its rules per displayed frame. Plain state:
// the held keys come in and the sound effects go out through WorldIo.
#pragma once
#include <array>
#include <cstdint>

namespace mag {

inline constexpr int kPlayerWidth = 22, kPlayerHeight = 21;
inline constexpr int kTurtleWidth = 24, kTurtleHeight = 15;
inline constexpr int kTurtleSlots = 4;
inline constexpr int kTurtlesPerGame = 10;
inline constexpr int kEntryDelay = 150;
inline constexpr int kFlipFrames = 500;
inline constexpr int kShakeUses = 3;
inline constexpr int kFrozenFrames = 25;
inline constexpr int32_t kWinningScore = 1000;

struct PlayerState {
  int16_t state = 0;  // 0 alive; 2..25 frozen after a hit; 1 falling off
  int16_t x = 0, y = 0;
  int16_t facing = 0;  // 1 right, 0 left
  int16_t walk_counter = 0;
  int16_t frame = 0;      // 0 standing, 1..6 walking, 7 in the air
  int16_t direction = 0;  // -1, 0, +1
  int16_t vertical_speed = 0;  // eighths of a pixel a frame, negative up
  int16_t sub_step = 0;
  bool waiting = false;  // no gravity until a key is pressed
};

struct Turtle {
  bool active = false;
  bool exposed = false;  // on a platform outside a pipe: the button acts on it
  bool kicked = false;
  int16_t x = 0, y = 0;
  int16_t heading = 0;  // 0 left, 1 right
  int16_t flip_timer = 0;  // frames left on its back
  int16_t speed_level = 0;
  int16_t step = 0;
  int16_t kick = 0;  // sideways drift: -1, 0, +1
  int16_t vertical_speed = 0;
  int16_t sub_step = 0;
};

struct GameState {
  int32_t score = 0;
  int16_t lives = 3;
  int16_t turtles_to_enter = kTurtlesPerGame;
  int16_t entry_timer = kEntryDelay;
  int16_t frame_phase = 0;
  int16_t shake_uses = kShakeUses;
  int16_t shake_timer = 0;
  bool quit = false, ending = false;
  PlayerState player;
  std::array<Turtle, kTurtleSlots> turtles{};  // slots 1..4 at 0..3
  uint32_t random_seed = 0;
};

enum class GameKey { kLeft, kRight, kSpace };

// What the world reads and makes: the held keys at the moment of the test,
// and the sound effects by number.
struct WorldIo {
  bool (*held)(void* context, GameKey key) = nullptr;
  void (*effect)(void* context, int number) = nullptr;
  void* context = nullptr;
};

// A fresh game: the player on the floor, waiting. The play loop resets the
// tick counter with it.
void NewGame(GameState& g);
void RespawnPlayer(GameState& g);
// One frame: UpdatePlayer, UpdateTurtles, CheckContacts.
void UpdateWorld(GameState& g, const WorldIo& io);
void UpdatePlayer(GameState& g, const WorldIo& io);
void UpdateTurtles(GameState& g, const WorldIo& io);
void CheckContacts(GameState& g, const WorldIo& io);

bool OnPlatform(const GameState& g, int x, int y, int w, int h);
bool InPipeZone(int x, int y);
bool TurtleSupported(const GameState& g, const Turtle& t);
bool BlockedAbove(const GameState& g);
bool UnderButton(const GameState& g);
void FlipTurtle(Turtle& t, int16_t drift);

// 0 .. n-1 from the game's generator.
int GameRandom(GameState& g, int n);

}  // namespace mag
