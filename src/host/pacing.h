// Real-time pacing of the virtual PC: at each retrace the front-end sleeps
// until the wall clock has caught up with virtual time. Virtual time never
// runs ahead of the wall clock by more than the sleep; when the host falls
// behind by more than a frame (a busy moment, the process stopped) the
// pacing starts afresh instead of racing to catch up.
#pragma once
#include <cstddef>
#include <cstdint>

namespace host {

// The host's monotonic clock, in nanoseconds.
int64_t WallNs();
// Sleeps until the monotonic clock reads wall_ns (returns at once when past).
void SleepUntilWall(int64_t wall_ns);

class Pacer {
 public:
  explicit Pacer(int64_t max_behind_ns = 14268576) : max_behind_(max_behind_ns) {}
  // The wall time at which virtual time now_ns is due, given the wall time
  // now; the first call ties the two clocks together.
  int64_t Due(int64_t now_ns, int64_t wall_ns);
  // Moves the tie by ns: positive slows the virtual PC down, negative
  // speeds it up (the sound queue's feedback).
  void Nudge(int64_t ns) { offset_ += ns; }
  // Times the pacing started afresh because the host had fallen behind.
  int restarts() const { return restarts_; }

 private:
  int64_t max_behind_;
  bool tied_ = false;
  int64_t offset_ = 0;  // wall time minus virtual time
  int restarts_ = 0;
};

// ZTG_FREEZE_AT=SECONDS: the virtual PC stops at the first retrace at or
// after that virtual time and the front-end keeps showing that frame (for
// comparing a window or a terminal with the headless renderer at one
// moment). -1 when not set.
int64_t FreezeAtFromEnvironment();

// The sound queue's feedback to the pacing: how far to nudge, given the
// frames queued for the sound device, so that the queue stays between
// low and high.
struct AudioMarks {
  size_t low, high;
  int64_t step_ns;
};
int64_t AudioNudge(size_t queued, const AudioMarks& marks);

}  // namespace host
