// The shortcuts for polling loops and settle reads: the same clock, the
// same access count and the same device state as the reads one by one,
// with events and interrupts falling inside the loops, in the 400- and the
// 480-line timing.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "support/machine_fixture.h"
#include "vpc/adlib.h"
#include "vpc/clock.h"
#include "vpc/fm_chip.h"
#include "vpc/interrupts.h"
#include "vpc/ports.h"
#include "vpc/vga.h"

namespace {

using testing_support::MachineTest;

struct Trace {
  std::vector<int64_t> times;  // after each step, and of each event
  uint64_t accesses = 0;
  bool operator==(const Trace&) const = default;
};

// Events at uneven times that note when they ran and spend a port access
// as a handler would, one of them on a retrace start and one on a line's
// display end.
void ScheduleNotes(Trace& trace) {
  const int64_t at[] = {1'234'567, 5'000'000, 9'876'543, 12'000'001, 14'253'000,
                        vpc::kFrameNs + vpc::kRetraceLine * vpc::kLineNs,
                        3 * vpc::kFrameNs + 7 * vpc::kLineNs + vpc::kLineDisplayNs, 45'000'000};
  for (int64_t t : at) vpc::ScheduleEvent(t, [&trace] {
      trace.times.push_back(-vpc::Now());
      vpc::outp(0x80, 0);
    });
}

uint8_t PlainPoll(uint16_t port, uint8_t mask, uint8_t want) {
  for (;;) {
    const uint8_t v = vpc::inp(port);
    if ((v & mask) == want) return v;
  }
}

class PollingTest : public MachineTest {
 protected:
  // Runs steps on a fresh machine, polling with poll, and traces the run.
  // tall: the CRT controller set to the 480-line timing first.
  Trace Run(bool fast, int64_t start, bool tall) {
    const auto poll = fast ? vpc::PollPort : PlainPoll;
    PowerOnWith(profile_);
    if (tall) {
      const uint8_t crtc[][2] = {{0x06, 0x0B}, {0x07, 0x3E}, {0x10, 0xEA}, {0x11, 0x8C}, {0x12, 0xDF}};
      for (const auto& r : crtc) {
        vpc::outp(0x3D4, r[0]);
        vpc::outp(0x3D5, r[1]);
      }
    }
    Trace trace;
    ScheduleNotes(trace);
    vpc::Advance(start);
    const struct {
      uint8_t mask, want;
    } steps[] = {{8, 0}, {8, 8}, {8, 0}, {8, 8}, {1, 0}, {1, 1}, {1, 0}, {1, 1}, {8, 8}, {1, 1},
                 {8, 0}, {1, 0}, {8, 8}, {9, 9}, {9, 0}, {8, 0}, {8, 8}, {8, 0}, {8, 8}};
    for (int round = 0; round < 3; ++round) {
      for (const auto& s : steps) {
        const uint8_t v = poll(0x3DA, s.mask, s.want);
        trace.times.push_back(vpc::Now() * 256 + v);
      }
      // Horizontal retraces, in runs that cross the vertical blank.
      for (int count : {1, 32, 64, 300}) {
        if (fast) {
          vpc::PollPortCycles(0x3DA, 0x01, count);
        } else {
          for (int i = 0; i < count; ++i) {
            PlainPoll(0x3DA, 1, 0);
            PlainPoll(0x3DA, 1, 1);
          }
        }
        trace.times.push_back(vpc::Now());
      }
    }
    trace.accesses = vpc::PortAccessCount();
    return trace;
  }
};

TEST_F(PollingTest, PollPortReadsAsAPlainLoopDoes) {
  for (int64_t start : {int64_t{0}, int64_t{1}, vpc::kLineNs * 3 + 100, vpc::kRetraceLine * vpc::kLineNs - 500,
                        vpc::kRetraceLine * vpc::kLineNs + 2 * vpc::kLineNs, int64_t{13'999'999}}) {
    for (bool tall : {false, true}) {
      const Trace plain = Run(false, start, tall);
      const Trace fast = Run(true, start, tall);
      EXPECT_EQ(fast, plain) << "from " << start << " ns" << (tall ? ", 480 lines" : "");
    }
  }
}

TEST_F(PollingTest, PollPortUnderATraceStillRecordsEveryRead) {
  std::vector<vpc::PortAccess> plain, fast;
  vpc::SetPortTrace(&plain);
  PlainPoll(0x3DA, 8, 8);
  vpc::SetPortTrace(nullptr);
  PowerOnWith(profile_);
  vpc::SetPortTrace(&fast);
  vpc::PollPort(0x3DA, 8, 8);
  vpc::SetPortTrace(nullptr);
  EXPECT_GT(plain.size(), 100u);
  EXPECT_EQ(fast, plain);
}

// Settle reads of the FM chip's status with both timers running and the
// music timer's interrupts falling among them.
TEST_F(PollingTest, SettleReadsEqualReadsOneByOne) {
  const auto run = [&](bool settle) {
    PowerOnWith(profile_);
    Trace trace;
    ScheduleNotes(trace);
    vpc::outp(0x388, 0x02);
    vpc::outp(0x389, 0xF0);
    vpc::outp(0x388, 0x03);
    vpc::outp(0x389, 0xC0);
    vpc::outp(0x388, 0x04);
    vpc::outp(0x389, 0x03);
    std::vector<uint8_t> status;
    for (int i = 0; i < 3000; ++i) {
      const int n = i % 7 == 0 ? 35 : i % 5 == 0 ? 0 : 1 + i % 23;
      if (settle) {
        vpc::SettleReads(0x388, n);
      } else {
        for (int k = 0; k < n; ++k) vpc::inp(0x388);
      }
      trace.times.push_back(vpc::Now());
      if (i % 50 == 0) status.push_back(vpc::inp(0x388));
    }
    trace.accesses = vpc::PortAccessCount();
    for (uint8_t s : status) trace.times.push_back(s);
    return trace;
  };
  const Trace plain = run(false);
  const Trace fast = run(true);
  EXPECT_EQ(fast, plain);
  EXPECT_GT(vpc::Now(), 14'253'000) << "the events fell inside the reads";
}

// A chip that discards its output keeps its registers and timers as one
// that computes it.
TEST(FmDiscardTest, StatusAndTimersGoOnWithoutOutput) {
  vpc::FmChip heard, unheard;
  unheard.DiscardOutput(true);
  int64_t t = 0;
  for (vpc::FmChip* c : {&heard, &unheard}) {
    t = 0;
    const uint8_t writes[][2] = {{0x02, 0x80}, {0x03, 0x10}, {0x04, 0x03}, {0x20, 0x01}, {0x60, 0xF0},
                                 {0xA0, 0x44}, {0xB0, 0x32}};
    for (const auto& w : writes) {
      c->WriteIndex(w[0], t += 1000);
      c->WriteData(w[1], t += 1000);
    }
  }
  for (int i = 0; i < 200; ++i) {
    t += 37'000 + i * 101;
    ASSERT_EQ(unheard.ReadStatus(t), heard.ReadStatus(t)) << i;
    if (i % 40 == 39) {
      for (vpc::FmChip* c : {&heard, &unheard}) {
        c->WriteIndex(0x04, t);
        c->WriteData(0x80, t);
        c->WriteIndex(0x04, t);
        c->WriteData(0x03, t);
      }
    }
  }
  int16_t out[64];
  EXPECT_GT(heard.Pull(out, 64, t), 0u);
  EXPECT_EQ(unheard.Pull(out, 64, t), 0u);
  EXPECT_EQ(unheard.SampleCount(), heard.SampleCount());
}

// Block writes: the device sees each value at the time outp one by one
// gives it, with the events of ScheduleNotes and timer interrupts (served
// by a native handler that also writes a port) falling among them, one of
// them let through by the device's own write, and the same access count
// and clock at the end.
Trace* g_block_trace = nullptr;
vpc::FarPtr g_block_timer;
void NoteTick(vpc::Regs& r) {
  g_block_trace->times.push_back(vpc::Now() * 2 + 1);
  vpc::outp(0x80, 1);
  vpc::CallFar(g_block_timer, r);
}

TEST_F(PollingTest, OutBlockEqualsWritesOneByOne) {
  const auto run = [&](bool block) {
    PowerOnWith(profile_);
    Trace trace;
    g_block_trace = &trace;
    // The device unmasks the timer at its 58000th write: the tick held
    // back since the mask at 20 ms is taken at the access after it.
    int writes = 0;
    vpc::MapPorts(0x300, 0x300, {nullptr, [&trace, &writes](uint16_t, uint8_t v) {
                                   trace.times.push_back(vpc::Now() * 512 + v);
                                   if (++writes == 58'000) vpc::outp(0x21, vpc::inp(0x21) & ~1);
                                 }});
    vpc::ScheduleEvent(20'000'000, [] { vpc::outp(0x21, vpc::inp(0x21) | 1); });
    g_block_timer = vpc::GetIntVec(0x08);
    vpc::SetIntVec(0x08, vpc::PlaceCode(NoteTick));
    ScheduleNotes(trace);
    std::vector<uint8_t> values(60'000);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>(i * 7);
    vpc::Advance(333);
    if (block) {
      vpc::OutBlock(0x300, values.data(), values.size());
    } else {
      for (uint8_t v : values) vpc::outp(0x300, v);
    }
    trace.times.push_back(vpc::Now());
    trace.accesses = vpc::PortAccessCount();
    g_block_trace = nullptr;
    return trace;
  };
  const Trace plain = run(false);
  const Trace block = run(true);
  EXPECT_GT(plain.times.size(), 60'000u + 5);  // the writes, the notes and some ticks
  EXPECT_EQ(block, plain);
}

}  // namespace
