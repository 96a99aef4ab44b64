/*
 * Emulates a VGA adapter: its registers behind the ports, the interrupt 10h and VESA services, and
 * access to its memory. Nothing steps the picture along; Timing derives the frame from the CRT
 * controller's registers and the status is computed from virtual time, with shortcuts that jump
 * over polling loops. SetMode fills the registers from tables and keeps the BIOS data area at
 * segment 40h in step, which the cursor and teletype code read back. An event at each vertical
 * retrace counts the frame and calls the host link. PowerOnVga ties this together and has to run
 * first.
 */
#include "vpc/vga.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "vpc/clock.h"
#include "vpc/machine.h"
#include "vpc/machine_state.h"
#include "vpc/memory.h"
#include "vpc/ports.h"

#ifdef ZTG_HAVE_FONTDATA
#include "font_data.h"
#endif

namespace vpc {
namespace {

VgaState& Video() { return CurrentMachine().vga; }

constexpr uint8_t kCrtcText[0x19] = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
                                     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
constexpr uint8_t kCrtc13[0x19] = {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
                                   0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF};
// 640 x 480 timing of the VESA mode: 525 lines, display end at 480,
// retrace on lines 490 and 491.
constexpr uint8_t kCrtc480[0x19] = {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00,
                                    0x00, 0x00, 0x00, 0xEA, 0x8C, 0xDF, 0x50, 0x00, 0xE7, 0x04, 0xE3, 0xFF};
constexpr uint8_t kAttrText[0x15] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
                                     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00};
constexpr uint8_t kAttr13[0x15] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                                   0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00};
constexpr uint8_t kSeqText[5] = {0x03, 0x00, 0x03, 0x00, 0x02};
constexpr uint8_t kSeq13[5] = {0x03, 0x01, 0x0F, 0x00, 0x0E};
constexpr uint8_t kGfxText[9] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF};
constexpr uint8_t kGfx13[9] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF};

// The 64 colours of the EGA in DAC entries 0-63: two bits per primary,
// the high one worth 42, the low one 21.
void LoadEgaDac() {
  Video().dac.fill(0);
  for (int i = 0; i < 64; ++i) {
    // Entry 14h, binary 010100, has the high red and the low green bit: 42, 21, 0, the brown that
    // kAttrText uses for colour 6.
    Video().dac[i * 3 + 0] = static_cast<uint8_t>(42 * ((i >> 2) & 1) + 21 * ((i >> 5) & 1));
    Video().dac[i * 3 + 1] = static_cast<uint8_t>(42 * ((i >> 1) & 1) + 21 * ((i >> 4) & 1));
    Video().dac[i * 3 + 2] = static_cast<uint8_t>(42 * ((i >> 0) & 1) + 21 * ((i >> 3) & 1));
  }
}

// The 256-colour default: the sixteen text colours, a grey ramp, then
// hues at three saturations and three brightnesses.
void Load256Dac() {
  // The EGA table is built only to look the sixteen text colours up through kAttrText; they are
  // copied aside because the fill wipes it.
  LoadEgaDac();
  uint8_t ega[48];
  for (int i = 0; i < 16; ++i) {
    const int e = kAttrText[i];
    for (int c = 0; c < 3; ++c) ega[i * 3 + c] = Video().dac[e * 3 + c];
  }
  Video().dac.fill(0);
  std::memcpy(Video().dac.data(), ega, 48);
  for (int i = 0; i < 16; ++i) {
    const auto v = static_cast<uint8_t>(i * 63 / 15);
    for (int c = 0; c < 3; ++c) Video().dac[(16 + i) * 3 + c] = v;
  }
  int n = 32;
  // 3 * 3 * 24 = 216 hues fill entries 32 to 247; the last eight stay black from the fill.
  for (int bright : {63, 28, 16}) {
    for (int sat = 0; sat < 3; ++sat) {
      const int lo = bright * sat / 4;
      for (int h = 0; h < 24 && n < 248; ++h, ++n) {
        // Six segments of four steps, with one primary rising or falling in each: at brightness
        // 63, lo 0 and h 1, up is 63 * 1 / 4 = 15 and the colour is 63, 15, 0.
        const int seg = h / 4, f = h % 4;
        const int up = lo + (bright - lo) * f / 4, down = bright - (bright - lo) * f / 4;
        int rgb[3];
        switch (seg) {
          case 0: rgb[0] = bright, rgb[1] = up, rgb[2] = lo; break;
          case 1: rgb[0] = down, rgb[1] = bright, rgb[2] = lo; break;
          case 2: rgb[0] = lo, rgb[1] = bright, rgb[2] = up; break;
          case 3: rgb[0] = lo, rgb[1] = down, rgb[2] = bright; break;
          case 4: rgb[0] = up, rgb[1] = lo, rgb[2] = bright; break;
          default: rgb[0] = bright, rgb[1] = lo, rgb[2] = down; break;
        }
        for (int c = 0; c < 3; ++c) Video().dac[n * 3 + c] = static_cast<uint8_t>(rgb[c]);
      }
    }
  }
}

