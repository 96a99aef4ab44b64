// The issue executable started as a reader starts it: exact messages and
// exit codes of the start-up checks, the help box, the closing lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "support/spawn.h"

namespace {

struct RunResult {
  int code = -1;
  std::vector<std::string> lines;
};

std::string Scratch() { return testsupport::ProcessScratch("ztg-e2e"); }

// Runs the issue headless with a script and extra environment.
RunResult Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
          const std::string& script) {
  const std::string script_path = Scratch() + "/script.txt";
  std::ofstream(script_path) << script;
  const std::string out_path = Scratch() + "/stdout.txt";
  std::map<std::string, std::string> vars = {{"ZTG_HOST", "headless"},
                                             {"ZTG_SCRIPT", script_path},
                                             {"ZTG_STATE_DIR", Scratch() + "/state"}};
  for (const auto& [k, v] : env) vars[k] = v;
  const testsupport::SpawnResult r =
      testsupport::SpawnAndWait(ZTG_E2E_EXE, args, vars, {"ZTG_"}, Scratch(), out_path);
  return {r.code, r.lines};
}

const std::vector<std::string> kHelp = {
    "┌─-────-─────────-────┐─────-─────┐───-─────-───┐",
    "│Zymara Tallow Gazette│commandline│configuration│",
    "└────-───────-────────┘───-────-──┘────────-──-─┘",
    "  /default - Restore options to default",
    "  /txtfile - Create text version",
    "  /nointro - Skip introduction",
    "  /nogif   - Disable VGA graphics",
    "  /nomusic - Disable music",
    "  /nosndfx - Disable sound effects",
};

TEST(Startup, ChecksHelpAndMessages) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int code;
    std::vector<std::string> lines;
  } cases[] = {
      {{"/?"}, {}, 0, kHelp},
      {{"nogif"}, {}, 0, kHelp},
      {{"/nogif", "/x"}, {}, 0, kHelp},
      {{"/?"}, {{"ZTG_CPU", "286"}}, 1, {"This program requires at least a 386"}},
      {{"/nogif"}, {{"ZTG_CPU", "8086"}}, 1, {"This program requires at least a 386"}},
      {{"/nogif"}, {{"ZTG_DISPLAY", "ega"}}, 1, {"VGA Required"}},
      {{"/nogif"}, {{"ZTG_XMS_KB", "100"}}, 1, {"This program requires 57k more XMS."}},
      {{"/nogif"}, {{"ZTG_XMS_KB", "0"}}, 1, {"This program requires 157k more XMS."}},
      {{"/nogif"}, {{"ZTG_XMS", "0"}}, 1, {"This program requires XMS."}},
  };
  for (const Case& c : cases) {
    const RunResult run = Start(c.args, c.env, "wait 30\n");
    const std::string what = c.args.front() + (c.env.empty() ? "" : " " + c.env.begin()->second);
    EXPECT_EQ(run.code, c.code) << what;
    EXPECT_EQ(run.lines, c.lines) << what;
  }
}

}  // namespace

namespace {

TEST(Startup, ARunToTheEndWritesTheClosingLines) {
  // Esc ends the introduction and leaves the picture after it; the first
  // entry opens by itself; Esc leaves it and its picture after, Esc leaves
  // the main menu, Esc the closing picture under the lens, Esc the credits.
  const RunResult run = Start({}, {},
                              "until-picture 320 200 10\nwait 1\nkey Esc\nuntil-picture 320 240 10\nkey Esc\nwait 3\n"
                              "key Esc\nuntil-picture 320 200 10\nkey Esc\nwait 2\nkey Esc\nuntil-picture 320 200 10\n"
                              "wait 1\nkey Esc\nwait 2\nkey Esc\nwait 3\n");
  EXPECT_EQ(run.code, 0);
  const std::vector<std::string> lines = {"Type MINI-1 /? for Help",
                                          "Thank you for your interest in Zymara Tallow Gazette.",
                                          "Send comments to tests@ztg.invalid."};
  EXPECT_EQ(run.lines, lines);
}

TEST(Startup, AScriptThatRunsOutWhileTheIssueWaitsEndsWith124) {
  const RunResult run = Start({"/nogif"}, {}, "wait 1\n");
  EXPECT_EQ(run.code, 124);
}

// A script that is a folder or a FIFO is refused before the run; a folder
// used to run as an empty script (exit 124), a FIFO blocked the start.
TEST(Startup, AScriptThatIsNotARegularFileIsRefused) {
  const std::string fifo = Scratch() + "/script.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {Scratch(), fifo}) {
    const RunResult run = Start({"/nogif"}, {{"ZTG_SCRIPT", path}}, "");
    EXPECT_EQ(run.code, 2) << path;
  }
  std::filesystem::remove(fifo);
}

TEST(Startup, AFailedExpectationEndsWith125) {
  const RunResult run = Start({"/nogif"}, {}, "wait 3\nexpect-text 1 \"no such text\"\n");
  EXPECT_EQ(run.code, 125);
}

}  // namespace

namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Options changed on the screen survive to the next start; the executable
// itself is never written; /default brings the factory values back for the
// start after it.
TEST(Startup, OptionsSurviveARestartAndDefaultRestoresThem) {
  std::filesystem::remove_all(Scratch() + "/state");
  const std::string exe_before = FileBytes(ZTG_E2E_EXE);
  // Leave the entry that opens by itself, open the options, check what is
  // shown, leave the options, the menu and the credits; no pictures.
  auto run = [](std::vector<std::string> args, const std::string& options) {
    const std::string script = "wait 3\nkey Esc\nwait 2\n" + options + "wait 1\nkey Esc\nwait 2\nkey Esc\nwait 3\n";
    args.push_back("/nogif");
    return Start(args, {}, script);
  };
  const std::string open = "key F1\nuntil-text \"OPTIONS\" 5\nwait 1\n";
  const std::string close = "key Esc\nwait 2\n";
  // The fixture's record: tune 3 (Can-Can), font 2 (Courier).
  EXPECT_EQ(run({}, open + "expect-text 20 \"Can-Can\"\nexpect-text 16 \"Courier\"\n"
                          "key 3\nkey Right\nkey 8\nkey Right\nexpect-text 20 \"Canon\"\n" + close).code, 0);
  EXPECT_EQ(run({}, open + "expect-text 20 \"Canon\"\nexpect-text 16 \"Lite\"\n" + close).code, 0);
  // /default: this run keeps what it loaded; the next reads the factory values.
  EXPECT_EQ(run({"/default"}, "").code, 0);
  EXPECT_EQ(run({}, open + "expect-text 20 \"Can-Can\"\nexpect-text 16 \"Courier\"\n" + close).code, 0);
  // /default, then the options closed in between: what was in force is saved.
  EXPECT_EQ(run({}, open + "key 3\nkey Right\n" + close).code, 0);
  EXPECT_EQ(run({"/default"}, open + "expect-text 20 \"Canon\"\n" + close).code, 0);
  EXPECT_EQ(run({}, open + "expect-text 20 \"Canon\"\n" + close).code, 0);
  EXPECT_EQ(FileBytes(ZTG_E2E_EXE), exe_before) << "the executable is never written";
}

}  // namespace

namespace {

// RMS of the 16-bit samples of a WAV file's data chunk from second `from`
// to `to` (frames of the file's channel count at its rate).
double WavRms(const std::string& path, double from, double to) {
  const std::string b = FileBytes(path);
  if (b.size() < 44) return -1;
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
  };
  const uint32_t rate = u32(24);
  const int channels = uint8_t(b[22]);
  size_t at = 12;
  while (at + 8 <= b.size() && b.compare(at, 4, "data") != 0) at += 8 + u32(at + 4);
  if (at + 8 > b.size()) return -1;
  const size_t data = at + 8;
  const size_t first = data + size_t(from * rate) * channels * 2, last = data + size_t(to * rate) * channels * 2;
  double sum = 0;
  size_t n = 0;
  for (size_t i = first; i + 1 < last && i + 1 < b.size(); i += 2, ++n) {
    const int16_t v = int16_t(uint8_t(b[i]) | uint8_t(b[i + 1]) << 8);
    sum += double(v) * v;
  }
  return n ? std::sqrt(sum / double(n)) : -1;
}

// The run's sound, captured headless: the start-up tune plays from the end
// of the start-up fade on; with /nomusic there is none. No pictures wait
// for a key on the way.
TEST(Startup, TheStartUpTuneIsInTheCapturedSound) {
  const std::string wav = Scratch() + "/run.wav";
  std::filesystem::remove_all(Scratch() + "/state");
  const std::string script = "wait 8\nkey Esc\nwait 2\nkey Esc\nwait 2\nkey Esc\nwait 3\n";
  ASSERT_EQ(Start({"/nosndfx", "/nogif"}, {{"ZTG_AUDIO_OUT", wav}}, script).code, 0);
  EXPECT_GT(WavRms(wav, 3, 7), 300.0);
  ASSERT_EQ(Start({"/nosndfx", "/nomusic", "/nogif"}, {{"ZTG_AUDIO_OUT", wav}}, script).code, 0);
  EXPECT_LT(WavRms(wav, 3, 7), 5.0);
}

}  // namespace

namespace {

// Each of the thirteen tunes chosen on the options screen and heard in the
// captured sound of the run.
TEST(Startup, EveryTuneChosenOnTheOptionsScreenIsHeard) {
  const std::string wav = Scratch() + "/tune.wav";
  std::vector<std::vector<int>> profiles;  // level in tenths of a second
  for (int k = 0; k < 13; ++k) {
    std::filesystem::remove_all(Scratch() + "/state");
    // The fixture starts with tune 3; Right on "Music Track" k times. No
    // pictures: none waits for a key between the menu and the options.
    std::string script = "wait 3\nkey Esc\nwait 1\nkey F1\nwait 1.5\nkey 3\n";
    for (int i = 0; i < k; ++i) script += "key Right\n";
    script += "wait 0.5\nkey Esc\nwait 10\nkey Esc\nwait 2\nkey Esc\nwait 3\n";
    ASSERT_EQ(Start({"/nosndfx", "/nogif"}, {{"ZTG_AUDIO_OUT", wav}}, script).code, 0) << k;
    // Every second of the ten on the menu has music in it.
    const double at = 3 + 1 + 1.5 + 0.1 + 0.08 * k + 0.5 + 1;
    for (int s = 0; s < 8; ++s) EXPECT_GT(WavRms(wav, at + s, at + s + 1), 200.0) << "tune " << (3 + k) % 13 << " second " << s;
    std::vector<int> profile;
    for (int t = 0; t < 60; ++t) profile.push_back(static_cast<int>(WavRms(wav, at + t * 0.1, at + t * 0.1 + 0.1)));
    profiles.push_back(profile);
  }
  // Thirteen different tunes, not one tune thirteen times.
  for (size_t a = 0; a < profiles.size(); ++a)
    for (size_t b = a + 1; b < profiles.size(); ++b) EXPECT_NE(profiles[a], profiles[b]) << a << " " << b;
}

}  // namespace
