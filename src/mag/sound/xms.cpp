/*
 * Calls the extended-memory driver through the entry point that XmsAttach stores, so XmsPresent
 * and then XmsAttach must come before the other driver calls. Requests and results travel in
 * registers, and moves through a record in real-mode memory.
 */
#include "mag/sound/xms.h"

#include "mag/shell/image.h"
#include "mag/shell/run.h"
#include "vpc/interrupts.h"
#include "vpc/memory.h"
#include "vpc/xms.h"

namespace mag {
namespace {

void Call(vpc::Regs& r) { vpc::CallFar(Run().xms.entry, r); }

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

// Not a linear address: 1234h:0010h becomes 12340010h, stored offset first.
uint32_t ConventionalOffset(uint16_t seg, uint16_t off) { return (static_cast<uint32_t>(seg) << 16) | off; }

bool XmsPresent() {
  vpc::Regs r;
  r.ax = 0x4300;
  vpc::Int2F(r);
  return r.al() == 0x80;
}

void XmsAttach() {
  vpc::Regs r;
  r.ax = 0x4310;
  vpc::Int2F(r);
  Run().xms.entry = {r.es, r.bx};
}

uint16_t XmsFreeKB() {
  vpc::Regs r;
  r.ax = 0x0800;
  Call(r);
  // DX is the total free; one block of that size may not exist, as free memory can be split.
  return r.dx;
}

uint16_t XmsAllocate(uint16_t kb) {
  vpc::Regs r;
  r.ax = 0x0900;
  r.dx = kb;
  Call(r);
  return r.dx;
}

void XmsResize(uint16_t handle, uint16_t kb) {
  vpc::Regs r;
  r.ax = 0x0F00;
  r.dx = handle;
  r.bx = kb;
  Call(r);
}

void XmsRelease(uint16_t handle) {
  vpc::Regs r;
  r.ax = 0x0A00;
  r.dx = handle;
  Call(r);
}

void XmsMoveAt(const XmsMoveRecord& rec, vpc::FarPtr at) {
  uint8_t* const record = vpc::MemAt(at.seg, at.off);
  // Written field by field because the driver's record is packed into 16 bytes, while the struct
  // may hold padding.
  Put32(record + 0, rec.length);
  Put16(record + 4, rec.sourceHandle);
  Put32(record + 6, rec.sourceOffset);
  Put16(record + 10, rec.destHandle);
  Put32(record + 12, rec.destOffset);
  vpc::Regs r;
  r.ax = 0x0B00;
  r.ds = at.seg;
  r.si = at.off;
  Call(r);
}

void XmsMove(const XmsMoveRecord& rec) {
  XmsMoveAt(rec, CopyToImage(Run().xms.move_record, sizeof Run().xms.move_record));
}

}  // namespace mag