// A glyph slot holds 32 rows; the built-in font uses 16 and the rest stay 0. Without the font data
// the font is blank.
void LoadRomFont() {
  Video().font.fill(0);
#ifdef ZTG_HAVE_FONTDATA
  for (int ch = 0; ch < 256; ++ch) std::memcpy(&Video().font[ch * 32], &fontdata::kRomFont[ch * 16], 16);
#endif
}

// --- timing ------------------------------------------------------------

struct FrameTiming {
  int64_t lines = kLinesPerFrame, display = kDisplayLines, retrace = kRetraceLine, retrace_lines = kRetraceLines;
  int64_t frame_ns() const { return lines * kLineNs; }
};

// The vertical timing the CRT controller's registers give: total, display
// end, retrace start and end. Registers caught halfway through a
// reprogramming fall back to the 400-line timing.
FrameTiming Timing() {
  const auto& c = Video().crtc;
  const int over = c[0x07];
  FrameTiming t;
  // Bits 8 and 9 of each value sit in the overflow register 07h. In the text mode 06h is BFh and
  // 07h is 1Fh: BFh + 100h = 447, and 2 more make 449 lines.
  const int total = (c[0x06] | (over & 0x01) << 8 | (over & 0x20) << 4) + 2;
  const int display = (c[0x12] | (over & 0x02) << 7 | (over & 0x40) << 3) + 1;
  const int retrace = c[0x10] | (over & 0x04) << 6 | (over & 0x80) << 2;
  // The end register holds just the low four bits of the line where retrace stops, so the length
  // is a difference modulo 16: Eh - Ch = 2 in the text mode. Equal bits mean a full 16 lines.
  int retrace_lines = ((c[0x11] & 0x0F) - (retrace & 0x0F)) & 0x0F;
  if (retrace_lines == 0) retrace_lines = 16;
  if (display < total && retrace >= display && retrace + retrace_lines <= total) {
    t.lines = total;
    t.display = display;
    t.retrace = retrace;
    t.retrace_lines = retrace_lines;
  }
  return t;
}

uint8_t StatusAt(int64_t t, const FrameTiming& ft) {
  const int64_t pos = t % ft.frame_ns();
  const int64_t line = pos / kLineNs;
  const int64_t x = pos % kLineNs;
  uint8_t v = 0;
  // Bit 0 is set outside the displayed part, to the right of a line as well as below the picture;
  // bit 3 only during vertical retrace.
  if (!(line < ft.display && x < kLineDisplayNs)) v |= 0x01;
  if (line >= ft.retrace && line < ft.retrace + ft.retrace_lines) v |= 0x08;
  return v;
}

uint8_t StatusAt(int64_t t) { return StatusAt(t, Timing()); }

// The first moment after t at which the status register reads otherwise.
int64_t NextStatusChange(int64_t t, const FrameTiming& ft) {
  const uint8_t v = StatusAt(t, ft);
  const int lines = static_cast<int>(ft.lines);
  int64_t line_start = t - t % kLineNs;
  for (int i = 0; i < lines + 1; ++i) {
    const int64_t display_end = line_start + kLineDisplayNs;
    if (display_end > t && StatusAt(display_end, ft) != v) return display_end;
    line_start += kLineNs;
    if (StatusAt(line_start, ft) != v) return line_start;
  }
  return t + kLineNs;
}

// One frame's changes, as offsets from its start with the value that follows each, kept per timing
// so that they are worked out once.
const VgaState::StatusChanges& StatusChanges(const FrameTiming& ft) {
  const std::array<int64_t, 4> key{ft.lines, ft.display, ft.retrace, ft.retrace_lines};
  auto it = Video().status_changes.find(key);
  if (it != Video().status_changes.end()) return it->second;
  VgaState::StatusChanges c;
  const int64_t frame = ft.frame_ns();
  // Starting on the last nanosecond of a frame catches a change that falls exactly on the next
  // frame's start, stored as offset 0.
  for (int64_t t = NextStatusChange(frame - 1, ft); t < 2 * frame; t = NextStatusChange(t, ft)) {
    c.at.push_back(t - frame);
    c.value.push_back(StatusAt(t, ft));
  }
  c.usable = !c.at.empty();
  for (size_t i = 0; i < c.at.size(); ++i) {
    // The last gap runs over into the next frame. Each gap has to be longer than a port access:
    // otherwise a read could step over a change, and the jumps computed from the table would
    // differ from reads made one by one.
    const int64_t gap = (i + 1 < c.at.size() ? c.at[i + 1] : c.at[0] + frame) - c.at[i];
    if (gap <= kPortAccessNs) c.usable = false;
  }
  return Video().status_changes.emplace(key, std::move(c)).first->second;
}

