// The Sound Blaster driver: the card's settings from BLASTER, the DSP, the
// mixer chip, 8-bit DMA output from a 256-byte double buffer, and a mixer of
// eight voices whose samples are fetched from extended memory block by
// block inside the card's interrupt.
#pragma once
#include <cstdint>
#include <string_view>

#include "vpc/interrupts.h"
#include "vpc/memory.h"

namespace mag {

inline constexpr int kVoices = 8;
inline constexpr int kBlockSamples = 128;
inline constexpr int kClipRange = 1024;

// A sound in extended memory: signed 8-bit samples.
struct SoundRecord {
  uint16_t handle = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
};

struct Voice {
  bool active = false;
  SoundRecord sound;
  uint8_t identifier = 0;
  uint32_t position = 0;  // bytes already played
};

struct BlasterSettings {
  uint16_t port = 0;
  uint8_t irq = 0;
  uint8_t dma = 0;
};

struct BlasterState {
  // Card and derived ports.
  uint16_t basePort = 0, resetPort = 0, readPort = 0, writePort = 0, statusPort = 0;
  uint16_t mixerIndexPort = 0, mixerDataPort = 0;
  uint8_t irq = 0, dma = 0;
  uint8_t versionMajor = 0, versionMinor = 0;
  bool autoInit = false;
  // Interrupt.
  uint8_t vector = 0;
  uint16_t picMaskPort = 0;
  uint8_t irqMask = 0;
  bool installed = false;
  vpc::FarPtr previousVector;
  // DMA.
  uint16_t dmaAddressPort = 0, dmaCountPort = 0, dmaPagePort = 0;
  uint8_t dmaEnable = 0, dmaDisable = 0, dmaMode = 0;
  uint16_t dmaCount = 0;
  // Output buffer: the 512 bytes taken from DOS and the 256 used of them.
  // The other 256 hold the interrupt's staging area and its own move record.
  uint16_t allocation = 0;
  uint32_t bufferLinear = 0;
  uint32_t stagingLinear = 0, moveRecordLinear = 0;
  bool outputRunning = false;
  int currentHalf = 1;
  // Mixing.
  Voice voices[kVoices];
  int16_t accumulator[kBlockSamples] = {};
  uint8_t clip[2 * kClipRange + 1] = {};
  // Sounds.
  bool sharing = false;
  uint16_t sharedHandle = 0;
  uint32_t sharedCount = 0;
  uint8_t piece[2048] = {};                 // placed in conventional memory
};

// Reads BLASTER; false when it is missing, empty, or lacks A, I or D.
bool ParseBlaster(BlasterSettings& out);
// The same rule over a given value, for the parser's own use and tests.
bool ParseBlasterValue(std::string_view value, BlasterSettings& out);

bool InitSoundBlaster(uint16_t port, uint8_t irq, uint8_t dma);
bool ResetDsp();
void WriteDsp(uint8_t value);
uint8_t ReadDsp();
uint8_t ReadMixer(uint8_t reg);
void WriteMixer(uint8_t reg, uint8_t value);
void ShutdownSoundBlaster();

// The 256 bytes of a 512-byte allocation at linear address `at` that do not
// cross a 64 KB page: its first 256, or when those would, its second.
uint32_t DmaBufferIn(uint32_t at);

void InitMixing();
void DoneMixing();

// Reads length sample bytes from the file's current position into
// extended memory. A failed read ends the program ("File read error",
// exit code 1).
SoundRecord LoadSound(int file, uint32_t length);
void FreeSound(SoundRecord& sound);
void BeginSharedBlock();
void EndSharedBlock();

void StartVoice(const SoundRecord& sound, uint8_t identifier);
void StopVoices(uint8_t identifier);
bool VoicePlaying(uint8_t identifier);

// The card's interrupt handler, for tests that drive it by hand.
void SoundInterrupt(vpc::Regs& regs);

}  // namespace mag
