// The layer over the extended-memory driver: finding it, free memory,
// blocks by handle, and moves between conventional and extended memory.
#pragma once
#include <cstdint>

#include "vpc/memory.h"

namespace mag {

// The driver's 16-byte move record: length (even), source handle and
// offset, destination handle and offset; handle 0 is conventional memory
// with a segment:offset address.
struct XmsMoveRecord {
  uint32_t length = 0;
  uint16_t sourceHandle = 0;
  uint32_t sourceOffset = 0;
  uint16_t destHandle = 0;
  uint32_t destOffset = 0;
};

struct XmsState {
  // The driver's entry point, asked for once by XmsAttach.
  vpc::FarPtr entry;
  // Each user owns its move record; the main flow's lives here.
  uint8_t move_record[16] = {};
};

// A real-mode address as a move record's offset with handle 0.
uint32_t ConventionalOffset(uint16_t seg, uint16_t off);

bool XmsPresent();
void XmsAttach();
uint16_t XmsFreeKB();
uint16_t XmsAllocate(uint16_t kb);
void XmsResize(uint16_t handle, uint16_t kb);
void XmsRelease(uint16_t handle);
// Moves as the record says; the caller's move record is written to the
// program's data for the driver to read.
void XmsMove(const XmsMoveRecord& record);
// The same with the move record written at a real-mode address of the
// caller's own (an interrupt handler must not share the main flow's).
void XmsMoveAt(const XmsMoveRecord& record, vpc::FarPtr record_place);

}  // namespace mag
