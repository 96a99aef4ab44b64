#include "vpc/clock.h"

#include <climits>
#include <utility>

#include "vpc/interrupts.h"
#include "vpc/machine_state.h"

namespace vpc {
namespace {

ClockState& Self() { return CurrentMachine().clock; }

// Runs the earliest event; the clock moves to its time.
void RunNextEvent() {
  auto it = Self().events.begin();
  ClockState::Key key = it->first;
  std::function<void()> fn = std::move(it->second);
  Self().events.erase(it);
  Self().event_time.erase(key.second);
  if (key.first > Self().now) Self().now = key.first;
  fn();
}

void DeliverAll() {
  while (DeliverInterrupt()) {
  }
}

}  // namespace

int64_t Now() { return Self().now; }

void Advance(int64_t dt) {
  const int64_t target = Self().now + (dt > 0 ? dt : 0);
  DeliverAll();
  while (!Self().events.empty() && Self().events.begin()->first.first <= target) {
    RunNextEvent();
    DeliverAll();
  }
  if (Self().now < target) Self().now = target;
  DeliverAll();
}

void Hlt() {
  for (;;) {
    if (DeliverInterrupt()) {
      DeliverAll();
      return;
    }
    if (Self().events.empty()) {
      Self().now += kNsPerMs;  // nothing can ever wake us; let time pass
      continue;
    }
    RunNextEvent();
  }
}

void DelayMs(uint32_t ms) { Advance(static_cast<int64_t>(ms) * kNsPerMs); }

uint64_t ScheduleEvent(int64_t t, std::function<void()> fn) {
  if (t < Self().now) t = Self().now;
  const uint64_t id = Self().next_id++;
  Self().events.emplace(ClockState::Key{t, id}, std::move(fn));
  Self().event_time.emplace(id, t);
  return id;
}

void CancelEvent(uint64_t id) {
  auto it = Self().event_time.find(id);
  if (it == Self().event_time.end()) return;
  Self().events.erase(ClockState::Key{it->second, id});
  Self().event_time.erase(it);
}

int64_t NextEventTime() { return Self().events.empty() ? INT64_MAX : Self().events.begin()->first.first; }

}  // namespace vpc
