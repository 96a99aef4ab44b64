// The sample issue run headless with its sound captured: a move of the menu
// cursor and the opening of an entry are heard as effects 7 and 8 at their
// moments (found by cross-correlation with the effects' sources), and the
// runs that have no effects are silent and say why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "support/spawn.h"

namespace {

struct RunResult {
  int code = -1;
  std::vector<std::string> lines;
  std::vector<float> left;  // the capture's left channel at 48 kHz
};

std::string Scratch() { return testsupport::ProcessScratch("ztg-e2e-sound"); }

// A 16-bit PCM WAV with the plain 44-byte header: its channel 0 as floats,
// and its rate.
std::vector<float> ReadWav(const std::string& path, int* rate) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 44) return {};
  const int channels = b[22] | (b[23] << 8);
  *rate = static_cast<int>(b[24] | (b[25] << 8) | (b[26] << 16) | (static_cast<uint32_t>(b[27]) << 24));
  std::vector<float> out;
  for (size_t i = 44; i + 1 < b.size(); i += 2 * static_cast<size_t>(channels)) {
    out.push_back(static_cast<float>(static_cast<int16_t>(b[i] | (b[i + 1] << 8))));
  }
  return out;
}

RunResult Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                const std::string& script) {
  const std::string script_path = Scratch() + "/script.txt";
  std::ofstream(script_path) << script;
  const std::string out_path = Scratch() + "/stdout.txt";
  const std::string wav_path = Scratch() + "/sound.wav";
  std::filesystem::remove(wav_path);
  std::map<std::string, std::string> vars = {{"ZTG_HOST", "headless"},
                                             {"ZTG_SCRIPT", script_path},
                                             {"ZTG_AUDIO_OUT", wav_path},
                                             {"ZTG_STATE_DIR", Scratch() + "/state"}};
  for (const auto& [k, v] : env) vars[k] = v;
  const testsupport::SpawnResult r =
      testsupport::SpawnAndWait(ZTG_ISSUE_EXE, args, vars, {"ZTG_", "BLASTER="}, Scratch(), out_path);
  RunResult run;
  run.code = r.code;
  run.lines = r.lines;
  int rate = 0;
  run.left = ReadWav(wav_path, &rate);
  if (rate != 48000) run.left.clear();
  return run;
}

// An effect's source brought to 48 kHz by linear interpolation.
std::vector<float> Reference(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "/%02d.wav", n);
  int rate = 0;
  const std::vector<float> src = ReadWav(std::string(ZTG_SFX_DIR) + name, &rate);
  std::vector<float> out;
  if (src.empty() || rate <= 0) return out;
  const double step = static_cast<double>(rate) / 48000.0;
  for (double x = 0; x < static_cast<double>(src.size() - 1); x += step) {
    const size_t i = static_cast<size_t>(x);
    const double f = x - static_cast<double>(i);
    out.push_back(static_cast<float>(src[i] * (1 - f) + src[i + 1] * f));
  }
  return out;
}

struct Match {
  double score = 0;  // normalised cross-correlation, 1 for the same shape
  double at = 0;     // seconds
};

// The best match of ref in the capture starting between from and to.
Match Find(const std::vector<float>& mix, const std::vector<float>& ref, double from, double to) {
  double ref_energy = 0;
  for (float v : ref) ref_energy += static_cast<double>(v) * v;
  Match best;
  const auto lo = static_cast<size_t>(std::max(0.0, from) * 48000);
  const auto hi = std::min(static_cast<size_t>(to * 48000), mix.size() > ref.size() ? mix.size() - ref.size() : 0);
  for (size_t lag = lo; lag < hi; ++lag) {
    double dot = 0, energy = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
      dot += static_cast<double>(mix[lag + i]) * ref[i];
      energy += static_cast<double>(mix[lag + i]) * mix[lag + i];
    }
    const double score = energy > 0 ? dot / std::sqrt(energy * ref_energy) : 0;
    if (score > best.score) best = {score, static_cast<double>(lag) / 48000};
  }
  return best;
}

