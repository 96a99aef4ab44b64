/*
 * Moves a nanosecond count forward, running queued callbacks on the way and delivering pending
 * interrupts between them. Callbacks wait in events, ordered by time and then id, while event_time
 * gives the time for an id so that CancelEvent can rebuild the key. The two maps describe the same
 * events and have to change together.
 */
#include "vpc/clock.h"

#include <climits>
#include <utility>

#include "vpc/interrupts.h"
#include "vpc/machine_state.h"

namespace vpc {
namespace {

ClockState& Clock() { return CurrentMachine().clock; }

// Runs the earliest event; the clock moves to its time.
void RunNextEvent() {
  auto it = Clock().events.begin();
  // Key and callback are taken out and the entry erased before the call, so fn can schedule or
  // cancel events, and cancelling its own id does nothing.
  ClockState::Key key = it->first;
  std::function<void()> fn = std::move(it->second);
  Clock().events.erase(it);
  Clock().event_time.erase(key.second);
  // An event can be late when another callback itself advanced the clock; time then stays where it
  // is.
  if (key.first > Clock().now) Clock().now = key.first;
  fn();
}

// Whether a request is pending that the controllers let through: most
// calls find none, and need no call into the controllers.
bool MayDeliver() {
  const InterruptState& in = CurrentMachine().interrupts;
  return in.enabled && ((in.pic[0].irr & ~in.pic[0].imr) | (in.pic[1].irr & ~in.pic[1].imr));
}

void DeliverAll() {
  while (MayDeliver() && DeliverInterrupt()) {
  }
}

}  // namespace

int64_t Now() { return Clock().now; }

void Advance(int64_t dt) {
  const int64_t target = Clock().now + (dt > 0 ? dt : 0);
  DeliverAll();
  while (!Clock().events.empty() && Clock().events.begin()->first.first <= target) {
    RunNextEvent();
    DeliverAll();
  }
  // A callback may already have carried the clock past target.
  if (Clock().now < target) Clock().now = target;
  DeliverAll();
}

bool AdvanceIfQuiet(int64_t dt) {
  const int64_t target = Clock().now + (dt > 0 ? dt : 0);
  if (MayDeliver()) return false;
  // An event due exactly at target counts as due, as in Advance.
  if (!Clock().events.empty() && Clock().events.begin()->first.first <= target) return false;
  Clock().now = target;
  return true;
}

void Hlt() {
  for (;;) {
    if (DeliverInterrupt()) {
      DeliverAll();
      return;
    }
    if (Clock().events.empty()) {
      Clock().now += kNsPerMs;  // nothing can ever wake us; let time pass
      continue;
    }
    RunNextEvent();
  }
}

void DelayMs(uint32_t ms) { Advance(static_cast<int64_t>(ms) * kNsPerMs); }

uint64_t ScheduleEvent(int64_t t, std::function<void()> fn) {
  // A past time becomes now, so the event runs at the next Advance, even one of 0.
  if (t < Clock().now) t = Clock().now;
  const uint64_t id = Clock().next_id++;
  Clock().events.emplace(ClockState::Key{t, id}, std::move(fn));
  Clock().event_time.emplace(id, t);
  return id;
}

void CancelEvent(uint64_t id) {
  auto it = Clock().event_time.find(id);
  if (it == Clock().event_time.end()) return;
  Clock().events.erase(ClockState::Key{it->second, id});
  Clock().event_time.erase(it);
}

int64_t NextEventTime() { return Clock().events.empty() ? INT64_MAX : Clock().events.begin()->first.first; }

}  // namespace vpc
