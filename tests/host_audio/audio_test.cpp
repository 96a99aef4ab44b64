#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

#include "host/audio.h"
#include "host/headless/headless.h"
#include "vpc/audio.h"
#include "vpc/clock.h"
#include "vpc/machine.h"
#include "vpc/ports.h"
#include "vpc/vga.h"

namespace {

// A device of the tests: a sine tone produced in virtual time at its own
// rate, frame n belonging to n / rate seconds after power-on.
struct Tone {
  double rate;
  double freq;
  double amplitude;
  int channels = 1;
  int64_t produced = 0;
  // Sounding only between these times (seconds), silent otherwise.
  double on = 0, off = 1e9;

  size_t Pull(int16_t* out, size_t max, int64_t now_ns) {
    const auto due = static_cast<int64_t>(std::ceil(static_cast<double>(now_ns) * rate / 1e9));
    size_t n = 0;
    while (produced < due && n < max) {
      const double at = static_cast<double>(produced) / rate;
      const double v = at < on || at >= off ? 0.0
                       : amplitude * std::sin(2 * std::numbers::pi * freq * static_cast<double>(produced) / rate);
      for (int c = 0; c < channels; ++c) out[n * channels + c] = static_cast<int16_t>(std::lround(c ? -v : v));
      ++produced;
      ++n;
    }
    return n;
  }
};

int AddTone(Tone& t) {
  return vpc::AddAudioSource({"tone", t.rate, t.channels, [&t](int16_t* o, size_t m, int64_t now) { return t.Pull(o, m, now); }});
}

constexpr int64_t kLagFrames = host::AudioMixer::kLagNs * 48000 / 1000000000;
// Output frames of the first `ns` of virtual time, with the mix `lag` behind.
int64_t FramesBy(int64_t ns, int64_t lag) { return (ns - lag) * 48000 / 1000000000; }

class AudioMix : public ::testing::Test {
 protected:
  void SetUp() override { vpc::ResetAudio(); }
  void TearDown() override { vpc::ResetAudio(); }
};

// Upward zero crossings of one channel, and its peak.
void Measure(const std::vector<int16_t>& mix, int channel, int* crossings, int* peak) {
  *crossings = 0;
  *peak = 0;
  for (size_t i = 1; i < mix.size() / 2; ++i) {
    const int a = mix[(i - 1) * 2 + channel], b = mix[i * 2 + channel];
    if (a < 0 && b >= 0) ++*crossings;
    *peak = std::max(*peak, std::abs(b));
  }
}

TEST_F(AudioMix, FollowsVirtualTimeAndKeepsPitchAndLevel) {
  // The FM chip's rate, and a rate below the output's.
  for (double rate : {3579545.0 / 72.0, 22050.0}) {
    SCOPED_TRACE(rate);
    vpc::ResetAudio();
    Tone tone{rate, 1000.0, 10000.0};
    AddTone(tone);
    host::AudioMixer mixer;
    std::vector<int16_t> mix;
    mixer.MixTo(vpc::kNsPerSecond, mix);
    // One second less the mix's lag, at 48 kHz, stereo.
    EXPECT_EQ(mixer.frames(), FramesBy(vpc::kNsPerSecond, host::AudioMixer::LagFor(rate)));
    ASSERT_EQ(mix.size(), static_cast<size_t>(mixer.frames()) * 2);
    int crossings, peak;
    Measure(mix, 0, &crossings, &peak);
    EXPECT_NEAR(crossings, 1000.0 * mixer.frames() / 48000, 2);
    EXPECT_NEAR(peak, 10000, 50);
    // Mono reaches both sides.
    for (size_t i = 0; i < mix.size(); i += 2) ASSERT_EQ(mix[i], mix[i + 1]);
  }
}

TEST_F(AudioMix, TonesAboveTheOutputsNyquistDoNotFoldBack) {
  // 24.6 kHz: the FM chip's rate can carry it, 48 kHz cannot; it must be
  // removed rather than come out as a 23.4 kHz alias.
  Tone tone{3579545.0 / 72.0, 24600.0, 10000.0};
  AddTone(tone);
  host::AudioMixer mixer;
  std::vector<int16_t> mix;
  mixer.MixTo(200 * vpc::kNsPerMs, mix);
  int crossings, peak;
  std::vector<int16_t> settled(mix.begin() + 2 * 480, mix.end());
  Measure(settled, 0, &crossings, &peak);
  EXPECT_LT(peak, 500) << "crossings " << crossings;
}

TEST_F(AudioMix, ChunksOfAnySizeGiveTheSameStream) {
  Tone a{3579545.0 / 72.0, 440.0, 8000.0};
  AddTone(a);
  host::AudioMixer whole;
  std::vector<int16_t> one;
  whole.MixTo(300 * vpc::kNsPerMs, one);

  vpc::ResetAudio();
  Tone b{3579545.0 / 72.0, 440.0, 8000.0};
  AddTone(b);
  host::AudioMixer steps;
  std::vector<int16_t> many;
  // Retrace-sized steps with an odd remainder, and some calls with nothing due.
  for (int64_t t = 0; t <= 300 * vpc::kNsPerMs; t += 14268 * vpc::kNsPerUs / 3) steps.MixTo(t, many);
  steps.MixTo(300 * vpc::kNsPerMs, many);
  EXPECT_EQ(one, many);
}

TEST_F(AudioMix, SourcesAddUpSaturateAndKeepTheirChannels) {
  Tone left_right{48000.0, 500.0, 20000.0, 2};
  Tone mono{48000.0, 500.0, 20000.0};
  AddTone(left_right);
  const int mono_id = AddTone(mono);
  host::AudioMixer mixer;
  std::vector<int16_t> mix;
  mixer.MixTo(100 * vpc::kNsPerMs, mix);
  int crossings, peak_left, peak_right;
  Measure(mix, 0, &crossings, &peak_left);
  Measure(mix, 1, &crossings, &peak_right);
  // Left: the two tones in phase, clipped; right: they cancel.
  EXPECT_GE(peak_left, 32767);
  EXPECT_LE(peak_right, 1);

  vpc::RemoveAudioSource(mono_id);
  mix.clear();
  mixer.MixTo(200 * vpc::kNsPerMs, mix);
  Measure(mix, 0, &crossings, &peak_left);
  EXPECT_NEAR(peak_left, 20000, 50);
}

TEST_F(AudioMix, NotesBetweenSilencesComeOutAtTheirTimes) {
  Tone tone{3579545.0 / 72.0, 1000.0, 10000.0};
  tone.on = 0.1;
  tone.off = 0.2;
  AddTone(tone);
  host::AudioMixer mixer;
  std::vector<int16_t> mix;
  for (int round = 0; round < 2; ++round) {
    // Retrace by retrace; the second note a second later.
    for (int64_t t = round * vpc::kNsPerSecond; t <= (round + 1) * vpc::kNsPerSecond; t += vpc::kFrameNs) {
      mixer.MixTo(t, mix);
    }
    tone.on += 1.0;
    tone.off += 1.0;
  }
  for (double start : {0.1, 1.1}) {
    SCOPED_TRACE(start);
    const auto first = static_cast<size_t>(start * 48000), last = first + 4800;
    int64_t outside = 0;
    for (size_t k = first - 960; k < first - 48; ++k) outside += std::abs(mix[k * 2]);
    for (size_t k = last + 48; k < last + 960; ++k) outside += std::abs(mix[k * 2]);
    EXPECT_EQ(outside, 0);
    std::vector<int16_t> note(mix.begin() + static_cast<long>(first * 2), mix.begin() + static_cast<long>(last * 2));
    int crossings, peak;
    Measure(note, 0, &crossings, &peak);
    EXPECT_NEAR(crossings, 100, 1);
    EXPECT_NEAR(peak, 10000, 60);
    // Still in phase with the source: the sine's value at the note's start
    // plus a quarter period is its peak.
    EXPECT_NEAR(mix[(first + 12) * 2], 10000, 300);
  }
}

TEST_F(AudioMix, ASlowSourceHasNoGapsAtTheRetraces) {
  // At 11 kHz the resampler reaches further ahead than the shortest lag:
  // mixed retrace by retrace the tone must still be whole.
  for (double rate : {1e6 / 90, 8000.0, 22050.0}) {
    SCOPED_TRACE(rate);
    vpc::ResetAudio();
    Tone tone{rate, 1000.0, 10000.0};
    AddTone(tone);
    host::AudioMixer mixer;
    std::vector<int16_t> mix;
    for (int64_t t = 0; t <= 500 * vpc::kNsPerMs; t += vpc::kFrameNs) mixer.MixTo(t, mix);
    ASSERT_GT(mix.size(), 2u * 20000);
    int jumps = 0;
    for (size_t k = 4800; k + 1 < mix.size() / 2; ++k) jumps += std::abs(mix[(k + 1) * 2] - mix[k * 2]) > 1500;
    EXPECT_EQ(jumps, 0) << "a 1 kHz tone moves at most 1,310 between frames";
  }
}

TEST_F(AudioMix, ALateSourceKeepsItsTimesAndItsLevelScalesIt) {
  // A device that joins the mix at 0.3 s numbers its frames from power-on
  // (as a card does when its rate changes), at half level on its mixer.
  host::AudioMixer mixer;
  std::vector<int16_t> mix;
  for (int64_t t = 0; t <= 300 * vpc::kNsPerMs; t += vpc::kFrameNs) mixer.MixTo(t, mix);
  Tone tone{22050.0, 1000.0, 10000.0};
  tone.produced = static_cast<int64_t>(0.3 * 22050);
  vpc::AudioSource src{"tone", tone.rate, 1, [&tone](int16_t* o, size_t m, int64_t now) { return tone.Pull(o, m, now); }};
  src.start_frame = tone.produced;
  vpc::AddAudioSource(src);
  vpc::SetAudioLevel("tone", 0.5f);
  for (int64_t t = 300 * vpc::kNsPerMs; t <= 600 * vpc::kNsPerMs; t += vpc::kFrameNs) mixer.MixTo(t, mix);
  const auto first = static_cast<size_t>(0.3 * 48000);
  int64_t before = 0;
  for (size_t k = 0; k < first - 48; ++k) before += std::abs(mix[k * 2]);
  EXPECT_EQ(before, 0);
  std::vector<int16_t> note(mix.begin() + static_cast<long>((first + 480) * 2), mix.begin() + static_cast<long>((first + 9600) * 2));
  int crossings, peak;
  Measure(note, 0, &crossings, &peak);
  EXPECT_NEAR(crossings, 190, 1) << "0.19 s of 1 kHz";
  EXPECT_NEAR(peak, 5000, 60) << "at its level";
  EXPECT_NEAR(mix[(first + 12) * 2], 5000, 300) << "in phase with frame numbers from power-on";
}

TEST_F(AudioMix, SilentWithoutSources) {
  host::AudioMixer mixer;
  std::vector<int16_t> mix;
  mixer.MixTo(50 * vpc::kNsPerMs, mix);
  EXPECT_EQ(mix.size(), 2u * (48000 * 50 / 1000 - kLagFrames));
  for (int16_t s : mix) ASSERT_EQ(s, 0);
}

TEST_F(AudioMix, ASilenceOnlyCountedKeepsTheStreamInStep) {
  // A note between silences, mixed retrace by retrace twice: once with
  // every frame appended, once with the frames of a silent mix only
  // counted. Filled in with zeros, the second stream is the first.
  std::vector<int16_t> streams[2];
  std::vector<bool> silences[2];
  for (int pass = 0; pass < 2; ++pass) {
    vpc::ResetAudio();
    Tone tone{3579545.0 / 72.0, 1000.0, 10000.0};
    tone.on = 0.3;
    tone.off = 0.4;
    AddTone(tone);
    host::AudioMixer mixer;
    for (int64_t t = 0; t <= 700 * vpc::kNsPerMs; t += vpc::kFrameNs) {
      std::vector<int16_t> mix;
      const int64_t before = mixer.frames();
      const bool silent = mixer.MixTo(t, mix, pass == 0);
      silences[pass].push_back(silent);
      if (silent) {
        for (int16_t v : mix) ASSERT_EQ(v, 0) << t;
        if (pass == 1) {
          EXPECT_TRUE(mix.empty()) << t;
          mix.assign(static_cast<size_t>(mixer.frames() - before) * 2, 0);
        }
      }
      streams[pass].insert(streams[pass].end(), mix.begin(), mix.end());
    }
  }
  EXPECT_EQ(silences[0], silences[1]);
  EXPECT_GT(std::count(silences[0].begin(), silences[0].end(), true), 40);
  EXPECT_GT(std::count(silences[0].begin(), silences[0].end(), false), 5);
  EXPECT_EQ(streams[0], streams[1]);
}

TEST(AudioQueue, KeepsOrderAcrossGrowthAndCountsUnderruns) {
  host::AudioQueue q;
  int16_t out[2 * 3000];
  q.Pull(out, 100);  // nothing has flowed yet: not an underrun
  EXPECT_EQ(q.underruns(), 0u);
  std::vector<int16_t> in;
  for (int i = 0; i < 2 * 2500; ++i) in.push_back(static_cast<int16_t>(i));
  q.Push(in.data(), 1000);
  q.Pull(out, 600);
  q.Push(in.data() + 2000, 1500);  // wraps and grows
  EXPECT_EQ(q.Queued(), 1900u);
  q.Pull(out, 1900);
  for (int i = 0; i < 1900 * 2; ++i) ASSERT_EQ(out[i], in[1200 + i]) << i;
  EXPECT_EQ(q.underruns(), 0u);
  q.Pull(out, 10);
  EXPECT_EQ(q.underruns(), 1u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(out[i], 0);
}

TEST(AudioQueue, StaysInOrderAcrossTheRingsEndAndGrowth) {
  // Pushes and pulls of uneven sizes, as a retrace and a device callback
  // give them, against a plain list: many times round the ring, growing
  // on the way when pushes outrun pulls.
  host::AudioQueue q;
  std::deque<int16_t> want;
  int16_t next = 1;
  std::vector<int16_t> in, out;
  for (int step = 0; step < 400; ++step) {
    const size_t push = 300 + (step * 37) % 700, pull = 280 + (step * 53) % 650 + (step > 200 ? 0 : 40);
    in.clear();
    for (size_t i = 0; i < push * 2; ++i) in.push_back(next++);
    q.Push(in.data(), push);
    want.insert(want.end(), in.begin(), in.end());
    out.assign(pull * 2, -1);
    q.Pull(out.data(), pull);
    for (size_t i = 0; i < pull * 2; ++i) {
      const int16_t w = want.empty() ? int16_t{0} : want.front();
      if (!want.empty()) want.pop_front();
      ASSERT_EQ(out[i], w) << "step " << step << ", sample " << i;
    }
    ASSERT_EQ(q.Queued(), want.size() / 2) << "step " << step;
  }
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(WavWriter, WritesAPlayableHeaderAndTheFrames) {
  const std::string path = ::testing::TempDir() + "wav_writer.wav";
  host::WavWriter w;
  ASSERT_TRUE(w.Open(path));
  const int16_t frames[6] = {1, -1, 0x1234, -0x1234, 32767, -32768};
  w.Write(frames, 3);
  ASSERT_TRUE(w.Close());
  const auto b = ReadFile(path);
  ASSERT_EQ(b.size(), 44u + 12u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(Le32(b, 4), 36u + 12u);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le32(b, 24), 48000u);
  EXPECT_EQ(Le32(b, 28), 48000u * 4);
  EXPECT_EQ(b[22], 2);
  EXPECT_EQ(b[34], 16);
  EXPECT_EQ(Le32(b, 40), 12u);
  EXPECT_EQ(b[44 + 4], 0x34);
  EXPECT_EQ(b[44 + 5], 0x12);
  EXPECT_EQ(b[44 + 10], 0x00);
  EXPECT_EQ(b[44 + 11], 0x80);
  EXPECT_FALSE(w.Open("/nonexistent-dir/x.wav"));
}

TEST(HeadlessAudio, CapturesTheMixOfARunInVirtualTime) {
  const std::string path = ::testing::TempDir() + "headless_capture.wav";
  host::HeadlessHost h({}, false, false);
  h.CaptureAudio(path);
  vpc::Profile profile;
  ASSERT_TRUE(h.Open(profile));
  vpc::PowerOn(profile, &h);
  Tone tone{3579545.0 / 72.0, 1000.0, 12000.0};
  AddTone(tone);
  vpc::Advance(2 * vpc::kNsPerSecond);  // about 140 retraces
  EXPECT_EQ(h.Close(0), 0);
  vpc::ResetAudio();
  const auto b = ReadFile(path);
  ASSERT_GT(b.size(), 44u);
  const size_t frames = (b.size() - 44) / 4;
  EXPECT_EQ(Le32(b, 40), b.size() - 44);
  // The Sound Blaster's 11 kHz output sets the lag.
  EXPECT_EQ(static_cast<int64_t>(frames), FramesBy(2 * vpc::kNsPerSecond, host::AudioMixer::LagFor(1e6 / 90)));
  std::vector<int16_t> mix(frames * 2);
  for (size_t i = 0; i < mix.size(); ++i) mix[i] = static_cast<int16_t>(b[44 + i * 2] | b[45 + i * 2] << 8);
  int crossings, peak;
  Measure(mix, 0, &crossings, &peak);
  EXPECT_NEAR(crossings, 1000.0 * frames / 48000, 2);
  EXPECT_NEAR(peak, 12000, 60);
}

// The way a program plays a note: register writes through ports 388h and
// 389h. Channel 0, modulator silent, carrier a sustained sine at TL 0.
void FmNote(int fnum, int block) {
  const std::pair<uint8_t, uint8_t> regs[] = {
      {0x01, 0x20}, {0x20, 0x21}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00}, {0x60, 0xF0}, {0x63, 0xF0},
      {0x80, 0x00}, {0x83, 0x00}, {0xC0, 0x01}, {0xA0, static_cast<uint8_t>(fnum & 0xFF)},
      {0xB0, static_cast<uint8_t>(0x20 | block << 2 | fnum >> 8)},
  };
  for (auto [reg, value] : regs) {
    vpc::outp(0x388, reg);
    vpc::Advance(4 * vpc::kNsPerUs);
    vpc::outp(0x389, value);
    vpc::Advance(23 * vpc::kNsPerUs);
  }
}

TEST(HeadlessAudio, TheFmChipReachesTheCapture) {
  const std::string path = ::testing::TempDir() + "fm_capture.wav";
  host::HeadlessHost h({}, false, false);
  h.CaptureAudio(path);
  vpc::Profile profile;
  ASSERT_TRUE(h.Open(profile));
  vpc::PowerOn(profile, &h);
  vpc::Advance(100 * vpc::kNsPerMs);  // silence first
  FmNote(580, 4);                     // 440 Hz
  vpc::Advance(vpc::kNsPerSecond);
  EXPECT_EQ(h.Close(0), 0);
  const auto b = ReadFile(path);
  ASSERT_GT(b.size(), 44u);
  std::vector<int16_t> mix((b.size() - 44) / 2);
  for (size_t i = 0; i < mix.size(); ++i) mix[i] = static_cast<int16_t>(b[44 + i * 2] | b[45 + i * 2] << 8);
  // Before the note: silence. The note's last second: 440 Hz, loud.
  std::vector<int16_t> before(mix.begin(), mix.begin() + 2 * 4800);
  std::vector<int16_t> note(mix.end() - 2 * 48000 + 2 * 4800, mix.end());
  int crossings, peak;
  Measure(before, 0, &crossings, &peak);
  EXPECT_LE(peak, 64);
  Measure(note, 0, &crossings, &peak);
  EXPECT_NEAR(crossings, 440 * 0.9, 2);
  EXPECT_GT(peak, 3000);
}

TEST(HeadlessAudio, AnUnwritableFileStopsTheRunAtOpen) {
  host::HeadlessHost h({}, false, false);
  h.CaptureAudio("/nonexistent-dir/out.wav");
  EXPECT_FALSE(h.Open(vpc::Profile{}));
}

}  // namespace
