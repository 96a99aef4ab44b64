// The extended-memory driver: interrupt 2Fh functions 4300h and 4310h and
// the driver entry point with functions 08h, 09h, 0Ah, 0Bh and 0Fh.
// Bounds are checked as a real driver checks them.
#pragma once
#include <cstdint>

#include "vpc/interrupts.h"

namespace vpc {

void Int2F(Regs& r);

// XMS error codes returned in BL.
inline constexpr uint8_t kXmsNotImplemented = 0x80;
inline constexpr uint8_t kXmsOutOfMemory = 0xA0;
inline constexpr uint8_t kXmsOutOfHandles = 0xA1;
inline constexpr uint8_t kXmsBadHandle = 0xA2;
inline constexpr uint8_t kXmsBadSourceHandle = 0xA3;
inline constexpr uint8_t kXmsBadSourceOffset = 0xA4;
inline constexpr uint8_t kXmsBadDestHandle = 0xA5;
inline constexpr uint8_t kXmsBadDestOffset = 0xA6;
inline constexpr uint8_t kXmsBadLength = 0xA7;

// For tests: bytes of a block, or nullptr.
uint8_t* XmsBlockData(uint16_t handle, uint32_t* size = nullptr);

// Power-on, on fresh state: the capacity and the driver's vector.
void PowerOnXms(uint32_t free_kb);

}  // namespace vpc
