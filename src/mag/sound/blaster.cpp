/*
 * Plays up to eight overlapping 8-bit sounds through a Sound Blaster, mixing them inside the
 * card's interrupt. InitSoundBlaster comes first, since it derives the ports and hooks the
 * interrupt; InitMixing then sets up the buffers and starts DMA. After that, each finished block
 * of 128 samples raises SoundInterrupt, which fetches the next samples of the active voices from
 * extended memory, sums them and fills one half of the output buffer. StartVoice and StopVoices
 * only edit the voice table that the interrupt reads. DoneMixing stops the output and frees the
 * buffer before ShutdownSoundBlaster unhooks the handler.
 */
#include "mag/sound/blaster.h"

#include <algorithm>
#include <string>

#include "mag/shell/archive.h"
#include "mag/shell/exitpath.h"
#include "mag/shell/image.h"
#include "mag/shell/run.h"
#include "mag/sound/xms.h"
#include "vpc/clock.h"
#include "vpc/dos.h"
#include "vpc/ports.h"

namespace mag {
namespace {

BlasterState& Driver() { return Run().blaster; }

// A card that stops answering must not stop the program.
constexpr int kDspWaitPolls = 65536;
constexpr uint16_t kDmaPagePorts[4] = {0x87, 0x83, 0x81, 0x82};
// The division gives 90, so the card really runs at 1,000,000 / 90, about 11,111 samples a second,
// and a block of 128 lasts about 11.5 ms.
constexpr uint8_t kTimeConstant = 166;  // 256 - 1,000,000 div 11,025

// Converts a whole string as a number; 255 on any error.
int ConvertValue(std::string_view s, int base) {
  if (s.empty()) return 255;
  long v = 0;
  for (char c : s) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
    if (d >= base) return 255;
    v = v * base + d;
    if (v > 0xFFFF) return 255;
  }
  return static_cast<int>(v);
}

// Takes the text from just after the first such letter up to a blank or the end: in A220 I5 D1 the
// letter A gives 220, which is 544 in base 16. A missing letter gives the same 255 as a bad
// number.
int FindValue(const std::string& s, char letter, int base) {
  const auto at = s.find(letter);
  if (at == std::string::npos) return 255;
  std::string rest = s.substr(at + 1);
  const auto blank = rest.find(' ');
  if (blank != std::string::npos) rest.resize(blank);
  return ConvertValue(rest, base);
}


// The channel is masked while its registers change, and the write to 0x0C resets the byte
// flip-flop so that low bytes are taken first. The length is stored less one: 256 bytes go out as
// 255. The page register does not advance with the address, so the range must lie inside one 64 KB
// page.
void ProgramDma(BlasterState& d, uint32_t linear, uint16_t count) {
  vpc::outp(0x0A, d.dmaDisable);
  vpc::outp(0x0C, 0);
  vpc::outp(0x0B, d.dmaMode);
  vpc::outp(d.dmaAddressPort, static_cast<uint8_t>(linear));
  vpc::outp(d.dmaAddressPort, static_cast<uint8_t>(linear >> 8));
  vpc::outp(d.dmaCountPort, static_cast<uint8_t>(count - 1));
  vpc::outp(d.dmaCountPort, static_cast<uint8_t>((count - 1) >> 8));
  vpc::outp(d.dmaPagePort, static_cast<uint8_t>(linear >> 16));
  vpc::outp(0x0A, d.dmaEnable);
}

void SingleCycleBlock() {
  WriteDsp(0x14);
  WriteDsp(kBlockSamples - 1);
  WriteDsp(0x00);
}

// DMA is set up before the DSP is told to play, because the card then begins to request bytes.
// With auto-init the controller loops over all 256 bytes while the DSP interrupts after every 128,
// once per half.
void StartOutput(BlasterState& d) {
  ProgramDma(d, d.bufferLinear, d.dmaCount);
  WriteDsp(0xD1);
  WriteDsp(0x40);
  WriteDsp(kTimeConstant);
  if (d.autoInit) {
    WriteDsp(0x48);
    WriteDsp(kBlockSamples - 1);
    WriteDsp(0x00);
    WriteDsp(0x1C);
  } else {
    SingleCycleBlock();
  }
  d.outputRunning = true;
}

void StopOutput(BlasterState& d) {
  WriteDsp(0xD0);
  WriteDsp(0xD3);
  vpc::outp(0x0A, d.dmaDisable);
  d.outputRunning = false;
}

uint32_t HalfLinear(const BlasterState& d, int half) {
  return d.bufferLinear + static_cast<uint32_t>(half - 1) * kBlockSamples;
}

// Eight voices sum to between -1024 and 1016, so the index runs from 0 to 2040 and stays inside
// the 2049 entries of clip.
void WriteMix(BlasterState& d, int half) {
  uint8_t* out = vpc::MemAt(HalfLinear(d, half));
  for (int i = 0; i < kBlockSamples; ++i) out[i] = d.clip[d.accumulator[i] + kClipRange];
}

// Must run before Mix, whose unsigned length - position relies on no active voice being past its
// end. Clearing the whole voice also drops its identifier, which is how VoicePlaying learns that a
// sound has ended.
void RetireVoices(BlasterState& d) {
  for (Voice& v : d.voices) {
    if (v.active && v.position >= v.sound.length) v = Voice{};
  }
}

void Mix(BlasterState& d) {
  std::fill(std::begin(d.accumulator), std::end(d.accumulator), int16_t{0});
  const vpc::FarPtr staging{static_cast<uint16_t>(d.stagingLinear >> 4), static_cast<uint16_t>(d.stagingLinear & 15)};
  const vpc::FarPtr record{static_cast<uint16_t>(d.moveRecordLinear >> 4), static_cast<uint16_t>(d.moveRecordLinear & 15)};
  for (Voice& v : d.voices) {
    if (!v.active) continue;
    const uint32_t n = std::min<uint32_t>(kBlockSamples, v.sound.length - v.position);
    XmsMoveRecord m;
    // XMS moves need an even length: 77 remaining samples are fetched as 78, but only 77 are added
    // to the sum.
    m.length = (n + 1) & ~1u;
    m.sourceHandle = v.sound.handle;
    m.sourceOffset = v.sound.offset + v.position;
    m.destHandle = 0;
    m.destOffset = ConventionalOffset(staging.seg, staging.off);
    XmsMoveAt(m, record);
    v.position += n;
    const uint8_t* s = vpc::MemAt(staging.seg, staging.off);
    for (uint32_t i = 0; i < n; ++i) d.accumulator[i] = static_cast<int16_t>(d.accumulator[i] + static_cast<int8_t>(s[i]));
  }
}

void InstallHandler(BlasterState& d) {
  vpc::Cli();
  vpc::outp(d.picMaskPort, vpc::inp(d.picMaskPort) | d.irqMask);
  d.previousVector = vpc::GetIntVec(d.vector);
  vpc::SetIntVec(d.vector, vpc::PlaceCode(SoundInterrupt));
  vpc::outp(d.picMaskPort, vpc::inp(d.picMaskPort) & static_cast<uint8_t>(~d.irqMask));
  vpc::Sti();
  d.installed = true;
}

void RemoveHandler(BlasterState& d) {
  vpc::Cli();
  vpc::outp(d.picMaskPort, vpc::inp(d.picMaskPort) | d.irqMask);
  vpc::SetIntVec(d.vector, d.previousVector);
  vpc::Sti();
  d.installed = false;
}

// The driver's exit routine.
void DriverExit() {
  StopOutput(Driver());
  ShutdownSoundBlaster();
}


}  // namespace


