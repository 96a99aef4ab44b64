// Input that the key buffer cannot give: the mouse driver's events and the
// held-key flags and Pause state kept by the keyboard handler.
#pragma once
#include <cstdint>

#include "vpc/memory.h"

namespace mag {

struct MouseStateRecord {
  bool present = false;
  bool pointerVisible = false;
  bool leftDown = false;
  bool rightDown = false;
  int16_t pressX = 0, pressY = 0;  // driver coordinates of the last left press
  bool showRequest = false;
  int16_t motionX = 0, motionY = 0;  // mickeys since the last clearing
};

// The nine held keys, by their place in HeldKeys.
enum HeldKey : uint8_t { kHeldSpace, kHeldHome, kHeldUp, kHeldPgUp, kHeldLeft, kHeldRight, kHeldEnd, kHeldDown, kHeldPgDn };
inline constexpr int kHeldKeyCount = 9;
inline constexpr uint8_t kHeldKeyScans[kHeldKeyCount] = {0x39, 0x47, 0x48, 0x49, 0x4B, 0x4D, 0x4F, 0x50, 0x51};

struct InputState {
  MouseStateRecord MouseState;
  // 1 while the key is down, by HeldKey.
  uint8_t held_keys[kHeldKeyCount] = {};
  // The Pause key is in effect: the tick counter stands still.
  bool paused = false;
  // The keyboard vector found at start-up.
  vpc::FarPtr saved_keyboard;
  // How far the keyboard handler has got through the Pause key's codes.
  uint8_t pause_sequence[5] = {};
  // The driver's motion counters at the last motion event.
  int16_t last_counter_x = 0, last_counter_y = 0;
};

// Saves the keyboard vector found at start-up; RestoreKeyboardVector puts
// it back.
void SaveKeyboardVector();
void RestoreKeyboardVector();
// Clears the held-key flags and hooks the keyboard handler in front of the
// saved vector.
void InstallKeyboardHandler();

void MouseStart();
void ClearMouseEvents();
void ShowPointer();
void HidePointer();
void CentrePointer();

}  // namespace mag
