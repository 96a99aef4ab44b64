// The headless front-end's script.
#include <gtest/gtest.h>

#include "host/headless/headless.h"

namespace {

// Checks the script parser from both sides, without running a script: one text that must parse
// into commands with their arguments and line numbers, and a table of one-line scripts that must
// each be refused with a message giving the place.
TEST(ScriptTest, ParsesEveryCommand) {
  std::vector<host::ScriptCommand> out;
  std::string error;
  ASSERT_TRUE(host::ParseScript(R"(# a tour
wait 1.5
key Esc Enter a "typed \"text\"" F12
hold Down 2
press LShift
release LShift
click 40 12 right
move -3 8
until-text "Press F1" 20
until-faded-in
until-faded-in 5
expect-text 1 "  Press F1 for Options"
screenshot shot.png
dump-text page.txt
dump-cells cells.txt
)",
                                out, error))
      << error;
  // The comment yields no command and until-faded-in counts twice, so 15 lines give 14 commands.
  ASSERT_EQ(out.size(), 14u);
  EXPECT_EQ(out[1].args.size(), 5u);
  // A quoted argument keeps its opening quote, loses the closing one and has its escapes resolved.
  EXPECT_EQ(out[1].args[3], "\"typed \"text\"");
  EXPECT_EQ(out[1].line, 3);
}

TEST(ScriptTest, RefusesWhatItCannotDo) {
  const char* bad[] = {
      "wait",          "wait soon",          "key",           "key Escape",  "hold Down",
      "click 81 1",    "click 1 26",         "click 1 1 mid", "move 1",      "until-text Press",
      "expect-text 0 \"x\"", "expect-text 1 x", "dance",       "key \"open", "screenshot",
      // Numbers the run could not use as written: the run reads rows,
      // columns and mickeys as decimal integers and turns seconds into
      // nanoseconds of virtual time.
      "expect-text 0x19 \"x\"", "expect-text 1e1 \"x\"", "click 0x10 5", "click 2.5 1",
      "move 99999999999 0", "move 1 0x10", "wait nan", "wait inf", "wait 1e300",
      "hold Down 1e20", "until-text \"x\" nan", "until-text \"x\" -1", "until-faded-in soon",
      "until-faded-in 1 2",
  };
  for (const char* line : bad) {
    std::vector<host::ScriptCommand> out;
    std::string error;
    EXPECT_FALSE(host::ParseScript(line, out, error)) << line;
    EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << line << " -> " << error;
  }
}

}  // namespace
