// The PIT, the interrupt controllers and the interrupt flag.
#include <gtest/gtest.h>

#include "support/machine_fixture.h"
#include "vpc/clock.h"
#include "vpc/interrupts.h"
#include "vpc/memory.h"
#include "vpc/pit.h"
#include "vpc/ports.h"

namespace {

using testing_support::MachineTest;

// Follows timer ticks from the PIT through the interrupt controller to a handler, and checks what
// holds them back or lets them through. Several tests hook vector 08h with a handler that counts
// into a shared global, move virtual time and compare the count, which setup resets to zero. One
// handler sends the end of interrupt and the other leaves it out, to show the line blocking.
int g_hits = 0;
void CountAndAck(vpc::Regs&) {
  ++g_hits;
  vpc::outp(0x20, 0x20);
}
void CountNoAck(vpc::Regs&) { ++g_hits; }

class InterruptTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    g_hits = 0;
  }
  // 36h selects channel 0 with the low byte first, so 23861 (5D35h) goes out as 35h, 5Dh. A
  // divisor of 0 counts as 65536, the slowest rate.
  static void Program(uint16_t divisor) {
    vpc::outp(0x43, 0x36);
    vpc::outp(0x40, divisor & 0xFF);
    vpc::outp(0x40, divisor >> 8);
  }
};

TEST_F(InterruptTest, PitRateFollowsTheDivisor) {
  struct Case {
    uint16_t divisor;
    double hz;
  } cases[] = {{0, 1193182.0 / 65536}, {23861, 1193182.0 / 23861}, {1193, 1193182.0 / 1193}};
  for (const Case& c : cases) {
    PowerOnWith(profile_);
    Program(c.divisor);
    const uint64_t before = vpc::PitInterrupts();
    RunFor(10.0);
    EXPECT_NEAR(static_cast<double>(vpc::PitInterrupts() - before), c.hz * 10, 1.0) << c.divisor;
  }
}

TEST_F(InterruptTest, BiosTimeOfDayCountsAtTheBiosRate) {
  RunFor(10.0);
  EXPECT_NEAR(vpc::PeekD(0x40, 0x6C), 182.0, 1.0);
}

TEST_F(InterruptTest, MaskedOrDisabledInterruptsWait) {
  vpc::SetIntVec(0x08, vpc::PlaceCode(CountAndAck));
  vpc::outp(0x21, 0x01);  // mask IRQ0
  // More than three ticks pass here, but the controller keeps one request bit per line, so they
  // merge into one.
  RunFor(0.2);
  EXPECT_EQ(g_hits, 0);
  vpc::outp(0x21, 0x00);
  vpc::Advance(1);
  EXPECT_EQ(g_hits, 1) << "the request raised while masked is delivered once";
  vpc::Cli();
  RunFor(0.2);
  EXPECT_EQ(g_hits, 1);
  vpc::Sti();
  vpc::Advance(1);
  EXPECT_EQ(g_hits, 2);
}

TEST_F(InterruptTest, WithoutEndOfInterruptTheLineStaysBlocked) {
  vpc::SetIntVec(0x08, vpc::PlaceCode(CountNoAck));
  RunFor(1.0);
  EXPECT_EQ(g_hits, 1);
  // The test ends the interrupt in the handler's place. The handler then runs once more and blocks
  // the line again, so the count stops at 2.
  vpc::outp(0x20, 0x20);
  RunFor(0.06);
  EXPECT_EQ(g_hits, 2);
}

TEST_F(InterruptTest, HltWaitsForTheNextInterrupt) {
  vpc::SetIntVec(0x08, vpc::PlaceCode(CountAndAck));
  const int64_t start = vpc::Now();
  vpc::Hlt();
  EXPECT_EQ(g_hits, 1);
  // One full timer period is about 54.9 ms; 2 ms either way is allowed.
  EXPECT_NEAR(static_cast<double>(vpc::Now() - start), 65536e9 / 1193182, 2e6);
}

TEST_F(InterruptTest, VectorsChainAndRestore) {
  const vpc::FarPtr bios = vpc::GetIntVec(0x08);
  vpc::SetIntVec(0x08, vpc::PlaceCode(CountAndAck));
  EXPECT_NE(vpc::GetIntVec(0x08), bios);
  EXPECT_EQ(vpc::PlaceCode(CountAndAck), vpc::GetIntVec(0x08)) << "the same code keeps its address";
  vpc::SetIntVec(0x08, bios);
  RunFor(1.0);
  EXPECT_EQ(g_hits, 0);
}

TEST_F(InterruptTest, PortTraceRecordsAccessesInOrder) {
  std::vector<vpc::PortAccess> trace;
  vpc::SetPortTrace(&trace);
  vpc::outp(0x3C8, 5);
  (void)vpc::inp(0x3C9);
  // The trace points at a local vector, so it must be detached before the test returns.
  vpc::SetPortTrace(nullptr);
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_TRUE(trace[0].write);
  EXPECT_EQ(trace[0].port, 0x3C8);
  EXPECT_FALSE(trace[1].write);
  EXPECT_EQ(trace[1].time_ns - trace[0].time_ns, vpc::kPortAccessNs);
}

TEST_F(InterruptTest, UnconnectedPortsReadAsAnEmptyBus) { EXPECT_EQ(vpc::inp(0x2F0), 0xFF); }

}  // namespace
