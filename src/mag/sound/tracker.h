// The tracker module player: nine FM channels stepped by the music timer
// service, patterns of stored lines, the master volume and its fades.
//
// Module layout (little-endian, offsets from the flags byte):
//   flags: bits 0..4 speed, bit 6 slow timer, bit 7 description follows
//   description: bytes up to a 0 (only with bit 7)
//   instruments: {number 1..31, 11 register bytes}..., 0
//   order list: length N, N entries (pattern 0..31, or 80h + position)
//   pattern table: 32 words, pattern p at byte (word - 17); 0 = absent
//   patterns: stored lines {line byte, channel entries...}
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace mag {

inline constexpr int kFmChannels = 9;
inline constexpr int kInstrumentSlots = 31;
inline constexpr int kInstrumentBytes = 11;
inline constexpr int kPatternSlots = 32;
inline constexpr int kPatternOrigin = 17;  // pattern offsets count from 17 bytes before the flags
inline constexpr size_t kMaxModuleSize = 0xFFFF;

// Operator offsets of the channels' modulators; the carrier is 3 higher.
inline constexpr uint8_t kOperatorOffset[kFmChannels] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
// F-numbers of notes 1..12 (C sharp up to C).
inline constexpr uint16_t kNoteFNumber[12] = {363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647, 686};
// Frequency value of a note: octave x 344 + F-number - 342.
inline constexpr int kOctaveSpan = 344;
inline constexpr int kFNumberBase = 342;
inline constexpr int kMaxFrequencyValue = 7 * kOctaveSpan + kOctaveSpan - 1;

enum PlayTuneResult : int { kTuneStarted = 0, kNoFmChip = 1, kNoMusicTimer = 2 };

// The "Rotate Music" hooks, supplied by the options layer.
void SongEnded();
void NextTune();
bool RotationPending();

struct TrackerChannel {
  uint8_t a0 = 0, b0 = 0;                  // shadows of A0h+c and B0h+c
  uint8_t carrier40 = 0, modulator40 = 0;  // shadows of the operators' 40h registers
  uint8_t c0 = 0;                          // C0h byte of the current instrument
  int32_t portaTarget = 0;                 // a frequency value
  int8_t portaSpeed = 0;
  bool portaActive = false;
  int8_t slide = 0;
  int8_t volumeSlide = 0;
};

struct TrackerState {
  const uint8_t* base = nullptr;  // the flags byte of the module playing
  size_t size = 0;                // its length, for the bounds checks
  // Where each instrument's 11 bytes are; filled by each tune's list and
  // kept between tunes.
  std::array<const uint8_t*, kInstrumentSlots> instrument{};
  uint32_t orders = 0;        // the order list's first entry
  uint8_t orderLength = 0;
  uint8_t orderPosition = 0;
  uint32_t patternTable = 0;
  int32_t patternPosition = -1;  // the next stored line, or -1 for none
  uint8_t line = 0;
  uint8_t speed = 0;
  uint8_t countdown = 0;
  bool playing = false;
  uint8_t masterVolume = 64;
  int16_t fadeStep = 0;  // 1/256 units a tick; 0 = no fade
  uint8_t fadeFraction = 0;
  uint8_t fadeTarget = 0;
  std::array<TrackerChannel, kFmChannels> channel{};
  // Called when the order list wraps or follows a jump marker, and when a
  // fade ends while a rotation is pending.
  void (*songEnded)() = SongEnded;
  void (*nextTune)() = NextTune;
};

int PlayTune(std::span<const uint8_t> module);
void StopMusic();
bool IsMusicPlaying();
void SetMasterVolume(unsigned volume);
void FadeMusic(unsigned target, int ticks);
// One player step; the music timer service calls it.
void MusicTick();

// Channel volume v = 0..63 (63 loudest) scaled by the master volume.
void SetChannelVolume(int channel, unsigned volume);
void ReapplyChannelVolume(int channel);

}  // namespace mag
