// The music timer service: the system timer at 50 interrupts a second for
// the whole run, the BIOS clock kept at its own rate, and access to the FM
// chip (detection, register writes, reset).
#pragma once
#include <cstdint>

namespace mag {

inline constexpr uint16_t kFmIndexPort = 0x388;
inline constexpr uint16_t kFmDataPort = 0x389;

extern bool FmChipPresent;
// True for normal tunes; false for slow-timer tunes, stepped at the BIOS
// clock rate.
extern bool StepEveryInterrupt;
// The divisor last programmed and the accumulator that tells when the
// BIOS clock is due.
extern uint16_t TimerDivisor;
extern uint16_t TimerAccumulator;
// Set by the sound layer while the music volume is 0: no player tick runs.
extern bool MusicMuted;

void WriteFmRegister(uint8_t reg, uint8_t value);
bool DetectFmChip();
void ResetFmChip();
void SetTimerRate(uint16_t hertz);
void InstallMusicTimer();
bool MusicTimerInstalled();
// Exit routine: puts the timer interrupt vector and the BIOS rate back.
void RemoveMusicTimer();

}  // namespace mag
