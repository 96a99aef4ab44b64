// Power-on builds the machine afresh: nothing a run changed survives into
// the next one, and machines kept side by side do not share state.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/machine_fixture.h"
#include "vpc/adlib.h"
#include "vpc/audio.h"
#include "vpc/clock.h"
#include "vpc/dos.h"
#include "vpc/interrupts.h"
#include "vpc/keyboard.h"
#include "vpc/machine.h"
#include "vpc/machine_state.h"
#include "vpc/memory.h"
#include "vpc/mouse.h"
#include "vpc/pit.h"
#include "vpc/ports.h"
#include "vpc/program_file.h"
#include "vpc/vga.h"
#include "vpc/xms.h"

namespace {

using testing_support::TestProfile;

// What a program could observe of the machine, without running anything.
struct Snapshot {
  int64_t now = 0;
  int64_t next_event = 0;
  uint32_t pit_divisor = 0;
  uint64_t pit_interrupts = 0;
  uint64_t port_accesses = 0;
  bool interrupts_enabled = false;
  bool keyboard_idle = false;
  uint16_t dos_largest_free = 0;
  bool mouse_shown = false;
  int mouse_x = 0, mouse_y = 0;
  std::vector<std::string> audio_sources;
  bool has_fm = false;
  uint8_t fm_status = 0;  // the FM chip's timer flags
  std::string overlay_path;
  std::vector<uint8_t> memory;
  std::vector<uint8_t> vga;  // every register, the DAC and the font
  uint16_t next_code_offset = 0;  // where the next placed procedure goes
  uint16_t xms_free_kb = 0;
  int first_free_handle = 0;

