// The keyboard, its controller and the BIOS keyboard handler.
#include <gtest/gtest.h>

#include <vector>

#include "support/machine_fixture.h"
#include "vpc/clock.h"
#include "vpc/interrupts.h"
#include "vpc/keyboard.h"
#include "vpc/ports.h"

namespace {

using testing_support::MachineTest;

std::vector<uint8_t> g_bytes;
vpc::FarPtr g_bios;
// Records every byte the controller delivers, then lets the BIOS have it.
void Spy(vpc::Regs& r) {
  g_bytes.push_back(vpc::inp(0x60));
  vpc::CallFar(g_bios, r);
}

class KeyboardTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    g_bytes.clear();
    g_bios = vpc::GetIntVec(0x09);
    vpc::SetIntVec(0x09, vpc::PlaceCode(Spy));
  }
  static void Tap(uint16_t key) {
    vpc::KeyDown(key);
    RunFor(0.03);
    vpc::KeyUp(key);
    RunFor(0.03);
  }
};

TEST_F(KeyboardTest, ScanCodeSequences) {
  struct Case {
    uint16_t key;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {0x1E, {0x1E, 0x9E}},                                   // A
      {vpc::kExtended | 0x48, {0xE0, 0x48, 0xE0, 0xC8}},      // grey Up
      {vpc::kPauseKey, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},  // Pause: no break codes
  };
  for (const Case& c : cases) {
    g_bytes.clear();
    Tap(c.key);
    EXPECT_EQ(g_bytes, c.bytes) << std::hex << c.key;
  }
}

TEST_F(KeyboardTest, KeysReachTheBufferAsTheDosConsoleReadsThem) {
  struct Case {
    std::vector<uint16_t> keys;  // pressed in order, released in reverse
    std::vector<uint8_t> read;
  } cases[] = {
      {{0x1E}, {'a'}},
      {{0x2A, 0x1E}, {'A'}},
      {{0x1D, 0x1E}, {0x01}},
      {{0x1C}, {0x0D}},
      {{0x01}, {0x1B}},
      {{0x3B}, {0x00, 0x3B}},                     // F1
      {{vpc::kExtended | 0x50}, {0x00, 0x50}},    // grey Down
      {{vpc::kExtended | 0x1C}, {0x0D}},          // keypad Enter
      {{0x56}, {'\\'}},                           // the key beside left Shift
  };
  for (const Case& c : cases) {
    for (uint16_t k : c.keys) {
      vpc::KeyDown(k);
      RunFor(0.01);
    }
    for (auto it = c.keys.rbegin(); it != c.keys.rend(); ++it) {
      vpc::KeyUp(*it);
      RunFor(0.01);
    }
    std::vector<uint8_t> got;
    while (vpc::KeyPressed()) got.push_back(vpc::ReadKey());
    EXPECT_EQ(got, c.read) << std::hex << c.keys.back();
  }
}

TEST_F(KeyboardTest, HeldKeyRepeatsAtTheTypematicRate) {
  vpc::KeyDown(vpc::kExtended | 0x50);
  RunFor(1.0);
  vpc::KeyUp(vpc::kExtended | 0x50);
  RunFor(0.1);
  int makes = 0;
  for (size_t i = 0; i + 1 < g_bytes.size(); ++i) {
    if (g_bytes[i] == 0xE0 && g_bytes[i + 1] == 0x50) ++makes;
  }
  // One make at once, the first repeat after 500 ms, then 10.9 a second.
  EXPECT_EQ(makes, 1 + 1 + static_cast<int>(0.5 * 10.9));
  EXPECT_EQ(g_bytes.back(), 0xD0);
}

TEST_F(KeyboardTest, ReadKeyWaitsForAKey) {
  const int64_t start = vpc::Now();
  vpc::ScheduleEvent(start + 300 * vpc::kNsPerMs, [] { vpc::KeyDown(0x30); });
  EXPECT_EQ(vpc::ReadKey(), 'b');
  EXPECT_GE(vpc::Now() - start, 300 * vpc::kNsPerMs);
}

TEST_F(KeyboardTest, FullBufferDropsFurtherKeys) {
  for (int i = 0; i < 20; ++i) Tap(0x1E);
  int n = 0;
  while (vpc::KeyPressed()) {
    vpc::ReadKey();
    ++n;
  }
  EXPECT_EQ(n, 15);
}

}  // namespace
