// The Sound Blaster card and the DMA controller: the DSP's commands, 8-bit
// DMA output in virtual time, the block interrupt on each IRQ setting, and
// the mixer's levels as the host applies them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/machine_fixture.h"
#include "vpc/audio.h"
#include "vpc/clock.h"
#include "vpc/dma.h"
#include "vpc/interrupts.h"
#include "vpc/memory.h"
#include "vpc/ports.h"
#include "vpc/sound_blaster.h"

namespace {

using testing_support::MachineTest;
using testing_support::TestProfile;

// Drives a Sound Blaster at port 220h as a DOS driver would and checks the samples, interrupts and
// levels that result. A playback test powers on a card of a chosen DSP version, hooks its
// interrupt vector, resets the DSP and programs the DMA channel before it sends the start command.
// Virtual time then runs, the handlers log when they were called, and the samples are pulled for
// comparison. The interrupt log is shared between tests, so it is cleared in setup and at card
// power-on.
constexpr uint16_t kBase = 0x220;

// Virtual times in nanoseconds, one per handler call. It is global because the handlers are plain
// functions with no access to the fixture.
std::vector<int64_t> g_irq_times;
// A handler that acknowledges the card and both controllers.
void AckHandler(vpc::Regs&) {
  g_irq_times.push_back(vpc::Now());
  // The read itself acknowledges the card's 8-bit interrupt; the value is not needed.
  vpc::inp(kBase + 0x0E);
  // The second controller gets its end of interrupt for the low IRQs too, so one handler serves
  // IRQ 10 and 11 as well as 5.
  vpc::outp(0xA0, 0x20);
  vpc::outp(0x20, 0x20);
}
// One that acknowledges only the controller.
void NoCardAckHandler(vpc::Regs&) {
  g_irq_times.push_back(vpc::Now());
  // The card's status port is left unread, so its request stays pending. Ending the interrupt on
  // the first controller alone is enough for IRQ 5, where this handler is used.
  vpc::outp(0x20, 0x20);
}

class BlasterTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    g_irq_times.clear();
  }
  // The version holds the major number in the high byte, so 0x0405 is 4.05. Callers hook vectors
  // and reset the DSP after this call. The log is cleared again at the end so that nothing from
  // power-on is counted.
  void PowerOnCard(uint16_t version, int irq = 5, int dma = 1) {
    vpc::Profile p = TestProfile();
    p.dsp_version = version;
    p.sb_irq = irq;
    p.sb_dma = dma;
    PowerOnWith(p);
    g_irq_times.clear();
  }
  static void Dsp(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) vpc::outp(kBase + 0x0C, b);
  }
  static void ResetDsp() {
    vpc::outp(kBase + 6, 1);
    vpc::outp(kBase + 6, 0);
  }
  // Channel programmed as a driver does: mask, flip-flop, mode, address,
  // count - 1, page, unmask.
  static void ProgramDma(int ch, uint32_t linear, uint16_t count, bool auto_init) {
    // Adding 4 sets the mask bit, so no transfer can run on a half-written address or count.
    vpc::outp(0x0A, static_cast<uint8_t>(ch + 4));
    // A write here resets the flip-flop, whatever the value, so the next address byte is taken as
    // the low half.
    vpc::outp(0x0C, 0);
    // 48h is single transfer, rising address, memory to device; bit 4 adds auto-init and makes it
    // 58h.
    vpc::outp(0x0B, static_cast<uint8_t>((auto_init ? 0x58 : 0x48) + ch));
    vpc::outp(static_cast<uint16_t>(2 * ch), static_cast<uint8_t>(linear));
    vpc::outp(static_cast<uint16_t>(2 * ch), static_cast<uint8_t>(linear >> 8));
    // The controller moves one byte more than the programmed count, so 100 bytes are written as
    // 99. A count of 0 would wrap to FFFFh and mean 64 KiB.
    vpc::outp(static_cast<uint16_t>(2 * ch + 1), static_cast<uint8_t>(count - 1));
    vpc::outp(static_cast<uint16_t>(2 * ch + 1), static_cast<uint8_t>((count - 1) >> 8));
    // The page ports do not follow channel order, hence the table.
    constexpr uint16_t kPage[4] = {0x87, 0x83, 0x81, 0x82};
    // For 12340h the page is 1 and the address registers hold 2340h.
    vpc::outp(kPage[ch], static_cast<uint8_t>(linear >> 16));
    vpc::outp(0x0A, static_cast<uint8_t>(ch));
  }
  // Everything the card has produced so far.
  static std::vector<int16_t> PullCard() {
    std::vector<int16_t> out;
    for (const auto& [id, src] : vpc::AudioSources()) {
      if (src.name != "sb") continue;
      int16_t chunk[1024];
      // Pulls until the source has nothing left up to the current time, so a later call returns
      // just what was produced in between.
      for (size_t n; (n = src.pull(chunk, 1024, vpc::Now())) > 0;) out.insert(out.end(), chunk, chunk + n);
    }
    return out;
  }
  // A DSP 4.05 card with 100 bytes rising by 2 from 28 at 12340h, channel 1
  // programmed for the first CHANNEL_BYTES of them, single-cycle, the time
  // constant 166 (90 us a sample) set and the silence so far pulled.
  void PrepareRamp(uint16_t channel_bytes) {
    PowerOnCard(0x0405);
    vpc::SetIntVec(0x0D, vpc::PlaceCode(AckHandler));
    ResetDsp();
    constexpr uint32_t kAt = 0x12340;
    for (int i = 0; i < 100; ++i) *vpc::MemAt(kAt + i) = static_cast<uint8_t>(28 + 2 * i);
    ProgramDma(1, kAt, channel_bytes, false);
    // D1h turns the speaker on and 40h takes the time constant: 256 - 166 = 90 us a sample.
    Dsp({0xD1, 0x40, 166});
    PullCard();
  }
  // Byte I of that ramp as the card plays it.
  static int RampSample(int i) { return (28 + 2 * i - 128) * 256; }
  // Where the sound starts after the silence.
  static size_t FirstSound(const std::vector<int16_t>& out) {
    // With nothing but silence this returns the size of the output, and the callers' size
    // assertion then fails before they index past the end.
    size_t first = 0;
    while (first < out.size() && out[first] == 0) ++first;
    return first;
  }
};

