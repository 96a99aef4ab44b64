// Menu screens and the dispatch of their entries.
#pragma once
#include <cstdint>

#include "mag/menu/menu_layout.h"

namespace mag {

// Key codes as the menu sees them: characters as read (upper-cased),
// extended keys as kExtendedKey + scan code.
inline constexpr int kExtendedKey = 0x100;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyEsc = 27;
inline constexpr int kKeyF1 = kExtendedKey + 0x3B;
inline constexpr int kKeyHome = kExtendedKey + 0x47;
inline constexpr int kKeyUp = kExtendedKey + 0x48;
inline constexpr int kKeyPgUp = kExtendedKey + 0x49;
inline constexpr int kKeyLeft = kExtendedKey + 0x4B;
inline constexpr int kKeyRight = kExtendedKey + 0x4D;
inline constexpr int kKeyEnd = kExtendedKey + 0x4F;
inline constexpr int kKeyDown = kExtendedKey + 0x50;
inline constexpr int kKeyPgDn = kExtendedKey + 0x51;

struct MenuState {
  // Set at start-up: the first menu that waits for input opens its entry as
  // though Enter had been pressed, once.
  bool auto_open = true;
  // The fade level the menus applied last; shared by every menu.
  uint8_t last_level = 64;
};

// Shows the menu and returns when the reader leaves it.
void MenuLoop(const MenuRecord& record);

// What the menu does once an entry has been open.
enum class EntryOutcome {
  kRedrawWithFade,     // draws its screen again, faded in
  kRedrawWithoutFade,  // draws it over the visible screen (a search that showed nothing)
  kLeave,              // returns (a back entry)
};

// Opens entry i (1..N) of the menu.
EntryOutcome OpenEntry(const MenuRecord& record, int i);

// The record at an absolute file position, read, decoded and checked. A
// record whose counts or geometry do not fit a menu screen ends the
// program as a failed read does.
MenuRecord LoadMenuRecord(int32_t position);
// The same check for a record already in memory (the main menu's).
MenuRecord CheckedMenuRecord(const MenuRecord& record);

// The selection after a key (key table of the menu screens).
int MenuSelection(const MenuRecord& record, int sel, int key);

// The entry under a left press at driver coordinates (x, y), or 0.
int MenuHitTest(const MenuRecord& record, int x, int y);

}  // namespace mag
