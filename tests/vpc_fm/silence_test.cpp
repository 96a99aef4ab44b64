// The shortcut for a silent chip (every operator released to the floor)
// against the full synthesis: same samples, same state afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fm_probe.h"

using namespace fmtest;

namespace {

struct Write {
  uint64_t at;  // sample before which the write takes effect
  uint8_t reg, value;
};

class Schedule {
 public:
  void Add(uint64_t at, int reg, int value) {
    w_.push_back({at, static_cast<uint8_t>(reg), static_cast<uint8_t>(value)});
  }
  void Op(uint64_t at, int offset, int r20, int r40, int r60, int r80, int re0) {
    Add(at, 0x20 + offset, r20);
    Add(at, 0x40 + offset, r40);
    Add(at, 0x60 + offset, r60);
    Add(at, 0x80 + offset, r80);
    Add(at, 0xE0 + offset, re0);
  }
  void Note(uint64_t at, int ch, int fnum, int block) {
    Add(at, 0xA0 + ch, fnum & 0xFF);
    Add(at, 0xB0 + ch, 0x20 | (block << 2) | (fnum >> 8));
  }
  void Off(uint64_t at, int ch, int fnum, int block) { Add(at, 0xB0 + ch, (block << 2) | (fnum >> 8)); }
  const std::vector<Write>& writes() const { return w_; }

 private:
  std::vector<Write> w_;
};

constexpr uint64_t kSecond = 49716;

// Feedback, vibrato and tremolo, all four waves, fast and slow releases;
// long silences between the phrases, a note struck on the very sample
// a silence ends, and one phrase in rhythm mode.
Schedule Music() {
  Schedule s;
  uint64_t t = 5000;  // power-on silence first
  s.Add(t, 0x01, 0x20);
  s.Add(t, 0xBD, 0xC0);
  for (int ch = 0; ch < 9; ++ch) {
    int m = kModOffset[ch];
    s.Op(t, m, 0xC0 | (1 + ch % 4), 0x18 + ch, 0xF4, 0x3F - 0x10 * (ch % 3), ch % 4);
    s.Op(t, m + 3, (ch & 1 ? 0x80 : 0x40) | 0x21, 0x00, 0xD3, 0x2A + 0x10 * (ch % 2), (ch + 1) % 4);
    s.Add(t, 0xC0 + ch, ((ch % 8) << 1) | (ch == 5));
  }
  for (int phrase = 0; phrase < 3; ++phrase) {
    for (int step = 0; step < 6; ++step) {
      for (int ch = 0; ch < 9; ++ch) {
        int fnum = 0x120 + 37 * ((step * 3 + ch + phrase) % 11);
        int block = 2 + (ch + step) % 5;
        s.Note(t + ch * 7, ch, fnum, block);
        s.Off(t + 900 + ch * 13, ch, fnum, block);
      }
      t += 1500;
    }
    t += 4 * kSecond + 333 * phrase;  // a long silence: released to the floor
  }
  // Rhythm mode once: bass drum, snare, tom, cymbal and hi-hat, then off.
  s.Add(t, 0xBD, 0xE0 | 0x1F);
  s.Add(t + 600, 0xBD, 0xE0);
  s.Add(t + 900, 0xBD, 0xC0);
  t += 3 * kSecond;
  // Rhythm mode left on through a silence, then struck again.
  s.Add(t, 0xBD, 0xE0);
  t += 2 * kSecond;
  s.Add(t, 0xBD, 0xE0 | 0x15);
  s.Add(t + 400, 0xBD, 0xC0);
  t += 3 * kSecond;
  // Waveform select off during a silence, then a note right after it.
  s.Add(t, 0x01, 0x00);
  t += kSecond + 1;
  s.Note(t, 4, 0x2B1, 4);
  s.Off(t + 1000, 4, 0x2B1, 4);
  s.Add(t + 3 * kSecond, 0xBD, 0x00);
  return s;
}

struct Render {
  std::vector<int16_t> dac, raw;
  std::vector<uint64_t> floor_at;  // write times at which the chip was silent
};

// Plays the schedule, generating in uneven chunks between the writes.
Render Play(vpc::FmChip& chip, const Schedule& s, uint64_t end) {
  Render r;
  r.dac.resize(end);
  r.raw.resize(end);
  uint64_t pos = 0;
  auto generate_to = [&](uint64_t to) {
    while (pos < to) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(to - pos, 1 + pos % 1777));
      chip.Generate(r.dac.data() + pos, n, r.raw.data() + pos);
      pos += n;
    }
  };
  for (const Write& w : s.writes()) {
    generate_to(w.at);
    bool floor = true;
    for (int ch = 0; ch < 9; ++ch) floor = floor && chip.Envelope(ch, false) == 511 && chip.Envelope(ch, true) == 511;
    if (floor && (r.floor_at.empty() || r.floor_at.back() != w.at)) r.floor_at.push_back(w.at);
    chip.WriteRegister(w.reg, w.value);
  }
  generate_to(end);
  return r;
}

