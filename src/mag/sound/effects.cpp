#include "mag/sound/effects.h"

#include <string>

#include "mag/screen/text.h"
#include "mag/shell/archive.h"
#include "mag/shell/cmdline.h"
#include "mag/shell/exitpath.h"
#include "mag/shell/image.h"
#include "mag/shell/issue.h"
#include "mag/sound/bank_layout.h"
#include "mag/sound/xms.h"
#include "vpc/clock.h"
#include "vpc/dos.h"

namespace mag {
namespace {

SoundLayer g_sound;

constexpr uint8_t kLevels[16] = {0, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15};

void Pause() { vpc::DelayMs(2000); }

void SoundLayerExit() { SoundShutdown(); }

int32_t FilePosition() {
  const vpc::DosResult r = vpc::DosSeek(ProgramFile, 0, vpc::SeekFrom::kCurrent);
  if (!r.ok()) Halt(1);
  return r.value;
}

}  // namespace

OptionsRecord Options;
void (*ApplyMusicVolumeWithoutCard)(uint8_t) = nullptr;

SoundLayer& Sound() { return g_sound; }

uint8_t EffectsLevel(uint8_t effectsVolume) {
  const int e = effectsVolume > 0 ? effectsVolume - 1 : 0;
  return kLevels[e > 15 ? 15 : e];
}

void SoundLayerInit() {
  g_sound = SoundLayer{};
  Driver() = SoundDriver{};
  Options.MusicVolume = 12;
  Options.EffectsVolume = 12;
  AddExitRoutine(SoundLayerExit);
}

void ApplyVolumes() {
  if (g_sound.SoundCardPresent) {
    const int m = Options.MusicVolume > 0 ? Options.MusicVolume - 1 : 0;
    WriteMixer(0x26, static_cast<uint8_t>((m > 15 ? 15 : m) * 17));
    WriteMixer(0x04, static_cast<uint8_t>(EffectsLevel(Options.EffectsVolume) * 17));
  } else if (ApplyMusicVolumeWithoutCard) {
    ApplyMusicVolumeWithoutCard(Options.MusicVolume);
  }
}

void LoadEffectsBank() {
  SeekArchive(EffectsBank);
  const int64_t bank = static_cast<int64_t>(ArchiveBase) + EffectsBank;
  const int64_t archive_end = static_cast<int64_t>(ArchiveBase) + ArchiveLength;
  const uint32_t scratch = ImageScratch();
  for (int n = 0; n < kEffectCount; ++n) {
    const vpc::DosResult got = vpc::DosRead(ProgramFile, scratch, 4);
    if (!got.ok() || got.value != 4) Halt(1);
    const uint8_t* b = vpc::MemAt(scratch);
    const uint32_t stored = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    const int64_t at = FilePosition();
    const auto p = static_cast<uint32_t>(at - bank - 4);
    const int32_t length = DecodeBankLength(stored, p, BankLengthMask);
    if (length <= 0) Halt(1);
    // A length from the file is outside input: it may not reach past the
    // archive nor past the extended memory taken for the effects.
    if (length > archive_end - at ||
        static_cast<int64_t>(Driver().sharedCount) + length + 1 > int64_t{kEffectsXmsKB} * 1024) {
      ArchiveReadFailed();
    }
    g_sound.slots[n] = LoadSound(ProgramFile, static_cast<uint32_t>(length));
    g_sound.loaded[n] = true;
  }
}

void SoundStartup() {
  if (EffectsBank == 0 || Switches.NoSndFx) return;
  if (g_sound.SoundCardPresent) SoundShutdown();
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
  g_sound.SoundCardPresent = true;
  g_sound.savedFm = ReadMixer(0x26);
  g_sound.savedVoice = ReadMixer(0x04);
  ApplyVolumes();
  if (!XmsPresent()) {
    WriteLn("No XMS found: sound FX disabled");
    Pause();
    return;
  }
  XmsAttach();
  const uint16_t free_kb = XmsFreeKB();
  if (free_kb < kEffectsXmsKB) {
    WriteLn("Not enough XMS for sound FX: " + std::to_string(kEffectsXmsKB - free_kb) + "K more XMS required");
    Pause();
    return;
  }
  BeginSharedBlock();
  LoadEffectsBank();
  InitMixing();
  g_sound.EffectsReady = true;
}

void PlayEffect(int n) {
  if (n < 1 || n > kEffectCount) return;
  if (g_sound.EffectsReady && Options.EffectsVolume != 0) StartVoice(g_sound.slots[n - 1], static_cast<uint8_t>(n));
}

bool EffectPlaying(int n) { return g_sound.EffectsReady && VoicePlaying(static_cast<uint8_t>(n)); }

void StopEffect(int n) { StopVoices(static_cast<uint8_t>(n)); }

void SoundShutdown() {
  if (g_sound.SoundCardPresent) {
    WriteMixer(0x26, g_sound.savedFm);
    WriteMixer(0x04, g_sound.savedVoice);
  }
  if (g_sound.EffectsReady) {
    DoneMixing();
    for (int n = 0; n < kEffectCount; ++n) {
      if (g_sound.loaded[n]) FreeSound(g_sound.slots[n]);
      g_sound.loaded[n] = false;
    }
    EndSharedBlock();
    g_sound.EffectsReady = false;
  }
  if (g_sound.SoundCardPresent) ShutdownSoundBlaster();
  g_sound.SoundCardPresent = false;
}

}  // namespace mag