TEST_F(BlasterTest, ResetAnswersAAhAndVersionFollowsTheProfile) {
  for (uint16_t version : {0x0200, 0x0201, 0x0302, 0x0405}) {
    PowerOnCard(version);
    EXPECT_EQ(vpc::inp(kBase + 0x0E) & 0x80, 0) << "nothing to read before a reset";
    vpc::outp(kBase + 6, 1);
    EXPECT_EQ(vpc::inp(kBase + 0x0E) & 0x80, 0) << "the reset completes on the falling edge";
    vpc::outp(kBase + 6, 0);
    EXPECT_EQ(vpc::inp(kBase + 0x0E) & 0x80, 0x80);
    EXPECT_EQ(vpc::inp(kBase + 0x0A), 0xAA);
    EXPECT_EQ(vpc::inp(kBase + 0x0C) & 0x80, 0) << "ready for commands";
    // E1h queues two bytes, major then minor: 0x0201 reads back as 2 and then 1.
    Dsp({0xE1});
    EXPECT_EQ(vpc::inp(kBase + 0x0A), version >> 8);
    EXPECT_EQ(vpc::inp(kBase + 0x0A), version & 0xFF);
    Dsp({0xD1, 0xD8});
    EXPECT_EQ(vpc::inp(kBase + 0x0A), 0xFF) << "speaker on";
    Dsp({0xD3, 0xD8});
    EXPECT_EQ(vpc::inp(kBase + 0x0A), 0x00) << "speaker off";
  }
  vpc::Profile p = TestProfile();
  p.sound_blaster = false;
  PowerOnWith(p);
  EXPECT_EQ(vpc::inp(kBase + 0x0E), 0xFF) << "no card: the bus reads FFh";
}

TEST_F(BlasterTest, SingleCycleOutputPlaysTheBytesAtTheTimeConstantRate) {
  PrepareRamp(100);
  const int64_t start = vpc::Now();
  // 14h starts single-cycle 8-bit output; the length follows as samples minus one, low byte first,
  // so 99, 0 means 100.
  Dsp({0x14, 99, 0});
  // The block takes 9 ms, so 50 ms also leaves time for a wrong second interrupt to show.
  RunFor(0.05);
  ASSERT_EQ(g_irq_times.size(), 1u) << "one interrupt at the end of the block";
  EXPECT_NEAR(static_cast<double>(g_irq_times[0] - start), 100 * 90000.0, 90000.0) << "90 us a sample at 166";
  const std::vector<int16_t> out = PullCard();
  const size_t first = FirstSound(out);
  ASSERT_GE(out.size(), first + 100);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(out[first + i], RampSample(i)) << "sample " << i;
  EXPECT_TRUE(vpc::Dma().channel[1].masked) << "the channel masks itself at terminal count";
  EXPECT_EQ(vpc::inp(0x08) & 0x02, 0x02) << "terminal count of channel 1 in the status";
  EXPECT_EQ(vpc::inp(0x08) & 0x02, 0) << "reading the status clears it";
}

