// The I/O port bus. Every access costs about a microsecond of virtual time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vpc {

inline constexpr int64_t kPortAccessNs = 1000;

uint8_t inp(uint16_t port);
void outp(uint16_t port, uint8_t value);
// A word access: the low byte at port, the high byte at port + 1.
void outpw(uint16_t port, uint16_t value);
// n writes of values to port, as n calls of outp; those with nothing else
// to do in their time skip the clock's event and interrupt handling.
void OutBlock(uint16_t port, const uint8_t* values, size_t n);
// Reads port until (value & mask) == want and returns that value: the reads
// of a polling loop of inp, with the same timing, taken in bigger steps
// where the device can tell which reads cannot end the loop.
uint8_t PollPort(uint16_t port, uint8_t mask, uint8_t want);
// count times: PollPort for the bits of mask clear, then for them set (as
// many horizontal retraces, with the display-enable bit).
void PollPortCycles(uint16_t port, uint8_t mask, int count);
// count reads of port whose values are not used (a delay a device asks
// for): count calls of inp, in one step where nothing can happen meanwhile.
void SettleReads(uint16_t port, int count);

struct PortHandler {
  std::function<uint8_t(uint16_t port)> in;        // unset: the bus reads FFh
  std::function<void(uint16_t port, uint8_t v)> out;  // unset: the write is lost
};
// Connects a device to the ports first..last.
void MapPorts(uint16_t first, uint16_t last, PortHandler handler);
void UnmapPorts(uint16_t first, uint16_t last);

// Optional shortcuts of the device connected to a port; what they give
// equals what the reads one by one would.
struct PortShortcuts {
  // For polling loops one after the other, waiting for (value & mask) ==
  // wants[0], then wants[1], ... wants[n - 1]; called right after a read
  // that did not end loop done (0-based). Takes at once the reads that
  // follow up to, not including, the one that ends the last loop (or where
  // it can no longer tell), leaving the device, the clock and the access
  // count as those reads would; counts in done the loops they ended.
  std::function<void(uint16_t port, uint8_t mask, const uint8_t* wants, int n, int& done)> skip_polls;
  // Set when a read only brings the device up to the time and raises no
  // interrupt: reads in a row leave it as the last one alone would.
  bool reads_catch_up = false;
};
// For the device MapPorts last connected to ports first..last.
void SetPortShortcuts(uint16_t first, uint16_t last, PortShortcuts shortcuts);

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
// Device side: counts accesses a shortcut took in one step.
void CountPortAccesses(uint64_t n);
}  // namespace vpc
