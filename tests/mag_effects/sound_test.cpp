// The Sound Blaster driver with its eight-voice mixer, and the sound front
// end: start-up messages, the effects bank, volumes and effects.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "mag/shell/archive.h"
#include "mag/shell/cmdline.h"
#include "mag/shell/exitpath.h"
#include "mag/shell/issue.h"
#include "mag/shell/run.h"
#include "mag/sound/bank_layout.h"
#include "mag/sound/blaster.h"
#include "mag/sound/effects.h"
#include "mag/sound/xms.h"
#include "mag/mag_fixture.h"
#include "sound_issue.h"
#include "vpc/clock.h"
#include "vpc/interrupts.h"
#include "vpc/memory.h"
#include "vpc/ports.h"
#include "vpc/xms.h"

namespace {

using testing_support::MagTest;
using testing_support::ScratchDir;
using testing_support::TestProfile;
using sound_test::kLengths;

// What the exit path held as its message when the program ended. The exit routine that Start
// registers copies it here, and Start clears it, so a test reads the message of its own latest
// run.
std::string g_message;
void CaptureMessage() { g_message = mag::Run().exit_path.message; }

// Ten effects with the lengths of kLengths. Sample i of effect n is n * 16 + i * 3 cut to a byte:
// effect 2, sample 5 is 32 + 15 = 47. Since the effects start on different values, data loaded
// from the wrong offset shows up in a comparison.
std::vector<std::vector<uint8_t>> Effects() {
  std::vector<std::vector<uint8_t>> fx;
  for (int n = 0; n < 10; ++n) {
    std::vector<uint8_t> s(kLengths[n]);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(n * 16 + i * 3);
    fx.push_back(s);
  }
  return fx;
}

std::vector<uint8_t> GoodBank() { return mag::EncodeEffectsBank(Effects(), mag::BankLengthMask); }

// The bank with entry 0's length replaced.
std::vector<uint8_t> BankWithFirstLength(int32_t length) {
  // An entry's stored length is four bytes, low byte first, and entry 0's are the bank's first
  // four. The samples and the other lengths stay as they were, so the bank is good but for this
  // one number.
  std::vector<uint8_t> bank = GoodBank();
  const uint32_t s = mag::EncodeBankLength(length, 0, mag::BankLengthMask);
  for (int i = 0; i < 4; ++i) bank[i] = static_cast<uint8_t>(s >> (8 * i));
  return bank;
}

class SoundTest : public MagTest {
 protected:
  // The program file has two names: the host path that Start writes to, and the DOS path under
  // which the emulated machine knows it. Both must mean the same file in the scratch directory.
  static vpc::Profile SoundProfile() {
    vpc::Profile p = TestProfile();
    p.program_file = ScratchDir() + "/SND.EXE";
    p.program_name = "C:\\SND.EXE";
    return p;
  }
  // Powers on with the program file holding the archive with this bank,
  // and runs the sound layer's one-time initialisation.
  void Start(const vpc::Profile& p, const std::vector<uint8_t>& bank = GoodBank()) {
    // A hundred filler bytes stand for the program itself, and the archive follows them. The bank
    // is therefore at 16 in the archive but at 116 in the file.
    std::vector<uint8_t> file(100, 0x90);
    std::vector<uint8_t> archive(sound_test::kArchiveLength, 0);
    std::copy(bank.begin(), bank.end(), archive.begin() + sound_test::kBankAt);
    file.insert(file.end(), archive.begin(), archive.end());
    // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
    // before OpenProgramFile looks for it.
    std::ofstream(p.program_file, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                          static_cast<std::streamsize>(file.size()));
    PowerOnWith(p);
    // Switches, the captured message and the sound layer are put back to their starting state
    // here. A test that wants a switch or an option set must do so after Start.
    mag::Run().Switches = {};
    g_message.clear();
    mag::SoundLayerInit();
    mag::AddExitRoutine(CaptureMessage);
    ASSERT_TRUE(mag::OpenProgramFile());
  }
  // A card brought up by hand, with mixing running; its IRQ masked so that
  // the test drives the interrupt itself.
  void StartMixingByHand(uint16_t version = 0x0405) {
    vpc::Profile p = SoundProfile();
    p.dsp_version = version;
    Start(p);
    ASSERT_TRUE(mag::InitSoundBlaster(0x220, 5, 1));
    mag::InitMixing();
    // Bit 5 of port 21h is IRQ 5. It has to be masked after InitSoundBlaster, which unmasks the
    // line; otherwise the card's own interrupts could move the mixer on between two calls of
    // Interrupt.
    vpc::outp(0x21, vpc::inp(0x21) | 0x20);
    mag::XmsAttach();
  }
  // A sound of the given samples in a block of its own.
  static mag::SoundRecord Sound(const std::vector<int8_t>& samples) {
    mag::XmsAttach();
    mag::SoundRecord r;
    // The size is in KB, rounded up and with one more to spare: 300 samples ask for 1 + 1 = 2 KB,
    // 3,000 for 3 + 1 = 4.
    r.handle = mag::XmsAllocate(static_cast<uint16_t>((samples.size() + 1023) / 1024 + 1));
    r.length = static_cast<uint32_t>(samples.size());
    uint8_t* data = vpc::XmsBlockData(r.handle);
    if (!data) {
      ADD_FAILURE() << "no block";
      return r;
    }
    // The samples are written straight into the block's memory, so these tests depend neither on
    // the bank nor on LoadSound. They are signed: -1 is stored as FFh.
    for (size_t i = 0; i < samples.size(); ++i) data[i] = static_cast<uint8_t>(samples[i]);
    return r;
  }
  // Calls the handler directly, as if the card had just finished a block. The registers are a
  // scratch set that nobody reads afterwards.
  static void Interrupt() {
    vpc::Regs r;
    mag::SoundInterrupt(r);
  }
  // The half the last interrupt wrote.
  static const uint8_t* LastMix() {
    // currentHalf has already moved on when the handler returns, so 1 means that the second half,
    // at 128, was the one just filled.
    const mag::BlasterState& d = mag::Run().blaster;
    return vpc::MemAt(d.bufferLinear + (d.currentHalf == 1 ? 128u : 0u));
  }
};

// The port is read as hexadecimal, the IRQ and the DMA channel as decimal: A220 gives 544, I10
// gives 10. Order and letter case don't matter, and fields such as H and T are passed over. For a
// refused value just the result is checked, not what the settings then hold.
TEST_F(SoundTest, ParseBlaster) {
  struct Case {
    const char* value;
    bool ok;
    uint16_t port = 0;
    uint8_t irq = 0, dma = 0;
  } cases[] = {
      {"A220 I5 D1 H5 T6", true, 544, 5, 1},
      {"a240 i7 d3 t4", true, 0x240, 7, 3},
      {"T6 D0 I10 A280", true, 0x280, 10, 0},
      {"A220 I2 D1", true, 0x220, 2, 1},
      {"A220 I5", false},          // no D
      {"", false},
      {"junk", false},
      {"A22G I5 D1", false},       // not hexadecimal
      {"A220 I5x D1", false},      // not decimal
      {"A220 I D1", false},        // nothing after the letter
      {"A220 I16 D1", false},      // no such IRQ
      {"A220 I5 D4", false},       // no such 8-bit channel
  };
  for (const Case& c : cases) {
    mag::BlasterSettings s;
    EXPECT_EQ(mag::ParseBlasterValue(c.value, s), c.ok) << c.value;
    if (!c.ok) continue;
    EXPECT_EQ(s.port, c.port) << c.value;
    EXPECT_EQ(s.irq, c.irq) << c.value;
    EXPECT_EQ(s.dma, c.dma) << c.value;
  }
  vpc::Profile p = SoundProfile();
  // A missing variable is a different case from the empty value in the table, and goes through
  // ParseBlaster, which looks in the environment itself.
  p.environment.erase("BLASTER");
  PowerOnWith(p);
  mag::BlasterSettings s;
  EXPECT_FALSE(mag::ParseBlaster(s)) << "missing";
}

// IRQ 0 to 7 have their vectors from 08h and their mask bits in port 21h; IRQ 8 to 15 from 70h,
// with port A1h. So IRQ 5 is vector 0Dh, bit 20h, and IRQ 10 is 70h + 2 = 72h with bit 2, 04h, on
// the second controller.
TEST_F(SoundTest, InterruptVectorMaskAndEndOfInterruptByIrq) {
  struct Case {
    uint8_t irq, vector;
    uint16_t mask_port;
    uint8_t mask;
  } cases[] = {{2, 0x0A, 0x21, 0x04}, {5, 0x0D, 0x21, 0x20}, {7, 0x0F, 0x21, 0x80}, {10, 0x72, 0xA1, 0x04}};
  for (const Case& c : cases) {
    vpc::Profile p = SoundProfile();
    p.sb_irq = c.irq;
    Start(p);
    // Taken after Start, which powers the machine on anew, and before the driver hooks the vector,
    // so it is the value that shutdown has to put back.
    const vpc::FarPtr before = vpc::GetIntVec(c.vector);
    // With all eight lines masked first, a driver that clears more than its own bit is found out
    // by the comparison below.
    vpc::outp(c.mask_port, 0xFF);
    ASSERT_TRUE(mag::InitSoundBlaster(0x220, c.irq, 1)) << int(c.irq);
    const mag::BlasterState& d = mag::Run().blaster;
    EXPECT_EQ(d.vector, c.vector);
    EXPECT_EQ(d.picMaskPort, c.mask_port);
    EXPECT_EQ(d.irqMask, c.mask);
    EXPECT_EQ(vpc::GetIntVec(c.vector), vpc::PlaceCode(mag::SoundInterrupt));
    EXPECT_EQ(vpc::inp(c.mask_port), 0xFF & ~c.mask) << "only its own line unmasked";
    // The card's interrupts arrive and each ends with the acknowledge and
    // an end-of-interrupt to the slave, then the master.
    std::vector<vpc::PortAccess> trace;
    vpc::SetPortTrace(&trace);
    mag::InitMixing();
    vpc::Advance(50 * vpc::kNsPerMs);
    vpc::SetPortTrace(nullptr);
    std::vector<size_t> acks;
    for (size_t i = 0; i < trace.size(); ++i) {
      // A read of 22Eh acknowledges the card's interrupt. Tracing starts after InitSoundBlaster,
      // so the port accesses of the card's detection are not among those counted.
      if (!trace[i].write && trace[i].port == 0x22E) acks.push_back(i);
    }
    EXPECT_GE(acks.size(), 4u) << "IRQ " << int(c.irq) << ": 50 ms is four blocks";
    for (size_t i : acks) {
      ASSERT_LT(i + 2, trace.size());
      // The expected entry borrows the time from the trace, so port, value and direction decide.
      // Both controllers get their 20h whatever the IRQ, also for those below 8.
      EXPECT_EQ(trace[i + 1], (vpc::PortAccess{trace[i + 1].time_ns, 0xA0, 0x20, true}));
      EXPECT_EQ(trace[i + 2], (vpc::PortAccess{trace[i + 2].time_ns, 0x20, 0x20, true}));
    }
    mag::DoneMixing();
    mag::ShutdownSoundBlaster();
    EXPECT_EQ(vpc::GetIntVec(c.vector), before) << "vector restored";
    EXPECT_EQ(vpc::inp(c.mask_port) & c.mask, c.mask) << "and the line left masked";
  }
}

// Version 2.00 runs single-cycle transfers, restarted for each half of the buffer; from 2.01 on
// one auto-initialising transfer goes round the whole of it. The counts are one less than the
// bytes: 127 for a half of 128, 255 for the buffer of 256. The block length sent to the DSP is 7Fh
// in both modes, since an interrupt is due after each half.
TEST_F(SoundTest, TransferModeFollowsTheDspVersion) {
  struct Case {
    uint16_t version;
    bool auto_init;
    uint8_t mode;
    uint16_t count_reg;
    std::vector<uint8_t> dsp;
  } cases[] = {
      {0x0200, false, 0x49, 127, {0xD1, 0x40, 166, 0x14, 0x7F, 0x00}},
      {0x0201, true, 0x59, 255, {0xD1, 0x40, 166, 0x48, 0x7F, 0x00, 0x1C}},
      {0x0405, true, 0x59, 255, {0xD1, 0x40, 166, 0x48, 0x7F, 0x00, 0x1C}},
  };
  for (const Case& c : cases) {
    vpc::Profile p = SoundProfile();
    p.dsp_version = c.version;
    Start(p);
    ASSERT_TRUE(mag::InitSoundBlaster(0x220, 5, 1));
    EXPECT_EQ(mag::Run().blaster.autoInit, c.auto_init) << std::hex << c.version;
    std::vector<vpc::PortAccess> trace;
    vpc::SetPortTrace(&trace);
    mag::InitMixing();
    vpc::SetPortTrace(nullptr);
    std::vector<std::pair<uint16_t, uint8_t>> dma, dsp;
    for (const auto& a : trace) {
      if (!a.write) continue;
      // Ports 00h to 0Fh are the first DMA controller and 83h is the page register of channel 1.
      // DMA and DSP writes are kept apart, so their order is checked within each list but not
      // between the two.
      if (a.port <= 0x0F || a.port == 0x83) dma.push_back({a.port, a.value});
      if (a.port == 0x22C) dsp.push_back({a.port, a.value});
    }
    // Read after InitMixing, which is what places the buffer. Its address goes out in three parts:
    // the low and middle bytes to the controller and bits 16 to 23 to the page register. The
    // channel is masked before and unmasked after, so no transfer can run on half-written
    // registers.
    const uint32_t at = mag::Run().blaster.bufferLinear;
    const std::vector<std::pair<uint16_t, uint8_t>> want_dma = {
        {0x0A, 5}, {0x0C, 0}, {0x0B, c.mode}, {0x02, uint8_t(at)}, {0x02, uint8_t(at >> 8)},
        {0x03, uint8_t(c.count_reg)}, {0x03, 0}, {0x83, uint8_t(at >> 16)}, {0x0A, 1}};
    EXPECT_EQ(dma, want_dma) << std::hex << c.version;
    std::vector<std::pair<uint16_t, uint8_t>> want_dsp;
    for (uint8_t b : c.dsp) want_dsp.push_back({0x22C, b});
    EXPECT_EQ(dsp, want_dsp) << std::hex << c.version;
    // Output keeps running in either mode: an interrupt every 128 samples.
    const mag::SoundRecord s = Sound(std::vector<int8_t>(3000, 40));
    mag::StartVoice(s, 1);
    // Time constant 166 means 1,000,000 / (256 - 166) = 11,111 samples a second, so a block of 128
    // lasts 11.5 ms. The 3,000 samples fill 24 blocks, and the voice is retired at the 25th
    // interrupt, after about 288 ms: past the first check at 250 and before the second at 300.
    vpc::Advance(250 * vpc::kNsPerMs);
    EXPECT_TRUE(mag::VoicePlaying(1)) << std::hex << c.version << ": 3,000 samples take 270 ms";
    vpc::Advance(50 * vpc::kNsPerMs);
    EXPECT_FALSE(mag::VoicePlaying(1)) << std::hex << c.version;
    mag::DoneMixing();
    mag::ShutdownSoundBlaster();
  }
}

// The DMA controller counts within a 64K page and wraps at its end, so all 256 bytes must share
// one page. From 0FF00h the last byte is at 0FFFFh and the address may stay; from 0FF01h one byte
// would cross, and the buffer moves up by 256.
TEST_F(SoundTest, DmaBufferNeverCrossesA64KPage) {
  struct Case {
    uint32_t at, want;
  } cases[] = {
      {0x0FF38, 0x0FF38 + 256},  // 200 bytes below the boundary
      {0x0FE00, 0x0FE00},        // 512 below: the first 256 fit
      {0x0FF00, 0x0FF00},        // ends exactly at the boundary
      {0x0FF01, 0x0FF01 + 256},
      {0x10000, 0x10000},
  };
  for (const Case& c : cases) EXPECT_EQ(mag::DmaBufferIn(c.at), c.want) << std::hex << c.at;
  // An allocation 208 bytes below 40000h takes its second 256 bytes.
  Start(SoundProfile());
  ASSERT_TRUE(mag::InitSoundBlaster(0x220, 5, 1));
  // A probe of one paragraph shows where the next DOS allocation will land. It is freed again so
  // that the filler block can start at that same place.
  const uint16_t first = vpc::DosAlloc(1);
  vpc::DosFree(first);
  const uint16_t target = (0x40000 - 208) >> 4;
  ASSERT_LT(first, target);
  // The filler takes up the memory below the target, so that InitMixing, which makes the next
  // allocation, gets the segment 3FF3h, 13 paragraphs below the boundary.
  ASSERT_NE(vpc::DosAlloc(static_cast<uint16_t>(target - first)), 0);
  mag::InitMixing();
  const uint32_t alloc = vpc::Linear(mag::Run().blaster.allocation, 0);
  ASSERT_EQ(alloc, 0x40000u - 208) << "the allocation where the test wants it";
  EXPECT_EQ(mag::Run().blaster.bufferLinear, alloc + 256);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(*vpc::MemAt(alloc + 256 + i), 128) << "filled with silence";
  mag::DoneMixing();
}

TEST_F(SoundTest, ASoundPlaysInBlocksAndRetiresAtTheNextInterrupt) {
  StartMixingByHand();
  std::vector<int8_t> samples(300);
  // The values run from -25 to 24, so a single voice never reaches the clipping limits and each
  // output byte is just the sample plus 128.
  for (int i = 0; i < 300; ++i) samples[i] = static_cast<int8_t>(i % 50 - 25);
  mag::StartVoice(Sound(samples), 7);
  const mag::Voice& v = mag::Run().blaster.voices[0];
  const uint32_t positions[] = {128, 256, 300};
  for (int block = 0; block < 3; ++block) {
    Interrupt();
    EXPECT_EQ(v.position, positions[block]);
    const uint8_t* mix = LastMix();
    // 300 samples are two full blocks and 44 more; the remaining 84 bytes of the third block must
    // be silence, 128, and not leftovers of an earlier mix.
    const int n = block < 2 ? 128 : 44;
    for (int i = 0; i < 128; ++i) {
      const int want = i < n ? samples[block * 128 + i] + 128 : 128;
      ASSERT_EQ(mix[i], want) << "block " << block << " sample " << i;
    }
  }
  EXPECT_TRUE(mag::VoicePlaying(7)) << "played out, retired only by the next interrupt";
  Interrupt();
  EXPECT_FALSE(mag::VoicePlaying(7));
  EXPECT_FALSE(v.active);
  EXPECT_EQ(v.sound.length, 0u) << "zeroed";
}

TEST_F(SoundTest, EightVoicesAtMostAndTheNinthIsDropped) {
  StartMixingByHand();
  const mag::SoundRecord s = Sound(std::vector<int8_t>(1000, 1));
  // The ninth call finds no free slot. It replaces none of the playing voices, and the caller
  // learns of it just by asking VoicePlaying.
  for (uint8_t id = 1; id <= 9; ++id) mag::StartVoice(s, id);
  for (uint8_t id = 1; id <= 8; ++id) EXPECT_TRUE(mag::VoicePlaying(id)) << int(id);
  EXPECT_FALSE(mag::VoicePlaying(9)) << "dropped";
  mag::StopVoices(3);
  EXPECT_FALSE(mag::VoicePlaying(3));
  mag::StartVoice(s, 9);
  EXPECT_EQ(mag::Run().blaster.voices[2].identifier, 9) << "the lowest free slot";
  // Two voices with one identifier: both stop.
  mag::StopVoices(9);
  // The identifier 4 is still playing from the first round, so this adds a second voice under it,
  // in the slot that 9 has just left.
  mag::StartVoice(s, 4);
  mag::StopVoices(4);
  EXPECT_FALSE(mag::VoicePlaying(4));
}

// The mixer adds the signed samples up in full and clips once at the end, after adding 128. Eight
// times 16 is 128, giving 256, one too many, so 255; eight times 15 is 120, giving 248, which
// fits. At the lower end eight times -16 gives exactly 0.
TEST_F(SoundTest, EightVoicesClipToTheUnsignedByte) {
  struct Case {
    int8_t sample;
    int sum;
    uint8_t out;
  } cases[] = {{127, 1016, 255}, {-128, -1024, 0}, {16, 128, 255}, {-16, -128, 0}, {15, 120, 248}, {0, 0, 128}};
  for (const Case& c : cases) {
    // Each case powers on again, or the eight voices of the case before would still hold the slots
    // and the new ones would be dropped.
    StartMixingByHand();
    const mag::SoundRecord s = Sound(std::vector<int8_t>(128, c.sample));
    for (uint8_t id = 1; id <= 8; ++id) mag::StartVoice(s, id);
    Interrupt();
    EXPECT_EQ(mag::Run().blaster.accumulator[0], c.sum) << int(c.sample);
    const uint8_t* mix = LastMix();
    for (int i = 0; i < 128; ++i) ASSERT_EQ(mix[i], c.out) << int(c.sample) << " at " << i;
  }
}

// In single-cycle mode the handler first sends out what it mixed last time and then mixes the next
// block, so a sound is heard one block late. The first interrupt therefore leaves silence in half
// 1, and the second puts 20 + 128 = 148 into half 2.
TEST_F(SoundTest, SingleCycleInterruptRestartsTheHalfAndWritesThePreviousMix) {
  StartMixingByHand(0x0200);
  const mag::SoundRecord s = Sound(std::vector<int8_t>(256, 20));
  mag::StartVoice(s, 1);
  const uint32_t half1 = mag::Run().blaster.bufferLinear;
  Interrupt();  // restarts half 1 with the (silent) earlier mix, mixes the first block
  EXPECT_EQ(*vpc::MemAt(half1), 128);
  EXPECT_EQ(mag::Run().blaster.currentHalf, 2);
  Interrupt();  // half 2 gets the first block
  EXPECT_EQ(*vpc::MemAt(half1 + 128), 148);
  EXPECT_EQ(*vpc::MemAt(half1), 128);
}

TEST_F(SoundTest, SharedBlockHoldsEverySoundIntact) {
  StartMixingByHand();
  // 1,023 + 1 = 1,024 bytes: the odd sound at an odd offset is moved with
  // one byte more, which the block has room for.
  const uint32_t sizes[] = {1023, 1};
  const std::string path = ScratchDir() + "/SAMPLES.BIN";
  std::vector<uint8_t> bytes(1024);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 1024);
  const vpc::DosResult f = vpc::DosOpen("SAMPLES.BIN", vpc::OpenMode::kRead);
  ASSERT_TRUE(f.ok());
  mag::BeginSharedBlock();
  // LoadSound reads on from the file's current position, so the second sound is the file's last
  // byte and lands right behind the first in the block.
  mag::SoundRecord a = mag::LoadSound(f.value, sizes[0]);
  mag::SoundRecord b = mag::LoadSound(f.value, sizes[1]);
  EXPECT_EQ(a.handle, b.handle);
  EXPECT_EQ(a.offset, 0u);
  EXPECT_EQ(b.offset, 1023u);
  uint32_t size = 0;
  const uint8_t* data = vpc::XmsBlockData(a.handle, &size);
  ASSERT_NE(data, nullptr);
  // Both sounds are compared at once as 1,024 bytes, which also shows that the extra byte moved
  // with an odd sound has spoilt neither of them.
  EXPECT_EQ(std::vector<uint8_t>(data, data + 1024), bytes);
  mag::FreeSound(a);
  mag::FreeSound(b);
  mag::EndSharedBlock();
  EXPECT_EQ(vpc::XmsBlockData(a.handle), nullptr) << "released";
  vpc::DosClose(f.value);
}