// The first moment after t at which the status reads otherwise, from the
// table.
int64_t NextChangeAfter(int64_t t, const FrameTiming& ft) {
  const VgaState::StatusChanges& c = StatusChanges(ft);
  if (!c.usable) return NextStatusChange(t, ft);
  const int64_t frame_ns = ft.frame_ns();
  const int64_t frame = t / frame_ns * frame_ns;
  const auto it = std::upper_bound(c.at.begin(), c.at.end(), t - frame);
  return it == c.at.end() ? frame + frame_ns + c.at[0] : frame + *it;
}

uint8_t ReadStatus() {
  // Reading the status makes the next write to 3C0h an index again.
  Video().attr_flipflop = false;
  const FrameTiming ft = Timing();
  uint8_t v = StatusAt(Now(), ft);
  // A read that directly follows a read giving the same value is a polling
  // loop: let time run to the next change (or the next event) at once.
  if (PortAccessCount() == Video().last_status_access + 1 && v == Video().last_status) {
    // The jump ends at the next event at the latest, since its handler may change what the status
    // gives.
    const int64_t until = std::min(NextChangeAfter(Now(), ft), NextEventTime());
    if (until > Now()) Advance(until - Now());
    v = StatusAt(Now());  // the events run meanwhile may have set another timing
  }
  Video().last_status_access = PortAccessCount();
  Video().last_status = v;
  return v;
}

// Loops polling the status, right after a read that did not end loop
// done: each later read lands on the next status change (see ReadStatus),
// so the reads up to the one that ends the last loop, or to the next
// event, are known and taken here at once.
void SkipStatusPolls(uint16_t, uint8_t mask, const uint8_t* wants, int n, int& done) {
  const FrameTiming ft = Timing();
  const VgaState::StatusChanges& c = StatusChanges(ft);
  if (!c.usable || Video().last_status_access != PortAccessCount()) return;
  const int64_t event = NextEventTime();
  const int64_t read = Now() + kPortAccessNs;
  // The next read must find the value unchanged (so it jumps) with no event
  // due on the way.
  if (read >= event || StatusAt(read, ft) != Video().last_status) return;
  const int64_t frame_ns = ft.frame_ns();
  int64_t frame = read / frame_ns * frame_ns;
  size_t i = static_cast<size_t>(std::upper_bound(c.at.begin(), c.at.end(), read - frame) - c.at.begin());
  uint64_t taken = 0;
  int64_t landed = 0;
  uint8_t value = 0;
  int ended = done;
  // Each turn stands for one read, landing on change i. The read that would end the last loop is
  // not taken but left to ReadStatus. With mask 08h, wants 00h then 08h, and done 0 during a
  // retrace: the change that clears bit 3 raises ended to 1, the changes along the displayed lines
  // pass, and the one that sets bit 3 again breaks out.
  for (;;) {
    if (i == c.at.size()) {
      i = 0;
      frame += frame_ns;
    }
    const int64_t at = frame + c.at[i];
    if (at >= event) break;
    const bool ends = (c.value[i] & mask) == wants[ended];
    if (ends && ended == n - 1) break;
    landed = at;
    value = c.value[i];
    ++taken;
    ++i;
    if (ends) ++ended;
  }
  if (taken == 0) return;
  Advance(landed - Now());  // no event is due by then
  // The counter, the flip-flop and the last status end up as if the reads had been made one by
  // one, so the next real read still counts as directly following.
  CountPortAccesses(taken);
  Video().attr_flipflop = false;
  Video().last_status = value;
  Video().last_status_access = PortAccessCount();
  done = ended;
}

void ScheduleFrame();
void FrameStart() {
  ++Video().frames;
  // The next frame first: a front-end may end the run from its retrace.
  ScheduleFrame();
  if (HostLink* host = CurrentHostLink()) host->Retrace(Now());
}
void ScheduleFrame() {
  const FrameTiming ft = Timing();
  const int64_t frame = ft.frame_ns();
  const int64_t next = (Now() / frame + 1) * frame + ft.retrace * kLineNs;
  const int64_t this_frame = (Now() / frame) * frame + ft.retrace * kLineNs;
  Video().frame_event = ScheduleEvent(this_frame > Now() ? this_frame : next, FrameStart);
}

// --- ports -------------------------------------------------------------

void Out(uint16_t port, uint8_t v) {
  switch (port) {
    case 0x3C0:
      // One port takes index and data in turn. The flip-flop turns even if the index names no
      // register, so the pairs stay aligned.
      if (!Video().attr_flipflop) {
        Video().attr_index = v & 0x3F;
      } else if ((Video().attr_index & 0x1F) < Video().attr.size()) {
        Video().attr[Video().attr_index & 0x1F] = v;
      }
      Video().attr_flipflop = !Video().attr_flipflop;
      break;
    case 0x3C2: Video().misc = v; break;
    case 0x3C4: Video().seq_index = v; break;
    case 0x3C5: if (Video().seq_index < Video().seq.size()) Video().seq[Video().seq_index] = v; break;
    case 0x3C7: Video().dac_read_index = v; Video().dac_read_component = 0; break;
    case 0x3C8: Video().dac_write_index = v; Video().dac_component = 0; break;
    case 0x3C9:
      // Red, green and blue with six bits each; after the third the index moves on, so a palette
      // can be streamed without setting it again. Reading 3C9h keeps its own index and component.
      Video().dac[Video().dac_write_index * 3 + Video().dac_component] = v & 0x3F;
      if (++Video().dac_component == 3) {
        Video().dac_component = 0;
        ++Video().dac_write_index;
      }
      break;
    case 0x3CE: Video().gfx_index = v; break;
    case 0x3CF: if (Video().gfx_index < Video().gfx.size()) Video().gfx[Video().gfx_index] = v; break;
    case 0x3D4: Video().crtc_index = v; break;
    case 0x3D5: if (Video().crtc_index < Video().crtc.size()) Video().crtc[Video().crtc_index] = v; break;
    default: break;
  }
}

