#include "vpc/clock.h"

#include <climits>
#include <map>
#include <unordered_map>
#include <utility>

#include "vpc/interrupts.h"

namespace vpc {
namespace {

using Key = std::pair<int64_t, uint64_t>;  // time, then order of scheduling

int64_t g_now = 0;
uint64_t g_next_id = 1;
std::map<Key, std::function<void()>> g_events;
std::unordered_map<uint64_t, int64_t> g_event_time;

// Runs the earliest event; the clock moves to its time.
void RunNextEvent() {
  auto it = g_events.begin();
  Key key = it->first;
  std::function<void()> fn = std::move(it->second);
  g_events.erase(it);
  g_event_time.erase(key.second);
  if (key.first > g_now) g_now = key.first;
  fn();
}

void DeliverAll() {
  while (DeliverInterrupt()) {
  }
}

}  // namespace

int64_t Now() { return g_now; }

void Advance(int64_t dt) {
  const int64_t target = g_now + (dt > 0 ? dt : 0);
  DeliverAll();
  while (!g_events.empty() && g_events.begin()->first.first <= target) {
    RunNextEvent();
    DeliverAll();
  }
  if (g_now < target) g_now = target;
  DeliverAll();
}

void Hlt() {
  for (;;) {
    if (DeliverInterrupt()) {
      DeliverAll();
      return;
    }
    if (g_events.empty()) {
      g_now += kNsPerMs;  // nothing can ever wake us; let time pass
      continue;
    }
    RunNextEvent();
  }
}

void DelayMs(uint32_t ms) { Advance(static_cast<int64_t>(ms) * kNsPerMs); }

uint64_t ScheduleEvent(int64_t t, std::function<void()> fn) {
  if (t < g_now) t = g_now;
  const uint64_t id = g_next_id++;
  g_events.emplace(Key{t, id}, std::move(fn));
  g_event_time.emplace(id, t);
  return id;
}

void CancelEvent(uint64_t id) {
  auto it = g_event_time.find(id);
  if (it == g_event_time.end()) return;
  g_events.erase(Key{it->second, id});
  g_event_time.erase(it);
}

int64_t NextEventTime() { return g_events.empty() ? INT64_MAX : g_events.begin()->first.first; }

void ResetClock() {
  g_now = 0;
  g_events.clear();
  g_event_time.clear();
}

}  // namespace vpc