bool ParseBlasterValue(std::string_view value, BlasterSettings& out) {
  std::string s(value);
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const int port = FindValue(s, 'A', 16);
  const int irq = FindValue(s, 'I', 10);
  const int dma = FindValue(s, 'D', 10);
  // An IRQ or channel the hardware does not have would index past the
  // controllers' tables: refused like a value that does not convert.
  if (s.empty() || port == 255 || irq == 255 || dma == 255 || irq > 15 || dma > 3) return false;
  out = {static_cast<uint16_t>(port), static_cast<uint8_t>(irq), static_cast<uint8_t>(dma)};
  return true;
}

bool ParseBlaster(BlasterSettings& out) { return ParseBlasterValue(vpc::GetEnv("BLASTER"), out); }

void WriteDsp(uint8_t value) {
  BlasterState& d = Driver();
  for (int i = 0; i < kDspWaitPolls && (vpc::inp(d.writePort) & 0x80); ++i) {
  }
  vpc::outp(d.writePort, value);
}

uint8_t ReadDsp() {
  BlasterState& d = Driver();
  for (int i = 0; i < kDspWaitPolls && !(vpc::inp(d.statusPort) & 0x80); ++i) {
  }
  return vpc::inp(d.readPort);
}

bool ResetDsp() {
  BlasterState& d = Driver();
  vpc::outp(d.resetPort, 1);
  vpc::DelayMs(1);
  vpc::outp(d.resetPort, 0);
  for (int i = 0; i < 100; ++i) {
    if (ReadDsp() == 0xAA) return true;
  }
  return false;
}

