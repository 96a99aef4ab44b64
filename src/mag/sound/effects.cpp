/*
 * Brings the card up, loads ten effects from the archive into one shared block of extended memory
 * and plays them by number, 1 to 10. SoundStartup goes through settings, card, mixer and memory in
 * turn; where it stops early, EffectsReady stays false and PlayEffect does nothing. A card without
 * enough extended memory still counts as present and has its mixer volumes set. SoundShutdown
 * undoes all of this and also runs as an exit routine.
 */
#include "mag/sound/effects.h"

#include <string>

#include "mag/screen/text.h"
#include "mag/shell/archive.h"
#include "mag/shell/cmdline.h"
#include "mag/shell/exitpath.h"
#include "mag/shell/image.h"
#include "mag/shell/issue.h"
#include "mag/shell/run.h"
#include "mag/sound/bank_layout.h"
#include "mag/sound/xms.h"
#include "vpc/clock.h"
#include "vpc/dos.h"

namespace mag {
namespace {

SoundLayerState& Sound() { return Run().sound; }
OptionsState& Options() { return Run().options; }

constexpr uint8_t kLevels[16] = {0, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15};

void Pause() { vpc::DelayMs(2000); }

void SoundLayerExit() { SoundShutdown(); }

int32_t FilePosition() {
  const vpc::DosResult r = vpc::DosSeek(Run().archive.program_file_handle, 0, vpc::SeekFrom::kCurrent);
  if (!r.ok()) Halt(1);
  return r.value;
}

}  // namespace

// Volumes 0 and 1 both give level 0, and 16 gives 15; 12 takes index 11, which is level 13.
uint8_t EffectsLevel(uint8_t effectsVolume) {
  const int e = effectsVolume > 0 ? effectsVolume - 1 : 0;
  return kLevels[e > 15 ? 15 : e];
}

void SoundLayerInit() {
  Options().MusicVolume = 12;
  Options().EffectsVolume = 12;
  AddExitRoutine(SoundLayerExit);
}

void ApplyVolumes() {
  if (Sound().SoundCardPresent) {
    const int m = Options().MusicVolume > 0 ? Options().MusicVolume - 1 : 0;
    // Multiplying by 17 puts the level in both nibbles, left and right channel: 11 becomes 187, or
    // 0xBB.
    WriteMixer(0x26, static_cast<uint8_t>((m > 15 ? 15 : m) * 17));
    WriteMixer(0x04, static_cast<uint8_t>(EffectsLevel(Options().EffectsVolume) * 17));
  } else {
    ApplyMusicVolumeWithoutCard();
  }
}

void LoadEffectsBank() {
  SeekArchive(EffectsBank);
  const int64_t bank = static_cast<int64_t>(Run().archive.base) + EffectsBank;
  const int64_t archive_end = static_cast<int64_t>(Run().archive.base) + ArchiveLength;
  const uint32_t scratch = ImageScratch();
  for (int n = 0; n < kEffectCount; ++n) {
    const vpc::DosResult got = vpc::DosRead(Run().archive.program_file_handle, scratch, 4);
    if (!got.ok() || got.value != 4) Halt(1);
    const uint8_t* b = vpc::MemAt(scratch);
    const uint32_t stored = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    const int64_t at = FilePosition();
    // The position is taken after the four length bytes, hence the - 4. The first entry has p = 0;
    // if it holds 1000 samples, the second has p = 1004.
    const auto p = static_cast<uint32_t>(at - bank - 4);
    const int32_t length = DecodeBankLength(stored, p, BankLengthMask);
    if (length <= 0) Halt(1);
    // A length from the file is outside input: it may not reach past the
    // archive nor past the extended memory taken for the effects.
    if (length > archive_end - at ||
        static_cast<int64_t>(Run().blaster.sharedCount) + length > kMaxEffectsBytes) {
      ArchiveReadFailed();
    }
    Sound().slots[n] = LoadSound(Run().archive.program_file_handle, static_cast<uint32_t>(length));
    Sound().loaded[n] = true;
  }
}

void SoundStartup() {
  if (EffectsBank == 0 || Run().Switches.NoSndFx) return;
  if (Sound().SoundCardPresent) SoundShutdown();
  BlasterSettings s;
  if (!ParseBlaster(s)) {
    ApplyVolumes();
    return;
  }
  if (!InitSoundBlaster(s.port, s.irq, s.dma)) {
    ApplyVolumes();
    WriteLn("Error initializing sound card");
    Pause();
    return;
  }
  Sound().SoundCardPresent = true;
  // Both registers are read before ApplyVolumes overwrites them, so that SoundShutdown can put
  // them back.
  Sound().savedFm = ReadMixer(0x26);
  Sound().savedVoice = ReadMixer(0x04);
  ApplyVolumes();
  if (!XmsPresent()) {
    WriteLn("No XMS found: sound FX disabled");
    Pause();
    return;
  }
  XmsAttach();
  const uint16_t free_kb = XmsFreeKB();
  if (free_kb < kEffectsMemoryKB) {
    WriteLn("Not enough XMS for sound FX: " + std::to_string(kEffectsMemoryKB - free_kb) + "K more XMS required");
    Pause();
    return;
  }
  // The shared block must be open before loading: LoadEffectsBank checks its running count against
  // the limit.
  BeginSharedBlock();
  LoadEffectsBank();
  InitMixing();
  Sound().EffectsReady = true;
}

void PlayEffect(int n) {
  if (n < 1 || n > kEffectCount) return;
  if (Sound().EffectsReady && Options().EffectsVolume != 0) StartVoice(Sound().slots[n - 1], static_cast<uint8_t>(n));
}

bool EffectPlaying(int n) { return Sound().EffectsReady && VoicePlaying(static_cast<uint8_t>(n)); }

void StopEffect(int n) { StopVoices(static_cast<uint8_t>(n)); }

void SoundShutdown() {
  if (Sound().SoundCardPresent) {
    WriteMixer(0x26, Sound().savedFm);
    WriteMixer(0x04, Sound().savedVoice);
  }
  // Output stops first, since the interrupt still reads the samples. FreeSound must run while the
  // block is shared, so EndSharedBlock follows the loop. With both flags cleared, a second call
  // does nothing.
  if (Sound().EffectsReady) {
    DoneMixing();
    for (int n = 0; n < kEffectCount; ++n) {
      if (Sound().loaded[n]) FreeSound(Sound().slots[n]);
      Sound().loaded[n] = false;
    }
    EndSharedBlock();
    Sound().EffectsReady = false;
  }
  if (Sound().SoundCardPresent) ShutdownSoundBlaster();
  Sound().SoundCardPresent = false;
}

}  // namespace mag