float Peak(const std::vector<float>& mix, double from, double to) {
  float peak = 0;
  for (size_t i = static_cast<size_t>(from * 48000); i < mix.size() && i < static_cast<size_t>(to * 48000); ++i) {
    peak = std::max(peak, std::fabs(mix[i]));
  }
  return peak;
}

// Editorial opens by itself; Esc at 3 s back to the menu, Down at 5.08 s,
// Enter at 6.16 s (a key takes 80 ms of the script). The script runs at
// retraces, so each command may come up to 14 ms late, and an effect is
// heard one or two 11.5 ms blocks after it is started.
constexpr const char* kScript =
    "wait 3\nkey Esc\nwait 2\nkey Down\nwait 1\nkey Enter\nwait 2\nkey Esc\nwait 1\n";
constexpr double kDownAt = 5.08, kEnterAt = 6.16, kLatest = 0.1;

// The effects alone (no music), so that silence can be checked around them.
TEST(SoundRun, TheMenuPlaysEffect7OnAMoveAnd8OnAnOpening) {
  const RunResult run = Start({"/nointro", "/nomusic"}, {}, kScript);
  ASSERT_FALSE(run.left.empty()) << "no capture";
  EXPECT_TRUE(run.lines.empty() || run.lines.front().find("Error") == std::string::npos);
  const std::vector<float> seven = Reference(7), eight = Reference(8);
  ASSERT_FALSE(seven.empty());
  ASSERT_FALSE(eight.empty());
  // Silent up to the move: the opening by itself has no effect 8.
  EXPECT_LT(Peak(run.left, 0, kDownAt - 0.1), 64) << "nothing before the move";
  const Match m7 = Find(run.left, seven, kDownAt - 0.1, kDownAt + 0.3);
  EXPECT_GT(m7.score, 0.8) << "effect 7 after Down";
  EXPECT_GE(m7.at, kDownAt);
  EXPECT_LT(m7.at, kDownAt + kLatest) << "within a few blocks of the key";
  const Match m8 = Find(run.left, eight, kEnterAt - 0.1, kEnterAt + 0.3);
  EXPECT_GT(m8.score, 0.8) << "effect 8 after Enter";
  EXPECT_GE(m8.at, kEnterAt);
  EXPECT_LT(m8.at, kEnterAt + kLatest);
  // Whole, without gaps: no run of zero frames inside the chime.
  size_t longest_zeros = 0;
  for (size_t i = static_cast<size_t>((m8.at + 0.01) * 48000), zeros = 0; i < static_cast<size_t>((m8.at + 0.2) * 48000); ++i) {
    zeros = run.left[i] == 0 ? zeros + 1 : 0;
    longest_zeros = std::max(longest_zeros, zeros);
  }
  EXPECT_LT(longest_zeros, 16u) << "a gap of silence inside the effect";
  // The other effect does not fit either place.
  EXPECT_LT(Find(run.left, eight, kDownAt - 0.1, kDownAt + 0.3).score, 0.5);
  EXPECT_LT(Find(run.left, seven, kEnterAt - 0.1, kEnterAt + 0.3).score, 0.5);
  EXPECT_LT(Peak(run.left, kEnterAt + 0.5, kEnterAt + 1.5), 64) << "and silence after (effect 8 lasts 0.3 s)";
}

// With the tune playing, the effects are mixed over the music: the music is
// heard before the move, and both effects stand out of it where they belong.
TEST(SoundRun, EffectsAreMixedOverTheMusic) {
  const RunResult run = Start({"/nointro"}, {}, kScript);
  ASSERT_FALSE(run.left.empty()) << "no capture";
  EXPECT_GT(Peak(run.left, 1, kDownAt - 0.1), 256) << "the tune is heard";
  const Match m7 = Find(run.left, Reference(7), kDownAt - 0.1, kDownAt + 0.3);
  const Match m8 = Find(run.left, Reference(8), kEnterAt - 0.1, kEnterAt + 0.3);
  EXPECT_GT(m7.score, 0.8);
  EXPECT_GE(m7.at, kDownAt);
  EXPECT_LT(m7.at, kDownAt + kLatest);
  EXPECT_GT(m8.score, 0.8);
  EXPECT_GE(m8.at, kEnterAt);
  EXPECT_LT(m8.at, kEnterAt + kLatest);
}

