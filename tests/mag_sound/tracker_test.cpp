#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "mag/shell/run.h"
#include "mag/sound/options.h"
#include "mag/sound/timer.h"
#include "mag/sound/tracker.h"
#include "mag/sound/tunes.h"
#include "mag/sound/volumes.h"
#include "mag_sound/module_builder.h"
#include "mag/mag_fixture.h"
#include "vpc/interrupts.h"
#include "vpc/ports.h"

namespace {

using testing_support::Entry;
using testing_support::Line;
using testing_support::ModuleBuilder;
using testing_support::NoteByte;
using Writes = std::vector<std::pair<int, int>>;

int g_song_ended = 0;
void CountSongEnded() { ++g_song_ended; }

class PlayerTest : public testing_support::MagTest {
 protected:
  void SetUp() override {
    MagTest::SetUp();
    mag::InstallMusicTimer();
    // The tests step the player themselves.
    vpc::Cli();
    g_song_ended = 0;
    mag::Run().tracker.songEnded = CountSongEnded;
  }

  // The chip register writes (index, value) that fn makes.
  static Writes FmWrites(const std::function<void()>& fn) {
    std::vector<vpc::PortAccess> trace;
    vpc::SetPortTrace(&trace);
    fn();
    vpc::SetPortTrace(nullptr);
    Writes w;
    int index = -1;
    for (const auto& a : trace) {
      if (!a.write) continue;
      if (a.port == mag::kFmIndexPort) index = a.value;
      if (a.port == mag::kFmDataPort) w.emplace_back(index, a.value);
    }
    return w;
  }
  static Writes Tick() { return FmWrites(mag::MusicTick); }

  void Play(const ModuleBuilder& b) {
    module_ = b.Bytes();
    ASSERT_EQ(mag::PlayTune(module_), mag::kTuneStarted);
  }
  // The value written to a register in a list of writes, or -1.
  static int Last(const Writes& w, int reg) {
    int v = -1;
    for (const auto& [r, x] : w)
      if (r == reg) v = x;
    return v;
  }

