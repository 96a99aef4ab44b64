#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/term/input.h"
#include "vpc/keyboard.h"

namespace {

using host::term::InputEvent;
using host::term::InputParser;

std::string Show(const InputEvent& e) {
  char s[64];
  switch (e.kind) {
    case InputEvent::kKey: {
      static const char* kAction[] = {"press", "repeat", "release", "tap"};
      std::snprintf(s, sizeof s, "%s %04X", kAction[e.action], e.key);
      std::string out = s;
      if (e.mods & host::term::kShift) out += "+S";
      if (e.mods & host::term::kAlt) out += "+A";
      if (e.mods & host::term::kCtrl) out += "+C";
      return out;
    }
    case InputEvent::kText: std::snprintf(s, sizeof s, "text %02X", e.cp437); return s;
    case InputEvent::kMouse:
      std::snprintf(s, sizeof s, "mouse %d,%d b%d %s", e.col, e.row, e.button, e.down ? "down" : "up");
      return s;
    case InputEvent::kKittyReply: std::snprintf(s, sizeof s, "kitty %d", e.flags); return s;
    case InputEvent::kDeviceReply: return "device";
    case InputEvent::kFocusOut: return "focus-out";
  }
  return "?";
}

std::string Parse(const std::string& bytes, bool releases = false, bool flush = true) {
  InputParser p;
  p.SetReleasesReported(releases);
  std::vector<InputEvent> out;
  p.Feed(bytes, out);
  if (flush) p.Flush(out);
  std::string all;
  for (const auto& e : out) all += (all.empty() ? "" : "; ") + Show(e);
  return all;
}

TEST(TermInput, SequencesOfTerminalsWithoutReleases) {
  const struct {
    const char* bytes;
    const char* events;
  } cases[] = {
      {"a", "tap 001E"},
      {"A", "tap 001E+S"},
      {"!", "tap 0002+S"},
      {"\r", "tap 001C"},
      {"\x7f", "tap 000E"},
      {"\t", "tap 000F"},
      {"\x03", "tap 002E+C"},        // Ctrl+C
      {"\x1b", "tap 0001"},          // a lone Esc, once input pauses
      {"\x1b\x1b", "tap 0001; tap 0001"},
      {"\x1bx", "tap 002D+A"},       // Alt+X
      {"\x1b[A", "tap E048"},
      {"\x1bOB", "tap E050"},        // application cursor keys
      {"\x1b[1;5C", "tap E04D+C"},
      {"\x1b[1;2D", "tap E04B+S"},
      {"\x1b[H\x1b[F", "tap E047; tap E04F"},
      {"\x1b[5~\x1b[6~", "tap E049; tap E051"},
      {"\x1b[3;3~", "tap E053+A"},
      {"\x1b[1;7F", "tap E04F+A+C"},  // Ctrl+Alt+End, which ends a runaway DOS program
      {"\x1bOP\x1b[13~\x1b[15~\x1b[24~", "tap 003B; tap 003D; tap 003F; tap 0058"},
      {"\x1b[Z", "tap 000F+S"},
      // Beyond ASCII: the code page 437 code as text; none for what it lacks.
      {"\xc3\xa9", "text 82"},
      {"\xe2\x96\x91", "text B0"},
      {"\xe2\x82\xac", ""},
      // Mouse: SGR reports of press, drag and release; the wheel is ignored.
      {"\x1b[<0;12;5M", "mouse 12,5 b0 down"},
      {"\x1b[<2;1;1M\x1b[<2;1;1m", "mouse 1,1 b1 down; mouse 1,1 b1 up"},
      {"\x1b[<32;30;7M", "mouse 30,7 b-1 up"},
      {"\x1b[<64;3;3M", ""},
      // Replies to the set-up's questions; focus lost.
      {"\x1b[?27u\x1b[?62;22c", "kitty 27; device"},
      {"\x1b[O", "focus-out"},
      {"\x1b[I", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.bytes), c.events) << "bytes: " << c.bytes + 1;
}

TEST(TermInput, KittyPressesRepeatsAndReleases) {
  const struct {
    const char* bytes;
    const char* events;
  } cases[] = {
      {"\x1b[97u\x1b[97;1:3u", "press 001E; release 001E"},
      {"\x1b[97;2u", "press 001E"},  // Shift comes as a key of its own
      {"\x1b[57441u\x1b[57441;2:3u", "press 002A; release 002A"},
      {"\x1b[57448;5u", "press E01D"},  // right Ctrl
      {"\x1b[B\x1b[1;1:2B\x1b[1;1:3B", "press E050; repeat E050; release E050"},
      {"\x1b[5;1:3~", "release E049"},
      {"\x1b[13u\x1b[27u\x1b[127u\x1b[9u", "press 001C; press 0001; press 000E; press 000F"},
      {"\x1b[57414u\x1b[57399u\x1b[57362u", "press E01C; press 0052; press E100"},
      // A key of another layout: its text when sent, else its character.
      {"\x1b[233u", "text 82"},
      {"\x1b[233;2;201u", "text 90"},
      {"\x1b[233;1:3u", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.bytes, true), c.events) << "bytes: " << c.bytes + 1;
}

TEST(TermInput, SequencesSplitAcrossReadsAreJoined) {
  InputParser p;
  std::vector<InputEvent> out;
  for (char c : std::string("\x1b[1;5A\xc3\xa9\x1b[<0;4;2M")) p.Feed(std::string(1, c), out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(Show(out[0]), "tap E048+C");
  EXPECT_EQ(Show(out[1]), "text 82");
  EXPECT_EQ(Show(out[2]), "mouse 4,2 b0 down");
  // An Esc waits for what may follow until the input pauses.
  p.Feed("\x1b", out);
  EXPECT_EQ(out.size(), 3u);
  EXPECT_TRUE(p.Pending());
  p.Flush(out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(Show(out[3]), "tap 0001");
  // A broken sequence cut off by the pause is dropped, not typed.
  p.Feed("\x1b[1;", out);
  p.Flush(out);
  EXPECT_EQ(out.size(), 4u);
  EXPECT_FALSE(p.Pending());
}

}  // namespace
