// Real-time pacing of the virtual PC: at each retrace the front-end sleeps
// until the wall clock has caught up with virtual time. When the host falls
// behind by more than a frame (a busy moment, the process stopped) the
// pacing starts afresh instead of racing to catch up.
//
// Stillness: once retraces have shown and sounded nothing new for
// kStillNs, a retrace that goes on with that may go by without a wait, the
// virtual PC running on ahead of the wall clock by up to kMaxLeadNs, so
// that a waiting reader costs one wake-up for several retraces. The first
// retrace that changes anything waits for its own due time, and so is seen
// and heard when it would have been. Input that comes during a lead cuts
// the wait short: the virtual time reached is due at once (input is not
// held back by the lead), and the time so taken is owed, waited through
// when the next stillness has lasted kStillNs, where no one can tell. So
// the virtual PC is never more than about one lead off the wall clock.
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

  static constexpr int64_t kMaxLeadNs = 100'000'000;
  // A lead longer than this is more than the one retrace a wait covers.
  static constexpr int64_t kLeadingNs = 21'000'000;
  static constexpr int64_t kStillNs = 500'000'000;
  // True when the retrace at now_ns, still or not, may go by without a
  // wait.
  bool RunsAhead(int64_t now_ns, int64_t wall_ns, bool still);
  // A wait until due_ns that input may cut short.
  static bool Leading(int64_t due_ns, int64_t wall_ns) { return due_ns - wall_ns > kLeadingNs; }
  // Input cut the wait for the retrace at now_ns short: it is due now.
  void TakeLead(int64_t now_ns, int64_t wall_ns);
  // The lead taken at input and not yet given back.
  int64_t owed() const { return owed_; }

 private:
  int64_t max_behind_;
  bool tied_ = false;
  int64_t offset_ = 0;  // wall time minus virtual time
  int restarts_ = 0;
  int64_t owed_ = 0;
  int64_t still_since_ = -1;  // virtual time of the stillness's first retrace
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
