// The port face: status and timers in virtual time, the detection
// sequence, and register writes placed at their sample.
#include <gtest/gtest.h>

#include "fm_probe.h"

using namespace fmtest;

namespace {

constexpr int64_t kUs = 1000;
constexpr int64_t kAccessNs = 1000;  // one port access, as on the bus

// Drives the chip as a program does: every access costs time, and writes
// are followed by status reads as settle delay.
struct Bus {
  vpc::FmChip chip;
  int64_t now = 0;
  uint8_t Status() {
    uint8_t s = chip.ReadStatus(now);
    now += kAccessNs;
    return s;
  }
  void Write(uint8_t reg, uint8_t v, int reads_after_value = 35) {
    chip.WriteIndex(reg, now);
    now += kAccessNs;
    for (int i = 0; i < 6; ++i) Status();
    chip.WriteData(v, now);
    now += kAccessNs;
    for (int i = 0; i < reads_after_value; ++i) Status();
  }
};

TEST(Status, DetectionSequenceFindsTheChip) {
  Bus b;
  b.Write(0x04, 0x60);
  b.Write(0x04, 0x80);
  uint8_t s1 = b.Status();
  b.Write(0x02, 0xFF);
  b.Write(0x04, 0x21);
  b.now += 80'000 * kUs;
  uint8_t s2 = b.Status();
  b.Write(0x04, 0x60);
  b.Write(0x04, 0x80);
  EXPECT_EQ(s1 & 0xE0, 0x00);
  EXPECT_EQ(s2 & 0xE0, 0xC0);
  EXPECT_EQ(s1, 0x06) << "an OPL2 reads 06h in the low bits";
  EXPECT_EQ(b.Status(), 0x06) << "the closing IRQ reset clears the flags";
}

TEST(Status, TimerOneAtF0OverflowsEvery1287Microseconds) {
  Bus b;
  b.Write(0x02, 0xF0);
  b.Write(0x04, 0x80);
  int64_t start = b.now;
  b.Write(0x04, 0x01 | 0x20);
  auto wait_flag = [&] {
    while (!(b.Status() & 0x40)) {
    }
    return b.now - kAccessNs;
  };
  int64_t first = wait_flag();
  // 16 ticks of 80.46 us; the free-running prescaler puts the first tick
  // anywhere in the first 80 us.
  EXPECT_GE(first - start, 15 * 80'460);
  EXPECT_LE(first - start, 16 * 80'460 + 10 * kUs);
  b.Write(0x04, 0x80);
  int64_t second = wait_flag();
  b.Write(0x04, 0x80);
  int64_t third = wait_flag();
  EXPECT_NEAR(third - second, 1287 * kUs, 2 * kUs);
  EXPECT_NEAR(second - first, 1287 * kUs, 2 * kUs + 60 * kUs);  // the IRQ-reset write sat in between
}

TEST(Status, TimerTwoCountsIn320MicrosecondSteps) {
  Bus b;
  b.Write(0x03, 0xFE);  // two ticks
  b.Write(0x04, 0x02 | 0x40);
  b.now += 100 * kUs;
  EXPECT_EQ(b.Status() & 0x20, 0);
  b.now += 600 * kUs;
  EXPECT_EQ(b.Status(), 0x06 | 0x80 | 0x20);
}

TEST(Status, MaskedTimerSetsNoFlagAndStoppedTimerCountsNot) {
  Bus b;
  b.Write(0x02, 0xFF);
  b.Write(0x03, 0xFF);
  b.Write(0x04, 0x40 | 0x01 | 0x02);  // timer 1 masked, both running
  b.now += 2000 * kUs;
  EXPECT_EQ(b.Status(), 0x06 | 0x80 | 0x20);
  b.Write(0x04, 0x80);
  b.Write(0x04, 0x00);  // both stopped
  b.now += 5000 * kUs;
  EXPECT_EQ(b.Status(), 0x06);
}

TEST(Status, IrqResetIgnoresTheOtherBits) {
  Bus b;
  b.Write(0x02, 0xFF);
  b.Write(0x04, 0x01);
  b.now += 200 * kUs;
  EXPECT_EQ(b.Status() & 0xC0, 0xC0);
  b.Write(0x04, 0x80 | 0x40);  // reset; the mask bit in the same write does nothing
  b.now += 200 * kUs;
  EXPECT_EQ(b.Status() & 0xC0, 0xC0) << "still running and unmasked";
}

TEST(Ports, WritesTakeEffectAtTheirSample) {
  // The same writes through the sample face and through the ports, each
  // port write made between the due times of samples 999 and 1000.
  vpc::FmChip direct;
  CarrierOnly(direct, 0, Op{});
  std::vector<int16_t> a(3000);
  direct.Generate(a.data(), 1000);
  KeyOn(direct, 0, 580, 4);
  direct.Generate(a.data() + 1000, 2000);

  vpc::FmChip ported;
  auto at = [](uint64_t n) { return static_cast<int64_t>(n * 72'000'000'000ull / 3579545); };
  auto write = [&](uint8_t r, uint8_t v, int64_t t) {
    ported.WriteIndex(r, t);
    ported.WriteData(v, t);
  };
  write(0x20, 0x21, 0); write(0x40, 63, 0); write(0x60, 0x00, 0); write(0x80, 0, 0); write(0xE0, 0, 0);
  write(0x23, 0x21, 0); write(0x43, 0, 0); write(0x63, 0xF0, 0); write(0x83, 0, 0); write(0xE3, 0, 0);
  write(0xC0, 0, 0);
  int64_t t = at(999) + 10 * kUs;
  write(0xA0, 580 & 0xFF, t);
  write(0xB0, 0x20 | (4 << 2) | (580 >> 8), t);
  std::vector<int16_t> b(3000);
  size_t got = ported.Pull(b.data(), 700, at(700));
  got += ported.Pull(b.data() + got, b.size() - got, at(2999) + 1);
  ASSERT_EQ(got, 3000u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(ported.Pull(b.data(), 10, at(2999) + 1), 0u) << "nothing twice";
}

TEST(Ports, UnpulledSamplesAreCapped) {
  vpc::FmChip chip;
  int64_t ten_seconds = 10'000'000'000;
  std::vector<int16_t> out(vpc::FmChip::kMaxPending + 10);
  EXPECT_EQ(chip.Pull(out.data(), out.size(), ten_seconds), vpc::FmChip::kMaxPending);
  EXPECT_EQ(chip.SampleCount(), vpc::FmChip::SampleAtOrAfter(ten_seconds));
}

}  // namespace