// Volumes 0 and 1 both give level 0. At 2 the level jumps to 8, so audible effects stay in the
// upper half of the mixer's range, and 15 is reached one step before the highest volume.
TEST_F(SoundTest, EffectsVolumeLevels) {
  struct Case {
    uint8_t volume, level;
  } cases[] = {{0, 0}, {1, 0}, {2, 8}, {3, 9}, {12, 13}, {15, 15}, {16, 15}};
  for (const Case& c : cases) EXPECT_EQ(mag::EffectsLevel(c.volume), c.level) << int(c.volume);
}

// A mixer register holds the left level in one half of the byte and the right in the other, both
// set alike. Effects volume 12 is level 13, so DDh; music goes by volume less one, so 12 gives
// BBh, and 0 and 1 both give silence.
TEST_F(SoundTest, ApplyVolumesWithAndWithoutACard) {
  struct Case {
    uint8_t music, effects, fm, voice;
  } cases[] = {{0, 0, 0x00, 0x00}, {1, 1, 0x00, 0x00}, {2, 2, 0x11, 0x88}, {12, 12, 0xBB, 0xDD}, {16, 16, 0xFF, 0xFF}};
  for (const Case& c : cases) {
    Start(SoundProfile());
    mag::SoundStartup();
    ASSERT_TRUE(mag::Run().sound.SoundCardPresent);
    mag::Run().options.MusicVolume = c.music;
    mag::Run().options.EffectsVolume = c.effects;
    mag::ApplyVolumes();
    EXPECT_EQ(mag::ReadMixer(0x26), c.fm) << int(c.music);
    EXPECT_EQ(mag::ReadMixer(0x04), c.voice) << int(c.effects);
  }
  // Without a card the music volume goes to the player: muted at 0, the
  // card's mixer untouched.
  vpc::Profile p = SoundProfile();
  p.sound_blaster = false;
  p.environment.erase("BLASTER");
  Start(p);
  mag::SoundStartup();
  EXPECT_FALSE(mag::Run().timer.MusicMuted);
  mag::Run().options.MusicVolume = 0;
  mag::ApplyVolumes();
  EXPECT_TRUE(mag::Run().timer.MusicMuted);
  // Volume 1 is enough to unmute the player, although on a card the same setting gives level 0.
  mag::Run().options.MusicVolume = 1;
  mag::ApplyVolumes();
  EXPECT_FALSE(mag::Run().timer.MusicMuted);
}

