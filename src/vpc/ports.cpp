#include "vpc/ports.h"

#include <array>
#include <memory>

#include "vpc/clock.h"

namespace vpc {
namespace {

std::vector<PortHandler> g_handlers(1);  // 0: nothing connected
std::unique_ptr<std::array<uint16_t, 0x10000>> g_map(new std::array<uint16_t, 0x10000>{});
std::vector<PortAccess>* g_trace = nullptr;
uint64_t g_accesses = 0;

}  // namespace

uint8_t inp(uint16_t port) {
  Advance(kPortAccessNs);
  ++g_accesses;
  const PortHandler& h = g_handlers[(*g_map)[port]];
  const uint8_t v = h.in ? h.in(port) : 0xFF;
  if (g_trace) g_trace->push_back({Now(), port, v, false});
  return v;
}

void outp(uint16_t port, uint8_t value) {
  Advance(kPortAccessNs);
  ++g_accesses;
  if (g_trace) g_trace->push_back({Now(), port, value, true});
  const PortHandler& h = g_handlers[(*g_map)[port]];
  if (h.out) h.out(port, value);
}

void outpw(uint16_t port, uint16_t value) {
  outp(port, value & 0xFF);
  outp(static_cast<uint16_t>(port + 1), value >> 8);
}

void MapPorts(uint16_t first, uint16_t last, PortHandler handler) {
  g_handlers.push_back(std::move(handler));
  const auto index = static_cast<uint16_t>(g_handlers.size() - 1);
  for (uint32_t p = first; p <= last; ++p) (*g_map)[p] = index;
}

void UnmapPorts(uint16_t first, uint16_t last) {
  for (uint32_t p = first; p <= last; ++p) (*g_map)[p] = 0;
}

void SetPortTrace(std::vector<PortAccess>* trace) { g_trace = trace; }

uint64_t PortAccessCount() { return g_accesses; }

void ResetPorts() {
  g_handlers.resize(1);
  g_map->fill(0);
  g_trace = nullptr;
  g_accesses = 0;
}

}  // namespace vpc
