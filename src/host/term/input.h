// What a terminal sends, turned into keys of the virtual PC and mouse
// events: the kitty keyboard protocol (with press, repeat and release),
// the xterm sequences of other terminals (presses only), UTF-8 text and
// SGR mouse reports.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host::term {

// Modifier bits as the terminals number them (their value less one).
inline constexpr uint8_t kShift = 1, kAlt = 2, kCtrl = 4;

struct InputEvent {
  enum Kind : uint8_t { kKey, kText, kMouse, kKittyReply, kDeviceReply, kFocusOut } kind = kKey;
  // kKey: a key of the PC keyboard (set-1 make code, kExtended, kPauseKey).
  // kPress from the kitty protocol comes with a later kRelease; kTap (the
  // other terminals) tells only that the key was struck or repeated.
  enum Action : uint8_t { kPress, kRepeat, kRelease, kTap } action = kTap;
  uint16_t key = 0;
  uint8_t mods = 0;   // with kTap: the modifiers to hold around the key
  // kText: a character with no key of its own here (code page 437 code).
  uint8_t cp437 = 0;
  // kMouse: 1-based cell, button 0 left 1 right 2 middle, -1 for motion only.
  int col = 0, row = 0, button = -1;
  bool down = false;
  // kKittyReply: the keyboard flags the terminal reports.
  int flags = 0;
};

class InputParser {
 public:
  // Takes bytes as they come; complete events are appended to out.
  void Feed(std::string_view bytes, std::vector<InputEvent>& out);
  // Input paused: a lone Esc waiting for the rest of a sequence is Esc.
  void Flush(std::vector<InputEvent>& out);
  bool Pending() const { return !buf_.empty(); }
  // The terminal reports releases (the kitty protocol with event types):
  // a key sequence without an event type is then a press.
  void SetReleasesReported(bool on) { releases_ = on; }
  bool releases_reported() const { return releases_; }

 private:
  // Parses one event from the front of buf_; returns the bytes used, 0 when
  // incomplete.
  size_t ParseOne(std::vector<InputEvent>& out, bool final);
  size_t ParseCsi(size_t start, std::vector<InputEvent>& out);
  std::string buf_;
  bool releases_ = false;
};

// The PC key of a kitty key code (Unicode for text keys, private-use
// codes for the others), or 0.
uint16_t KeyForKittyCode(uint32_t code);

}  // namespace host::term