uint8_t In(uint16_t port) {
  switch (port) {
    case 0x3C0: return Video().attr_index;
    case 0x3C1: return (Video().attr_index & 0x1F) < Video().attr.size() ? Video().attr[Video().attr_index & 0x1F] : 0;
    case 0x3C5: return Video().seq_index < Video().seq.size() ? Video().seq[Video().seq_index] : 0xFF;
    case 0x3C9: {
      const uint8_t v = Video().dac[Video().dac_read_index * 3 + Video().dac_read_component];
      if (++Video().dac_read_component == 3) {
        Video().dac_read_component = 0;
        ++Video().dac_read_index;
      }
      return v;
    }
    case 0x3CC: return Video().misc;
    case 0x3CF: return Video().gfx_index < Video().gfx.size() ? Video().gfx[Video().gfx_index] : 0xFF;
    case 0x3D4: return Video().crtc_index;
    case 0x3D5: return Video().crtc_index < Video().crtc.size() ? Video().crtc[Video().crtc_index] : 0xFF;
    case 0x3DA: return ReadStatus();
    default: return 0xFF;
  }
}

// --- BIOS --------------------------------------------------------------

void SetCursorPos(uint8_t row, uint8_t col) {
  PokeB(0x40, 0x50, col);
  PokeB(0x40, 0x51, row);
  // The controller takes the cursor as a cell number: row 2, column 5 of 80 is 165, so 00h and
  // A5h.
  const uint16_t cell = static_cast<uint16_t>(row * PeekW(0x40, 0x4A) + col);
  Video().crtc[0x0E] = cell >> 8;
  Video().crtc[0x0F] = cell & 0xFF;
}

void PointGraphicsFont();

void SetMode(uint8_t al) {
  const uint8_t mode = al & 0x7F;
  // Bit 7 asks to keep the display memory. A mode not handled here returns before anything is
  // changed.
  const bool clear = !(al & 0x80);
  const bool graphics = mode == 0x13;
  if (mode != 0x03 && mode != 0x13 && mode != 0x02) return;  // modes this adapter is used in
  Video().mode = mode;
  std::copy(std::begin(graphics ? kCrtc13 : kCrtcText), std::end(graphics ? kCrtc13 : kCrtcText), Video().crtc.begin());
  std::copy(std::begin(graphics ? kAttr13 : kAttrText), std::end(graphics ? kAttr13 : kAttrText), Video().attr.begin());
  std::copy(std::begin(graphics ? kSeq13 : kSeqText), std::end(graphics ? kSeq13 : kSeqText), Video().seq.begin());
  std::copy(std::begin(graphics ? kGfx13 : kGfxText), std::end(graphics ? kGfx13 : kGfxText), Video().gfx.begin());
  Video().misc = graphics ? 0x63 : 0x67;
  Video().attr_flipflop = false;
  Video().vesa_mode = 0;
  Video().vesa_window = 0;
  if (graphics) {
    // A program may have pointed interrupt 43h elsewhere; setting the mode brings back the
    // built-in font.
    PointGraphicsFont();
    Load256Dac();
    if (clear) std::memset(MemAt(0xA000, 0), 0, 0x10000);
  } else {
    LoadEgaDac();
    LoadRomFont();
    if (clear) {
      for (uint32_t i = 0; i < 0x8000; i += 2) {
        *MemAt(0xB800, static_cast<uint16_t>(i)) = ' ';
        *MemAt(0xB800, static_cast<uint16_t>(i + 1)) = 0x07;
      }
    }
  }
  // Teletype and SetCursorPos take columns, last row and cursor from this area, not from the
  // registers, so it has to agree with the tables above: 80 columns and last row 24 for the text
  // modes, 40 and 24 for mode 13h.
  PokeB(0x40, 0x49, mode);
  PokeW(0x40, 0x4A, graphics ? 40 : 80);
  PokeW(0x40, 0x4C, graphics ? 0 : 4096);
  PokeW(0x40, 0x4E, 0);
  for (uint16_t i = 0; i < 16; ++i) PokeB(0x40, static_cast<uint16_t>(0x50 + i), 0);
  PokeW(0x40, 0x60, 0x0D0E);
  PokeB(0x40, 0x62, 0);
  PokeW(0x40, 0x63, 0x3D4);
  PokeB(0x40, 0x65, graphics ? 0x09 : 0x29);
  PokeB(0x40, 0x84, 24);
  PokeW(0x40, 0x85, graphics ? 8 : 16);
  PokeB(0x40, 0x87, 0x60);
  PokeB(0x40, 0x88, 0x09);
  PokeB(0x40, 0x89, 0x11);
  // Last, since it multiplies by the column count stored above and sets the controller's cursor
  // address.
  SetCursorPos(0, 0);
}