uint8_t ReadMixer(uint8_t reg) {
  BlasterState& d = Driver();
  vpc::outp(d.mixerIndexPort, reg);
  vpc::DelayMs(1);
  const uint8_t v = vpc::inp(d.mixerDataPort);
  vpc::DelayMs(1);
  return v;
}

void WriteMixer(uint8_t reg, uint8_t value) {
  BlasterState& d = Driver();
  vpc::outp(d.mixerIndexPort, reg);
  vpc::DelayMs(1);
  vpc::outp(d.mixerDataPort, value);
  vpc::DelayMs(1);
}

bool InitSoundBlaster(uint16_t port, uint8_t irq, uint8_t dma) {
  BlasterState& d = Driver();
  // The DSP helpers use the shared state, so the new ports must be stored before the reset is
  // tried; if no card answers, the old state comes back whole.
  const BlasterState before = d;
  d.basePort = port;
  d.resetPort = port + 6;
  d.readPort = port + 0x0A;
  d.writePort = port + 0x0C;
  d.statusPort = port + 0x0E;
  d.mixerIndexPort = port + 4;
  d.mixerDataPort = port + 5;
  if (!ResetDsp()) {
    d = before;
    return false;
  }
  WriteDsp(0xE1);
  d.versionMajor = ReadDsp();
  d.versionMinor = ReadDsp();
  d.irq = irq;
  d.dma = dma;
  // IRQ 5 gives vector 0x0D on the first controller; IRQ 10 gives 0x72 on the second, with mask
  // bit 4 at port 0xA1.
  d.vector = static_cast<uint8_t>(irq < 8 ? irq + 8 : irq + 0x68);
  d.picMaskPort = irq < 8 ? 0x21 : 0xA1;
  d.irqMask = static_cast<uint8_t>(1 << (irq % 8));
  d.dmaAddressPort = static_cast<uint16_t>(2 * dma);
  d.dmaCountPort = static_cast<uint16_t>(2 * dma + 1);
  d.dmaPagePort = kDmaPagePorts[dma & 3];
  d.dmaEnable = dma;
  d.dmaDisable = static_cast<uint8_t>(dma + 4);
  // Above 2.00: 2.01 and later.
  d.autoInit = d.versionMajor > 2 || (d.versionMajor == 2 && d.versionMinor > 0);
  d.dmaMode = static_cast<uint8_t>((d.autoInit ? 0x58 : 0x48) + dma);
  d.dmaCount = d.autoInit ? 2 * kBlockSamples : kBlockSamples;
  InstallHandler(d);
  RemoveExitRoutine(DriverExit);
  AddExitRoutine(DriverExit);
  return true;
}

void ShutdownSoundBlaster() {
  BlasterState& d = Driver();
  if (d.installed) RemoveHandler(d);
  ResetDsp();
}

// At 0x1FF80 the first 256 bytes would run on to 0x2007F, across a page, so the result is 0x20080.
// At 0x1FF00 they end exactly at the page edge and are used.
uint32_t DmaBufferIn(uint32_t at) {
  return (at & 0xFFFF) + 2 * kBlockSamples > 0x10000 ? at + 2 * kBlockSamples : at;
}

void InitMixing() {
  BlasterState& d = Driver();
  for (Voice& v : d.voices) v = Voice{};
  d.allocation = vpc::DosAlloc(512 / 16);
  if (d.allocation == 0) Halt(1);  // a failed allocation ends the run
  const uint32_t at = vpc::Linear(d.allocation, 0);
  d.bufferLinear = DmaBufferIn(at);
  d.stagingLinear = d.bufferLinear == at ? at + 2 * kBlockSamples : at;
  d.moveRecordLinear = d.stagingLinear + kBlockSamples + 16;  // past the spare byte, on a paragraph
  std::fill_n(vpc::MemAt(d.bufferLinear), 2 * kBlockSamples, uint8_t{128});
  // Clamps, then shifts signed to unsigned: a sum of -300 gives 0, 0 gives 128 and 300 gives 255.
  for (int s = -kClipRange; s <= kClipRange; ++s) d.clip[s + kClipRange] = static_cast<uint8_t>(std::clamp(s, -128, 127) + 128);
  std::fill(std::begin(d.accumulator), std::end(d.accumulator), int16_t{0});
  d.currentHalf = 1;
  StartOutput(d);
}