TEST_F(SoundTest, StartupMessagesAndPauses) {
  // The effects need 158 KB of extended memory, and the message names the shortfall: 158 - 100 =
  // 58K. A BLASTER value that is missing or can't be parsed turns sound off without a word; one
  // that parses but leads to no card is reported. Lack of memory costs the effects but leaves the
  // card present.
  struct Case {
    const char* name;
    std::string blaster;  // empty: none
    bool card;
    bool xms;
    uint32_t xms_kb;
    bool nosndfx;
    std::vector<std::string> lines;
    bool present, ready;
  } cases[] = {
      {"all there", "A220 I5 D1 T4", true, true, 16384, false, {}, true, true},
      {"158 KB free", "A220 I5 D1 T4", true, true, 158, false, {}, true, true},
      {"157 KB free", "A220 I5 D1 T4", true, true, 157, false,
       {"Not enough XMS for sound FX: 1K more XMS required"}, true, false},
      {"100 KB free", "A220 I5 D1 T4", true, true, 100, false,
       {"Not enough XMS for sound FX: 58K more XMS required"}, true, false},
      {"no XMS", "A220 I5 D1 T4", true, false, 0, false, {"No XMS found: sound FX disabled"}, true, false},
      {"wrong port", "A240 I5 D1 T4", true, true, 16384, false, {"Error initializing sound card"}, false, false},
      {"no card", "A220 I5 D1 T4", false, true, 16384, false, {"Error initializing sound card"}, false, false},
      {"BLASTER without D", "A220 I5", true, true, 16384, false, {}, false, false},
      {"junk BLASTER", "junk", true, true, 16384, false, {}, false, false},
      {"no BLASTER", "", true, true, 16384, false, {}, false, false},
      {"/nosndfx", "A220 I5 D1 T4", true, true, 16384, true, {}, false, false},
  };
  for (const Case& c : cases) {
    vpc::Profile p = SoundProfile();
    p.sound_blaster = c.card;
    p.xms_driver = c.xms;
    p.xms_kb = c.xms_kb;
    if (c.blaster.empty()) {
      p.environment.erase("BLASTER");
    } else {
      p.environment["BLASTER"] = c.blaster;
    }
    Start(p);
    mag::Run().Switches.NoSndFx = c.nosndfx;
    // The clock is read after Start, so powering on and opening the file don't count towards the
    // pause.
    const int64_t t0 = vpc::Now();
    mag::SoundStartup();
    const double seconds = static_cast<double>(vpc::Now() - t0) / vpc::kNsPerSecond;
    EXPECT_EQ(host_.lines, c.lines) << c.name;
    if (c.lines.empty()) {
      EXPECT_LT(seconds, 0.5) << c.name;
    } else {
      EXPECT_GE(seconds, 2.0) << c.name << ": a 2-second pause after the message";
      EXPECT_LT(seconds, 2.5) << c.name;
    }
    EXPECT_EQ(mag::Run().sound.SoundCardPresent, c.present) << c.name;
    EXPECT_EQ(mag::Run().sound.EffectsReady, c.ready) << c.name;
    // Asking for an effect is allowed when none are loaded: nothing starts, and the caller need
    // not check EffectsReady first.
    mag::PlayEffect(7);
    EXPECT_EQ(mag::EffectPlaying(7), c.ready) << c.name;
    EXPECT_EQ(Ends([] { mag::Halt(0); }), 0);
  }
}

