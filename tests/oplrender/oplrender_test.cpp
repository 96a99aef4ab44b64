// oplrender: the two log formats, write placement, and the command itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "opl_log.h"
#include "render.h"
#include "vpc/fm_chip.h"

using namespace oplrender;

namespace {

// Covers mixed decimal and hex with either case of the prefix, tabs, leading blanks, a CR before
// the newline and comments after a write. The last two writes share sample 12, so equal times must
// be accepted and kept in order.
TEST(TextLog, ReadsDecimalHexAndComments) {
  OplLog log;
  std::string err;
  ASSERT_TRUE(ParseTextLog("# a comment\n\n0 0x20 0x21\r\n  12\t64 255  # trailing\n12 0XB0 0x2a\n", log, err)) << err;
  ASSERT_EQ(log.writes.size(), 3u);
  EXPECT_EQ(log.writes[0].sample, 0u);
  EXPECT_EQ(log.writes[0].reg, 0x20);
  EXPECT_EQ(log.writes[0].value, 0x21);
  EXPECT_EQ(log.writes[1].sample, 12u);
  EXPECT_EQ(log.writes[1].reg, 64);
  EXPECT_EQ(log.writes[1].value, 255);
  EXPECT_EQ(log.writes[2].reg, 0xB0);
  EXPECT_EQ(log.writes[2].value, 0x2A);
}

TEST(TextLog, RejectsBadLinesNamingThem) {
  struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"0 1\n", "line 1: expected `sample register value`"},
      {"0 1 2 3\n", "line 1: expected"},
      {"0 1 2\n0 0x100 0\n", "line 2: register is not 0..255"},
      {"0 1 256\n", "line 1: value is not 0..255"},
      {"x 1 2\n", "line 1: sample is not a number"},
      {"0 0x 2\n", "line 1: register"},
      {"-1 1 2\n", "line 1: sample"},
      {"10 1 2\n# gap\n9 1 2\n", "line 3: sample 9 is before"},
  };
  for (auto& c : cases) {
    OplLog log;
    std::string err;
    EXPECT_FALSE(ParseTextLog(c.text, log, err)) << c.text;
    // rfind from position 0 finds the text only at the very start, so each case needs to give just
    // the beginning of its message.
    EXPECT_EQ(err.rfind(c.message, 0), 0u) << "got: " << err;
  }
}

