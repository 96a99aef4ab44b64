// Every piece of the virtual PC's state, device by device, held by one
// Machine. PowerOn replaces the current machine with a freshly constructed
// one, so the defaults below are the power-on state of each device; what
// must happen after construction (ports mapped, vectors set, the BIOS data
// area filled, events scheduled) is each device's PowerOn step.
//
// The device code reaches the machine through CurrentMachine(). A test may
// keep several machines and switch between them with SetCurrentMachine.
// Only the virtual PC's own sources and tests include this header.
#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "io/safe_write.h"
#include "vpc/audio.h"
#include "vpc/dma.h"
#include "vpc/dos_file.h"
#include "vpc/fm_chip.h"
#include "vpc/hostlink.h"
#include "vpc/interrupts.h"
#include "vpc/machine.h"
#include "vpc/memory.h"
#include "vpc/ports.h"
#include "vpc/sound_blaster.h"
#include "vpc/vga.h"
#include "vpc/x86.h"

namespace vpc {

struct ClockState {
  using Key = std::pair<int64_t, uint64_t>;  // time, then order of scheduling
  int64_t now = 0;                            // nanoseconds since power-on
  uint64_t next_id = 1;
  std::map<Key, std::function<void()>> events;
  std::unordered_map<uint64_t, int64_t> event_time;  // id -> time of a pending event
};

struct AudioState {
  std::map<int, AudioSource> sources;
  int next_id = 1;
  std::map<std::string, float> levels;  // by source name: the mixer chip's gains
};

// One spare 64 KB past the top so that a segment:offset near FFFF:FFFF
// handed to a copy stays inside the array (the 8086 wraps; we clamp).
inline constexpr uint32_t kMemorySlack = 0x10000;

struct MemoryState {
  std::unique_ptr<uint8_t[]> bytes{new uint8_t[kMemorySize + kMemorySlack]()};
  std::map<uint32_t, uint32_t> blocks;  // DOS blocks: segment -> paragraphs, allocated
};

struct PortState {
  std::vector<PortHandler> handlers = std::vector<PortHandler>(1);  // 0: nothing connected
  std::vector<uint16_t> map = std::vector<uint16_t>(0x10000, 0);   // port -> handler
  std::unordered_map<uint16_t, PortShortcuts> shortcuts;            // by port
  std::vector<PortAccess>* trace = nullptr;
  uint64_t accesses = 0;
};

// One 8259A interrupt controller. The two act as one 16-line unit: lines
// 0-7 on the master (ports 20h/21h), 8-15 on the slave (A0h/A1h), cascaded
// on master line 2.
struct Pic {
  uint8_t irr = 0, isr = 0, imr = 0;
  uint8_t vector_base = 0;
};

struct InterruptState {
  std::vector<NativeCode> code;  // placed procedures, 16 bytes apart in F800h
  std::unordered_map<NativeCode, uint16_t> code_index;
  bool enabled = true;  // the processor's interrupt flag
  // The master on vectors 08h-0Fh, the slave on 70h-77h.
  Pic pic[2] = {{0, 0, 0, 0x08}, {0, 0, 0, 0x70}};
};

struct PitState {
  uint32_t divisor = 65536;
  int64_t base = 0;  // time the current count started
  uint64_t period_index = 0;
  uint64_t event = 0;
  uint64_t interrupts = 0;
  // Command and data byte order of channel 0.
  uint8_t access = 3;  // 1 low only, 2 high only, 3 low then high
  bool expect_high = false;
  uint16_t pending = 0;
  bool latched = false;
  uint16_t latch = 0;
  bool read_high = false;
};

struct KeyboardState {
  // Keyboard and controller.
  std::deque<uint8_t> bytes;  // waiting to cross the serial line
  bool pumping = false;
  uint8_t port60 = 0;
  bool output_full = false;
  std::set<uint16_t> held;
  uint16_t repeat_key = 0;
  uint64_t repeat_event = 0;
  // BIOS handler.
  bool e0 = false;
  int e1_left = 0;
  // DOS console input: the scan code owed after a 0 was read.
  int owed_scan = -1;
};

struct MouseEvent {
  int dx = 0, dy = 0;  // mickeys
  bool absolute = false;
  int x = 0, y = 0;    // driver position for an absolute move
  int button = -1;     // -1: no button change
  bool down = false;
};

struct MouseDriver {
  int x = 320, y = 100;  // driver position (unsnapped)
  int frac_y = 0;        // half-units left over from vertical mickeys
  int16_t mickey_x = 0, mickey_y = 0;  // motion counters
  int16_t read_x = 0, read_y = 0;      // counters at the last function 0Bh
  int buttons = 0;                     // bit 0 left, 1 right, 2 middle
  int show = -1;                       // pointer shown when 0
  uint16_t press_count[3] = {}, release_count[3] = {};
  int press_x[3] = {}, press_y[3] = {}, release_x[3] = {}, release_y[3] = {};
  uint16_t mask = 0;
  FarPtr handler{};
  int min_x = 0, max_x = 639, min_y = 0, max_y = 199;
};

struct MouseState {
  MouseDriver driver;
  std::deque<MouseEvent> events;  // posted, not yet taken by the interrupt
};

struct XmsState {
  uint32_t capacity_kb = 0;
  std::map<uint16_t, std::vector<uint8_t>> blocks;  // handle -> bytes
};

struct AdlibState {
  std::unique_ptr<FmChip> chip;  // null: no card
};

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using HostFile = std::unique_ptr<std::FILE, FileCloser>;

struct DosOpenFile {
  DosHostFile file;  // not open for the program file
  bool program = false;
  bool writable = false;
  bool readable = false;
  uint32_t pos = 0;
  bool printer = false;  // the device LPT1
  uint16_t device_info = 0;
};

struct DosState {
  std::map<int, DosOpenFile> files;  // by handle
  std::string line;                  // console line not yet handed to the host
};

struct ProgramFileState {
  HostFile file;
  uint32_t size = 0;
  std::string overlay_path;
  std::map<uint32_t, std::vector<uint8_t>> patches;  // start -> bytes, disjoint
};

// The processor that runs DOS programs (vpc/cpu.cpp).
struct CpuState {
  X86Regs regs;
  int depth = 0;          // runs in progress: 1 for the program, more for nested calls
  bool stop = false;      // the run ends before the next instruction
  int stop_kind = 0;      // a CpuStop
  std::string stop_reason;
  uint64_t instructions = 0;
  int64_t pending_ns = 0;  // instruction time not yet given to the clock
  int64_t next_event = 0;  // the clock's next event when time was last given
  uint32_t trap = 0;       // linear address that ends a nested call
  bool fast_step = true;   // quiet stretches run in one go (false: the work between instructions before each)
  std::exception_ptr failure;  // thrown by native code under the processor
};

// A DOS program run from the magazine (vpc/dos_process.cpp).
struct DosProcessState {
  uint16_t psp = 0;          // the running program's PSP, 0 when none
  uint8_t return_code = 0;   // of the last program, for function 4Dh
  uint8_t termination = 0;   // how it ended: 0 normal
  uint16_t dta_seg = 0, dta_off = 0x80;
  std::set<int> files;                 // handles the program opened
  std::set<uint16_t> blocks;           // memory it holds, by segment
};

// The host side of LPT1 (vpc/printer.cpp).
struct PrinterState {
  io::AtomicFile file;  // the printer file, with what this session printed
  std::string job;      // bytes of the CUPS job in progress
  std::string queue;    // its queue; empty: the default
  uint64_t idle_event = 0;
  uint16_t console_info = 0x80C0 | 0x20;  // handle 4 (PRN), raw
  ~PrinterState();
  PrinterState() = default;
  PrinterState& operator=(PrinterState&& o) noexcept;
};

struct Machine {
  Profile profile;
  HostLink* link = nullptr;  // the front-end, or none
  ClockState clock;
  AudioState audio;
  MemoryState memory;
  PortState ports;
  InterruptState interrupts;
  PitState pit;
  KeyboardState keyboard;
  VgaState vga;
  MouseState mouse;
  XmsState xms;
  AdlibState adlib;
  DmaController dma;
  SoundBlaster sound_blaster;  // its `present` false: no card
  DosState dos;
  ProgramFileState program_file;
  CpuState cpu;
  DosProcessState dos_process;
  PrinterState printer;
};

namespace internal {
extern Machine* current_machine;
}  // namespace internal

// The machine the free functions act on.
inline Machine& CurrentMachine() { return *internal::current_machine; }
// Makes m the current machine (nullptr: the process's own) and returns the
// one it replaces. PowerOn then builds m afresh.
Machine* SetCurrentMachine(Machine* m);

}  // namespace vpc