TEST(SilentChip, RendersWhatTheFullSynthesisRenders) {
  Schedule s = Music();
  uint64_t end = s.writes().back().at + 2 * kSecond;
  vpc::FmChip fast, full;
  full.ForceFullSynthesis(true);
  Render a = Play(fast, s, end);
  Render b = Play(full, s, end);

  // The silences did reach the floor, so the shortcut ran: power-on, the
  // three long gaps, two in rhythm mode, the waveform switch, the note
  // after it and the end.
  EXPECT_EQ(a.floor_at.size(), 9u);
  EXPECT_EQ(a.floor_at, b.floor_at);
  // Silent operators in their negative half showed up as -1s.
  EXPECT_TRUE(std::any_of(a.raw.begin(), a.raw.end(), [](int16_t v) { return v < 0 && v > -20; }));

  ASSERT_EQ(a.dac.size(), b.dac.size());
  size_t first_dac = 0, first_raw = 0;
  while (first_dac < end && a.dac[first_dac] == b.dac[first_dac]) ++first_dac;
  while (first_raw < end && a.raw[first_raw] == b.raw[first_raw]) ++first_raw;
  EXPECT_EQ(first_dac, end) << "DAC output differs from sample " << first_dac;
  EXPECT_EQ(first_raw, end) << "raw output differs from sample " << first_raw;
  EXPECT_EQ(fast.SampleCount(), full.SampleCount());
}

// A note struck after a silence that ends at every phase of the LFOs and
// the envelope counter: the shortcut must leave them where the full
// synthesis does, or the note's first samples differ.
TEST(SilentChip, NoteAfterSilenceStartsInStep) {
  for (uint64_t gap : {1u, 63u, 64u, 65u, 1023u, 1025u, 13439u, 13441u, 40001u, 99999u}) {
    Schedule s;
    s.Add(0, 0xBD, 0xC0);
    s.Op(0, 0x00, 0xE1, 0x10, 0xF2, 0x0F, 0);  // vibrato, tremolo, fast release
    s.Op(0, 0x03, 0xE1, 0x00, 0xF2, 0x0F, 0);
    s.Add(0, 0xC0, 0x0A);
    s.Note(0, 0, 0x1F3, 5);
    s.Off(400, 0, 0x1F3, 5);
    // Slow attack and decay: the envelope counter decides every step.
    s.Op(5000 + gap, 0x00, 0xE1, 0x10, 0x53, 0x0F, 0);
    s.Op(5000 + gap, 0x03, 0xE1, 0x00, 0x44, 0x2F, 0);
    s.Note(5000 + gap, 0, 0x2A7, 4);
    uint64_t end = 5000 + gap + 6000;
    vpc::FmChip fast, full;
    full.ForceFullSynthesis(true);
    Render a = Play(fast, s, end);
    Render b = Play(full, s, end);
    EXPECT_EQ(a.floor_at.back(), 5000 + gap) << "gap " << gap;
    EXPECT_TRUE(a.raw == b.raw) << "gap " << gap;
    EXPECT_TRUE(a.dac == b.dac) << "gap " << gap;
  }
}

}  // namespace
