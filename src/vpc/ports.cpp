/*
 * Routes port accesses to devices and charges each one its virtual time. A table gives every port
 * an index into the list of handlers, with index 0 for ports no device holds. The bulk calls must
 * leave clock, access count and device as single accesses would, so they take their shortcuts only
 * when no trace is being recorded.
 */
#include "vpc/ports.h"

#include "vpc/clock.h"
#include "vpc/machine_state.h"

namespace vpc {
namespace {

PortState& Ports() { return CurrentMachine().ports; }

}  // namespace

uint8_t inp(uint16_t port) {
  // Time passes first, so the device answers as of the end of the access, and the handler is
  // looked up after whatever ran meanwhile.
  Advance(kPortAccessNs);
  ++Ports().accesses;
  const PortHandler& h = Ports().handlers[Ports().map[port]];
  const uint8_t v = h.in ? h.in(port) : 0xFF;
  if (Ports().trace) Ports().trace->push_back({Now(), port, v, false});
  return v;
}

void outp(uint16_t port, uint8_t value) {
  Advance(kPortAccessNs);
  ++Ports().accesses;
  if (Ports().trace) Ports().trace->push_back({Now(), port, value, true});
  const PortHandler& h = Ports().handlers[Ports().map[port]];
  if (h.out) h.out(port, value);
}

namespace {

// Polling loops one after the other; returns the value that ended the last.
uint8_t PollSequence(uint16_t port, uint8_t mask, const uint8_t* wants, int n) {
  const auto it = Ports().shortcuts.find(port);
  const auto* skip = it != Ports().shortcuts.end() && it->second.skip_polls ? &it->second.skip_polls : nullptr;
  int done = 0;
  for (;;) {
    const uint8_t v = inp(port);
    // The read that ends one loop is not tested for the next, just as with separate polling loops.
    // There is no limit: a value that never comes keeps this running.
    if ((v & mask) == wants[done] && ++done == n) return v;
    // A trace keeps every read, so it sees them one by one.
    if (skip && !Ports().trace) (*skip)(port, mask, wants, n, done);
  }
}

}  // namespace

uint8_t PollPort(uint16_t port, uint8_t mask, uint8_t want) { return PollSequence(port, mask, &want, 1); }

void PollPortCycles(uint16_t port, uint8_t mask, int count) {
  if (count <= 0) return;
  std::vector<uint8_t> wants(2 * static_cast<size_t>(count));
  // For mask 1 and count 2 this gives 0, 1, 0, 1.
  for (size_t i = 1; i < wants.size(); i += 2) wants[i] = mask;
  PollSequence(port, mask, wants.data(), static_cast<int>(wants.size()));
}

void SettleReads(uint16_t port, int count) {
  if (count <= 0) return;
  inp(port);  // delivers whatever was pending
  // For 10 reads, 9 are left, taking 9000 ns. The shortcut then advances once, counts 9 accesses
  // and calls the device a single time.
  const int64_t rest = static_cast<int64_t>(count - 1) * kPortAccessNs;
  const auto it = Ports().shortcuts.find(port);
  const PortHandler& h = Ports().handlers[Ports().map[port]];
  // With no event due before the last read ends, nothing but the clock
  // moves in between: no interrupt can be raised, none is delivered.
  if (it != Ports().shortcuts.end() && it->second.reads_catch_up && h.in && !Ports().trace && count > 1 &&
      NextEventTime() > Now() + rest) {
    Advance(rest);
    Ports().accesses += static_cast<uint64_t>(count - 1);
    h.in(port);
    return;
  }
  for (int i = 1; i < count; ++i) inp(port);
}

void OutBlock(uint16_t port, const uint8_t* values, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // The trace is tested first because AdvanceIfQuiet already charges the time when it succeeds;
    // outp charges its own.
    if (Ports().trace || !AdvanceIfQuiet(kPortAccessNs)) {
      outp(port, values[i]);
      continue;
    }
    ++Ports().accesses;
    const PortHandler& h = Ports().handlers[Ports().map[port]];
    if (h.out) h.out(port, values[i]);
  }
}

void outpw(uint16_t port, uint16_t value) {
  outp(port, value & 0xFF);
  outp(static_cast<uint16_t>(port + 1), value >> 8);
}

void MapPorts(uint16_t first, uint16_t last, PortHandler handler) {
  Ports().handlers.push_back(std::move(handler));
  const auto index = static_cast<uint16_t>(Ports().handlers.size() - 1);
  // Wider than a port number, so that a range ending at FFFFh ends the loop.
  for (uint32_t p = first; p <= last; ++p) {
    Ports().map[p] = index;
    Ports().shortcuts.erase(static_cast<uint16_t>(p));  // the new device's own, if any, come after
  }
}

void UnmapPorts(uint16_t first, uint16_t last) {
  for (uint32_t p = first; p <= last; ++p) {
    Ports().map[p] = 0;
    Ports().shortcuts.erase(static_cast<uint16_t>(p));
  }
}

void SetPortShortcuts(uint16_t first, uint16_t last, PortShortcuts shortcuts) {
  for (uint32_t p = first; p <= last; ++p) Ports().shortcuts[static_cast<uint16_t>(p)] = shortcuts;
}

// The vector stays the caller's and must outlive the trace.
void SetPortTrace(std::vector<PortAccess>* trace) { Ports().trace = trace; }

uint64_t PortAccessCount() { return Ports().accesses; }

void CountPortAccesses(uint64_t n) { Ports().accesses += n; }

}  // namespace vpc
