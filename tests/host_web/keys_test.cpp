// The web page's keys: KeyboardEvent.code names to set 1, the same as the
// window sends for the same physical keys.
#include "host/web/keys.h"

#include <gtest/gtest.h>

#include <string>

#ifdef ZTG_HAVE_SDL
#include "host/sdl/keys.h"
#endif

namespace {

using host::web::PcKeyForCode;

// A result of 0 stands for no key. Keys with the extended prefix carry 0xE0 in the high byte, so
// NumpadEnter (0xE01C) stays distinct from Enter (0x1C).
TEST(WebKeys, CodesGiveTheirSetOneKeys) {
  struct Case {
    const char* code;
    uint16_t key;
  };
  // The rows pick the places where a plain offset goes wrong: Digit0 (0x0B) comes after Digit9
  // (0x0A), and F11 (0x57) does not follow F10 (0x44). The refused names start like good ones, so
  // a parser that looks only at the prefix, or stops at the first digit of "F1x", fails here.
  const Case cases[] = {
      {"KeyA", 0x1E},        {"KeyZ", 0x2C},         {"KeyQ", 0x10},         {"Digit1", 0x02},
      {"Digit9", 0x0A},      {"Digit0", 0x0B},       {"F1", 0x3B},           {"F10", 0x44},
      {"F11", 0x57},         {"F12", 0x58},          {"Escape", 0x01},       {"Enter", 0x1C},
      {"NumpadEnter", 0xE01C}, {"ArrowUp", 0xE048},  {"ArrowDown", 0xE050},  {"PageDown", 0xE051},
      {"Numpad0", 0x52},     {"Numpad7", 0x47},      {"NumpadDivide", 0xE035}, {"ControlRight", 0xE01D},
      {"AltRight", 0xE038},  {"IntlBackslash", 0x56}, {"Pause", 0xE100},
      // Not keys of the virtual keyboard, or not names at all.
      {"F0", 0},             {"F13", 0},             {"F1x", 0},             {"Key", 0},
      {"Keya", 0},           {"Digit", 0},           {"Numpad", 0},          {"", 0},
      {"MediaPlayPause", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PcKeyForCode(c.code), c.key) << c.code;
}

#ifdef ZTG_HAVE_SDL
// Every key the page knows sends what the window sends for the key in the
// same place.
TEST(WebKeys, EveryKeyEqualsTheWindowsKeyInTheSamePlace) {
  // The name is a std::string because the loops below build many of the names at run time.
  struct Same {
    std::string code;
    SDL_Scancode sc;
  };
  std::vector<Same> same;
  // SDL numbers its letter scancodes in one run from A to Z, so i = 2 pairs "KeyC" with
  // SDL_SCANCODE_C.
  for (int i = 0; i < 26; ++i) same.push_back({std::string("Key") + char('A' + i), SDL_Scancode(SDL_SCANCODE_A + i)});
  // SDL puts 0 after 9, not before 1, so the loop covers 1 to 9 and Digit0 is added by itself. The
  // number pad has the same order, which is why Numpad0 stands in the table below.
  for (int i = 0; i < 9; ++i) same.push_back({"Digit" + std::to_string(i + 1), SDL_Scancode(SDL_SCANCODE_1 + i)});
  same.push_back({"Digit0", SDL_SCANCODE_0});
  for (int i = 0; i < 12; ++i) same.push_back({"F" + std::to_string(i + 1), SDL_Scancode(SDL_SCANCODE_F1 + i)});
  for (int i = 0; i < 9; ++i) same.push_back({"Numpad" + std::to_string(i + 1), SDL_Scancode(SDL_SCANCODE_KP_1 + i)});
  // These names have no common pattern and are paired by hand. The list is not drawn from the
  // page's own table, so a key added there is compared only once it has a row here.
  const Same named[] = {
      {"Numpad0", SDL_SCANCODE_KP_0},          {"Enter", SDL_SCANCODE_RETURN},
      {"Escape", SDL_SCANCODE_ESCAPE},         {"Backspace", SDL_SCANCODE_BACKSPACE},
      {"Tab", SDL_SCANCODE_TAB},               {"Space", SDL_SCANCODE_SPACE},
      {"Minus", SDL_SCANCODE_MINUS},           {"Equal", SDL_SCANCODE_EQUALS},
      {"BracketLeft", SDL_SCANCODE_LEFTBRACKET}, {"BracketRight", SDL_SCANCODE_RIGHTBRACKET},
      {"Backslash", SDL_SCANCODE_BACKSLASH},   {"Semicolon", SDL_SCANCODE_SEMICOLON},
      {"Quote", SDL_SCANCODE_APOSTROPHE},      {"Backquote", SDL_SCANCODE_GRAVE},
      {"Comma", SDL_SCANCODE_COMMA},           {"Period", SDL_SCANCODE_PERIOD},
      {"Slash", SDL_SCANCODE_SLASH},           {"CapsLock", SDL_SCANCODE_CAPSLOCK},
      {"PrintScreen", SDL_SCANCODE_PRINTSCREEN}, {"ScrollLock", SDL_SCANCODE_SCROLLLOCK},
      {"Pause", SDL_SCANCODE_PAUSE},           {"Insert", SDL_SCANCODE_INSERT},
      {"Home", SDL_SCANCODE_HOME},             {"PageUp", SDL_SCANCODE_PAGEUP},
      {"Delete", SDL_SCANCODE_DELETE},         {"End", SDL_SCANCODE_END},
      {"PageDown", SDL_SCANCODE_PAGEDOWN},     {"ArrowRight", SDL_SCANCODE_RIGHT},
      {"ArrowLeft", SDL_SCANCODE_LEFT},        {"ArrowDown", SDL_SCANCODE_DOWN},
      {"ArrowUp", SDL_SCANCODE_UP},            {"NumLock", SDL_SCANCODE_NUMLOCKCLEAR},
      {"NumpadDivide", SDL_SCANCODE_KP_DIVIDE}, {"NumpadMultiply", SDL_SCANCODE_KP_MULTIPLY},
      {"NumpadSubtract", SDL_SCANCODE_KP_MINUS}, {"NumpadAdd", SDL_SCANCODE_KP_PLUS},
      {"NumpadEnter", SDL_SCANCODE_KP_ENTER},  {"NumpadDecimal", SDL_SCANCODE_KP_PERIOD},
      {"IntlBackslash", SDL_SCANCODE_NONUSBACKSLASH}, {"ContextMenu", SDL_SCANCODE_APPLICATION},
      {"IntlRo", SDL_SCANCODE_INTERNATIONAL1}, {"IntlYen", SDL_SCANCODE_INTERNATIONAL3},
      {"ControlLeft", SDL_SCANCODE_LCTRL},     {"ShiftLeft", SDL_SCANCODE_LSHIFT},
      {"AltLeft", SDL_SCANCODE_LALT},          {"MetaLeft", SDL_SCANCODE_LGUI},
      {"ControlRight", SDL_SCANCODE_RCTRL},    {"ShiftRight", SDL_SCANCODE_RSHIFT},
      {"AltRight", SDL_SCANCODE_RALT},         {"MetaRight", SDL_SCANCODE_RGUI},
  };
  same.insert(same.end(), std::begin(named), std::end(named));
  for (const Same& s : same) {
    // The check for a nonzero key must stand beside the comparison: if both sides lacked a key, 0
    // would equal 0 and the comparison alone would pass.
    EXPECT_NE(PcKeyForCode(s.code), 0) << s.code;
    EXPECT_EQ(PcKeyForCode(s.code), host::sdl::PcKeyFor(s.sc)) << s.code;
  }
}
#endif

}  // namespace