// --- VESA BIOS -----------------------------------------------------------

// In the video ROM: the OEM name and the list of VESA modes, ended by FFFFh.
constexpr uint16_t kRomSegment = 0xC000;
constexpr uint16_t kRomOemName = 0x0100;
constexpr uint16_t kRomModeList = 0x0120;
constexpr uint16_t kVesaOk = 0x004F;
constexpr uint16_t kVesaFailed = 0x014F;

// The 8x8 character set of the graphics modes: characters 0-127 at
// F000:FA6E as on every PC, the whole set in the video ROM (interrupt 43h
// points there in mode 13h), its upper half behind interrupt 1Fh.
constexpr FarPtr kFont8Low = {0xF000, 0xFA6E};
constexpr FarPtr kFont8Rom = {kRomSegment, 0x1000};
// 128 characters of 8 bytes are 400h, so this is the second half of the set at 1000h.
constexpr FarPtr kFont8High = {kRomSegment, 0x1400};

void PointGraphicsFont() { SetIntVec(0x43, kFont8Rom); }

void WriteFont8Rom() {
#ifdef ZTG_HAVE_FONTDATA
  for (uint16_t i = 0; i < 2048; ++i) {
    PokeB(kFont8Rom.seg, static_cast<uint16_t>(kFont8Rom.off + i), fontdata::kRomFont8[i]);
    if (i < 1024) PokeB(kFont8Low.seg, static_cast<uint16_t>(kFont8Low.off + i), fontdata::kRomFont8[i]);
  }
#endif
  SetIntVec(0x1F, kFont8High);
  SetIntVec(0x43, kFont8Rom);
}

// A character cell of mode 13h drawn from the graphics font: its lit
// pixels in the colour, the others 0; with bit 7 of the colour set the
// lit pixels are XOR-ed with it instead.
void DrawGraphicsChar(uint8_t ch, uint8_t colour, uint8_t row, uint8_t col) {
  if (col >= 40 || row >= 25) return;
  // Read for each character, so a font the program installs through the vector is used at once.
  const FarPtr font = GetIntVec(0x43);
  for (int y = 0; y < 8; ++y) {
    const uint8_t bits = PeekB(font.seg, static_cast<uint16_t>(font.off + ch * 8 + y));
    // Row 2, column 3 starts at 16 * 320 + 24 = 5144. The bounds test above keeps the last pixel
    // at 63999, inside the segment.
    uint8_t* line = MemAt(0xA000, static_cast<uint16_t>((row * 8 + y) * 320 + col * 8));
    for (int x = 0; x < 8; ++x) {
      const bool lit = bits & (0x80 >> x);
      if (colour & 0x80) {
        if (lit) line[x] ^= colour & 0x7F;
      } else {
        line[x] = lit ? colour : 0;
      }
    }
  }
}

void WriteVesaRom() {
  const char name[] = "ZTG virtual VGA";
  for (uint16_t i = 0; i < sizeof name; ++i) PokeB(kRomSegment, static_cast<uint16_t>(kRomOemName + i), name[i]);
  PokeW(kRomSegment, kRomModeList, kVesaMode640x480);
  PokeW(kRomSegment, kRomModeList + 2, 0xFFFF);
}

void ZeroBlock(uint16_t seg, uint16_t off, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i) PokeB(seg, static_cast<uint16_t>(off + i), 0);
}

// Controller information (VBE 1.2 layout, 256 bytes).
void VesaInfo(Regs& r) {
  // Cleared first, so the fields not set below read 0.
  ZeroBlock(r.es, r.di, 256);
  const char sig[] = "VESA";
  for (uint16_t i = 0; i < 4; ++i) PokeB(r.es, static_cast<uint16_t>(r.di + i), sig[i]);
  PokeW(r.es, r.di + 4, 0x0102);
  PokeW(r.es, r.di + 6, kRomOemName);
  PokeW(r.es, r.di + 8, kRomSegment);
  PokeW(r.es, r.di + 14, kRomModeList);
  PokeW(r.es, r.di + 16, kRomSegment);
  PokeW(r.es, r.di + 18, kVesaMemory >> 16);
  r.ax = kVesaOk;
}

