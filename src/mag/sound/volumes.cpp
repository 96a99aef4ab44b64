#include "mag/sound/volumes.h"

#include "mag/sound/options.h"
#include "mag/sound/timer.h"
#include "mag/sound/tracker.h"

namespace mag {

// No card driver is built yet: every run is a run without a card. The
// card's side of ApplyVolumes (mixer registers 26h and 04h) belongs to it.
bool SoundCardPresent = false;

void ApplyMusicVolumeWithoutCard() {
  SetMasterVolume(32u + 2u * Options.MusicVolume);
  MusicMuted = Options.MusicVolume == 0;
  if (MusicMuted && IsMusicPlaying()) ResetFmChip();
}

void ApplyVolumes() {
  if (!SoundCardPresent) ApplyMusicVolumeWithoutCard();
}

}  // namespace mag