TEST_F(SoundTest, TheBankLoadsIntoExtendedMemoryAndEffectsPlay) {
  Start(SoundProfile());
  mag::SoundStartup();
  ASSERT_TRUE(mag::Run().sound.EffectsReady);
  const auto fx = Effects();
  // The effects lie in one run with no padding, at 0, 300, 601, 729, 730 and so on. The odd
  // lengths in kLengths make several of them start at odd offsets.
  uint32_t offset = 0;
  for (int n = 0; n < 10; ++n) {
    const mag::SoundRecord& s = mag::Run().sound.slots[n];
    EXPECT_EQ(s.length, kLengths[n]) << n + 1;
    EXPECT_EQ(s.offset, offset) << n + 1;
    const uint8_t* data = vpc::XmsBlockData(s.handle);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(data + s.offset, data + s.offset + s.length), fx[n]) << n + 1;
    offset += s.length;
  }
  // 7 twice plays two voices; volume 0 plays nothing.
  mag::PlayEffect(7);
  mag::PlayEffect(7);
  int sevens = 0;
  // Looks through all the slots, since EffectPlaying would say the same for one voice as for two.
  for (const mag::Voice& v : mag::Run().blaster.voices) sevens += v.identifier == 7;
  EXPECT_EQ(sevens, 2);
  mag::StopEffect(7);
  EXPECT_FALSE(mag::EffectPlaying(7));
  mag::Run().options.EffectsVolume = 0;
  mag::PlayEffect(8);
  EXPECT_FALSE(mag::EffectPlaying(8));
  mag::Run().options.EffectsVolume = 1;
  mag::PlayEffect(8);
  EXPECT_TRUE(mag::EffectPlaying(8)) << "level 0 on the card, but played";
  // Effect 8 has 60 samples, less than one block. It is mixed whole at one interrupt and retired
  // at the next, well within the eight or so that 100 ms bring.
  vpc::Advance(100 * vpc::kNsPerMs);
  EXPECT_FALSE(mag::EffectPlaying(8)) << "60 samples are over within a few blocks";
}

