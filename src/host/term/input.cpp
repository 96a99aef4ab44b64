/*
 * Turns the byte stream of a terminal into key, text, mouse and reply events. Feed appends bytes
 * to buf_ and has ParseOne take one item at a time off its front; ParseOne returns the bytes used,
 * or 0 when the item is still incomplete, and those bytes then wait for the next Feed. Flush ends
 * the wait and settles what is left, which is how a lone Esc becomes a key. Sequences that begin
 * with Esc [ go to ParseCsi, which also handles the kitty form with separate presses, repeats and
 * releases.
 */
#include "host/term/input.h"

#include <cstdlib>

#include "vpc/cp437.h"
#include "vpc/keyboard.h"

namespace host::term {
namespace {

// Or'ed into a key code to tell apart two keys that share the number: keypad code 57419 gives
// plain 0x48, the cursor letter A gives E | 0x48.
constexpr uint16_t E = vpc::kExtended;

InputEvent Key(uint16_t key, InputEvent::Action action, uint8_t mods = 0) {
  InputEvent e;
  e.kind = InputEvent::kKey;
  e.key = key;
  e.action = action;
  e.mods = mods;
  return e;
}

// A character typed: through its key when the US layout has one (with
// Shift as needed), else as text when code page 437 has it.
void Character(char32_t c, uint8_t mods, InputEvent::Action action, std::vector<InputEvent>& out) {
  uint16_t key;
  bool shift;
  // The range test comes before the cast, so a wide character cannot be cut down to an ASCII one.
  if (c < 0x80 && vpc::KeyForCharacter(static_cast<char>(c), &key, &shift)) {
    out.push_back(Key(key, action, static_cast<uint8_t>(mods | (shift ? kShift : 0))));
    return;
  }
  // Text has no up or down, so only a press or a tap may type it.
  if (action == InputEvent::kRelease || action == InputEvent::kRepeat) return;
  const int code = vpc::UnicodeToCp437(c);
  if (code > 0x1F) {
    InputEvent e;
    e.kind = InputEvent::kText;
    e.cp437 = static_cast<uint8_t>(code);
    out.push_back(e);
  }
}

// A C0 control byte as the key that types it.
void Control(uint8_t b, uint8_t mods, std::vector<InputEvent>& out) {
  switch (b) {
    case 0x0D: out.push_back(Key(0x1C, InputEvent::kTap, mods)); return;
    case 0x09: out.push_back(Key(0x0F, InputEvent::kTap, mods)); return;
    case 0x08:
    case 0x7F: out.push_back(Key(0x0E, InputEvent::kTap, mods)); return;
    case 0x1B: out.push_back(Key(0x01, InputEvent::kTap, mods)); return;
    case 0x00: out.push_back(Key(0x39, InputEvent::kTap, mods | kCtrl)); return;
    default: break;
  }
  // Byte 0x03 gives 'a' + 3 - 1 = 'c', sent with kCtrl. Bytes 0x1C to 0x1F match nothing and
  // produce no event.
  if (b >= 0x01 && b <= 0x1A) {  // Ctrl+letter
    uint16_t key;
    bool shift;
    vpc::KeyForCharacter(static_cast<char>('a' + b - 1), &key, &shift);
    out.push_back(Key(key, InputEvent::kTap, mods | kCtrl));
  }
}

// The final byte of the cursor and F1-F4 keys (CSI or SS3 form).
uint16_t LetterKey(char f) {
  switch (f) {
    case 'A': return E | 0x48;
    case 'B': return E | 0x50;
    case 'C': return E | 0x4D;
    case 'D': return E | 0x4B;
    case 'H': return E | 0x47;
    case 'F': return E | 0x4F;
    case 'E': return 0x4C;  // keypad 5
    case 'P': return 0x3B;
    case 'Q': return 0x3C;
    case 'R': return 0x3D;
    case 'S': return 0x3E;
    default: return 0;
  }
}

// CSI number ~ keys.
uint16_t TildeKey(int n) {
  switch (n) {
    case 1: case 7: return E | 0x47;
    case 2: return E | 0x52;
    case 3: return E | 0x53;
    case 4: case 8: return E | 0x4F;
    case 5: return E | 0x49;
    case 6: return E | 0x51;
    case 11: return 0x3B;
    case 12: return 0x3C;
    case 13: return 0x3D;
    case 14: return 0x3E;
    case 15: return 0x3F;
    case 17: return 0x40;
    case 18: return 0x41;
    case 19: return 0x42;
    case 20: return 0x43;
    case 21: return 0x44;
    case 23: return 0x57;
    case 24: return 0x58;
    case 29: return E | 0x5D;
    default: return 0;
  }
}

// CSI parameters: ';' between fields, ':' between the parts of a field.
std::vector<std::vector<int>> Params(std::string_view s) {
  // An empty part is stored as -1 so that Part can tell it from a sent 0. "97;5:3" gives {{97},
  // {5, 3}}, ";5" gives {{-1}, {5}}, and an empty string gives {{-1}}.
  std::vector<std::vector<int>> fields(1);
  std::string num;
  auto end_part = [&] {
    fields.back().push_back(num.empty() ? -1 : std::atoi(num.c_str()));
    num.clear();
  };
  for (char c : s) {
    if (c == ';') {
      end_part();
      fields.emplace_back();
    } else if (c == ':') {
      end_part();
    } else if (c >= '0' && c <= '9') {
      num += c;
    }
  }
  end_part();
  return fields;
}

int Part(const std::vector<std::vector<int>>& p, size_t field, size_t part, int fallback) {
  if (field >= p.size() || part >= p[field].size() || p[field][part] < 0) return fallback;
  return p[field][part];
}

InputEvent::Action KittyAction(int event_type) {
  // Anything but 2 or 3 is a press, including the 0 that ParseCsi passes when no event type was
  // sent.
  return event_type == 2 ? InputEvent::kRepeat : event_type == 3 ? InputEvent::kRelease : InputEvent::kPress;
}

void AppendUtf8Decoded(std::string_view s, size_t* i, char32_t* c, bool* complete) {
  const auto b = static_cast<unsigned char>(s[*i]);
  const int n = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  *complete = *i + n <= s.size();
  // An incomplete character leaves *i and *c untouched, so the caller must test complete before it
  // reads c.
  if (!*complete) return;
  char32_t v = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  // Each further byte adds six bits: 0xC3 0xA9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  for (int k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(s[*i + k]) & 0x3F);
  *c = v;
  *i += n;
}

}  // namespace

uint16_t KeyForKittyCode(uint32_t code) {
  switch (code) {
    case 13: return 0x1C;
    case 9: return 0x0F;
    case 127: case 8: return 0x0E;
    case 27: return 0x01;
    case 57358: return 0x3A;      // Caps Lock
    case 57359: return 0x46;      // Scroll Lock
    case 57360: return 0x45;      // Num Lock
    case 57361: return E | 0x37;  // Print Screen
    case 57362: return vpc::kPauseKey;
    case 57363: return E | 0x5D;  // Menu
    case 57409: return 0x53;      // keypad decimal
    case 57410: return E | 0x35;  // keypad divide
    case 57411: return 0x37;
    case 57412: return 0x4A;
    case 57413: return 0x4E;
    case 57414: return E | 0x1C;  // keypad Enter
    case 57417: return 0x4B;
    case 57418: return 0x4D;
    case 57419: return 0x48;
    case 57420: return 0x50;
    case 57421: return 0x49;
    case 57422: return 0x51;
    case 57423: return 0x47;
    case 57424: return 0x4F;
    case 57425: return 0x52;
    case 57426: return 0x53;
    case 57427: return 0x4C;
    case 57441: return 0x2A;      // left Shift
    case 57442: return 0x1D;      // left Ctrl
    case 57443: return 0x38;      // left Alt
    case 57444: return E | 0x5B;  // left Super
    case 57447: return 0x36;      // right Shift
    case 57448: return E | 0x1D;  // right Ctrl
    case 57449: return E | 0x38;  // right Alt
    case 57450: return E | 0x5C;  // right Super
    default: break;
  }
  if (code >= 57399 && code <= 57408) {  // keypad digits 0-9
    // Indexed by the digit: 57404 - 57399 = 5 gives 0x4C, the same key as 57427.
    static constexpr uint8_t kPad[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    return kPad[code - 57399];
  }
  uint16_t key;
  bool shift;
  // shift is dropped because the code names the key, not the character typed. A result of 0 tells
  // ParseCsi to fall back to text.
  if (code >= 0x20 && code < 0x7F && vpc::KeyForCharacter(static_cast<char>(code), &key, &shift)) return key;
  return 0;
}

void InputParser::Feed(std::string_view bytes, std::vector<InputEvent>& out) {
  // Input may be split anywhere, even inside a sequence or a UTF-8 character; the unfinished tail
  // stays in buf_.
  buf_.append(bytes);
  size_t used;
  while (!buf_.empty() && (used = ParseOne(out, false)) > 0) buf_.erase(0, used);
}

void InputParser::Flush(std::vector<InputEvent>& out) {
  // With final set each path through ParseOne uses at least one byte, so this loop cannot stall.
  size_t used;
  while (!buf_.empty() && (used = ParseOne(out, true)) > 0) buf_.erase(0, used);
  buf_.clear();
}

size_t InputParser::ParseOne(std::vector<InputEvent>& out, bool final) {
  // A view into buf_, so buf_ must not change before the return; the callers erase the used bytes
  // afterwards.
  const std::string_view s = buf_;
  const auto b0 = static_cast<uint8_t>(s[0]);
  if (b0 == 0x1B) {
    if (s.size() < 2) {
      if (!final) return 0;
      Control(0x1B, 0, out);
      return 1;
    }
    const char b1 = s[1];
    if (b1 == '[') {
      const size_t n = ParseCsi(2, out);
      if (n == 0 && final) return s.size();  // a broken sequence: dropped
      return n;
    }
    if (b1 == 'O') {
      if (s.size() < 3) {
        if (!final) return 0;
        out.push_back(Key(0x18, InputEvent::kTap, kAlt));  // Alt+O
        return 2;
      }
      if (const uint16_t key = LetterKey(s[2])) out.push_back(Key(key, InputEvent::kTap));
      return 3;
    }
    if (b1 == 0x1B) {  // Esc pressed twice
      // Only the first Esc is used. The second may begin a sequence of its own: Esc Esc [ A gives
      // Esc, then the cursor key.
      Control(0x1B, 0, out);
      return 1;
    }
    // Alt with a key.
    const auto c1 = static_cast<uint8_t>(b1);
    if (c1 < 0x20 || c1 == 0x7F) {
      Control(c1, kAlt, out);
      return 2;
    }
    // Decoding starts after the Esc, and i ends up counting it too, so it is the number of bytes
    // to erase.
    size_t i = 1;
    char32_t c;
    bool complete;
    AppendUtf8Decoded(s, &i, &c, &complete);
    if (!complete) return final ? s.size() : 0;
    Character(c, kAlt, InputEvent::kTap, out);
    return i;
  }
  if (b0 < 0x20 || b0 == 0x7F) {
    Control(b0, 0, out);
    return 1;
  }
  size_t i = 0;
  char32_t c;
  bool complete;
  AppendUtf8Decoded(s, &i, &c, &complete);
  if (!complete) return final ? s.size() : 0;
  Character(c, 0, InputEvent::kTap, out);
  return i;
}

size_t InputParser::ParseCsi(size_t start, std::vector<InputEvent>& out) {
  const std::string_view s = buf_;
  size_t end = start;
  while (end < s.size() && !(s[end] >= 0x40 && s[end] <= 0x7E)) ++end;
  if (end >= s.size()) return 0;
  const char final_byte = s[end];
  const std::string_view body = s.substr(start, end - start);
  // Counted from the front of buf_, Esc and [ included. For Esc [ 1 ; 5 A, end is 5, body is "1;5"
  // and used is 6.
  const size_t used = end + 1;
  const char lead = body.empty() ? 0 : body[0];
  if (lead == '<' && (final_byte == 'M' || final_byte == 'm')) {  // SGR mouse
    const auto p = Params(body.substr(1));
    const int b = Part(p, 0, 0, 0);
    InputEvent e;
    e.kind = InputEvent::kMouse;
    e.col = Part(p, 1, 0, 1);
    e.row = Part(p, 2, 0, 1);
    // Wheel reports are consumed without an event, before their low bits could be read as a
    // button.
    if (b & 64) return used;  // wheel
    const int which = b & 3;
    if (b & 32) {
      e.button = -1;  // motion, buttons as they are
    } else {
      // The terminal numbers the middle button 1 and the right one 2; the event has them the other
      // way round. A 3 names no button and gives -1.
      e.button = which == 0 ? 0 : which == 2 ? 1 : which == 1 ? 2 : -1;
      e.down = final_byte == 'M';
    }
    out.push_back(e);
    return used;
  }
  if (lead == '?') {
    InputEvent e;
    if (final_byte == 'u') {
      e.kind = InputEvent::kKittyReply;
      e.flags = Part(Params(body.substr(1)), 0, 0, 0);
      out.push_back(e);
    } else if (final_byte == 'c') {
      e.kind = InputEvent::kDeviceReply;
      out.push_back(e);
    }
    return used;
  }
  if (lead == '<' || lead == '>' || lead == '=') return used;
  if (body.empty() && final_byte == 'O') {  // the terminal lost the focus
    InputEvent e;
    e.kind = InputEvent::kFocusOut;
    out.push_back(e);
    return used;
  }
  if (body.empty() && final_byte == 'I') return used;
  const auto p = Params(body);
  // The field is sent as one plus the modifier bits: 5 gives 4, and a missing field gives 0.
  const int mods = Part(p, 1, 0, 1) - 1;
  const int event_type = Part(p, 1, 1, 0);
  // With releases reported, a key without an event type is a press; from
  // other terminals it is a plain keystroke.
  const bool kitty = event_type > 0 || releases_;
  const InputEvent::Action action = kitty ? KittyAction(event_type) : InputEvent::kTap;
  const auto m = static_cast<uint8_t>(mods < 0 ? 0 : mods & 7);
  if (final_byte == 'u') {
    const int code = Part(p, 0, 0, 0);
    const InputEvent::Action a = action;
    if (const uint16_t key = KeyForKittyCode(static_cast<uint32_t>(code))) {
      // In kitty mode the modifiers are left out of the event; Shift, Ctrl and Alt have codes of
      // their own in KeyForKittyCode and arrive as keys.
      out.push_back(Key(key, a, kitty ? 0 : m));
    } else if (a == InputEvent::kPress || a == InputEvent::kTap) {
      // A key with no PC key: its text, if the terminal sent it, else the
      // key's own character.
      const int text = p.size() > 2 ? Part(p, 2, 0, code) : (m & kShift ? Part(p, 0, 1, code) : code);
      Character(static_cast<char32_t>(text), 0, InputEvent::kTap, out);
    }
    return used;
  }
  if (final_byte == '~') {
    if (const uint16_t key = TildeKey(Part(p, 0, 0, 0))) out.push_back(Key(key, action, kitty ? 0 : m));
    return used;
  }
  if (final_byte == 'Z') {  // back tab
    out.push_back(Key(0x0F, InputEvent::kTap, kShift));
    return used;
  }
  // A final byte with no key is still consumed, so an unknown sequence does not leak into the
  // text.
  if (const uint16_t key = LetterKey(final_byte)) {
    out.push_back(Key(key, action, kitty ? 0 : m));
  }
  return used;
}

}  // namespace host::term