TEST(SoundRun, RunsWithoutEffectsAreSilentAndSayWhy) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::vector<std::string> lines;
  } cases[] = {
      {"/nosndfx", {"/nointro", "/nomusic", "/nosndfx"}, {}, {}},
      {"ZTG_SB=0", {"/nointro", "/nomusic"}, {{"ZTG_SB", "0"}}, {}},
      {"malformed BLASTER", {"/nointro", "/nomusic"}, {{"BLASTER", "A220 I5"}}, {}},
      {"BLASTER naming another port", {"/nointro", "/nomusic"}, {{"BLASTER", "A240 I5 D1 T4"}, {"ZTG_SB", "A220 I5 D1"}},
       {"Error initializing sound card"}},
      {"157 KB left after the article store", {"/nointro", "/nomusic"}, {{"ZTG_XMS_KB", "314"}},
       {"Not enough XMS for sound FX: 1K more XMS required"}},
  };
  for (const Case& c : cases) {
    const RunResult run = Start(c.args, c.env, kScript);
    ASSERT_FALSE(run.left.empty()) << c.name;
    std::vector<std::string> said;
    for (const std::string& l : run.lines) {
      if (l.find("sound") != std::string::npos || l.find("XMS") != std::string::npos) said.push_back(l);
    }
    EXPECT_EQ(said, c.lines) << c.name;
    EXPECT_LT(Peak(run.left, 0, 1e9), 64) << c.name << ": no effect is heard";
    EXPECT_EQ(run.code, 124) << c.name << ": the run goes on to the menu and waits";
  }
}

}  // namespace

namespace {

// Effect 9 opens the introduction and the closing picture's lens; without
// the introduction it is heard only at the end, without pictures never.
TEST(SoundRun, Effect9OpensTheIntroductionAndTheClosing) {
  // The effect's first 0.15 s is enough to know it by.
  std::vector<float> nine = Reference(9);
  ASSERT_GT(nine.size(), 7200u);
  nine.resize(7200);
  // With the introduction: Esc ends it at 3 s, leaves the title picture,
  // the editorial that opens by itself, then the main menu at 9.24 s (a
  // key takes 80 ms of the script); the lens's picture, the credits.
  const std::string with_intro = "wait 3\nkey Esc\nwait 2\nkey Esc\nwait 2\nkey Esc\nwait 2\nkey Esc\nwait 2\n"
                                 "key Esc\nwait 2\nkey Esc\nwait 2\n";
  // Without: the editorial, then the main menu left at 5.08 s.
  const std::string without = "wait 3\nkey Esc\nwait 2\nkey Esc\nwait 2\nkey Esc\nwait 2\nkey Esc\nwait 2\n";
  const struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string script;
    bool at_start;
    double closing_from;  // < 0: no closing effect
  } cases[] = {
      {"the whole show", {"/nomusic"}, with_intro, true, 9.24},
      {"/nointro", {"/nomusic", "/nointro"}, without, false, 5.08},
      {"/nogif", {"/nomusic", "/nogif"}, without, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult run = Start(c.args, {}, c.script);
    ASSERT_FALSE(run.left.empty()) << "no capture";
    EXPECT_EQ(run.code, 0);
    const Match start = Find(run.left, nine, 0, 2.5);
    if (c.at_start) {
      EXPECT_GT(start.score, 0.8);
    } else {
      EXPECT_LT(start.score, 0.5);
    }
    const double to = (c.closing_from < 0 ? 5.08 : c.closing_from) + 1.0;
    const Match closing = Find(run.left, nine, to - 1.0, to);
    if (c.closing_from >= 0) {
      EXPECT_GT(closing.score, 0.8);
      EXPECT_GE(closing.at, c.closing_from);
    } else {
      EXPECT_LT(closing.score, 0.5);
      EXPECT_LT(Peak(run.left, 0, 1e9), 64) << "nothing at all is heard";
    }
  }
}

}  // namespace