void DoneMixing() {
  BlasterState& d = Driver();
  StopOutput(d);
  if (d.allocation) vpc::DosFree(d.allocation);
  d.allocation = 0;
}

// An auto-init card is already playing the other half, so the half just finished gets the fresh
// mix. An older card stays silent until restarted, so its next block is started first and filled
// with the mix the previous interrupt left in the accumulator; its voices are heard one block
// later.
void SoundInterrupt(vpc::Regs&) {
  BlasterState& d = Driver();
  if (!d.autoInit) {
    ProgramDma(d, HalfLinear(d, d.currentHalf), kBlockSamples);
    SingleCycleBlock();
    WriteMix(d, d.currentHalf);
    d.currentHalf = 3 - d.currentHalf;
  }
  RetireVoices(d);
  Mix(d);
  if (d.autoInit) {
    WriteMix(d, d.currentHalf);
    d.currentHalf = 3 - d.currentHalf;
  }
  vpc::inp(d.statusPort);
  vpc::outp(0xA0, 0x20);
  vpc::outp(0x20, 0x20);
}

SoundRecord LoadSound(int file, uint32_t length) {
  BlasterState& d = Driver();
  SoundRecord r;
  r.length = length;
  if (d.sharing) {
    r.handle = d.sharedHandle;
    r.offset = d.sharedCount;
    d.sharedCount += length;
    // One byte beyond the samples: a sound of odd length is moved made
    // even, and the block must hold that byte when the count ends on a
    // kilobyte.
    XmsResize(d.sharedHandle, static_cast<uint16_t>((d.sharedCount + 1 + 1023) / 1024));
  } else {
    r.handle = XmsAllocate(static_cast<uint16_t>((length + 1023) / 1024));
    r.offset = 0;
  }
  const vpc::FarPtr piece = CopyToImage(d.piece, sizeof d.piece);
  const uint32_t piece_linear = vpc::Linear(piece);
  uint32_t at = r.offset;
  int64_t left = length;
  // The piece size is even, so only the last piece can be odd: 5001 bytes go as 2048, 2048 and
  // 905, the last moved as 906. left then ends at -1, which is why it is signed. In a shared block
  // the next sound overwrites the padding byte.
  while (left > 0) {
    const auto n = static_cast<uint16_t>(std::min<int64_t>(left, sizeof d.piece));
    const vpc::DosResult got = vpc::DosRead(file, piece_linear, n);
    if (!got.ok() || got.value != n) ArchiveReadFailed();
    const uint32_t even = (n + 1u) & ~1u;
    XmsMoveRecord m;
    m.length = even;
    m.sourceHandle = 0;
    m.sourceOffset = ConventionalOffset(piece.seg, piece.off);
    m.destHandle = r.handle;
    m.destOffset = at;
    XmsMove(m);
    at += even;
    left -= even;
  }
  return r;
}

// In a shared block the handle serves all the sounds and is released by EndSharedBlock. Call this
// before EndSharedBlock; afterwards it would release that handle a second time.
void FreeSound(SoundRecord& sound) {
  if (!Driver().sharing && sound.handle) XmsRelease(sound.handle);
  sound = SoundRecord{};
}

void BeginSharedBlock() {
  BlasterState& d = Driver();
  d.sharing = true;
  d.sharedCount = 0;
  d.sharedHandle = XmsAllocate(0);
}

void EndSharedBlock() {
  BlasterState& d = Driver();
  if (d.sharing) XmsRelease(d.sharedHandle);
  d.sharing = false;
  d.sharedHandle = 0;
  d.sharedCount = 0;
}

// Takes the first idle voice; with all eight busy the sound is dropped. One identifier may occupy
// several voices at once.
void StartVoice(const SoundRecord& sound, uint8_t identifier) {
  for (Voice& v : Driver().voices) {
    if (v.active) continue;
    v.sound = sound;
    v.identifier = identifier;
    v.position = 0;
    v.active = true;  // last: the interrupt never sees a half-built voice
    return;
  }
}

void StopVoices(uint8_t identifier) {
  for (Voice& v : Driver().voices) {
    if (v.identifier != identifier) continue;
    v.active = false;  // first, for the same reason
    v = Voice{};
  }
}

// Idle voices carry identifier 0, so sounds need a nonzero one.
bool VoicePlaying(uint8_t identifier) {
  for (const Voice& v : Driver().voices) {
    if (v.identifier == identifier) return true;
  }
  return false;
}

}  // namespace mag
