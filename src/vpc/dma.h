// The 8237 DMA controller of the 8-bit channels 0-3: address and count
// registers behind the byte flip-flop (ports 00h-07h), status and command
// (08h), request (09h), single mask (0Ah), mode (0Bh), flip-flop clear (0Ch),
// master clear (0Dh), clear all masks (0Eh), all masks (0Fh), and the page
// registers 87h, 83h, 81h, 82h. Devices take bytes one at a time.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vpc {

struct DmaChannel {
  uint16_t base_address = 0, base_count = 0;
  uint16_t address = 0, count = 0;
  uint8_t mode = 0;
  uint8_t page = 0;
  bool masked = true;
};

struct DmaController {
  DmaChannel channel[4];
  bool flip_flop = false;     // false: the next byte is the low one
  uint8_t status = 0;         // bits 0-3: terminal count reached
  uint8_t command = 0;
  void (*write_hook)() = nullptr;  // see SetDmaWriteHook
};

// Mode byte fields.
inline constexpr uint8_t kDmaModeTypeMask = 0x0C;
inline constexpr uint8_t kDmaModeRead = 0x08;  // memory to device
inline constexpr uint8_t kDmaModeAutoInit = 0x10;
inline constexpr uint8_t kDmaModeDecrement = 0x20;

// Device side: one byte from memory on a channel programmed to read from
// memory and unmasked; false when the channel gives none. Reaching the
// terminal count reloads the channel when it auto-initialises and masks it
// otherwise.
bool DmaReadByte(int channel, uint8_t& value);
// Up to n bytes, as that many DmaReadByte calls would take them; returns
// how many came before the channel gave none.
size_t DmaReadBytes(int channel, uint8_t* out, size_t n);
// Device side: called before every write to the controller's ports, so a
// device that takes its bytes lazily can catch up first.
void SetDmaWriteHook(void (*hook)());
// For tests: the controller's registers.
const DmaController& Dma();

// Power-on: the controller's ports mapped.
void PowerOnDma();

}  // namespace vpc
