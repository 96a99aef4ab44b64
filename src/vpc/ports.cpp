#include "vpc/ports.h"

#include "vpc/clock.h"
#include "vpc/machine_state.h"

namespace vpc {
namespace {

PortState& Ports() { return CurrentMachine().ports; }

}  // namespace

uint8_t inp(uint16_t port) {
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

void outpw(uint16_t port, uint16_t value) {
  outp(port, value & 0xFF);
  outp(static_cast<uint16_t>(port + 1), value >> 8);
}

void MapPorts(uint16_t first, uint16_t last, PortHandler handler) {
  Ports().handlers.push_back(std::move(handler));
  const auto index = static_cast<uint16_t>(Ports().handlers.size() - 1);
  for (uint32_t p = first; p <= last; ++p) Ports().map[p] = index;
}

void UnmapPorts(uint16_t first, uint16_t last) {
  for (uint32_t p = first; p <= last; ++p) Ports().map[p] = 0;
}

void SetPortTrace(std::vector<PortAccess>* trace) { Ports().trace = trace; }

uint64_t PortAccessCount() { return Ports().accesses; }

}  // namespace vpc