TEST_F(BlasterTest, ChannelEndingBeforeTheBlockHoldsTheLastByte) {
  PrepareRamp(40);  // the channel gives 40 of the block's 100 bytes
  Dsp({0x14, 99, 0});
  RunFor(0.05);
  ASSERT_EQ(g_irq_times.size(), 1u) << "the block still ends after 100 frames";
  EXPECT_TRUE(vpc::Dma().channel[1].masked);
  const std::vector<int16_t> out = PullCard();
  const size_t first = FirstSound(out);
  ASSERT_GE(out.size(), first + 100);
  // From sample 39 on the expected byte stays 28 + 78 = 106, which plays as -5632.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(out[first + i], RampSample(std::min(i, 39))) << "sample " << i;
}

TEST_F(BlasterTest, UnpulledOutputKeepsTheNewestFrames) {
  PrepareRamp(100);
  // 8 s at 90 us a frame is more than the queue holds; then one block.
  RunFor(8.0);
  Dsp({0x14, 99, 0});
  RunFor(0.05);
  ASSERT_EQ(g_irq_times.size(), 1u);
  const std::vector<int16_t> out = PullCard();
  ASSERT_EQ(out.size(), size_t{1} << 16) << "the oldest frames dropped";
  const size_t first = FirstSound(out);
  ASSERT_GE(out.size(), first + 100);
  // The last 50 ms make about 555 frames, starting with the block, so its first sample lies well
  // within the newest 1000.
  EXPECT_GT(first, out.size() - 1000) << "the block is among the newest frames";
  for (int i = 0; i < 100; ++i) EXPECT_EQ(out[first + i], RampSample(i)) << "sample " << i;
}

TEST_F(BlasterTest, AutoInitRepeatsBlocksFromDsp201AndNeedsTheAcknowledge) {
  struct Case {
    uint16_t version;
    bool ack;
    size_t min_irqs, max_irqs;
  } cases[] = {
      {0x0200, true, 0, 0},   // 1Ch is not there before 2.01
      {0x0201, true, 8, 9},   // 64-sample blocks: about 8.7 in 50 ms
      {0x0405, true, 8, 9},
      {0x0405, false, 1, 1},  // the card waits for its acknowledge
  };
  for (const Case& c : cases) {
    PowerOnCard(c.version);
    vpc::SetIntVec(0x0D, vpc::PlaceCode(c.ack ? AckHandler : NoCardAckHandler));
    ResetDsp();
    // The 128-byte buffer holds two 64-byte blocks, so the channel has to reload after every
    // second block.
    ProgramDma(1, 0x20000, 128, true);
    // 48h sets the block length minus one and 1Ch starts auto-init output. A block of 64 samples
    // lasts 5.76 ms.
    Dsp({0xD1, 0x40, 166, 0x48, 63, 0, 0x1C});
    RunFor(0.05);
    EXPECT_GE(g_irq_times.size(), c.min_irqs) << std::hex << c.version << " ack " << c.ack;
    EXPECT_LE(g_irq_times.size(), c.max_irqs) << std::hex << c.version << " ack " << c.ack;
    if (c.version == 0x0201) {
      for (size_t i = 1; i < g_irq_times.size(); ++i) EXPECT_EQ(g_irq_times[i] - g_irq_times[i - 1], 64 * 90000);
      EXPECT_FALSE(vpc::Dma().channel[1].masked) << "auto-init reloads the channel";
      // Exit auto-init: the current block is the last.
      Dsp({0xDA});
      // One block is still under way here. Its end gives exactly one more interrupt, and no block
      // may follow it.
      const size_t before = g_irq_times.size();
      RunFor(0.05);
      EXPECT_EQ(g_irq_times.size(), before + 1);
    }
  }
}

TEST_F(BlasterTest, EachIrqSettingReachesItsVector) {
  struct Case {
    int irq;
    uint8_t vector;
  } cases[] = {{2, 0x0A}, {3, 0x0B}, {5, 0x0D}, {7, 0x0F}, {10, 0x72}, {11, 0x73}};
  for (const Case& c : cases) {
    PowerOnCard(0x0405, c.irq);
    vpc::SetIntVec(c.vector, vpc::PlaceCode(AckHandler));
    ResetDsp();
    // F2h makes the card raise its interrupt at once, with no DMA set up.
    Dsp({0xF2});
    RunFor(0.001);
    EXPECT_EQ(g_irq_times.size(), 1u) << "IRQ " << c.irq;
    Dsp({0xF2});
    RunFor(0.001);
    EXPECT_EQ(g_irq_times.size(), 2u) << "IRQ " << c.irq << ": acknowledged, the next one comes";
    // Masked at its controller, it waits.
    const uint16_t mask_port = c.irq < 8 && c.irq != 2 ? 0x21 : 0xA1;
    const int line = c.irq == 2 ? 9 : c.irq;
    vpc::outp(mask_port, static_cast<uint8_t>(1 << (line % 8)));
    Dsp({0xF2});
    RunFor(0.001);
    EXPECT_EQ(g_irq_times.size(), 2u) << "IRQ " << c.irq << " masked";
    vpc::outp(mask_port, 0);
    RunFor(0.001);
    EXPECT_EQ(g_irq_times.size(), 3u) << "IRQ " << c.irq << " unmasked";
  }
}

