#include "vpc/ports.h"

#include "vpc/clock.h"
#include "vpc/machine_state.h"

namespace vpc {
namespace {

PortState& Self() { return CurrentMachine().ports; }

}  // namespace

uint8_t inp(uint16_t port) {
  Advance(kPortAccessNs);
  ++Self().accesses;
  const PortHandler& h = Self().handlers[Self().map[port]];
  const uint8_t v = h.in ? h.in(port) : 0xFF;
  if (Self().trace) Self().trace->push_back({Now(), port, v, false});
  return v;
}

void outp(uint16_t port, uint8_t value) {
  Advance(kPortAccessNs);
  ++Self().accesses;
  if (Self().trace) Self().trace->push_back({Now(), port, value, true});
  const PortHandler& h = Self().handlers[Self().map[port]];
  if (h.out) h.out(port, value);
}

void outpw(uint16_t port, uint16_t value) {
  outp(port, value & 0xFF);
  outp(static_cast<uint16_t>(port + 1), value >> 8);
}

void MapPorts(uint16_t first, uint16_t last, PortHandler handler) {
  Self().handlers.push_back(std::move(handler));
  const auto index = static_cast<uint16_t>(Self().handlers.size() - 1);
  for (uint32_t p = first; p <= last; ++p) Self().map[p] = index;
}

void UnmapPorts(uint16_t first, uint16_t last) {
  for (uint32_t p = first; p <= last; ++p) Self().map[p] = 0;
}

void SetPortTrace(std::vector<PortAccess>* trace) { Self().trace = trace; }

uint64_t PortAccessCount() { return Self().accesses; }

}  // namespace vpc
