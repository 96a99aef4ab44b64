// The music timer service: the system timer at 50 interrupts a second for
// the whole run, the BIOS clock kept at its own rate, and access to the FM
// chip (detection, register writes, reset).
#pragma once
#include <cstdint>

#include "vpc/memory.h"

namespace mag {

inline constexpr uint16_t kFmIndexPort = 0x388;
inline constexpr uint16_t kFmDataPort = 0x389;

struct TimerState {
  bool installed = false;
  // The timer vector found at installation, chained to when the BIOS clock
  // is due and put back at the end.
  vpc::FarPtr previous_timer;
  bool FmChipPresent = false;
  // True for normal tunes; false for slow-timer tunes, stepped at the BIOS
  // clock rate.
  bool StepEveryInterrupt = true;
  // The divisor last programmed and the accumulator that tells when the
  // BIOS clock is due.
  uint16_t divisor = 0;
  uint16_t accumulator = 0;
  // Set by the sound layer while the music volume is 0: no player tick
  // runs.
  bool MusicMuted = false;
};

void WriteFmRegister(uint8_t reg, uint8_t value);
bool DetectFmChip();
void ResetFmChip();
void SetTimerRate(uint16_t hertz);
void InstallMusicTimer();
bool MusicTimerInstalled();
// Exit routine: puts the timer interrupt vector and the BIOS rate back.
void RemoveMusicTimer();

}  // namespace mag