TEST_F(SoundTest, ShutdownRestoresTheMixerVectorAndMemory) {
  Start(SoundProfile());
  // Reads the mixer through its index and data ports, not through the driver, so the check doesn't
  // lean on the code under test.
  const auto mixer = [](uint8_t reg) {
    vpc::outp(0x224, reg);
    return vpc::inp(0x225);
  };
  // As another program left it.
  vpc::outp(0x224, 0x26);
  vpc::outp(0x225, 0x37);
  vpc::outp(0x224, 0x04);
  vpc::outp(0x225, 0x59);
  const vpc::FarPtr vector = vpc::GetIntVec(0x0D);
  mag::XmsAttach();
  const uint16_t free_before = mag::XmsFreeKB();
  mag::SoundStartup();
  ASSERT_TRUE(mag::Run().sound.EffectsReady);
  EXPECT_EQ(mixer(0x26), 0xBB);
  EXPECT_LT(mag::XmsFreeKB(), free_before);
  // The test calls no shutdown itself: ending the program has to be enough to bring back the
  // mixer, the vector and the extended memory.
  EXPECT_EQ(Ends([] { mag::Halt(0); }), 0);
  EXPECT_EQ(mixer(0x26), 0x37);
  EXPECT_EQ(mixer(0x04), 0x59);
  EXPECT_EQ(vpc::GetIntVec(0x0D), vector);
  EXPECT_EQ(mag::XmsFreeKB(), free_before);
  EXPECT_FALSE(mag::Run().sound.SoundCardPresent);
}

