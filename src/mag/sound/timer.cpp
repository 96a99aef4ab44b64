/*
 * Runs the system timer at 50 Hz, steps the player from interrupt 8 and passes due BIOS ticks on
 * to the previous handler. InstallMusicTimer looks for the FM chip, then saves and replaces the
 * vector with interrupts off; RemoveMusicTimer undoes this and also copes with nothing being
 * installed. FM register writes go through WriteWithSettle, whose extra port reads give the chip
 * time to take each byte.
 */
#include "mag/sound/timer.h"

#include "mag/shell/exitpath.h"
#include "mag/shell/run.h"
#include "mag/sound/tracker.h"
#include "vpc/clock.h"
#include "vpc/interrupts.h"
#include "vpc/ports.h"

namespace mag {
namespace {

TimerState& Timer() { return Run().timer; }

void WriteWithSettle(uint8_t reg, uint8_t value, int reads_after_index, int reads_after_value) {
  vpc::outp(kFmIndexPort, reg);
  vpc::SettleReads(kFmIndexPort, reads_after_index);
  vpc::outp(kFmDataPort, value);
  vpc::SettleReads(kFmIndexPort, reads_after_value);
}

void DetectWrite(uint8_t reg, uint8_t value) { WriteWithSettle(reg, value, 6, 35); }

void MusicTimerInterrupt(vpc::Regs& r) {
  TimerState& t = Timer();
  t.accumulator = static_cast<uint16_t>(t.accumulator + t.divisor);
  // The 16-bit sum wraps when a BIOS tick is due. With divisor 23861 (50 Hz) it goes 23861, 47722,
  // 6047, so the third interrupt is passed on.
  const bool bios_due = t.accumulator < t.divisor;
  if ((t.StepEveryInterrupt || bios_due) && !t.MusicMuted) MusicTick();
  if (bios_due) {
    vpc::CallFar(t.previous_timer, r);  // acknowledges the interrupt itself
  } else {
    vpc::outp(0x20, 0x20);
  }
}

}  // namespace

void WriteFmRegister(uint8_t reg, uint8_t value) { WriteWithSettle(reg, value, 6, 22); }

bool DetectFmChip() {
  DetectWrite(0x04, 0x60);
  DetectWrite(0x04, 0x80);
  const uint8_t s1 = vpc::inp(kFmIndexPort);
  DetectWrite(0x02, 0xFF);
  DetectWrite(0x04, 0x21);
  vpc::DelayMs(80);
  const uint8_t s2 = vpc::inp(kFmIndexPort);
  DetectWrite(0x04, 0x60);
  DetectWrite(0x04, 0x80);
  // With its timers reset the chip shows the top three status bits clear; once timer 1 has run out
  // they read C0h.
  const bool present = (s1 & 0xE0) == 0x00 && (s2 & 0xE0) == 0xC0;
  Timer().FmChipPresent = present;
  if (present) ResetFmChip();
  return present;
}

void ResetFmChip() {
  for (int reg = 0x20; reg <= 0xF5; ++reg) {
    WriteFmRegister(static_cast<uint8_t>(reg), reg >= 0x43 && reg <= 0x54 ? 0x3F : 0x00);
  }
}

void SetTimerRate(uint16_t hertz) {
  const auto divisor = static_cast<uint16_t>(1193080 / hertz);
  vpc::outp(0x43, 0x36);
  vpc::outp(0x40, divisor & 0xFF);
  vpc::outp(0x40, divisor >> 8);
  Timer().divisor = divisor;
  Timer().accumulator = 0;
}

void InstallMusicTimer() {
  TimerState& t = Timer();
  if (t.installed) return;
  DetectFmChip();
  vpc::Cli();
  t.previous_timer = vpc::GetIntVec(0x08);
  AddExitRoutine(RemoveMusicTimer);
  vpc::SetIntVec(0x08, vpc::PlaceCode(MusicTimerInterrupt));
  SetTimerRate(50);
  t.installed = true;
  t.StepEveryInterrupt = true;
  vpc::Sti();
}

bool MusicTimerInstalled() { return Timer().installed; }

void RemoveMusicTimer() {
  RemoveExitRoutine(RemoveMusicTimer);
  StopMusic();
  TimerState& t = Timer();
  if (!t.installed) return;
  vpc::Cli();
  vpc::SetIntVec(0x08, t.previous_timer);
  vpc::outp(0x43, 0x36);
  // A divisor of 0 counts as 65536, which gives the BIOS rate of about 18.2 Hz.
  vpc::outp(0x40, 0);
  vpc::outp(0x40, 0);
  t.installed = false;
  vpc::Sti();
}

}  // namespace mag