  bool operator==(const Snapshot&) const = default;
};

void Probe(vpc::Regs&) {}

template <typename T>
void Append(std::vector<uint8_t>& out, const T& v) {
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  out.insert(out.end(), p, p + sizeof v);
}

uint16_t XmsFreeKb() {
  vpc::Regs q;
  q.ax = 0x4310;
  vpc::Int2F(q);
  vpc::Regs r;
  r.ax = 0x0800;
  vpc::CallFar({q.es, q.bx}, r);
  return r.dx;
}

// Takes the snapshot; the last steps (placing a procedure, opening a file)
// change the machine, so take it once per power-on.
Snapshot Take() {
  Snapshot s;
  s.now = vpc::Now();
  s.next_event = vpc::NextEventTime();
  s.pit_divisor = vpc::PitDivisor();
  s.pit_interrupts = vpc::PitInterrupts();
  s.port_accesses = vpc::PortAccessCount();
  s.interrupts_enabled = vpc::InterruptsEnabled();
  s.keyboard_idle = vpc::KeyboardIdle();
  s.dos_largest_free = vpc::DosLargestFree();
  s.mouse_shown = vpc::MousePointerShown();
  s.mouse_x = vpc::MouseX();
  s.mouse_y = vpc::MouseY();
  for (const auto& [id, source] : vpc::AudioSources()) s.audio_sources.push_back(source.name);
  s.has_fm = vpc::AdlibChip() != nullptr;
  if (s.has_fm) s.fm_status = vpc::AdlibChip()->ReadStatus(vpc::Now());
  s.overlay_path = vpc::ProgramOverlayPath();
  s.memory.assign(vpc::Memory(), vpc::Memory() + vpc::kMemorySize);
  const vpc::VgaState& v = vpc::Vga();
  Append(s.vga, v.mode);
  Append(s.vga, v.crtc);
  Append(s.vga, v.attr);
  Append(s.vga, v.seq);
  Append(s.vga, v.gfx);
  Append(s.vga, v.misc);
  Append(s.vga, v.dac);
  Append(s.vga, v.font);
  Append(s.vga, v.frames);
  for (uint8_t b : {v.crtc_index, v.attr_index, v.seq_index, v.gfx_index, v.dac_write_index, v.dac_read_index,
                    v.dac_component, v.dac_read_component}) {
    s.vga.push_back(b);
  }
  s.vga.push_back(v.attr_flipflop);
  s.xms_free_kb = XmsFreeKb();
  s.next_code_offset = vpc::PlaceCode(Probe).off;
  const vpc::DosResult f = vpc::DosCreate("PROBE.TMP");
  s.first_free_handle = f.value;
  vpc::DosClose(f.value);
  vpc::DosDelete("PROBE.TMP");
  return s;
}

void HookedTimer(vpc::Regs&) {}

// Changes as much of the machine as a program reaches.
void Disturb() {
  vpc::outp(0x43, 0x36);  // channel 0, low then high byte
  vpc::outp(0x40, 0x34);
  vpc::outp(0x40, 0x12);
  vpc::outp(0x43, 0x30);  // and leave a low byte pending
  vpc::outp(0x40, 0x99);
  vpc::SetIntVec(0x1C, vpc::PlaceCode(HookedTimer));
  vpc::KeyDown(0x1E);  // A, held: the typematic repeat is scheduled
  vpc::Advance(20 * vpc::kNsPerMs);
  vpc::KeyDown(0x2A);  // left Shift stays down
  vpc::TypeCharacter('x');
  vpc::Advance(20 * vpc::kNsPerMs);
  ASSERT_NE(vpc::DosAlloc(0x400), 0);
  vpc::Regs q;
  q.ax = 0x4310;
  vpc::Int2F(q);
  vpc::Regs r;
  r.ax = 0x0900;
  r.dx = 512;
  vpc::CallFar({q.es, q.bx}, r);
  ASSERT_EQ(r.ax, 1);
  vpc::outp(0x3D4, 0x0C);  // start address
  vpc::outp(0x3D5, 0x07);
  vpc::outp(0x3C8, 0x10);  // DAC entry 10h
  vpc::outp(0x3C9, 0x3F);
  vpc::outp(0x3C0, 0x05);  // attribute index, flip-flop left on data
  vpc::BiosSetMode(0x13);
  vpc::Regs m;
  m.ax = 0x0001;  // show the pointer
  vpc::Int33(m);
  vpc::MouseMotion(40, 16);
  vpc::MouseButton(0, true);
  const vpc::DosResult f = vpc::DosCreate("KEEP.TMP");  // left open
  ASSERT_TRUE(f.ok());
  vpc::DosOpen(vpc::ProgramPath(), vpc::OpenMode::kRead);  // the program file too
  vpc::outp(0x388, 0x02);  // FM timer 1: preset FFh, started
  vpc::outp(0x389, 0xFF);
  vpc::outp(0x388, 0x04);
  vpc::outp(0x389, 0x01);
  vpc::AddAudioSource({"extra", 8000, 1, [](int16_t*, size_t, int64_t) { return size_t{0}; }});
  std::vector<vpc::PortAccess> trace;
  vpc::SetPortTrace(&trace);
  vpc::Advance(vpc::kNsPerSecond / 2);
  vpc::SetPortTrace(nullptr);
  vpc::Cli();
}

TEST(PowerOn, TwiceInOneProcessStartsFromTheSameState) {
  const vpc::Profile profile = TestProfile();
  vpc::PowerOn(profile);
  const Snapshot first = Take();
  vpc::PowerOn(profile);
  Disturb();
  ASSERT_NE(vpc::PitDivisor(), 65536u);
  ASSERT_FALSE(vpc::InterruptsEnabled());
  vpc::PowerOn(profile);
  const Snapshot second = Take();
  // Field by field first, so that a failure names what survived.
  EXPECT_EQ(second.now, first.now);
  EXPECT_EQ(second.next_event, first.next_event);
  EXPECT_EQ(second.pit_divisor, first.pit_divisor);
  EXPECT_EQ(second.pit_interrupts, first.pit_interrupts);
  EXPECT_EQ(second.port_accesses, first.port_accesses);
  EXPECT_EQ(second.interrupts_enabled, first.interrupts_enabled);
  EXPECT_EQ(second.keyboard_idle, first.keyboard_idle);
  EXPECT_EQ(second.dos_largest_free, first.dos_largest_free);
  EXPECT_EQ(second.mouse_shown, first.mouse_shown);
  EXPECT_EQ(second.mouse_x, first.mouse_x);
  EXPECT_EQ(second.mouse_y, first.mouse_y);
  EXPECT_EQ(second.audio_sources, first.audio_sources);
  EXPECT_EQ(second.has_fm, first.has_fm);
  EXPECT_EQ(second.fm_status, first.fm_status);
  EXPECT_EQ(second.overlay_path, first.overlay_path);
  EXPECT_TRUE(second.memory == first.memory) << "memory, the vector table or the BIOS data area differ";
  EXPECT_TRUE(second.vga == first.vga) << "the VGA's registers differ";
  EXPECT_EQ(second.xms_free_kb, first.xms_free_kb);
  EXPECT_EQ(second.next_code_offset, first.next_code_offset);
  EXPECT_EQ(second.first_free_handle, first.first_free_handle);
  EXPECT_TRUE(second == first);
}

// After the power-on the devices behave as on a first one: the timer
// reprograms from the start, keys arrive once.
TEST(PowerOn, SecondRunBehavesAsTheFirst) {
  const vpc::Profile profile = TestProfile();
  auto run = [] {
    vpc::outp(0x43, 0x36);
    vpc::outp(0x40, 0x00);
    vpc::outp(0x40, 0x10);  // 4096: about 291 Hz
    vpc::KeyDown(0x1E);
    vpc::KeyUp(0x1E);
    vpc::Advance(vpc::kNsPerSecond);
    std::vector<uint16_t> keys;
    while (vpc::BiosKeyAvailable()) keys.push_back(vpc::BiosReadKey());
    return std::make_pair(vpc::PitInterrupts(), keys);
  };
  vpc::PowerOn(profile);
  const auto first = run();
  vpc::PowerOn(profile);
  const auto second = run();
  EXPECT_EQ(vpc::PitDivisor(), 4096u);
  EXPECT_EQ(second, first);
  EXPECT_EQ(first.second, std::vector<uint16_t>{0x1E61});
}

// Makes a machine current for a scope, then the process's own again.
class CurrentFor {
 public:
  explicit CurrentFor(vpc::Machine* m) : previous_(vpc::SetCurrentMachine(m)) {}
  ~CurrentFor() { vpc::SetCurrentMachine(previous_); }
  vpc::Machine* previous() const { return previous_; }

