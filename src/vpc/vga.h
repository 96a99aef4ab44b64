// The VGA: CRT controller, attribute controller, sequencer, graphics
// controller, DAC, input status with its retrace timing, the character
// generator, and the video BIOS services of interrupt 10h.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "vpc/interrupts.h"

namespace vpc {

// 400-line timing: 449 lines of 31.778 us (31.47 kHz), 70.08 frames a
// second; display enabled for the first 80% of each of the first 400 lines;
// vertical retrace on lines 412 and 413.
inline constexpr int64_t kLineNs = 31778;
inline constexpr int64_t kLineDisplayNs = 25422;
inline constexpr int kLinesPerFrame = 449;
inline constexpr int kDisplayLines = 400;
inline constexpr int kRetraceLine = 412;
inline constexpr int kRetraceLines = 2;
inline constexpr int64_t kFrameNs = kLineNs * kLinesPerFrame;
// The frame timing of other modes follows from the CRT controller's
// vertical registers (the 480-line modes: 60 frames a second).

// Video memory of the adapter's own: four planes of 64 KB for the
// unchained 256-colour mode, and the linear memory of the VESA modes.
inline constexpr uint32_t kPlaneSize = 0x10000;
inline constexpr uint32_t kVesaMemory = 8 * 0x10000;  // 512 KB, eight 64 KB banks
inline constexpr uint16_t kVesaMode640x480 = 0x101;

struct VgaState {
  uint8_t mode = 3;                     // BIOS mode last set
  std::array<uint8_t, 0x19> crtc{};     // CRT controller registers
  std::array<uint8_t, 0x15> attr{};     // attribute controller registers
  std::array<uint8_t, 5> seq{};         // sequencer registers
  std::array<uint8_t, 9> gfx{};         // graphics controller registers
  uint8_t misc = 0x67;                  // miscellaneous output
  std::array<uint8_t, 768> dac{};       // 256 x (r, g, b), six bits each
  std::array<uint8_t, 8 * 8192> font{}; // character generator: 8 blocks of 256 x 32 bytes
  uint64_t frames = 0;                  // vertical retraces since power-on
  // Registers' index latches and the DAC's read/write state.
  uint8_t crtc_index = 0, attr_index = 0, seq_index = 0, gfx_index = 0;
  bool attr_flipflop = false;
  uint8_t dac_write_index = 0, dac_read_index = 0, dac_component = 0, dac_read_component = 0;
  // With chain-4 on (mode 13h) the window at A000h is conventional memory;
  // with it off a write goes to the planes the map mask enables. The two
  // are kept apart: switching chain-4 does not carry pixels across.
  std::vector<uint8_t> planes = std::vector<uint8_t>(4 * kPlaneSize);  // plane p at p * kPlaneSize
  // A VESA mode (0 in the VGA's own modes), its memory and window A's
  // position in 64 KB granules.
  uint16_t vesa_mode = 0;
  uint16_t vesa_window = 0;
  std::vector<uint8_t> vesa_memory = std::vector<uint8_t>(kVesaMemory);
  // Polling detection of the input status register, and the retrace event.
  uint64_t last_status_access = ~0ull;
  uint8_t last_status = 0;
  uint64_t frame_event = 0;
  // The status changes of one frame under each vertical timing met (total,
  // display end, retrace start and length), built on first use: offsets
  // from the frame's start and the value read from each on.
  struct StatusChanges {
    std::vector<int64_t> at;
    std::vector<uint8_t> value;
    bool usable = false;  // every change more than a port access after the last
  };
  std::map<std::array<int64_t, 4>, StatusChanges> status_changes;
};

const VgaState& Vga();

// Start address (in character cells), preset row scan, cursor cell and
// cursor shape as the CRT controller holds them.
uint16_t VgaStartAddress();
uint8_t VgaPresetRowScan();
uint16_t VgaCursorAddress();
bool VgaCursorEnabled();
uint8_t VgaCursorStart();
uint8_t VgaCursorEnd();
bool VgaBlinkEnabled();

// The shown mode's geometry: unchained 256 colours (chain-4 off in mode
// 13h), and the rows and bytes per line the CRT controller gives it.
bool VgaUnchained();
int VgaShownRows();        // pixel rows: display lines / scan lines per row
int VgaLineBytes();        // bytes per line of a plane (offset register)

// The graphics window at A000h as the processor sees it: conventional
// memory in mode 13h, the planes the map mask enables when unchained
// (reads from the plane the read map selects), the memory under window A
// in a VESA mode.
void VideoWrite(uint16_t off, uint8_t v);
uint8_t VideoRead(uint16_t off);
void VideoFill(uint16_t off, uint8_t v, uint32_t count);
// The 64 KB behind A000h when it is linear (mode 13h, or window A of a
// VESA mode); null when unchained. Valid until the next mode or window set.
uint8_t* LinearWindow();

// Input status register 1 (3DAh) at the current time.
uint8_t VgaInputStatus();

// Interrupt 10h.
void Int10(Regs& r);
// Thin wrappers for the services the magazine uses.
void BiosSetMode(uint8_t mode);
void BiosSetCursorShape(uint8_t start, uint8_t end);
void BiosSetCursorPos(uint8_t row, uint8_t col);
// The teletype output the DOS console uses, in a given attribute.
void BiosTeletype(uint8_t ch, uint8_t attr);

// Power-on, on fresh state: ports, the video BIOS, mode 3, the first retrace.
void PowerOnVga();

}  // namespace vpc
