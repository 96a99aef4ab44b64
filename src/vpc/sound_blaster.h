// A Sound Blaster card: the DSP (reset, version, speaker, time constant,
// direct output, 8-bit single-cycle and auto-init DMA output with the IRQ
// at each block's end and its acknowledge at base + 0Eh) and, from DSP 3.00
// on, the mixer chip at base + 4 / base + 5, whose voice (04h), FM (26h) and
// master (22h) levels set what the host hears of the card and of the FM chip.
#pragma once
#include <cstdint>
#include <deque>

namespace vpc {

struct SoundBlasterSettings {
  uint16_t port = 0x220;
  int irq = 5;       // 2 reaches the processor as line 9, as on an AT
  int dma = 1;       // 0..3
  uint16_t version = 0x0405;  // major << 8 | minor
};

struct SoundBlaster {
  bool present = false;
  SoundBlasterSettings settings;
  // DSP
  bool reset_line = false;
  std::deque<uint8_t> read_queue;
  uint8_t last_read = 0xAA;
  uint8_t command = 0;
  uint8_t args[2] = {};
  int args_needed = -1;  // -1: waiting for a command
  int args_have = 0;
  uint8_t time_constant = 166;
  bool speaker = false;
  uint8_t dac = 128;
  uint32_t block_length = 2048;  // auto-init block, set by 48h
  // DMA output
  bool playing = false, auto_init = false, paused = false, exit_auto = false;
  uint32_t remaining = 0;        // samples left in the current block
  bool irq_pending = false;
  uint64_t block_event = 0;
  uint64_t blocks_done = 0;
  // Output: frame n of the current rate belongs to n * period.
  int64_t period_ns = 90000;
  int64_t next_frame = 0;
  int source_id = 0;
  std::deque<int16_t> pending;
  // Mixer
  uint8_t mixer_index = 0;
  uint8_t mixer[256] = {};
};

// The card, or nullptr when the machine has none.
SoundBlaster* Blaster();
// The line the card raises for its IRQ setting.
int BlasterIrqLine(int irq);
// The mixer's gain for a level register (0..1): both nibbles, 4 dB a step
// below 15, 0 silent.
float MixerGain(uint8_t reg);

// Power-on: the card on its ports and in the mix, when present.
void PowerOnSoundBlaster(bool present, const SoundBlasterSettings& settings);

}  // namespace vpc