 private:
  vpc::Machine* previous_;
};

// Two machines, each current in turn: what one does the other does not see.
TEST(PowerOn, MachinesSideBySideKeepTheirOwnState) {
  const vpc::Profile profile = TestProfile();
  auto a = std::make_unique<vpc::Machine>();
  auto b = std::make_unique<vpc::Machine>();
  const CurrentFor scope(a.get());
  vpc::Machine* const own = scope.previous();
  vpc::PowerOn(profile);
  vpc::outp(0x43, 0x36);
  vpc::outp(0x40, 0xE8);
  vpc::outp(0x40, 0x03);  // 1000
  vpc::TypeCharacter('a');
  vpc::PokeB(0x1000, 0, 0xA5);

  vpc::SetCurrentMachine(b.get());
  vpc::PowerOn(profile);
  EXPECT_EQ(vpc::PitDivisor(), 65536u);
  EXPECT_FALSE(vpc::BiosKeyAvailable());
  EXPECT_EQ(vpc::PeekB(0x1000, 0), 0);
  vpc::Advance(vpc::kNsPerSecond);
  const uint64_t b_ticks = vpc::PitInterrupts();

  vpc::SetCurrentMachine(a.get());
  EXPECT_EQ(vpc::PitDivisor(), 1000u);
  EXPECT_LT(vpc::Now(), vpc::kNsPerSecond) << "the other machine's time ran on this one";
  EXPECT_EQ(vpc::PeekB(0x1000, 0), 0xA5);
  ASSERT_TRUE(vpc::BiosKeyAvailable());
  EXPECT_EQ(vpc::BiosReadKey() & 0xFF, 'a');
  vpc::Advance(vpc::kNsPerSecond / 10);
  EXPECT_GT(vpc::PitInterrupts(), 100u);  // 1193 Hz for a tenth of a second

  vpc::SetCurrentMachine(b.get());
  EXPECT_EQ(vpc::PitInterrupts(), b_ticks);
  EXPECT_EQ(vpc::SetCurrentMachine(nullptr), b.get());
  EXPECT_EQ(&vpc::CurrentMachine(), own) << "nullptr gives the process's own machine";
}

}  // namespace
