// The keyboard and its controller (port 60h, IRQ1, set-1 scan codes), and
// the BIOS keyboard handler with shift states and the key buffer.
#pragma once
#include <cstdint>

namespace vpc {

// A physical key: its set-1 make code, plus kExtended for the E0-prefixed
// keys. kPauseKey is the Pause key, which has a sequence of its own.
inline constexpr uint16_t kExtended = 0xE000;
inline constexpr uint16_t kPauseKey = 0xE100;

// Host side: a key went down or up. While a key is held the keyboard
// repeats its make code at the typematic rate (500 ms delay, 10.9 a second).
void KeyDown(uint16_t key);
void KeyUp(uint16_t key);
// A character typed on the host that has no key of its own here (code page
// 437 code): it reaches the BIOS key buffer directly.
void TypeCharacter(uint8_t cp437);
// No byte waiting to be sent and no key held.
bool KeyboardIdle();

// BIOS keyboard services (interrupt 16h functions 0, 1 and 2).
uint16_t BiosReadKey();       // waits; scan code high, character low
bool BiosKeyAvailable();      // a key is waiting
uint8_t BiosShiftFlags();     // 0040:0017

// DOS console input (functions 07h and 0Bh): a key whose character is 0 is
// read as 0 followed by its scan code.
uint8_t ReadKey();
bool KeyPressed();

// Power-on, on fresh state: the BIOS key buffer, ports and vectors.
void PowerOnKeyboard();

}  // namespace vpc

namespace vpc {
// The key that types an ASCII character on the US layout, and whether Shift
// must be held for it; false when no key types it.
bool KeyForCharacter(char c, uint16_t* key, bool* shift);
}  // namespace vpc
