/*
 * Holds virtual time to the host's monotonic clock through one offset, wall minus virtual. Due
 * applies it at a retrace, RunsAhead lets stillness build a lead, and TakeLead moves a lead cut
 * short from offset_ into owed_. SleepUntilWall waits for a wall time such as Due returns.
 */
#include "host/pacing.h"

#include <cstdlib>
#include <ctime>

namespace host {

int64_t WallNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepUntilWall(int64_t wall_ns) {
  if (wall_ns <= WallNs()) return;
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(wall_ns / 1000000000);
  ts.tv_nsec = static_cast<long>(wall_ns % 1000000000);
  // The deadline is absolute, so a sleep interrupted by a signal resumes toward the same moment.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
  }
}

int64_t Pacer::Due(int64_t now_ns, int64_t wall_ns) {
  if (!tied_) {
    tied_ = true;
    offset_ = wall_ns - now_ns;
  }
  int64_t due = now_ns + offset_;
  if (wall_ns - due > max_behind_) {
    offset_ = wall_ns - now_ns;
    due = wall_ns;
    ++restarts_;
  }
  return due;
}

bool Pacer::RunsAhead(int64_t now_ns, int64_t wall_ns, bool still) {
  if (!still) {
    still_since_ = -1;
    return false;
  }
  if (still_since_ < 0) still_since_ = now_ns;
  if (now_ns - still_since_ < kStillNs) return false;
  // Raising the offset makes later retraces due later by the debt, which is cleared so that it is
  // paid once.
  offset_ += owed_;
  owed_ = 0;
  return Due(now_ns, wall_ns) - wall_ns < kMaxLeadNs;
}

void Pacer::TakeLead(int64_t now_ns, int64_t wall_ns) {
  const int64_t lead = Due(now_ns, wall_ns) - wall_ns;
  if (lead <= 0) return;
  // With a lead of 60 ms, offset_ falls and owed_ rises by 60 ms, and Due then returns wall_ns.
  offset_ -= lead;
  owed_ += lead;
}

int64_t FreezeAtFromEnvironment() {
  const char* v = std::getenv("ZTG_FREEZE_AT");
  if (!v || !*v) return -1;
  char* end = nullptr;
  const double s = std::strtod(v, &end);
  return end && *end == '\0' && s >= 0 ? static_cast<int64_t>(s * 1e9) : -1;
}

int64_t AudioNudge(size_t queued, const AudioMarks& marks) {
  if (queued > marks.high) return marks.step_ns;
  if (queued < marks.low) return -marks.step_ns;
  return 0;
}

}  // namespace host
