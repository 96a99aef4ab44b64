// The I/O port bus. Every access costs about a microsecond of virtual time.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace vpc {

inline constexpr int64_t kPortAccessNs = 1000;

uint8_t inp(uint16_t port);
void outp(uint16_t port, uint8_t value);
// A word access: the low byte at port, the high byte at port + 1.
void outpw(uint16_t port, uint16_t value);

struct PortHandler {
  std::function<uint8_t(uint16_t port)> in;        // unset: the bus reads FFh
  std::function<void(uint16_t port, uint8_t v)> out;  // unset: the write is lost
};
// Connects a device to the ports first..last.
void MapPorts(uint16_t first, uint16_t last, PortHandler handler);
void UnmapPorts(uint16_t first, uint16_t last);

struct PortAccess {
  int64_t time_ns;
  uint16_t port;
  uint8_t value;
  bool write;
  bool operator==(const PortAccess&) const = default;
};
// Records every access into trace while set; nullptr stops the trace.
void SetPortTrace(std::vector<PortAccess>* trace);

}  // namespace vpc

namespace vpc {
// Device side: how many port accesses have been made since power-on, so a
// device can tell that a read follows the previous one directly.
uint64_t PortAccessCount();
}  // namespace vpc
