/*
 * Sorts a key name by its shape: letters, digits, keypad digits and function keys are worked out
 * from their last characters, and the rest are looked up by exact name in a table. WebHost::Events
 * calls it for key down and key up alike and drops the event on 0.
 */
#include "host/web/keys.h"

#include <utility>

#include "vpc/keyboard.h"

namespace host::web {

uint16_t PcKeyForCode(std::string_view code) {
  // Tells apart keys that share a low byte: Home is E | 0x47 while Numpad7 is plain 0x47.
  constexpr uint16_t E = vpc::kExtended;
  // Letters and digits by their row on the keyboard, as in set 1.
  static constexpr uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                           0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                           0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  // The length test comes first, so code[3] is there to read. The table is in alphabet order: KeyC
  // takes index 2, 0x2E.
  if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z') return kLetters[code[3] - 'A'];
  // Digit1 to Digit9 run from 0x02 to 0x0A; Digit0 comes after the 9, at 0x0B.
  if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9')
    return code[5] == '0' ? 0x0B : static_cast<uint16_t>(0x02 + (code[5] - '1'));
  if (code.size() == 7 && code.substr(0, 6) == "Numpad" && code[6] >= '0' && code[6] <= '9') {
    static constexpr uint8_t kPad[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    return kPad[code[6] - '0'];
  }
  // These two do not follow on from F10: the sum below would give F11 0x45, which is NumLock.
  if (code == "F11") return 0x57;
  if (code == "F12") return 0x58;
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    int n = 0;
    for (char c : code.substr(1)) {
      if (c < '0' || c > '9') return 0;
      n = n * 10 + (c - '0');
    }
    // F10 gives 0x3B + 9 = 0x44; F0 and F05 are refused for their leading zero.
    if (code[1] != '0' && n >= 1 && n <= 10) return static_cast<uint16_t>(0x3B + (n - 1));
    return 0;
  }
  // OSLeft and OSRight are second names for the Meta keys and give the same numbers.
  static constexpr std::pair<std::string_view, uint16_t> kNamed[] = {
      {"Enter", 0x1C},          {"Escape", 0x01},          {"Backspace", 0x0E},       {"Tab", 0x0F},
      {"Space", 0x39},          {"Minus", 0x0C},           {"Equal", 0x0D},           {"BracketLeft", 0x1A},
      {"BracketRight", 0x1B},   {"Backslash", 0x2B},       {"Semicolon", 0x27},       {"Quote", 0x28},
      {"Backquote", 0x29},      {"Comma", 0x33},           {"Period", 0x34},          {"Slash", 0x35},
      {"CapsLock", 0x3A},       {"PrintScreen", E | 0x37}, {"ScrollLock", 0x46},      {"Pause", vpc::kPauseKey},
      {"Insert", E | 0x52},     {"Home", E | 0x47},        {"PageUp", E | 0x49},      {"Delete", E | 0x53},
      {"End", E | 0x4F},        {"PageDown", E | 0x51},    {"ArrowRight", E | 0x4D},  {"ArrowLeft", E | 0x4B},
      {"ArrowDown", E | 0x50},  {"ArrowUp", E | 0x48},     {"NumLock", 0x45},         {"NumpadDivide", E | 0x35},
      {"NumpadMultiply", 0x37}, {"NumpadSubtract", 0x4A},  {"NumpadAdd", 0x4E},       {"NumpadEnter", E | 0x1C},
      {"NumpadDecimal", 0x53},  {"IntlBackslash", 0x56},   {"ContextMenu", E | 0x5D}, {"IntlRo", 0x73},
      {"IntlYen", 0x7D},        {"ControlLeft", 0x1D},     {"ShiftLeft", 0x2A},       {"AltLeft", 0x38},
      {"MetaLeft", E | 0x5B},   {"ControlRight", E | 0x1D}, {"ShiftRight", 0x36},     {"AltRight", E | 0x38},
      {"MetaRight", E | 0x5C},  {"OSLeft", E | 0x5B},      {"OSRight", E | 0x5C},
  };
  for (const auto& [name, key] : kNamed)
    if (name == code) return key;
  return 0;
}

}  // namespace host::web