TEST_F(SoundTest, BankLengthsFromTheFileAreChecked) {
  // Lengths of zero and below end the program with code 1 and no message; those too long end it
  // with a read error. 159 KB would still fit into the archive, which has 170 KB of room, so that
  // case meets the limit on the effects' memory and not the end of the file.
  struct Case {
    const char* name;
    int32_t length;
    int code;
    std::string message;
  } cases[] = {
      {"zero", 0, 1, ""},
      {"negative", -300, 1, ""},
      {"past the archive", sound_test::kArchiveLength, 1, "File read error"},
      {"huge", 0x7FFFFFFF, 1, "File read error"},
      {"past the extended memory for effects", 159 * 1024, 1, "File read error"},
  };
  for (const Case& c : cases) {
    Start(SoundProfile(), BankWithFirstLength(c.length));
    EXPECT_EQ(Ends(mag::SoundStartup), c.code) << c.name;
    EXPECT_EQ(g_message, c.message) << c.name;
  }
  Start(SoundProfile());
  // Ends gives -1 when the routine returns without ending the program, which is what a good bank
  // must lead to.
  EXPECT_EQ(Ends(mag::SoundStartup), -1) << "a good bank loads";
  // A bank cut short by the end of the file.
  vpc::Profile p = SoundProfile();
  // The 4 are the bytes of the length itself: 16 + 4 + 176,168 = 176,188, exactly the archive's
  // length.
  Start(p, BankWithFirstLength(sound_test::kBankSize + sound_test::kRoom - 4));
  EXPECT_EQ(Ends(mag::SoundStartup), 1) << "within the archive, read to its end";
}

}  // namespace