TEST_F(BlasterTest, MixerLevelsSetWhatTheHostHears) {
  // Turns decibels into an amplitude factor: -8 dB is about 0.398.
  const auto db = [](double d) { return static_cast<float>(std::pow(10.0, d / 20)); };
  struct Case {
    uint8_t reg, value;
    const char* source;
    // A single gain for both stereo nibbles: F0h has one side full and the other silent, which
    // gives 0.5.
    float gain;
  } cases[] = {
      {0x04, 0xFF, "sb", 1.0f}, {0x04, 0xDD, "sb", db(-8)}, {0x04, 0x00, "sb", 0.0f},
      {0x26, 0xBB, "fm", db(-16)}, {0x26, 0x00, "fm", 0.0f}, {0x26, 0xF0, "fm", 0.5f},
      {0x22, 0xDD, "fm", db(-8)}, {0x22, 0xDD, "sb", db(-8)},
  };
  for (const Case& c : cases) {
    PowerOnCard(0x0405);
    EXPECT_FLOAT_EQ(vpc::AudioLevel(c.source), 1.0f) << "full at power-on";
    // The first port selects a mixer register and the next one carries its data; the selection
    // holds for the read-back.
    vpc::outp(kBase + 4, c.reg);
    vpc::outp(kBase + 5, c.value);
    EXPECT_EQ(vpc::inp(kBase + 5), c.value);
    EXPECT_NEAR(vpc::AudioLevel(c.source), c.gain, 1e-5) << std::hex << int(c.reg) << " = " << int(c.value);
    vpc::outp(kBase + 4, 0x00);
    vpc::outp(kBase + 5, 0x00);  // mixer reset
    EXPECT_FLOAT_EQ(vpc::AudioLevel(c.source), 1.0f) << "after a mixer reset";
  }
  PowerOnCard(0x0201);
  vpc::outp(kBase + 4, 0x26);
  vpc::outp(kBase + 5, 0x00);
  EXPECT_EQ(vpc::inp(kBase + 5), 0xFF) << "no mixer chip before DSP 3.00";
  EXPECT_FLOAT_EQ(vpc::AudioLevel("fm"), 1.0f);
}

TEST_F(BlasterTest, DmaRegistersFlipFlopPageAndAutoInit) {
  // Four bytes from two below the end of page 3, so the transfer must cross the 64 KiB edge.
  ProgramDma(3, 0x3FFFE, 4, false);
  // The read-backs use the same flip-flop, so it is reset to get the low byte first: FEh, then
  // FFh.
  vpc::outp(0x0C, 0);
  EXPECT_EQ(vpc::inp(0x06), 0xFE);
  EXPECT_EQ(vpc::inp(0x06), 0xFF);
  EXPECT_EQ(vpc::inp(0x07), 3);
  EXPECT_EQ(vpc::inp(0x07), 0);
  *vpc::MemAt(0x3FFFE) = 1;
  *vpc::MemAt(0x3FFFF) = 2;
  *vpc::MemAt(0x30000) = 3;  // the page does not carry: the address wraps in it
  *vpc::MemAt(0x40000) = 9;
  std::vector<int> got;
  // The loop relies on the read failing once terminal count has masked the channel.
  for (uint8_t b; vpc::DmaReadByte(3, b);) got.push_back(b);
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3, *vpc::MemAt(0x30001)}));
  EXPECT_TRUE(vpc::Dma().channel[3].masked);
  ProgramDma(0, 0x50000, 2, true);
  *vpc::MemAt(0x50000) = 7;
  *vpc::MemAt(0x50001) = 8;
  got.clear();
  // Five reads of a two-byte buffer force two reloads of address and count.
  for (int i = 0; i < 5; ++i) {
    uint8_t b = 0;
    ASSERT_TRUE(vpc::DmaReadByte(0, b));
    got.push_back(b);
  }
  EXPECT_EQ(got, (std::vector<int>{7, 8, 7, 8, 7}));
  vpc::outp(0x0B, 0x44);  // channel 0 now writes to memory: not for a reading device
  uint8_t b;
  EXPECT_FALSE(vpc::DmaReadByte(0, b));
}

}  // namespace