// Mode information of 101h: one 64 KB window A at A000h in 64 KB granules,
// packed pixels, 640 bytes a line.
void VesaModeInfo(Regs& r) {
  if ((r.cx & 0x1FF) != kVesaMode640x480) {
    r.ax = kVesaFailed;
    return;
  }
  const auto w = [&](int at, uint16_t v) { PokeW(r.es, static_cast<uint16_t>(r.di + at), v); };
  const auto b = [&](int at, uint8_t v) { PokeB(r.es, static_cast<uint16_t>(r.di + at), v); };
  ZeroBlock(r.es, r.di, 256);
  w(0, 0x001B);  // supported, extended information, colour, graphics
  b(2, 0x07);    // window A: exists, readable, writable
  w(4, 64);      // granularity in KB
  w(6, 64);      // window size in KB
  w(8, 0xA000);
  w(16, 640);
  w(18, 640);
  w(20, 480);
  b(22, 8);
  b(23, 16);
  b(24, 1);  // planes
  b(25, 8);  // bits per pixel
  b(26, 1);  // banks
  b(27, 4);  // packed pixel
  b(29, static_cast<uint8_t>(kVesaMemory / (640 * 480) - 1));  // image pages beyond the first
  b(30, 1);
  r.ax = kVesaOk;
}

// Mode 101h: the 256-colour machinery of mode 13h with 480-line timing,
// memory read and written through window A.
void SetVesaMode(bool clear) {
  // Mode 13h with bit 7 set, so the memory at A000h is not cleared. It has to come first: it loads
  // the timing that is replaced next and sets vesa_mode to 0.
  SetMode(0x93);
  std::copy(std::begin(kCrtc480), std::end(kCrtc480), Video().crtc.begin());
  Video().misc = 0xE3;
  Video().vesa_mode = kVesaMode640x480;
  Video().vesa_window = 0;
  if (clear) std::fill(Video().vesa_memory.begin(), Video().vesa_memory.end(), 0);
}

void VesaServices(Regs& r) {
  switch (r.al()) {
    case 0x00: VesaInfo(r); break;
    case 0x01: VesaModeInfo(r); break;
    case 0x02: {
      const uint16_t mode = r.bx & 0x1FF;
      // Bit 15 asks to keep the memory; for the BIOS modes it becomes bit 7 of SetMode's argument.
      const bool clear = !(r.bx & 0x8000);
      if (mode == kVesaMode640x480) {
        SetVesaMode(clear);
      } else if (mode == 0x02 || mode == 0x03 || mode == 0x13) {
        SetMode(static_cast<uint8_t>(mode | (clear ? 0 : 0x80)));
      } else {
        r.ax = kVesaFailed;
        return;
      }
      r.ax = kVesaOk;
      break;
    }
    case 0x03:
      r.bx = Video().vesa_mode ? Video().vesa_mode : Video().mode;
      r.ax = kVesaOk;
      break;
    case 0x05:
      // Window A only; a position past the memory is refused.
      if (r.bh() == 0 && r.bl() == 0 && r.dx < kVesaMemory / 0x10000) {
        Video().vesa_window = r.dx;
        r.ax = kVesaOk;
      } else if (r.bh() == 1 && r.bl() == 0) {
        r.dx = Video().vesa_window;
        r.ax = kVesaOk;
      } else {
        r.ax = kVesaFailed;
      }
      break;
    default: r.ax = kVesaFailed; break;
  }
}

void Teletype(uint8_t ch, uint8_t attr);

