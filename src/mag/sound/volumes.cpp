#include "mag/sound/volumes.h"

#include "mag/shell/run.h"
#include "mag/sound/options.h"
#include "mag/sound/timer.h"
#include "mag/sound/tracker.h"

namespace mag {

// No card driver is built yet: every run is a run without a card. The
// card's side of ApplyVolumes (mixer registers 26h and 04h) belongs to it.
bool SoundCardPresent() { return false; }

void ApplyMusicVolumeWithoutCard() {
  const uint8_t v = Run().options.MusicVolume;
  SetMasterVolume(32u + 2u * v);
  Run().timer.MusicMuted = v == 0;
  if (Run().timer.MusicMuted && IsMusicPlaying()) ResetFmChip();
}

void ApplyVolumes() {
  if (!SoundCardPresent()) ApplyMusicVolumeWithoutCard();
}

}  // namespace mag
