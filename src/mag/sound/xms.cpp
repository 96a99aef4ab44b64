#include "mag/sound/xms.h"

#include "mag/shell/image.h"
#include "vpc/interrupts.h"
#include "vpc/memory.h"
#include "vpc/xms.h"

namespace mag {
namespace {

vpc::FarPtr g_entry;
// Each user owns its move record; the main flow's lives here.
uint8_t g_move_record[16];

void Call(vpc::Regs& r) { vpc::CallFar(g_entry, r); }

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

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
  g_entry = {r.es, r.bx};
}

uint16_t XmsFreeKB() {
  vpc::Regs r;
  r.ax = 0x0800;
  Call(r);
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

namespace {

void Encode(const XmsMoveRecord& rec, uint8_t* p) {
  Put32(p + 0, rec.length);
  Put16(p + 4, rec.sourceHandle);
  Put32(p + 6, rec.sourceOffset);
  Put16(p + 10, rec.destHandle);
  Put32(p + 12, rec.destOffset);
}

void CallMove(vpc::FarPtr at) {
  vpc::Regs r;
  r.ax = 0x0B00;
  r.ds = at.seg;
  r.si = at.off;
  Call(r);
}

}  // namespace

void XmsMove(const XmsMoveRecord& rec) {
  Encode(rec, g_move_record);
  CallMove(ImageData(g_move_record, sizeof g_move_record));
}

void XmsMoveWith(const XmsMoveRecord& rec, vpc::FarPtr own_record) {
  Encode(rec, vpc::MemAt(own_record.seg, own_record.off));
  CallMove(own_record);
}

}  // namespace mag