void VideoServices(Regs& r) {
  const bool vga = CurrentProfile().vga;
  switch (r.ah()) {
    case 0x00: SetMode(r.al()); break;
    case 0x01:
      // CH and CL are the cursor's first and last line; the copy in the data area is what function
      // 03h gives back.
      Video().crtc[0x0A] = r.cx >> 8;
      Video().crtc[0x0B] = r.cx & 0xFF;
      PokeW(0x40, 0x60, r.cx);
      break;
    case 0x02: SetCursorPos(r.dh(), r.dl()); break;
    case 0x03:
      r.dx = static_cast<uint16_t>((PeekB(0x40, 0x51) << 8) | PeekB(0x40, 0x50));
      r.cx = PeekW(0x40, 0x60);
      break;
    case 0x09:  // character and attribute (colour) at the cursor, CX times
      if (Video().mode == 0x13) {
        for (uint16_t k = 0; k < r.cx; ++k)
          DrawGraphicsChar(r.al(), r.bl(), PeekB(0x40, 0x51), static_cast<uint8_t>(PeekB(0x40, 0x50) + k));
      }
      break;
    case 0x0E: Teletype(r.al(), Video().mode == 0x13 ? r.bl() : 0x07); break;
    case 0x0F:
      r.ax = static_cast<uint16_t>((PeekW(0x40, 0x4A) << 8) | PeekB(0x40, 0x49));
      r.bx = r.bx & 0x00FF;
      break;
    case 0x10:
      if (r.al() == 0x03) {  // blink or intensity
        // Bit 3 chooses what the top bit of a text attribute means: blinking when set, a bright
        // background when clear.
        Video().attr[0x10] = static_cast<uint8_t>((Video().attr[0x10] & ~0x08) | (r.bl() ? 0x08 : 0));
      } else if (r.al() == 0x10) {  // one DAC register
        const int i = r.bx & 0xFF;
        Video().dac[i * 3 + 0] = r.dh() & 0x3F;
        Video().dac[i * 3 + 1] = (r.cx >> 8) & 0x3F;
        Video().dac[i * 3 + 2] = r.cx & 0x3F;
      }
      break;
    case 0x11:
      if (r.al() == 0x10 || r.al() == 0x00) {  // load a user font
        const int height = r.bh() ? r.bh() : 16;
        const int block = r.bl() & 7;
        const uint32_t src = Linear(r.es, r.bp);
        for (uint32_t i = 0; i < r.cx; ++i) {
          const uint32_t ch = r.dx + i;
          if (ch > 255) break;
          for (int row = 0; row < height && row < 32; ++row) {
            // A block is 256 slots of 32 bytes, 8192 in all, while the source is packed at height
            // bytes a glyph: character 41h in block 1 starts at 8192 + 65 * 32 = 10272.
            Video().font[block * 8192 + ch * 32 + row] = *MemAt(src + i * height + row);
          }
        }
      } else if (r.al() == 0x14 || r.al() == 0x04) {
        LoadRomFont();
      } else if (r.al() == 0x30) {  // font information
        const FarPtr p = r.bh() == 0x03 ? kFont8Low : r.bh() == 0x04 ? kFont8High : r.bh() == 0x01 ? GetIntVec(0x43) : GetIntVec(0x1F);
        r.es = p.seg;
        r.bp = p.off;
        r.cx = PeekW(0x40, 0x85);
        r.dx = static_cast<uint16_t>((r.dx & 0xFF00) | PeekB(0x40, 0x84));
      }
      break;
    case 0x12:
      if (r.bl() == 0x10) {  // EGA information
        r.bx = 0x0003;
        r.cx = 0x0009;
      }
      break;
    case 0x4F:
      // Without a VESA BIOS the call returns with AX as it was.
      if (vga && CurrentProfile().vesa) VesaServices(r);
      break;
    case 0x1A:
      // Display combination code: only a VGA knows this call.
      if (vga && r.al() == 0x00) {
        // AL 1Ah tells the caller the function exists, BL 08h that the active display is a VGA
        // with colour.
        r.set_al(0x1A);
        r.bx = 0x0008;
      }
      break;
    default: break;
  }
}

// Takes the cursor from the data area, writes or obeys one character, scrolls if the cursor left
// the last row, and stores the cursor through SetCursorPos.
void Teletype(uint8_t ch, uint8_t attr) {
  uint8_t col = PeekB(0x40, 0x50), row = PeekB(0x40, 0x51);
  const uint8_t cols = static_cast<uint8_t>(PeekW(0x40, 0x4A));
  const uint8_t last_row = PeekB(0x40, 0x84);
  auto cell = [&](int r, int c) { return MemAt(0xB800, static_cast<uint16_t>((r * cols + c) * 2)); };
  const bool graphics = Video().mode == 0x13 && Video().vesa_mode == 0;
  // Just the four control codes reach the switch in graphics, so its default branch, which writes
  // a text cell, is left to the other modes.
  if (graphics && ch != '\r' && ch != '\n' && ch != 0x08 && ch != 0x07) {
    DrawGraphicsChar(ch, attr, row, col);
    if (++col >= cols) {
      col = 0;
      ++row;
    }
  } else {
    switch (ch) {
      case '\r': col = 0; break;
      case '\n': ++row; break;
      case 0x08:
        if (col > 0) --col;
        break;
      case 0x07: break;
      default:
        cell(row, col)[0] = ch;
        cell(row, col)[1] = attr;
        if (++col >= cols) {
          col = 0;
          ++row;
        }
    }
  }
  if (row > last_row && graphics) {
    // Up by one character row of 8 pixel rows; the new row is colour 0.
    uint8_t* screen = MemAt(0xA000, 0);
    // With last row 24 this moves 24 * 8 * 320 = 61440 bytes, character rows 1 to 24, and the
    // memset clears the 2560 after them.
    std::memmove(screen, screen + 8 * 320, static_cast<size_t>(last_row) * 8 * 320);
    std::memset(screen + last_row * 8 * 320, 0, 8 * 320);
    row = last_row;
  } else if (row > last_row) {
    std::memmove(cell(0, 0), cell(1, 0), static_cast<size_t>(last_row) * cols * 2);
    for (int c = 0; c < cols; ++c) {
      cell(last_row, c)[0] = ' ';
      cell(last_row, c)[1] = attr;
    }
    row = last_row;
  }
  SetCursorPos(row, col);
}

}  // namespace

const VgaState& Vga() { return Video(); }

