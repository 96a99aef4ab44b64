// The chip on the machine's port bus: the detection sequence passes with
// the card and fails without it (ZTG_FM=0), and every access with its
// settle reads costs virtual time that the chip sees.
#include <gtest/gtest.h>

#include <cstdlib>

#include "vpc/adlib.h"
#include "vpc/clock.h"
#include "vpc/machine.h"
#include "vpc/ports.h"

namespace {

// A register write as programs make it: the index, six status reads, the
// value, then `after` status reads.
void WriteFm(uint8_t reg, uint8_t value, int after) {
  vpc::outp(0x388, reg);
  for (int i = 0; i < 6; ++i) vpc::inp(0x388);
  vpc::outp(0x389, value);
  for (int i = 0; i < after; ++i) vpc::inp(0x388);
}

bool Detect() {
  WriteFm(0x04, 0x60, 35);
  WriteFm(0x04, 0x80, 35);
  uint8_t s1 = vpc::inp(0x388);
  WriteFm(0x02, 0xFF, 35);
  WriteFm(0x04, 0x21, 35);
  vpc::DelayMs(80);
  uint8_t s2 = vpc::inp(0x388);
  WriteFm(0x04, 0x60, 35);
  WriteFm(0x04, 0x80, 35);
  return (s1 & 0xE0) == 0x00 && (s2 & 0xE0) == 0xC0;
}

vpc::Profile MachineFromEnvironment(const char* ztg_fm) {
  if (ztg_fm)
    setenv("ZTG_FM", ztg_fm, 1);
  else
    unsetenv("ZTG_FM");
  char name[] = "ztg";
  char* argv[] = {name, nullptr};
  vpc::Profile p = vpc::ProfileFromEnvironment(1, argv);
  unsetenv("ZTG_FM");
  return p;
}

TEST(PortBus, DetectionFindsTheCard) {
  vpc::PowerOn(MachineFromEnvironment(nullptr));
  ASSERT_NE(vpc::AdlibChip(), nullptr);
  EXPECT_TRUE(Detect());
  EXPECT_EQ(vpc::inp(0x388), 0x06);
}

TEST(PortBus, WithoutTheCardThePortsReadFFAndDetectionFails) {
  vpc::PowerOn(MachineFromEnvironment("0"));
  EXPECT_EQ(vpc::AdlibChip(), nullptr);
  EXPECT_EQ(vpc::inp(0x388), 0xFF);
  EXPECT_EQ(vpc::inp(0x389), 0xFF);
  EXPECT_FALSE(Detect());
}

TEST(PortBus, SettleReadsCostTimeAndWritesLandWhenMade) {
  vpc::PowerOn(MachineFromEnvironment("1"));
  vpc::FmChip& chip = *vpc::AdlibChip();
  // A sustained full-level carrier on channel 0, its modulator silent.
  const uint8_t patch[][2] = {{0x23, 0x21}, {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x00},
                              {0x40, 0x3F}, {0x60, 0x00}, {0xA0, 0x44}};
  for (auto& w : patch) WriteFm(w[0], w[1], 22);
  int64_t before = vpc::Now();
  WriteFm(0x20, 0x21, 22);
  EXPECT_EQ(vpc::Now() - before, 30 * vpc::kPortAccessNs) << "index, 6 reads, value, 22 reads";
  before = vpc::Now();
  WriteFm(0x04, 0x60, 35);
  EXPECT_EQ(vpc::Now() - before, 43 * vpc::kPortAccessNs) << "the detection's longer delay";

  vpc::DelayMs(10);
  vpc::outp(0x388, 0xB0);
  for (int i = 0; i < 6; ++i) vpc::inp(0x388);
  int64_t key_on = vpc::Now();
  vpc::outp(0x389, 0x31);  // key on, block 4
  for (int i = 0; i < 22; ++i) vpc::inp(0x388);
  vpc::DelayMs(10);

  std::vector<int16_t> out(4000);
  size_t n = chip.Pull(out.data(), out.size(), vpc::Now());
  uint64_t first = vpc::FmChip::SampleAtOrAfter(key_on);
  ASSERT_GT(n, first + 10);
  size_t onset = 0;
  while (onset < n && out[onset] == 0) ++onset;
  // The write's sample, plus the one the envelope needs to arrive, plus
  // the sample the DAC word waits for.
  EXPECT_EQ(onset, first + 1 + vpc::FmChip::kOutputDelay);
}

}  // namespace