// Builds a DRO file in memory: a 26-byte header, the codemap, then the data as (code, value)
// pairs. The header fields follow from the arguments, so a test damages the result afterwards when
// it needs a header that disagrees with the data.
std::vector<uint8_t> Dro(std::vector<uint8_t> codemap, std::vector<uint8_t> data, uint8_t hardware = 0,
                         uint16_t major = 2) {
  std::vector<uint8_t> b = {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L'};
  auto put16 = [&](uint32_t v) { b.push_back(v & 0xFF), b.push_back((v >> 8) & 0xFF); };
  put16(major);
  put16(0);
  // The header counts pairs, not bytes, as a 32-bit number with its low half first. An odd last
  // byte of data would not be counted.
  uint32_t pairs = static_cast<uint32_t>(data.size() / 2);
  put16(pairs & 0xFFFF);
  put16(pairs >> 16);
  put16(0);  // length in ms (not used)
  put16(0);
  b.push_back(hardware);
  b.push_back(0);     // interleaved
  b.push_back(0);     // uncompressed
  b.push_back(0x7E);  // short delay code
  b.push_back(0x7F);  // long delay code
  b.push_back(static_cast<uint8_t>(codemap.size()));
  b.insert(b.end(), codemap.begin(), codemap.end());
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// The pair 0x81, 0x55 has the code's top bit set, which selects the second register bank. It
// yields a warning instead of a write, so five pairs and two delays leave three writes.
TEST(DroLog, MapsCodesAndPlacesWritesByDelay) {
  // codemap: 0 -> 20h, 1 -> B0h; delays 10 ms (short, 9 + 1) and 512 ms (long, (1 + 1) x 256).
  auto b = Dro({0x20, 0xB0}, {0, 0x01, 0x7E, 9, 1, 0x31, 0x81, 0x55, 0x7F, 1, 0, 0x02});
  OplLog log;
  std::string err;
  ASSERT_TRUE(ParseLog(b, log, err)) << err;
  ASSERT_EQ(log.writes.size(), 3u);
  EXPECT_EQ(log.writes[0].sample, 0u);
  EXPECT_EQ(log.writes[0].reg, 0x20);
  EXPECT_EQ(log.writes[1].reg, 0xB0);
  EXPECT_EQ(log.writes[1].value, 0x31);
  // 10 ms x 49,716 is 497.16, rounded up to 498 so that the write does not land before its time.
  EXPECT_EQ(log.writes[1].sample, vpc::FmChip::SampleAtOrAfter(10'000'000));  // 498 samples
  EXPECT_EQ(log.writes[1].sample, 498u);
  // Delays add up from the start of the log: 10 ms + 512 ms = 522 ms. The left-out write between
  // them takes no time.
  EXPECT_EQ(log.writes[2].sample, vpc::FmChip::SampleAtOrAfter(522'000'000));
  ASSERT_EQ(log.warnings.size(), 1u) << "the second bank's write is left out, and said so";
}

TEST(DroLog, RejectsWhatItCannotRead) {
  struct {
    std::vector<uint8_t> bytes;
    const char* message;
  } cases[] = {
      {Dro({0x20}, {0, 1}, 0, 1), "DRO version 1.0 is not supported"},
      {Dro({0x20}, {5, 1}), "DRO pair 0: code 5 is outside the codemap"},
      {[] {
         // The header still promises two pairs, but only three of their four bytes are left.
         auto b = Dro({0x20}, {0, 1, 0, 2});
         b.pop_back();
         return b;
       }(),
       "DRO data cut short"},
      {{'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L', 2, 0, 0, 0, 1}, "DRO header cut short"},
  };
  for (auto& c : cases) {
    OplLog log;
    std::string err;
    EXPECT_FALSE(ParseLog(c.bytes, log, err));
    EXPECT_EQ(err.rfind(c.message, 0), 0u) << "got: " << err;
  }
}

// Compares Render with a chip driven by hand. A write stamped 1000 must take effect after samples
// 0..999 have been made and before sample 1000 is.
TEST(Render, WritesLandBeforeTheirSample) {
  OplLog log;
  std::string err;
  ASSERT_TRUE(ParseTextLog("0 0x23 0x21\n0 0x63 0xF0\n0 0x40 0x3F\n0 0xA0 0x44\n1000 0xB0 0x32\n", log, err));
  std::vector<int16_t> dac, raw;
  // The output may arrive in several blocks, so both streams are appended and the size is checked
  // afterwards.
  Render(log, 3000, [&](const int16_t* d, const int16_t* r, size_t n) {
    dac.insert(dac.end(), d, d + n);
    raw.insert(raw.end(), r, r + n);
  });
  ASSERT_EQ(dac.size(), 3000u);
  vpc::FmChip chip;
  // The key-on at sample 1000 is held back here and written between the two Generate calls below.
  // Writing it at once would start the note 1000 samples early.
  for (const auto& w : log.writes)
    if (w.sample == 0) chip.WriteRegister(w.reg, w.value);
  std::vector<int16_t> want(3000);
  chip.Generate(want.data(), 1000);
  chip.WriteRegister(0xB0, 0x32);
  chip.Generate(want.data() + 1000, 2000);
  EXPECT_EQ(dac, want);
  // Without this check and the next, two silent outputs would compare equal and the test would
  // prove nothing.
  for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(dac[i], 0) << i;
  EXPECT_NE(dac[1002], 0);
  for (size_t i = 0; i < raw.size(); ++i) ASSERT_EQ(vpc::FmChip::DacRound(raw[i]), dac[i]);
  // The default length runs two seconds, 2 x 49,716 = 99,432 samples, past the last write.
  EXPECT_EQ(DefaultLength(log), 1000u + 99432u);
}

// The example log in docs/OPLRENDER.md sounds for the one second it says
// and is silent after it.
TEST(Render, TheDocumentedExampleLastsOneSecond) {
  std::ifstream doc(std::string(ZTG_SOURCE_DIR) + "/docs/OPLRENDER.md");
  std::string line, text;
  bool in = false;
  while (std::getline(doc, line)) {
    // Copying starts at the example's first comment and stops at the first line not indented by
    // four spaces, so an empty line inside the example would cut it short. The indentation is
    // kept, since the parser skips leading blanks.
    if (line.find("# an A4 sine on channel 0, one second") != std::string::npos) in = true;
    else if (in && line.rfind("    ", 0) != 0) break;
    if (in) text += line + "\n";
  }
  ASSERT_FALSE(text.empty()) << "the example is not in docs/OPLRENDER.md";
  OplLog log;
  std::string err;
  ASSERT_TRUE(ParseTextLog(text, log, err)) << err;
  std::vector<int16_t> dac;
  // Two seconds are rendered so that a full second after the key-off can be checked for silence.
  Render(log, 2 * 49716, [&](const int16_t* d, const int16_t*, size_t n) { dac.insert(dac.end(), d, d + n); });
  // Largest absolute sample in [from, to). Widening to int first keeps the absolute value of
  // -32768 in range.
  auto peak = [&](size_t from, size_t to) {
    int p = 0;
    for (size_t i = from; i < to; ++i) p = std::max(p, std::abs(int(dac[i])));
    return p;
  };
  EXPECT_GT(peak(49716 - 1000, 49716), 1000) << "sounding until the key-off";
  EXPECT_LE(peak(49716 + 2500, dac.size()), 2) << "silent a twentieth of a second after it";
}

// --- the command

std::string Bin() { return std::string(ZTG_BINARY_DIR) + "/oplrender"; }
// DefaultLengthAndRawText relies on the time of this log's last write, so a change to the log
// changes the count expected there.
std::string Example() { return std::string(ZTG_SOURCE_DIR) + "/data/oplrender/scale_organ.txt"; }

// A file that cannot be opened gives an empty vector, not an error, so callers check the size
// before they index into it.
std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The caller must make sure that at + 3 is inside the vector. The top byte is widened before the
// shift because a byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

// Runs the built program through the shell, in a folder named after the test so that tests running
// side by side do not overwrite each other's files. TearDown removes the folder with everything in
// it.
class Command : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("oplrender_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Returns the exit status, or -1 if the command did not exit normally. The arguments reach the
  // shell unquoted, so a path with a space would be split. Each run overwrites the stderr file, so
  // Stderr() has to be read before the next run.
  int Run(const std::string& args) {
    std::string cmd = Bin() + " " + args + " 2>" + (dir_ / "stderr").string();
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  std::string Stderr() {
    auto b = ReadFile(dir_ / "stderr");
    return {b.begin(), b.end()};
  }
  std::filesystem::path dir_;
};

TEST_F(Command, WritesAPlayableWavAtTheChipRate) {
  auto out = dir_ / "scale.wav";
  ASSERT_EQ(Run(Example() + " -o " + out.string() + " --seconds 1.5"), 0) << Stderr();
  auto b = ReadFile(out);
  ASSERT_GE(b.size(), 44u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(b[20] | (b[21] << 8), 1) << "PCM";
  EXPECT_EQ(b[22] | (b[23] << 8), 1) << "mono";
  EXPECT_EQ(Le32(b, 24), 49716u);
  EXPECT_EQ(b[34] | (b[35] << 8), 16) << "bits";
  // 1.5 s comes to 74,574 samples, so the data size is 149,148 bytes and the whole file 149,192.
  uint32_t samples = static_cast<uint32_t>(std::llround(1.5 * vpc::FmChip::kSampleRate));
  EXPECT_EQ(Le32(b, 40), samples * 2);
  // The RIFF size leaves out its own first 8 bytes: of the 44 header bytes, 36 are counted.
  EXPECT_EQ(Le32(b, 4), 36 + samples * 2);
  EXPECT_EQ(b.size(), 44 + samples * 2);
}

// Renders the same log twice, once as WAV and once as text with --raw, and checks that rounding
// each raw value gives the WAV sample at the same place.
TEST_F(Command, DefaultLengthAndRawText) {
  auto wav = dir_ / "s.wav", raw = dir_ / "s.txt";
  ASSERT_EQ(Run(Example() + " -o " + wav.string()), 0) << Stderr();
  ASSERT_EQ(Run(Example() + " -o " + raw.string() + " --raw"), 0) << Stderr();
  auto w = ReadFile(wav);
  std::ifstream t(raw);
  std::vector<int> values;
  for (int v; t >> v;) values.push_back(v);
  // The log's last write is at sample 270,455 (key-off of the last note).
  ASSERT_EQ(values.size(), (w.size() - 44) / 2);
  EXPECT_EQ(values.size(), 270455u + 99432u);
  bool louder_than_the_dac_keeps = false;
  for (size_t i = 0; i < values.size(); ++i) {
    // The two bytes are joined low byte first, and the cast brings the sign back: 0xFFFF becomes
    // -1.
    int16_t s = static_cast<int16_t>(w[44 + 2 * i] | (w[45 + 2 * i] << 8));
    ASSERT_EQ(s, vpc::FmChip::DacRound(values[i])) << i;
    // One differing sample is enough. If --raw wrote the rounded values, the comparison above
    // could still pass, and this would catch it.
    louder_than_the_dac_keeps |= s != values[i];
  }
  EXPECT_TRUE(louder_than_the_dac_keeps) << "the raw sum is before the DAC's rounding";
}

// Status 1 means that a named file could not be used, status 2 that the command line itself was
// wrong. Each message check refers to the run just before it.
TEST_F(Command, FailsWithAMessage) {
  auto bad = dir_ / "bad.txt";
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // command starts.
  std::ofstream(bad) << "0 0x20 0x21\n5 0x400 1\n";
  EXPECT_EQ(Run(bad.string() + " -o " + (dir_ / "x.wav").string()), 1);
  EXPECT_NE(Stderr().find("line 2: register is not 0..255"), std::string::npos) << Stderr();
  EXPECT_EQ(Run((dir_ / "missing.txt").string() + " -o " + (dir_ / "x.wav").string()), 1);
  EXPECT_NE(Stderr().find("missing.txt: cannot be read"), std::string::npos) << Stderr();
  EXPECT_EQ(Run(Example()), 2) << "no output named";
  EXPECT_EQ(Run(Example() + " -o " + (dir_ / "x.wav").string() + " --seconds soon"), 2);
  // An empty number is no number (it was taken as 0).
  EXPECT_EQ(Run(Example() + " -o " + (dir_ / "x.wav").string() + " --seconds ''"), 2);
  EXPECT_NE(Stderr().find("--seconds needs a number of seconds, not ''"), std::string::npos) << Stderr();
  // A log that is a folder was an uncaught exception (status 134).
  EXPECT_EQ(Run(dir_.string() + " -o " + (dir_ / "x.wav").string()), 1);
  EXPECT_NE(Stderr().find(dir_.string() + ": cannot be read (is a directory)"), std::string::npos) << Stderr();
  // A FIFO or a device is not waited on or read without end.
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(Run((dir_ / "fifo").string() + " -o " + (dir_ / "x.wav").string()), 1);
  EXPECT_EQ(Run("/dev/zero -o " + (dir_ / "x.wav").string()), 1);
  EXPECT_NE(Stderr().find("is not a regular file"), std::string::npos) << Stderr();
  // The output is never written through a link.
  std::ofstream(dir_ / "victim") << "keep";
  std::filesystem::create_symlink(dir_ / "victim", dir_ / "link.wav");
  EXPECT_EQ(Run(Example() + " -o " + (dir_ / "link.wav").string() + " --seconds 0.1"), 1);
  EXPECT_NE(Stderr().find("link.wav: cannot be written: is a symbolic link"), std::string::npos) << Stderr();
  // Still the 4 bytes of "keep": the file behind the link was neither truncated nor overwritten.
  EXPECT_EQ(ReadFile(dir_ / "victim").size(), 4u);
  auto late = dir_ / "late.txt";
  // The largest 64-bit number. Adding the default 99,432 samples in 64 bits would wrap round to
  // 99,431, a length that looks harmless, so the check has to hold before any wrap.
  std::ofstream(late) << "18446744073709551615 0x20 0x21\n";
  EXPECT_EQ(Run(late.string() + " -o " + (dir_ / "x.wav").string()), 1);
  EXPECT_NE(Stderr().find("too many for a WAV file"), std::string::npos) << Stderr();
}

}  // namespace

namespace {

// A tune played through the player: an A4 sine keyed on at the first tick
// and off on row 4, at speed 6 (24 ticks of 1/50 s later).
TEST_F(Command, PlaysATuneSourceAtItsPitchAndTempo) {
  auto src = dir_ / "sine.tune";
  std::ofstream(src) << "name: Sine\nspeed: 6\n"
                        "instrument 1 sine: 21 21 00 3F F0 F0 0F 0F 00 00 00\n"
                        "order: 0 >0\npattern 0\n00 | A-4 01\n01 |\n02 |\n03 |\n04 | ===\nend\n";
  auto out = dir_ / "sine.wav";
  ASSERT_EQ(Run("--tune " + src.string() + " -o " + out.string() + " --seconds 2"), 0) << Stderr();
  const auto b = ReadFile(out);
  ASSERT_EQ(b.size(), 44 + 2 * static_cast<size_t>(std::llround(2 * vpc::FmChip::kSampleRate)));
  auto sample = [&](size_t i) { return static_cast<int16_t>(b[44 + 2 * i] | (b[45 + 2 * i] << 8)); };
  // Turns seconds into a sample index, rounding down.
  auto at = [](double s) { return static_cast<size_t>(s * vpc::FmChip::kSampleRate); };
  // Pitch: F-number 577 in block 4 is 577 x 49,716 / 2^16 = 437.7 Hz.
  int rising = 0;
  // Each upward zero crossing is one period. Over 0.3 s about 131 are expected, and miscounting by
  // one shifts the result by 3.3 Hz, which the tolerance of 5 allows for.
  for (size_t i = at(0.1); i < at(0.4); ++i) rising += sample(i - 1) < 0 && sample(i) >= 0;
  EXPECT_NEAR(rising / 0.3, 577 * vpc::FmChip::kSampleRate / 65536, 5);
  // Tempo: sounding until row 4 (0.5 s), silent soon after.
  auto peak = [&](double from, double to) {
    int p = 0;
    for (size_t i = at(from); i < at(to); ++i) p = std::max(p, std::abs(int(sample(i))));
    return p;
  };
  // The key-off comes 24 / 50 = 0.48 s after the first tick, so this window ends before it even if
  // the first tick falls at time 0. The next window starts late enough for the release to have
  // died away.
  EXPECT_GT(peak(0.44, 0.48), 1000);
  EXPECT_LT(peak(0.56, 1.9), 50);
}

// The bad note is in the fourth line of the source, and the message must give the file name and
// that number. A refused source must not leave an output file behind, not even an empty one.
TEST_F(Command, RefusesABadTuneSourceWithItsLine) {
  auto src = dir_ / "bad.tune";
  std::ofstream(src) << "name: Bad\norder: 0\npattern 0\n00 | H-4\nend\n";
  EXPECT_EQ(Run("--tune " + src.string() + " -o " + (dir_ / "x.wav").string()), 1);
  EXPECT_NE(Stderr().find("bad.tune:4: unknown note 'H-4'"), std::string::npos) << Stderr();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x.wav"));
}

}  // namespace