uint16_t VgaStartAddress() { return static_cast<uint16_t>((Video().crtc[0x0C] << 8) | Video().crtc[0x0D]); }
uint8_t VgaPresetRowScan() { return Video().crtc[0x08] & 0x1F; }
uint16_t VgaCursorAddress() { return static_cast<uint16_t>((Video().crtc[0x0E] << 8) | Video().crtc[0x0F]); }
bool VgaCursorEnabled() { return !(Video().crtc[0x0A] & 0x20); }
uint8_t VgaCursorStart() { return Video().crtc[0x0A] & 0x1F; }
uint8_t VgaCursorEnd() { return Video().crtc[0x0B] & 0x1F; }
bool VgaBlinkEnabled() { return Video().attr[0x10] & 0x08; }
// Leaves the flip-flop, the clock and the polling record alone, unlike a program's read of 3DAh.
uint8_t VgaInputStatus() { return StatusAt(Now()); }

// Bit 3 of sequencer register 4 chains the planes into one linear run. Mode 13h loads 0Eh, which
// has it set; a program that writes 06h makes the four planes separate.
bool VgaUnchained() { return Video().vesa_mode == 0 && Video().mode == 0x13 && !(Video().seq[4] & 0x08); }

int VgaShownRows() {
  // Register 09h holds the lines per row less one, and its bit 7 doubles them: 4Fh gives 400 / 16
  // = 25 text rows, 41h gives 400 / 2 = 200 in mode 13h.
  const int per_row = ((Video().crtc[0x09] & 0x1F) + 1) * (Video().crtc[0x09] & 0x80 ? 2 : 1);
  return static_cast<int>(Timing().display) / per_row;
}

int VgaLineBytes() {
  // The offset register counts units whose size depends on the addressing bits: 40 * 4 = 160 bytes
  // for a text line, 40 * 8 = 320 in mode 13h.
  const int unit = Video().crtc[0x14] & 0x40 ? 8 : Video().crtc[0x17] & 0x40 ? 2 : 4;
  return Video().crtc[0x13] * unit;
}

void VideoWrite(uint16_t off, uint8_t v) {
  if (Video().vesa_mode) {
    Video().vesa_memory[(static_cast<uint32_t>(Video().vesa_window) << 16) + off] = v;
  } else if (VgaUnchained()) {
    // The map mask lets one write reach several planes: with 0Fh all four take the byte.
    const uint8_t mask = Video().seq[2];
    for (uint32_t p = 0; p < 4; ++p) {
      if (mask & (1u << p)) Video().planes[p * kPlaneSize + off] = v;
    }
  } else {
    *MemAt(0xA000, off) = v;
  }
}

uint8_t VideoRead(uint16_t off) {
  if (Video().vesa_mode) return Video().vesa_memory[(static_cast<uint32_t>(Video().vesa_window) << 16) + off];
  // A read sees one plane, chosen by its own register and not by the write mask.
  if (VgaUnchained()) return Video().planes[(Video().gfx[4] & 3u) * kPlaneSize + off];
  return *MemAt(0xA000, off);
}

void VideoFill(uint16_t off, uint8_t v, uint32_t count) {
  // Cut at the end of the window, not wrapped: at FFF0h a count of 32 fills 16 bytes.
  count = std::min<uint32_t>(count, 0x10000u - off);
  if (uint8_t* window = LinearWindow()) {
    std::memset(window + off, v, count);
    return;
  }
  const uint8_t mask = Video().seq[2];
  for (uint32_t p = 0; p < 4; ++p) {
    if (mask & (1u << p)) std::memset(&Video().planes[p * kPlaneSize + off], v, count);
  }
}

// Null when unchained, as an offset then stands for a byte in each of four planes and no single
// pointer fits. Otherwise the pointer holds only until the mode or the window changes.
uint8_t* LinearWindow() {
  if (Video().vesa_mode) return &Video().vesa_memory[static_cast<uint32_t>(Video().vesa_window) << 16];
  if (VgaUnchained()) return nullptr;
  return MemAt(0xA000, 0);
}

void Int10(Regs& r) { Intr(0x10, r); }

void BiosSetMode(uint8_t mode) {
  Regs r;
  r.ax = mode;
  Int10(r);
}

void BiosSetCursorShape(uint8_t start, uint8_t end) {
  Regs r;
  r.ax = 0x0100;
  r.cx = static_cast<uint16_t>((start << 8) | end);
  Int10(r);
}

void BiosSetCursorPos(uint8_t row, uint8_t col) {
  Regs r;
  r.ax = 0x0200;
  r.dx = static_cast<uint16_t>((row << 8) | col);
  Int10(r);
}

// Goes straight to Teletype, because function 0Eh would force attribute 07h in text modes.
void BiosTeletype(uint8_t ch, uint8_t attr) { Teletype(ch, attr); }

void PowerOnVga() {
  MapPorts(0x3C0, 0x3CF, {In, Out});
  MapPorts(0x3D4, 0x3D5, {In, Out});
  MapPorts(0x3DA, 0x3DA, {In, Out});
  SetPortShortcuts(0x3DA, 0x3DA, {SkipStatusPolls});
  SetIntVec(0x10, PlaceCode(VideoServices));
  WriteVesaRom();
  WriteFont8Rom();
  SetMode(0x03);
  // After SetMode, since the retrace line comes from the registers it loads.
  ScheduleFrame();
}

}  // namespace vpc
