/*
 * Holds the registers of four channels, set through ports, and lets a device pull memory bytes
 * through a channel. Port writes load base and current values together; DmaReadBytes then steps
 * the current ones until the count runs out, and either reloads them from the base or masks the
 * channel. The channels share one flip-flop for 16-bit registers sent in halves, so a half left
 * unpaired swaps the halves of the next access.
 */
#include "vpc/dma.h"

#include "vpc/machine_state.h"
#include "vpc/memory.h"
#include "vpc/ports.h"

namespace vpc {
namespace {

DmaController& DmaState() { return CurrentMachine().dma; }

// Indexed by channel; the ports do not follow channel order, channel 0 being at 87h and channel 2
// at 81h.
constexpr uint16_t kPagePort[4] = {0x87, 0x83, 0x81, 0x82};

// Low byte, then high byte, as the flip-flop says.
void WriteHalf(uint16_t& reg, uint8_t v) {
  // From a cleared flip-flop, 34h then 12h leaves 1234h in reg and the flip-flop clear again.
  reg = DmaState().flip_flop ? static_cast<uint16_t>((reg & 0x00FF) | (v << 8)) : static_cast<uint16_t>((reg & 0xFF00) | v);
  DmaState().flip_flop = !DmaState().flip_flop;
}
uint8_t ReadHalf(uint16_t reg) {
  const uint8_t v = DmaState().flip_flop ? static_cast<uint8_t>(reg >> 8) : static_cast<uint8_t>(reg);
  DmaState().flip_flop = !DmaState().flip_flop;
  return v;
}

void MasterClear() {
  for (auto& c : DmaState().channel) c.masked = true;
  DmaState().flip_flop = false;
  DmaState().status = 0;
  DmaState().command = 0;
}

void Out(uint16_t port, uint8_t v) {
  // The hook runs before the register changes, so it still sees the old state.
  if (DmaState().write_hook) DmaState().write_hook();
  if (port < 8) {
    // Address on the even port, count on the odd one: port 5 is the count of channel 2.
    DmaChannel& c = DmaState().channel[port >> 1];
    if (port & 1) {
      WriteHalf(c.base_count, v);
      c.count = c.base_count;
    } else {
      WriteHalf(c.base_address, v);
      c.address = c.base_address;
    }
    return;
  }
  switch (port) {
    case 0x08: DmaState().command = v; break;
    case 0x0A: DmaState().channel[v & 3].masked = (v & 4) != 0; break;
    case 0x0B: DmaState().channel[v & 3].mode = v; break;
    case 0x0C: DmaState().flip_flop = false; break;
    case 0x0D: MasterClear(); break;
    case 0x0E: for (auto& c : DmaState().channel) c.masked = false; break;
    case 0x0F: for (int i = 0; i < 4; ++i) DmaState().channel[i].masked = (v >> i) & 1; break;
    default: break;
  }
}

uint8_t In(uint16_t port) {
  if (port < 8) {
    const DmaChannel& c = DmaState().channel[port >> 1];
    return ReadHalf((port & 1) ? c.count : c.address);
  }
  if (port == 0x08) {
    const uint8_t s = DmaState().status;
    DmaState().status &= 0xF0;  // reading clears the terminal-count bits
    return s;
  }
  if (port == 0x0F) {
    // The upper four bits read as ones: channels 0 and 2 masked give F5h.
    uint8_t m = 0xF0;
    for (int i = 0; i < 4; ++i) m |= static_cast<uint8_t>(DmaState().channel[i].masked << i);
    return m;
  }
  return 0xFF;
}

}  // namespace

size_t DmaReadBytes(int n, uint8_t* out, size_t count) {
  if (n < 0 || n > 3) return 0;
  DmaChannel& c = DmaState().channel[n];
  const uint8_t* mem = Memory();
  size_t got = 0;
  while (got < count && !c.masked && (c.mode & kDmaModeTypeMask) == kDmaModeRead) {
    out[got++] = mem[(static_cast<uint32_t>(c.page) << 16 | c.address) & (kMemorySize - 1)];
    // The page stays put, so the 16-bit address wraps inside it: after 2FFFFh comes 20000h.
    c.address = static_cast<uint16_t>(c.mode & kDmaModeDecrement ? c.address - 1 : c.address + 1);
    // The test sees the count before the decrement, so a count of 3 moves four bytes and 0 moves
    // one.
    if (c.count-- == 0) {
      DmaState().status |= static_cast<uint8_t>(1 << n);
      if (c.mode & kDmaModeAutoInit) {
        c.address = c.base_address;
        c.count = c.base_count;
      } else {
        c.masked = true;
      }
    }
  }
  return got;
}

bool DmaReadByte(int n, uint8_t& value) { return DmaReadBytes(n, &value, 1) == 1; }

void SetDmaWriteHook(void (*hook)()) { DmaState().write_hook = hook; }

const DmaController& Dma() { return DmaState(); }

void PowerOnDma() {
  MapPorts(0x00, 0x0F, {In, Out});
  for (int i = 0; i < 4; ++i) {
    const uint16_t p = kPagePort[i];
    MapPorts(p, p, {[i](uint16_t) { return DmaState().channel[i].page; }, [i](uint16_t, uint8_t v) {
                  if (DmaState().write_hook) DmaState().write_hook();
                  DmaState().channel[i].page = v; }});
  }
}

}  // namespace vpc