  std::vector<uint8_t> module_;
};

// A tiny module (speed 2, one instrument, one pattern of two lines) and the
// chip writes of its start and first three ticks, written out by hand.
TEST_F(PlayerTest, FirstTicksWriteTheExpectedRegisters) {
  ModuleBuilder b;
  b.patterns[0] = {Line{0, {Entry{1, NoteByte(4, 9), 1}}}, Line{1, {Entry{1, 0, 0, 12, 0x20}}}};
  module_ = b.Bytes();
  const Writes start = FmWrites([&] { EXPECT_EQ(mag::PlayTune(module_), mag::kTuneStarted); });
  Writes expected;
  for (int r = 0x20; r <= 0xF5; ++r) expected.emplace_back(r, r >= 0x43 && r <= 0x54 ? 0x3F : 0);
  expected.insert(expected.end(), {{0x01, 0x20}, {0x08, 0x00}, {0xBD, 0x00}});
  EXPECT_EQ(start, expected);
  EXPECT_TRUE(mag::IsMusicPlaying());

  // Line 0: key off, instrument 1 into channel 1 (modulator offset 1),
  // volume re-applied to both operators (additive), then A-4 keyed on.
  const Writes line0 = {{0xB1, 0x00}, {0x21, 0x31}, {0x24, 0x21}, {0x41, 0x10}, {0x44, 0x05},
                        {0x61, 0xF3}, {0x64, 0xF2}, {0x81, 0x25}, {0x84, 0x24}, {0xE1, 0x03},
                        {0xE4, 0x02}, {0xC1, 0x01}, {0x44, 0x05}, {0x41, 0x05}, {0xA1, 0x41},
                        {0xB1, 0x32}};
  EXPECT_EQ(Tick(), line0);
  EXPECT_EQ(Tick(), Writes{}) << "the line lasts two ticks";
  // Line 1: set volume 32 gives level 31 on both operators.
  const Writes line1 = {{0x44, 0x1F}, {0x41, 0x1F}};
  EXPECT_EQ(Tick(), line1);
}

TEST_F(PlayerTest, StartResults) {
  ModuleBuilder b;
  b.patterns[0] = {Line{0, {Entry{0, NoteByte(4, 1), 1}}}};
  const auto m = b.Bytes();
  mag::Run().timer.FmChipPresent = false;
  EXPECT_EQ(mag::PlayTune(m), mag::kNoFmChip);
  EXPECT_FALSE(mag::IsMusicPlaying());
  mag::Run().timer.FmChipPresent = true;
  mag::RemoveMusicTimer();
  EXPECT_EQ(mag::PlayTune(m), mag::kNoMusicTimer);
  EXPECT_FALSE(mag::IsMusicPlaying());
}

// The tick on which each line's note (channel 0) is keyed on.
std::vector<int> KeyOnTicks(int ticks, const std::function<Writes()>& tick) {
  std::vector<int> on;
  for (int t = 1; t <= ticks; ++t) {
    for (const auto& [r, v] : tick())
      if (r == 0xB0 && (v & 0x20)) on.push_back(t);
  }
  return on;
}

TEST_F(PlayerTest, LineTiming) {
  struct Case {
    const char* what;
    uint8_t flags;
    std::vector<Line> pattern0;
    std::vector<uint8_t> orders;
    std::vector<int> keyOnTicks;
  };
  const Entry note{0, NoteByte(4, 1), 1};
  Entry jump = note;
  jump.effect = 13;
  jump.parameter = 0;
  const std::vector<Case> cases = {
      {"flags 84h: description skipped, line 0 at once, line 1 four ticks later", 0x84,
       {Line{0, {note}}, Line{1, {note}}}, {0}, {1, 5}},
      {"line jump 0: next order entry at line 0, one tick late", 0x03,
       {Line{0, {jump}}}, {0, 0}, {1, 5, 9}},
      {"speed 0: a line lasts 256 ticks", 0x00, {Line{0, {note}}, Line{1, {note}}}, {0}, {1, 257}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleBuilder b;
    b.flags = c.flags;
    b.description = "two\1lines";
    b.orders = c.orders;
    b.patterns[0] = c.pattern0;
    Play(b);
    const int span = c.keyOnTicks.back();
    EXPECT_EQ(KeyOnTicks(span, Tick), c.keyOnTicks);
  }
}

TEST_F(PlayerTest, JumpMarkerLoopsFromItsTargetAndReportsEachJump) {
  ModuleBuilder b;
  b.flags = 0x01;
  b.orders = {0, 1, 2, 3, 0x82};
  for (int p = 0; p < 4; ++p) {
    Entry e{0, NoteByte(4, p + 1), 1, 13, 0};  // one line, then on
    b.patterns[p] = {Line{0, {e}}};
  }
  Play(b);
  std::vector<int> notes;  // which pattern's note each key-on was
  std::vector<int> ended_at;
  for (int t = 0; t < 2 * 10; ++t) {
    for (const auto& [r, v] : Tick())
      if (r == 0xA0) notes.push_back(v);
    ended_at.push_back(g_song_ended);
  }
  auto low = [](int note) { return mag::kNoteFNumber[note - 1] & 0xFF; };
  const std::vector<int> expected = {low(1), low(2), low(3), low(4), low(3), low(4), low(3), low(4), low(3), low(4)};
  EXPECT_EQ(notes, expected);
  EXPECT_EQ(g_song_ended, 4) << "once at every jump back to position 2";
}

TEST_F(PlayerTest, OrderListWrapReportsTheEnd) {
  ModuleBuilder b;
  b.flags = 0x01;
  b.orders = {0};
  b.patterns[0] = {Line{0, {Entry{0, NoteByte(4, 1), 1}}}};
  Play(b);
  for (int t = 0; t < 64; ++t) Tick();
  EXPECT_EQ(g_song_ended, 1);
}

TEST_F(PlayerTest, VolumeSlides) {
  struct Case {
    const char* what;
    std::vector<Line> lines;
    std::vector<int> carrierLevels;  // carrier 40h writes of line 1's ticks
  };
  const Entry loud{0, NoteByte(4, 1), 1};
  Entry half = loud;
  half.effect = 12;
  half.parameter = 32;
  const std::vector<Case> cases = {
      {"55 raises by 5 a tick up to 63", {Line{0, {half}}, Line{1, {Entry{0, 0, 0, 10, 55}}}},
       {63 - 37, 63 - 42, 63 - 47, 63 - 52, 63 - 57, 63 - 62, 0, 0}},
      {"5 lowers by 5 a tick down to 0", {Line{0, {loud}}, Line{1, {Entry{0, 0, 0, 10, 5}}}},
       {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 63, 63}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleBuilder b;
    b.flags = 0x01;  // line 0 lasts one tick
    b.instruments[1][2] = 0x00;  // carrier at full level
    b.instruments[1][8] = 0x00;  // FM connection: only the carrier is scaled
    b.patterns[0] = c.lines;
    Play(b);
    Tick();
    // From here on line 1 goes on for the rest of the pattern's ticks.
    mag::Run().tracker.speed = static_cast<uint8_t>(c.carrierLevels.size());
    std::vector<int> levels;
    for (size_t t = 0; t < c.carrierLevels.size(); ++t) levels.push_back(Last(Tick(), 0x43) & 0x3F);
    EXPECT_EQ(levels, c.carrierLevels);
  }
}

TEST_F(PlayerTest, EntriesThatDoNothing) {
  struct Case {
    const char* what;
    Entry entry;
  };
  const std::vector<Case> cases = {
      {"tone portamento to a key off", Entry{0, 0x0F, 0, 3, 8}},
      {"tone portamento to note 13", Entry{0, 0x4D, 0, 3, 8}},
      {"an instrument without a note", Entry{0, 0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleBuilder b;
    b.flags = 0x02;
    b.patterns[0] = {Line{0, {Entry{0, NoteByte(4, 1), 1}}}, Line{2, {c.entry}}};
    Play(b);
    for (int t = 0; t < 4; ++t) Tick();
    const auto before = mag::Run().tracker.channel[0];
    EXPECT_EQ(Tick(), Writes{});
    EXPECT_EQ(Tick(), Writes{});
    EXPECT_EQ(mag::Run().tracker.channel[0].b0, before.b0) << "no key off";
    EXPECT_EQ(mag::Run().tracker.channel[0].portaTarget, before.portaTarget) << "no target";
    EXPECT_FALSE(mag::Run().tracker.channel[0].portaActive);
  }
}

TEST_F(PlayerTest, SlidesAndTonePortamento) {
  // Note C#4 (value 4 x 344 + 21), then slides and a tone portamento to D-4.
  const int c_sharp = 4 * 344 + 363 - 342, d = 4 * 344 + 385 - 342;
  struct Case {
    const char* what;
    Entry line1;
    std::vector<int> values;  // frequency value after each tick of line 1
  };
  const std::vector<Case> cases = {
      {"portamento up 3", Entry{0, 0, 0, 1, 3}, {c_sharp + 3, c_sharp + 6, c_sharp + 9}},
      {"portamento down 3", Entry{0, 0, 0, 2, 3}, {c_sharp - 3, c_sharp - 6, c_sharp - 9}},
      {"tone portamento to D-4 at 5", Entry{0, NoteByte(4, 2), 0, 3, 5}, {c_sharp + 5, c_sharp + 10, c_sharp + 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleBuilder b;
    b.flags = 0x03;
    b.patterns[0] = {Line{0, {Entry{0, NoteByte(4, 1), 1}}}, Line{1, {c.line1}}, Line{2, {Entry{0, 0, 0, 3, 0}}}};
    Play(b);
    for (int t = 0; t < 3; ++t) Tick();
    std::vector<int> values;
    for (int t = 0; t < 3; ++t) {
      Tick();
      const auto& ch = mag::Run().tracker.channel[0];
      values.push_back(((ch.b0 >> 2) & 7) * 344 + ((ch.b0 & 3) << 8 | ch.a0) - 342);
    }
    EXPECT_EQ(values, c.values);
    if (c.line1.effect == 3) {
      // Line 2 carries effect 3 without a note: the glide runs.
      std::vector<int> glide;
      for (int t = 0; t < 3; ++t) {
        Tick();
        const auto& ch = mag::Run().tracker.channel[0];
        glide.push_back(((ch.b0 >> 2) & 7) * 344 + ((ch.b0 & 3) << 8 | ch.a0) - 342);
      }
      EXPECT_EQ(glide, (std::vector<int>{c_sharp + 20, d, d}));
    }
  }
}

TEST_F(PlayerTest, MasterVolumeAndFades) {
  ModuleBuilder b;
  b.patterns[0] = {Line{0, {Entry{0, NoteByte(4, 1), 1}}}};
  b.instruments[1][2] = 0x00;
  b.instruments[1][8] = 0x00;
  Play(b);
  Tick();

  // Fade from 64 to 32 over 32 ticks: one step a tick, ending on the 33rd.
  mag::FadeMusic(32, 32);
  for (int t = 1; t <= 32; ++t) {
    Tick();
    ASSERT_EQ(mag::Run().tracker.masterVolume, 64 - t) << t;
    ASSERT_NE(mag::Run().tracker.fadeStep, 0) << t;
  }
  Tick();
  EXPECT_EQ(mag::Run().tracker.masterVolume, 32);
  EXPECT_EQ(mag::Run().tracker.fadeStep, 0);

  // 65 is ignored: no volume change, no writes, a fade keeps running.
  mag::FadeMusic(20, 100);
  EXPECT_EQ(FmWrites([] { mag::SetMasterVolume(65); }), Writes{});
  EXPECT_EQ(mag::Run().tracker.masterVolume, 32);
  EXPECT_NE(mag::Run().tracker.fadeStep, 0);

  // At master volume 32 each re-application scales the channel again:
  // 63 -> 31 -> 15.
  mag::SetMasterVolume(64);
  mag::SetChannelVolume(0, 63);
  auto level = [&] { return 63 - (mag::Run().tracker.channel[0].carrier40 & 0x3F); };
  ASSERT_EQ(level(), 63);
  mag::SetMasterVolume(32);
  EXPECT_EQ(level(), 31);
  mag::SetMasterVolume(32);
  EXPECT_EQ(level(), 15);

  // A fade that cannot run stops the music instead.
  mag::FadeMusic(32, 32);
  EXPECT_FALSE(mag::IsMusicPlaying());
}

// Damaged modules stop the tune instead of being read past their end. Each
// module is exactly its own size, so a read outside it is a sanitizer
// finding.
TEST_F(PlayerTest, DamagedModulesStopTheTune) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    bool starts;
  };
  ModuleBuilder b;
  b.flags = 0x01;
  b.orders = {0, 1};
  b.patterns[0] = {Line{0, {Entry{0, NoteByte(4, 1), 1}}}, Line{63, {Entry{1, NoteByte(4, 2), 1}}}};
  b.patterns[1] = {Line{0, {Entry{2, NoteByte(4, 3), 1}}}};
  const std::vector<uint8_t> good = b.Bytes();
  const size_t orders = 1 + 12 + 1 + 1;  // flags, instrument, end, length
  const size_t table = orders + 2;
  const size_t p1 = good[table + 2] | good[table + 3] << 8;
  const std::vector<Case> cases = {
      {"pattern offset past the end", [&](auto& m) { m[table + 2] = 0xF0, m[table + 3] = 0x7F; }, true},
      {"pattern offset before the module", [&](auto& m) { m[table + 2] = 5, m[table + 3] = 0; }, true},
      {"order entry above 31", [&](auto& m) { m[orders + 1] = 40; }, true},
      {"jump marker past the order list", [&](auto& m) { m[orders + 1] = 0x85; }, true},
      {"channel 9", [&](auto& m) { m[p1 - 17 + 1] = 0x89; }, true},
      {"note 13", [&](auto& m) { m[p1 - 17 + 2] = 0x4D; }, true},
      {"pattern cut short", [&](auto& m) { m.resize(p1 - 17 + 2); }, true},
      {"instrument list running off the end", [&](auto& m) { m.resize(8); }, false},
      {"order list without a pattern table", [&](auto& m) { m.resize(table + 10); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> m = good;
    c.damage(m);
    m.shrink_to_fit();
    EXPECT_EQ(mag::PlayTune(m), mag::kTuneStarted);
    EXPECT_EQ(mag::IsMusicPlaying(), c.starts);
    for (int t = 0; t < 200 && mag::IsMusicPlaying(); ++t) Tick();
    EXPECT_FALSE(mag::IsMusicPlaying());
  }
  // The undamaged module plays on.
  EXPECT_EQ(mag::PlayTune(good), mag::kTuneStarted);
  for (int t = 0; t < 200; ++t) Tick();
  EXPECT_TRUE(mag::IsMusicPlaying());
}

// Every tune the program carries starts and keeps playing; the shape of the
// set is as the issue asks.
TEST_F(PlayerTest, TheThirteenTunes) {
  int slow = 0;
  for (int n = 0; n < mag::kTuneCount; ++n) {
    SCOPED_TRACE(n);
    const auto& m = mag::TuneTable[n];
    ASSERT_GE(m.size(), 2000u);
    ASSERT_LT(m.size(), 65536u);
    const bool is_slow = (m[0] & 0x40) != 0;
    slow += is_slow;
    const bool should_be_slow = n == 1 || n == 4 || n == 5 || n == 8 || n == 12;
    EXPECT_EQ(is_slow, should_be_slow);
    if (is_slow) EXPECT_EQ(m[0] & 0x1F, 2);
    else EXPECT_TRUE((m[0] & 0x1F) == 3 || (m[0] & 0x1F) == 4 || (m[0] & 0x1F) == 6);
    EXPECT_EQ((m[0] & 0x80) == 0, n == 5) << "only tune 5 has no description";
    EXPECT_LE(mag::TuneNames[n].size(), 30u);
    EXPECT_EQ(mag::PlayTune(m), mag::kTuneStarted);
    for (int t = 0; t < 500; ++t) mag::MusicTick();
    EXPECT_TRUE(mag::IsMusicPlaying());
  }
  EXPECT_EQ(slow, 5);
}

}  // namespace

namespace {

// The timer service steps the player: every interrupt for normal tunes, on
// the BIOS clock's interrupts for slow-timer tunes, never while muted.
class TimerServiceTest : public testing_support::MagTest {
 protected:
  void SetUp() override {
    MagTest::SetUp();
    mag::Run().timer.MusicMuted = false;
  }
  void TearDown() override {
    mag::Run().timer.MusicMuted = false;
    MagTest::TearDown();
  }
};

int g_bios_calls = 0;
bool g_bios_called = false;
vpc::FarPtr g_bios;
void CountingBios(vpc::Regs& r) {
  ++g_bios_calls;
  g_bios_called = true;
  vpc::CallFar(g_bios, r);
}
struct Step {
  bool ticked;
  bool bios;
};
std::vector<Step> g_steps;
vpc::FarPtr g_service;
void Observe(vpc::Regs& r) {
  const uint8_t line = mag::Run().tracker.line;
  g_bios_called = false;
  vpc::CallFar(g_service, r);
  g_steps.push_back({mag::Run().tracker.line != line, g_bios_called});
}

TEST_F(TimerServiceTest, SlowTunesStepWithTheBiosClockAndMutingStopsTheTicks) {
  g_bios = vpc::GetIntVec(0x08);
  vpc::SetIntVec(0x08, vpc::PlaceCode(CountingBios));
  mag::InstallMusicTimer();
  g_service = vpc::GetIntVec(0x08);
  vpc::SetIntVec(0x08, vpc::PlaceCode(Observe));

  for (const bool slow : {false, true}) {
    SCOPED_TRACE(slow ? "slow timer" : "every interrupt");
    ModuleBuilder b;
    b.flags = static_cast<uint8_t>(slow ? 0x41 : 0x01);  // speed 1: every tick is a new line
    b.patterns[0] = {Line{0, {Entry{0, NoteByte(4, 1), 1}}}};
    const auto m = b.Bytes();
    ASSERT_EQ(mag::PlayTune(m), mag::kTuneStarted);
    EXPECT_EQ(mag::Run().timer.StepEveryInterrupt, !slow);
    g_steps.clear();
    RunFor(3.0);
    ASSERT_GT(g_steps.size(), 140u);
    int ticks = 0;
    for (const Step& s : g_steps) {
      ticks += s.ticked;
      ASSERT_EQ(s.ticked, slow ? s.bios : true);
    }
    EXPECT_NEAR(ticks, slow ? 3 * 18.2 : 3 * 50.0, 2);

    // Muted: no tick at all, the BIOS clock still at its rate.
    mag::Run().timer.MusicMuted = true;
    g_steps.clear();
    const int bios_before = g_bios_calls;
    RunFor(1.0);
    for (const Step& s : g_steps) ASSERT_FALSE(s.ticked);
    EXPECT_NEAR(g_bios_calls - bios_before, 18.2, 1.5);
    mag::Run().timer.MusicMuted = false;
  }
}

}  // namespace

namespace {

// Without a sound card the music volume goes to the player: 32 + 2 x the
// volume, and volume 0 mutes the player (the chip silenced, the tune
// frozen) until the volume comes back.
TEST_F(PlayerTest, MusicVolumeWithoutACard) {
  ModuleBuilder b;
  b.patterns[0] = {Line{0, {Entry{0, NoteByte(4, 1), 1}}}};
  Play(b);
  Tick();
  struct Case {
    uint8_t volume;
    int master;
    bool muted;
  };
  for (const Case& c : {Case{1, 34, false}, Case{16, 64, false}, Case{12, 56, false}, Case{0, 32, true}}) {
    SCOPED_TRACE(int(c.volume));
    mag::Run().options.MusicVolume = c.volume;
    const Writes w = FmWrites(mag::ApplyVolumes);
    EXPECT_EQ(mag::Run().tracker.masterVolume, c.master);
    EXPECT_EQ(mag::Run().timer.MusicMuted, c.muted);
    EXPECT_EQ(Last(w, 0xB0) == 0, c.muted) << "muting keys the chip off at once";
    EXPECT_TRUE(mag::IsMusicPlaying()) << "the tune is not stopped";
  }
  mag::Run().timer.MusicMuted = false;
}

}  // namespace
