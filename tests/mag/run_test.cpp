// The run's state: two power-ons in one process start alike, and the image
// area never leaves a datum's place pointing at memory given to another.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mag/screen/fade.h"
#include "mag/shell/exitpath.h"
#include "mag/shell/image.h"
#include "mag/shell/run.h"
#include "mag/sound/timer.h"
#include "mag_fixture.h"
#include "vpc/interrupts.h"
#include "vpc/memory.h"
#include "vpc/pit.h"

namespace {

using testing_support::MagTest;
using testing_support::TestProfile;

std::vector<int> g_ran;
void FirstRunRoutine() { g_ran.push_back(1); }
void SecondRunRoutine() { g_ran.push_back(2); }

// What a run has set up once its handlers are in and its exit routine is
// registered.
struct StartState {
  uint32_t pit_divisor = 0;
  bool timer_hooked = false;
  bool installed = false;
  size_t exit_routines = 0;
  uint32_t first_image_place = 0;
  bool operator==(const StartState&) const = default;
};

class RunTest : public MagTest {
 protected:
  StartState StartRun(mag::ExitRoutine routine) {
    PowerOnWith(TestProfile());
    const vpc::FarPtr bios_timer = vpc::GetIntVec(0x08);
    mag::InstallMusicTimer();
    mag::InstallTickHandler();
    mag::AddExitRoutine(routine);
    static const uint8_t kDatum[32] = {1, 2, 3};
    StartState s;
    s.pit_divisor = vpc::PitDivisor();
    s.timer_hooked = !(vpc::GetIntVec(0x08) == bios_timer);
    s.installed = mag::Run().timer.installed;
    s.exit_routines = mag::Run().exit_path.routines.size();
    s.first_image_place = vpc::Linear(mag::CopyToImage(kDatum, sizeof kDatum));
    return s;
  }
};

TEST_F(RunTest, TwoPowerOnsInOneProcessStartAlike) {
  g_ran.clear();
  // The first run is left where it stands, as a run the host quits is: its
  // exit routines never run.
  const StartState first = StartRun(FirstRunRoutine);
  const StartState second = StartRun(SecondRunRoutine);
  EXPECT_EQ(first.pit_divisor, 23861u);
  EXPECT_TRUE(first.timer_hooked);
  EXPECT_TRUE(first.installed);
  EXPECT_EQ(first.first_image_place, mag::kImageDataStart);
  EXPECT_EQ(second, first);

  const vpc::FarPtr bios_timer = mag::Run().timer.previous_timer;
  EXPECT_EQ(Ends([] { mag::Halt(0); }), 0);
  EXPECT_EQ(g_ran, std::vector<int>{2}) << "only this run's exit routines run";
  EXPECT_EQ(vpc::GetIntVec(0x08), bios_timer);
  EXPECT_EQ(vpc::PitDivisor(), 65536u);
}

class ImageTest : public MagTest {
 protected:
  static bool Holds(vpc::FarPtr at, const std::vector<uint8_t>& data) {
    return std::memcmp(vpc::MemAt(vpc::Linear(at)), data.data(), data.size()) == 0;
  }
};

TEST_F(ImageTest, AFullAreaGivesUpThePlacesItReuses) {
  constexpr size_t kSize = 4096;
  constexpr size_t kFit = (mag::kImageDataEnd - mag::kImageDataStart) / kSize;
  std::vector<std::vector<uint8_t>> data;
  for (size_t i = 0; i <= kFit; ++i) data.emplace_back(kSize, static_cast<uint8_t>(i + 1));

  const vpc::FarPtr first = mag::CopyToImage(data[0].data(), kSize);
  for (size_t i = 1; i < kFit; ++i) mag::CopyToImage(data[i].data(), kSize);
  // One more than the area holds: it starts the area again, over the first.
  const vpc::FarPtr last = mag::CopyToImage(data[kFit].data(), kSize);
  EXPECT_EQ(last, first);

  const vpc::FarPtr again = mag::CopyToImage(data[0].data(), kSize);
  EXPECT_NE(again, last) << "the first datum's old place now belongs to the last";
  EXPECT_TRUE(Holds(last, data[kFit]));
  EXPECT_TRUE(Holds(again, data[0]));
}

TEST_F(ImageTest, ADatumThatGrowsMovesInsteadOfOverwritingTheNext) {
  const std::vector<uint8_t> grown(64, 0xAA);
  const std::vector<uint8_t> next(16, 0x55);
  const vpc::FarPtr small = mag::CopyToImage(grown.data(), 16);
  const vpc::FarPtr after = mag::CopyToImage(next.data(), next.size());
  const vpc::FarPtr large = mag::CopyToImage(grown.data(), grown.size());
  EXPECT_NE(large, small);
  EXPECT_TRUE(Holds(after, next));
  EXPECT_TRUE(Holds(large, grown));
  // Copied again at its own size or smaller, a datum keeps its place.
  EXPECT_EQ(mag::CopyToImage(grown.data(), 32), large);
}

}  // namespace
